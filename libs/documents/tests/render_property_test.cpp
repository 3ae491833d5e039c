/*
 * Feeds 40 pseudo-random document models, each with its own set of images, to the PDF renderer and
 * checks that every result is either a PDF that passes the qpdf check or an error of a permitted
 * kind. The generator works upwards from text fragments to strings, sections and whole models. Its
 * draws share one seeded engine, so an added, removed or reordered draw changes the content that
 * comes after it. The test draws a model first and its images second, and swapping those calls
 * would give other inputs.
 */
#include <gtest/gtest.h>

#include <brenvolta_documents/render.hpp>
#include <limits>
#include <random>

#include "pdf_fixtures.hpp"

namespace brenvolta_documents::testing {
namespace {

using namespace model;

// Random models with awkward content: control characters, blanks, long
// tokens, characters the fonts lack, empty and ragged tables, extreme widths,
// shares and line counts, missing images and now and then invalid UTF-8.
class RandomModels {
 public:
  explicit RandomModels(unsigned seed) : rng_(seed) {}

  DocumentModel next() {
    DocumentModel m;
    m.title = text(40);
    m.letterhead.name = text(30);
    m.letterhead.address_lines = texts(3, 30);
    if (chance(0.3)) m.letterhead.logo = image_path();
    // The count is drawn once, in the loop initializer, and then counted down. A draw in the loop
    // condition would be repeated on each pass and skew the lengths.
    for (int i = number(0, 6); i > 0; --i) m.letterhead.footer.push_back(texts(6, 40));
    if (chance(0.5)) m.sender_line = text(80);
    m.recipient = texts(8, 50);
    for (int i = number(0, 8); i > 0; --i) m.info.push_back({text(20), text(40)});
    if (chance(0.5)) m.intro = text(400);
    for (int i = number(0, 14); i > 0; --i) m.sections.push_back(section());
    // The byte 0xC3 opens a two-byte sequence. As the last byte it stays incomplete whatever text
    // comes before it.
    if (chance(0.05)) m.title += "\xC3";  // invalid UTF-8
    return m;
  }

  std::vector<render::ExtraFile> files() {
    return {{"/img/logo.png", png_image(number(1, 60), number(1, 60), chance(0.5))},
            {"/img/photo-0.jpg", jpeg_image(number(1, 80), number(1, 80))},
            {"/img/photo-1.webp", webp_image(number(1, 50), number(1, 50))}};
  }

