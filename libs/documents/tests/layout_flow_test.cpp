#include <gtest/gtest.h>

#include "render/flow.hpp"
#include "render/text.hpp"
#include "render/world.hpp"

namespace brenvolta_documents::render {
namespace {

constexpr PageArea area{10, 20, 120};  // 100 points of content per page

// A block of the given height drawn as one box, tagged by its width.
Block box(double height, double tag, double space = 0) {
  Block b;
  b.content.height = height;
  b.content.items.push_back(Box{0, 0, tag, height});
  b.space_before = space;
  return b;
}

// A breakable block of `lines` text-like lines, 10 points each.
Block lines(int count, double tag) {
  Block b;
  for (int i = 0; i < count; ++i) {
    GlyphRun run;
    run.x = tag;
    run.top = i * 10.0;
    run.baseline = i * 10.0 + 8;
    b.content.items.push_back(run);
  }
  b.content.height = count * 10.0 - 2;
  b.breakable = true;
  return b;
}

// (page, top) of every box, in order.
std::vector<std::pair<int, double>> boxes(const std::vector<Page>& pages) {
  std::vector<std::pair<int, double>> out;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const auto& item : pages[p]) {
      if (auto* b = std::get_if<Box>(&item)) out.emplace_back(static_cast<int>(p), b->y);
    }
  }
  return out;
}

TEST(Flow, BlocksFillPagesAndSpacingVanishesAtThePageTop) {
  std::vector<Block> blocks = {box(40, 1), box(40, 2, 5), box(40, 3, 5), box(10, 4, 5)};
  const auto pages = paginate(std::move(blocks), area);
  ASSERT_EQ(pages.size(), 2u);
  using P = std::pair<int, double>;
  EXPECT_EQ(boxes(pages), (std::vector<P>{{0, 20}, {0, 65}, {1, 20}, {1, 65}}));
  EXPECT_EQ(paginate({}, area).size(), 1u);  // always one page
}

TEST(Flow, KeptBlockMovesWithTheNextOne) {
  Block title = box(10, 1);
  title.keep_with_next = true;
  std::vector<Block> blocks = {box(75, 9), std::move(title), box(20, 2)};
  const auto pages = paginate(std::move(blocks), area);
  using P = std::pair<int, double>;
  EXPECT_EQ(boxes(pages), (std::vector<P>{{0, 20}, {1, 20}, {1, 30}}));

  // A chain longer than a page is not moved (it could never fit).
  Block long_title = box(10, 1);
  long_title.keep_with_next = true;
  std::vector<Block> too_long = {box(75, 9), std::move(long_title), box(100, 2)};
  EXPECT_EQ(boxes(paginate(std::move(too_long), area)).front(), (P{0, 20}));
}

TEST(Flow, BreakableBlockSplitsBetweenLines) {
  std::vector<Block> blocks = {box(65, 9), lines(8, 7)};
  const auto pages = paginate(std::move(blocks), area);
  ASSERT_EQ(pages.size(), 2u);
  std::vector<std::pair<std::size_t, double>> tops;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const auto& item : pages[p]) {
      if (auto* run = std::get_if<GlyphRun>(&item)) tops.emplace_back(p, run->top);
    }
  }
  // Three lines (top 85, 95, 105; the last ends at 113) fit below the box; the rest starts at the
  // top.
  using T = std::pair<std::size_t, double>;
  EXPECT_EQ(tops, (std::vector<T>{
                      {0, 85}, {0, 95}, {0, 105}, {1, 20}, {1, 30}, {1, 40}, {1, 50}, {1, 60}}));
}

TEST(Flow, RowsRepeatTheirHeaderOnEveryNewPage) {
  auto header = std::make_shared<const Fragment>(box(10, 100).content);
  Block head;
  head.content = *header;
  head.keep_with_next = true;
  std::vector<Block> blocks;
  blocks.push_back(std::move(head));
  for (int i = 0; i < 25; ++i) {
    Block row = box(10, i + 1);
    row.header = header;
    blocks.push_back(std::move(row));
  }
  const auto pages = paginate(std::move(blocks), area);
  ASSERT_EQ(pages.size(), 3u);  // 1 header + 9 rows, then 2 × (header + up to 9 rows)
  for (const auto& page : pages) {
    ASSERT_FALSE(page.empty());
    const auto& first = std::get<Box>(page.front());
    EXPECT_EQ(first.w, 100);  // the header
    EXPECT_EQ(first.y, 20);
  }
  int rows = 0;
  for (const auto& page : pages) rows += static_cast<int>(page.size()) - 1;
  EXPECT_EQ(rows, 25);
}

TEST(Flow, BlockTallerThanAPageIsSplitOrPlacedAlone) {
  // Unbreakable but taller than any page: split where its parts end.
  Block tall;
  for (int i = 0; i < 3; ++i) tall.content.items.push_back(Box{0, i * 60.0, 1, 50});
  tall.content.height = 170;
  auto pages = paginate({box(10, 9), std::move(tall)}, area);
  EXPECT_EQ(pages.size(), 3u);

  // One part that fits nowhere overflows a page of its own, and layout goes on.
  pages = paginate({box(10, 9), box(500, 2), box(10, 3)}, area);
  using P = std::pair<int, double>;
  EXPECT_EQ(boxes(pages), (std::vector<P>{{0, 20}, {1, 20}, {2, 20}}));
}

