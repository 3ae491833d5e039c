/*
 * Checks the pieces that documents are assembled from: letterhead, sender line, position columns
 * and the German number, date and money formats. The letterhead tests pass in a file list, because
 * build::letterhead returns the head and appends the logo's bytes to that list. The tests start
 * from one sparse issuer and add fields where they need them, which shows what each added field
 * contributes.
 */
#include <gtest/gtest.h>

#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/format.hpp>
#include <string>
#include <vector>

namespace brenvolta_documents {
namespace {

using brenvolta_core::MediaType;
using brenvolta_core::invoice::config::BankAccount;
using brenvolta_core::invoice::config::IssuerProfile;
using Lines = std::vector<std::string>;

IssuerProfile bare_issuer() {
  IssuerProfile issuer;
  issuer.name = "Dellenwerk Nord GmbH";
  issuer.street = "Industriestraße 12";
  issuer.postal_code = "22525";
  issuer.city = "Hamburg";
  issuer.country_code = "DE";
  return issuer;
}

// A bare issuer gives one footer column and no file. The full one gives five: address, contact,
// tax id, bank and legal text.
TEST(Letterhead, FooterHoldsOnlyTheColumnsThatHaveLines) {
  std::vector<render::ExtraFile> files;
  auto bare = build::letterhead(bare_issuer(), std::nullopt, files);
  EXPECT_EQ(bare.name, "Dellenwerk Nord GmbH");
  EXPECT_EQ(bare.address_lines, (Lines{"Industriestraße 12", "22525 Hamburg"}));
  EXPECT_EQ(bare.footer,
            (std::vector<Lines>{{"Dellenwerk Nord GmbH", "Industriestraße 12", "22525 Hamburg"}}));
  EXPECT_FALSE(bare.logo);
  EXPECT_TRUE(files.empty());

  auto full = bare_issuer();
  full.phone = "040 1234567";
  full.phone2 = "0171 555";
  full.email = "info@dellenwerk.de";
  full.vat_id = "DE123456789";
  // The last two account fields stay unset and leave no line in the bank column.
  full.bank =
      BankAccount{"Dellenwerk Nord GmbH", "DE89370400440532013000", std::nullopt, std::nullopt};
  full.legal_footer = "Amtsgericht Hamburg\r\n\r\nGeschäftsführung: M. Beulen\r\n";
  auto head = build::letterhead(full, std::nullopt, files);
  ASSERT_EQ(head.footer.size(), 5u);
  EXPECT_EQ(head.footer[1], (Lines{"Tel. 040 1234567", "Tel. 0171 555", "info@dellenwerk.de"}));
  EXPECT_EQ(head.footer[2], (Lines{"USt-IdNr. DE123456789"}));
  EXPECT_EQ(head.footer[3], (Lines{"Dellenwerk Nord GmbH", "IBAN DE89370400440532013000"}));
  // The blank line inside the legal text is kept, while the final CR LF adds none, so three lines
  // remain.
  EXPECT_EQ(head.footer[4], (Lines{"Amtsgericht Hamburg", "", "Geschäftsführung: M. Beulen"}));
}

TEST(Letterhead, LogoIsServedUnderItsTypesExtension) {
  for (auto [type, path] :
       {std::pair{MediaType::Jpeg, "/img/logo.jpg"}, std::pair{MediaType::Png, "/img/logo.png"},
        std::pair{MediaType::Webp, "/img/logo.webp"}}) {
    std::vector<render::ExtraFile> files;
    // The type alone decides the extension here: the three bytes are no real image and still come
    // back unchanged.
    auto head = build::letterhead(bare_issuer(), build::Logo{{1, 2, 3}, type}, files);
    EXPECT_EQ(head.logo, path);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, path);
    EXPECT_EQ(files[0].bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

TEST(DocumentPieces, SenderLineAndColumns) {
  EXPECT_EQ(build::sender_line(bare_issuer()),
            "Dellenwerk Nord GmbH · Industriestraße 12 · 22525 Hamburg");
  std::vector<std::string> labels;
  for (const auto& column : build::position_columns(true)) labels.push_back(column.label);
  EXPECT_EQ(labels, (Lines{"Pos.", "Beschreibung", "Menge", "Einzelpreis", "USt", "Netto"}));
  EXPECT_EQ(build::position_columns(false).size(), 5u);
  EXPECT_EQ(build::position_columns(true)[4].width, 2);
  EXPECT_EQ(build::position_columns(true)[5].align, model::Align::right);
}

TEST(Format, GermanNumbersDatesAndAmounts) {
  // Trailing zeros go, and the comma with them when nothing follows ("2.000" gives "2"). Thousands
  // are not grouped, and negative zero loses its sign.
  for (auto [text, want] :
       {std::pair{"1.50", "1,5"}, std::pair{"2.000", "2"}, std::pair{"0.25", "0,25"},
        std::pair{"19.00", "19"}, std::pair{"1234.5", "1234,5"}, std::pair{"-1.50", "-1,5"},
        std::pair{"-0.00", "0"}}) {
    auto value = brenvolta_core::Decimal::parse(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(format::decimal(*value), want) << text;
  }
  EXPECT_EQ(format::date(*brenvolta_core::CalendarDate::from_ymd(2026, 3, 5)), "05.03.2026");
  // Money, unlike format::decimal, groups thousands and uses the typographic minus instead of the
  // hyphen.
  EXPECT_EQ(format::money(brenvolta_core::Money::from_cents(-123456)), "−1.234,56 €");
}

}  // namespace
}  // namespace brenvolta_documents