 private:
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  int number(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Mostly files that exist; now and then a missing or refused path.
  std::string image_path() {
    static const char* paths[] = {"/img/logo.png",     "/img/photo-0.jpg", "/img/photo-1.webp",
                                  "img/./photo-0.jpg", "/img/missing.png", "img\\bad.png",
                                  "/../x.png"};
    // The split depends on the order of the array: indexes 0 to 3 are the usual paths, 4 to 6 the
    // missing or refused ones. A new path must go into the right group and move both ranges.
    return paths[chance(0.97) ? number(0, 3) : number(4, 6)];
  }

  std::string piece() {
    static const char* pieces[] = {
        "Delle",
        " ",
        " ",
        "  ",
        "\n",
        "\r\n",
        "\t",
        "\x01",
        "\x1f",
        "\x7f",
        "ä",
        "Ö",
        "ß",
        "€",
        "−",
        "–",
        "·",
        "\"",
        "\\",
        "#",
        "$",
        "[",
        "]",
        "*",
        "_",
        "<",
        ">",
        "&",
        "😀",
        "漢字",
        "ﬁ",
        "\u200b",
        "\u2028",
        "\u00ad",
        "DE89370400440532013000",
        "WVWZZZ1KZAW000001",
        "https://www.dellenwerk-nord.de/auftraege/A-2026-0107/fotos/motorhaube-links-vorne.jpg",
        "Ausbeulen",
        "ohne",
        "Lackieren",
        "1.820,70 €",
        "19 %",
        ""};
    constexpr int count = sizeof(pieces) / sizeof(pieces[0]);
    // About one piece in a hundred is an unbroken run of 100 to 600 letters, which offers no space
    // to wrap at.
    if (chance(0.01)) return std::string(static_cast<std::size_t>(number(100, 600)), 'W');
    return pieces[number(0, count - 1)];
  }

  // The limit counts pieces, not characters, so the result can be empty or far longer than the
  // number suggests.
  std::string text(int max_pieces) {
    std::string out;
    for (int i = number(0, max_pieces); i > 0; --i) out += piece();
    return out;
  }

  std::vector<std::string> texts(int max_count, int max_pieces) {
    std::vector<std::string> out;
    for (int i = number(0, max_count); i > 0; --i) out.push_back(text(max_pieces));
    return out;
  }

  std::optional<std::string> title() {
    if (chance(0.4)) return std::nullopt;
    return text(10);
  }

  // Five of the seven equally likely cases give a value that is not finite or lies outside 0 to 1.
  // Cases 5 and 6 share the default, which stays in the normal range.
  double share() {
    switch (number(0, 6)) {
      case 0:
        return std::numeric_limits<double>::quiet_NaN();
      case 1:
        return std::numeric_limits<double>::infinity();
      case 2:
        return -std::numeric_limits<double>::infinity();
      case 3:
        return -0.5;
      case 4:
        return 7.0;
      default:
        return std::uniform_real_distribution<double>(0, 1)(rng_);
    }
  }

  Section section() {
    switch (number(0, 8)) {
      case 0: {
        TableSection s{title(), {}, {}};
        for (int i = number(0, 8); i > 0; --i) {
          // The range is drawn as int and then cast, because the standard distribution does not
          // accept 8-bit types. The extra 20 % chance makes zero far more common than 1 in 256.
          s.columns.push_back({text(4), chance(0.5) ? Align::right : Align::left,
                               static_cast<std::uint8_t>(chance(0.2) ? 0 : number(0, 255))});
        }
        // Cell counts are drawn without regard to the columns, so a row may be shorter or longer
        // than the header, or empty.
        for (int r = number(0, 60); r > 0; --r) s.rows.push_back(texts(10, 8));
        return s;
      }
      case 1: {
        TotalsSection s;
        for (int i = number(0, 8); i > 0; --i) s.rows.push_back({text(10), text(6), chance(0.3)});
        return s;
      }
      case 2:
        return TextSection{title(), text(600), chance(0.5)};
      case 3: {
        FactsSection s{title(), {}};
        for (int i = number(0, 10); i > 0; --i) s.rows.push_back({text(8), text(30)});
        return s;
      }
      case 4: {
        PhotosSection s{title(), {}};
        for (int i = number(0, 5); i > 0; --i) s.items.push_back({image_path(), text(20)});
        return s;
      }
      case 5: {
        BarsSection s{title(), {}};
        for (int i = number(0, 10); i > 0; --i) s.bars.push_back({text(8), text(3), share()});
        return s;
      }
      case 6:
        return ChecklistSection{title(), texts(10, 20)};
      case 7:
        return WriteInSection{text(10), static_cast<std::uint8_t>(number(0, 255))};
      default:
        return SignaturesSection{texts(6, 6)};
    }
  }

  std::mt19937 rng_;
};

TEST(RenderPdfProperty, RandomModelsGiveAValidPdfOrARenderError) {
  RandomModels models(20260305);
  // Counts successes, since a run in which each model ended in a permitted error would otherwise
  // pass.
  int rendered = 0;
  for (int i = 0; i < 40; ++i) {
    const DocumentModel model = models.next();
    const auto files = models.files();
    auto pdf = render::render_pdf(model, files);
    if (!pdf) {
      const auto kind = pdf.error().kind;
      EXPECT_TRUE(kind == render::RenderError::Kind::serialization ||
                  kind == render::RenderError::Kind::layout)
          << pdf.error().message();
      // The index keeps the property names distinct, as a repeated name would overwrite the
      // earlier value in the test report.
      RecordProperty("failure_" + std::to_string(i), pdf.error().message().substr(0, 120));
      continue;
    }
    ++rendered;
    const auto check = qpdf_check(*pdf);
    EXPECT_EQ(check.status, 0) << "model " << i << ": " << check.output;
    EXPECT_GE(page_count(*pdf), 1);
    // Renders the same input again and compares the bytes, so output that varied between runs, for
    // instance through a clock time, would fail here.
    EXPECT_TRUE(*pdf == *render::render_pdf(model, files)) << "model " << i;
  }
  EXPECT_GT(rendered, 10);  // the generator must not fail most models
}

}  // namespace
}  // namespace brenvolta_documents::testing