TEST(Text, HardLinesAndControlCharacters) {
  EXPECT_EQ(hard_lines("a\nb\r\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(hard_lines("a\u2028b\u2029c\u0085d"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(hard_lines("a\tb\x01\x7f"
                       "c"),
            (std::vector<std::string>{"a bc"}));
  EXPECT_EQ(hard_lines("end\n"), (std::vector<std::string>{"end"}));
  EXPECT_EQ(hard_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(hard_lines(""), (std::vector<std::string>{""}));
}

std::vector<std::string> line_texts(const Fragment& f) {
  std::vector<std::string> out;
  for (const auto& item : f.items) {
    if (auto* run = std::get_if<GlyphRun>(&item)) out.push_back(run->utf8);
  }
  return out;
}

TEST(Text, GreedyBreaksAtBlanksAndInsideOverlongWords) {
  const TextStyle style;
  const double word = natural_width("Delle", style);
  const double two_words = natural_width("Delle Delle", style);
  Fragment f = paragraph("Delle Delle Delle", style, two_words + 0.01);
  EXPECT_EQ(line_texts(f), (std::vector<std::string>{"Delle Delle", "Delle"}));
  EXPECT_NEAR(f.height, 2 * line_box(style) + leading(style), 1e-9);

  f = paragraph("DE89370400440532013000", style, word);
  const auto pieces = line_texts(f);
  ASSERT_GT(pieces.size(), 2u);
  std::string joined;
  for (const auto& p : pieces) joined += p;
  EXPECT_EQ(joined, "DE89370400440532013000");

  // A word a little wider than the line stays whole when it may overflow.
  EXPECT_EQ(line_texts(paragraph("Delle", style, word - 1, TextAlign::left, 2)),
            (std::vector<std::string>{"Delle"}));
  // Right alignment puts the line's end at the width.
  f = paragraph("Delle", style, 100, TextAlign::right);
  EXPECT_NEAR(std::get<GlyphRun>(f.items[0]).x, 100 - word, 1e-9);
  EXPECT_EQ(paragraph("", style, 100).height, 0);
}

// An over-long word breaks after the last "@", ".", "-" or "/" that fits on the
// line and leaves no piece shorter than four characters, after the last one that
// fits where each leaves one, and between letters only where none fits.
TEST(Text, OverlongWordsBreakAfterTheirLastFittingBreakPoint) {
  const TextStyle style{Face::regular, 7.5, {}};
  struct Case {
    std::string word;
    std::string fits;  // the widest start that fits on the line
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"info@dellenwerk-nord.example",
       "info@dellenwerk-nord.exa",
       {"info@dellenwerk-nord.", "example"}},
      {"www.dellenwerk-nord.example/kontakt",
       "www.dellenwerk-nord.example/ko",
       {"www.dellenwerk-nord.example/", "kontakt"}},
      {"info@werkstatt", "info@werksta", {"info@", "werkstatt"}},
      {"Ausbeul-Werkstatt", "Ausbeul-Werk", {"Ausbeul-", "Werkstatt"}},
      {"info@dellenwerk-nord.example", "info@dellenw", {"info@", "dellenwerk-", "nord.example"}},
      // The last break point that fits would leave "de" alone; where every one leaves a short
      // piece, the last one is taken.
      {"info@dellenwerk-mueller.de",
       "info@dellenwerk-mueller.d",
       {"info@dellenwerk-", "mueller.de"}},
      {"www.dellenwerk-mueller.de", "www.dellenwerk-mueller.d", {"www.dellenwerk-", "mueller.de"}},
      {"hh.dellenwerk.de", "hh.dellenwerk.d", {"hh.dellenwerk.", "de"}},
      // No break point in the part that fits: between letters, as many as fit.
      {"werkstattnordhamburg.de", "werkstattnord", {"werkstattnord", "hamburg.de"}},
      {"DE89370400440532013000", "DE893704004", {"DE893704004", "40532013000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(line_texts(paragraph(c.word, style, natural_width(c.fits, style) + 0.01)), c.lines);
  }
  // A word that fits, or a line of words that fit, is never broken inside.
  EXPECT_EQ(line_texts(paragraph("info@dellenwerk-nord.de Tel.", style,
                                 natural_width("info@dellenwerk-nord.de", style) + 0.01)),
            (std::vector<std::string>{"info@dellenwerk-nord.de", "Tel."}));
}

TEST(VirtualPath, Normalization) {
  EXPECT_EQ(virtual_path("/img/logo.png"), "/img/logo.png");
  EXPECT_EQ(virtual_path("img//./logo.png"), "/img/logo.png");
  EXPECT_EQ(virtual_path("/img/a/../logo.png"), "/img/logo.png");
  EXPECT_EQ(virtual_path(""), "/");
  EXPECT_EQ(virtual_path("/img\\logo.png"), std::nullopt);
  EXPECT_EQ(virtual_path("/../etc/passwd"), std::nullopt);
  EXPECT_EQ(virtual_path("img/../../x"), std::nullopt);
}

}  // namespace
}  // namespace brenvolta_documents::render
