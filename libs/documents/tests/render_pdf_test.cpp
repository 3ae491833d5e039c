/*
 * Renders models to PDF and checks the results as a reader of the file would meet them: texts,
 * word boxes, page numbers, image lists and pixels come back through the tools wrapped in
 * pdf_fixtures. A typical test alters a model from invoice or every_section, passes its images as
 * files under virtual paths and inspects the bytes of render_ok. Tests that expect an error or
 * measure memory call render_pdf directly, and one calls read_image without any layout. Font
 * set-up is shared by the whole process, so the memory tests render once before they measure.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <brenvolta_documents/render.hpp>
#include <kestrulan_testing/image_chunks.hpp>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/jpeg_kinds.hpp>
#include <kestrulan_testing/peak_memory.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "pdf_fixtures.hpp"
#include "render/images.hpp"

namespace brenvolta_documents::testing {
namespace {

using namespace model;
using render::ExtraFile;
using render::render_pdf;
using render::RenderError;

// Points in a millimetre, as an inch is 72 points or 25.4 mm: 18 * mm is about 51 points. Word
// boxes are in points, page dimensions below in millimetres.
constexpr double mm = 72.0 / 25.4;

TEST(RenderPdf, InvoiceIsAValidPdfWithItsTextsInOrder) {
  const Bytes pdf = render_ok(invoice(12));
  const auto check = qpdf_check(pdf);
  EXPECT_EQ(check.status, 0) << check.output;

  const std::string info = pdf_info(pdf);
  // The run of spaces is the column padding of pdfinfo and part of the match.
  EXPECT_NE(info.find("Title:           Rechnung RE-2026-0042"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Dellenwerk Nord GmbH"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  // A creation date would make two renderings of the same model differ.
  EXPECT_EQ(info.find("CreationDate"), std::string::npos) << info;
  EXPECT_EQ(page_count(pdf), 1);

  const std::string text = pdf_text(pdf);
  // Each call searches from the start of the text again, so the order is checked within a block
  // but not between the blocks.
  expect_in_order(text, {"Dellenwerk Nord GmbH", "Industriestraße 12 · 22525 Hamburg"});
  expect_in_order(text, {"Rechnungsnr.", "Datum", "Leistungsdatum", "Auftrag"});
  expect_in_order(text, {"Autohaus Müller KG", "Erika Müller", "Lindenallee 7", "20259 Hamburg"});
  expect_in_order(text, {"RE-2026-0042", "05.03.2026", "03.03.2026", "A-2026-0107"});
  // The figures belong together: 1,5 h at 85,00 € is 127,50 €, and 1.530,00 € plus 19 % is
  // 1.820,70 €.
  expect_in_order(text, {"Rechnung RE-2026-0042",
                         "Fahrzeug",
                         "Volkswagen Golf",
                         "Pos.",
                         "Beschreibung",
                         "Menge",
                         "Einzelpreis",
                         "USt",
                         "Netto",
                         "Ausbeulen ohne Lackieren, Delle 1",
                         "1,5 h",
                         "85,00 €",
                         "19 %",
                         "127,50 €",
                         "Delle 2",
                         "abzgl. 10 % Rabatt",
                         "Delle 12",
                         "Summe netto",
                         "19 % USt auf 1.530,00 €",
                         "Gesamtbetrag",
                         "1.820,70 €",
                         "Fällig am 19.03.2026.",
                         "Vielen Dank für Ihren Auftrag.",
                         "IBAN DE89 3704 0044 0532 0130 00",
                         "Seite 1 von 1"});
}

// Covers a logo and both photo formats in one model, then a longer invoice without image files.
TEST(RenderPdf, SameModelAndFilesGiveTheSameBytes) {
  DocumentModel model = every_section();
  model.letterhead.logo = "/img/logo.webp";
  const std::vector<ExtraFile> files = {{"/img/logo.webp", webp_image(90, 30)},
                                        {"/img/photo-0.jpg", jpeg_image(64, 48)},
                                        {"/img/photo-1.png", png_image(40, 40, true)}};
  const Bytes first = render_ok(model, files);
  const Bytes second = render_ok(model, files);
  // Two failed renderings would both be empty and compare equal, so emptiness is ruled out first.
  ASSERT_FALSE(first.empty());
  // Compared inside EXPECT_TRUE so that a failure does not print the bytes of both PDFs.
  EXPECT_TRUE(first == second);
  EXPECT_TRUE(render_ok(invoice(40)) == render_ok(invoice(40)));
}

TEST(RenderPdf, EverySectionKindPrintsItsTexts) {
  DocumentModel model = every_section();
  const Bytes pdf = render_ok(model, {{"/img/photo-0.jpg", jpeg_image(64, 48)},
                                      {"/img/photo-1.png", png_image(40, 40, true)}});
  EXPECT_EQ(qpdf_check(pdf).status, 0);
  const std::string text = pdf_text(pdf);
  // The list follows the order of the sections. "Dach" stands after the small print, so the search
  // is already past the word in the damage description and meets the title of the photos.
  expect_in_order(text, {"Übergabeprotokoll",
                         "Alle Abschnitte eines Dokuments in einem Modell.",
                         "Fahrzeug",
                         "BMW 320d",
                         "Positionen",
                         "Pos.",
                         "Motorhaube",
                         "120,00 €",
                         "Summe netto",
                         "Gesamtbetrag",
                         "238,00 €",
                         "Schadenbeschreibung",
                         "Hagelschaden auf Dach und Motorhaube.",
                         "Kleingedrucktes zum Auftrag.",
                         "Dach",
                         "Dach links",
                         "Dach rechts",
                         "Umsatz nach Kunden (netto)",
                         "Autohaus Müller KG",
                         "100,00 €",
                         "Storno",
                         "−10,00 €",
                         "Übergeben",
                         "Fahrzeugschlüssel (Anzahl: ____)",
                         "Serviceheft",
                         "Vorschäden / Bemerkungen",
                         "Ort, Datum",
                         "Unterschrift Kunde",
                         "Unterschrift Werkstatt"});
}

// The counter on page 1 already needs the final number of pages, so every page is read on its own,
// for invoices of different lengths.
TEST(RenderPdf, PageCounterAgreesWithThePageCount) {
  for (std::size_t rows : {1, 30, 90, 200}) {
    const Bytes pdf = render_ok(invoice(rows));
    const int pages = page_count(pdf);
    ASSERT_GE(pages, 1);
    for (int page = 1; page <= pages; ++page) {
      EXPECT_NE(page_text(pdf, page).find("Seite " + std::to_string(page) + " von " +
                                          std::to_string(pages)),
                std::string::npos)
          << rows << " rows, page " << page;
    }
  }
}

TEST(RenderPdf, TableLongerThanAPageRepeatsItsHeaderAndKeepsAllRows) {
  const Bytes pdf = render_ok(invoice(90));
  const int pages = page_count(pdf);
  // With three pages there is at least one that the table both enters and leaves.
  ASSERT_GE(pages, 3);
  const auto words = pdf_words(pdf);
  for (int page = 1; page <= pages; ++page) {
    auto header = std::find_if(words.begin(), words.end(), [&](const Word& w) {
      return w.page == page && w.text == "Einzelpreis";
    });
    // The last page is left out, as it may hold only what follows the table.
    if (page < pages) {
      ASSERT_NE(header, words.end()) << "no header on page " << page;
      // On continuation pages the header is the first thing below the top margin.
      if (page > 1) {
        // The limit is the 18 mm margin plus 8 mm, about 73.7 points from the top of the page.
        EXPECT_LT(header->y_min, 18 * mm + 8 * mm);
      }
    }
  }
  // The pages are joined so that the rows are checked across page breaks, which catches a row lost
  // or swapped there.
  std::string text;
  for (int page = 1; page <= pages; ++page) text += page_text(pdf, page);
  std::vector<std::string> rows;
  // The line feed keeps "Delle 1" from matching the start of "Delle 10".
  for (int i = 1; i <= 90; ++i) rows.push_back("Delle " + std::to_string(i) + "\n");
  expect_in_order(text, rows);
}

TEST(RenderPdf, AddressFieldIsFortyMillimetresUnlessItIsEmpty) {
  // The title stands below the address field, so its top edge shows how much height the field
  // takes.
  auto title_top = [](const DocumentModel& model) {
    const auto words = pdf_words(render_ok(model));
    return find_word(words, "Auswertung").y_min;
  };
  DocumentModel model;
  model.title = "Auswertung";
  model.letterhead = workshop_letterhead();
  model.info = {{"Zeitraum", "01.01.2026 – 31.03.2026"}};
  // Neither recipient nor sender line is set yet, so this is the layout without the address field.
  // With it the title is expected 40 mm less 7 points lower, about 106.4 points.
  const double shrunk = title_top(model);

  model.recipient = {"Erika Müller"};
  const double with_recipient = title_top(model);
  // Now only the sender line is set; it must reserve the same height as a recipient alone.
  model.recipient.clear();
  model.sender_line = "Dellenwerk Nord GmbH · Industriestraße 12 · 22525 Hamburg";
  const double with_sender = title_top(model);

  // The info block alone is about one line high; the address field adds up to 40 mm.
  EXPECT_NEAR(with_recipient - shrunk, 40 * mm - 7, 2.5);
  EXPECT_NEAR(with_sender, with_recipient, 0.5);
}

TEST(RenderPdf, EmptyFooterShowsOnlyThePageCounter) {
  DocumentModel model = invoice(2);
  // The bank details are printed in the footer, so the missing "IBAN" below shows that its texts
  // are gone while the page counter stays.
  model.letterhead.footer.clear();
  const Bytes pdf = render_ok(model);
  EXPECT_EQ(qpdf_check(pdf).status, 0);
  const std::string text = pdf_text(pdf);
  EXPECT_NE(text.find("Seite 1 von 1"), std::string::npos);
  EXPECT_EQ(text.find("IBAN"), std::string::npos);
}

// An address too long for its footer column breaks after its last "@", ".", "-"
// or "/" that fits and leaves no stub of fewer than four characters, and between
// letters only where it has none of them.
TEST(RenderPdf, FooterBreaksLongAddressesAfterTheirSeparators) {
  struct Case {
    std::string address;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"info@dellenwerk-nord.example", {"info@dellenwerk-nord.", "example"}},
      {"www.dellenwerk-nord.example", {"www.dellenwerk-nord.", "example"}},
      {"https://dellenwerk.example/kontakt/anfahrt",
       {"https://dellenwerk.", "example/kontakt/anfahrt"}},
      {"werkstatt@ausbeultechnik-nord.example", {"werkstatt@", "ausbeultechnik-nord.", "example"}},
      {"info@dellenwerk-mueller.de", {"info@dellenwerk-", "mueller.de"}},
      {"www.dellenwerk-mueller.de", {"www.dellenwerk-", "mueller.de"}},
      {"dellenwerknordausbeultechnikhamburg", {"dellenwerknordausbeultec", "hnikhamburg"}},
  };
  DocumentModel model = invoice(1);
  // Five columns, as an issuer with a legal footer line has them.
  std::vector<std::string> contact = {"Tel. 040 1234567"};
  for (const auto& c : cases) contact.push_back(c.address);
  // Replaces the second footer column, so the letterhead must come with at least two. The word
  // positions below are computed for that column.
  model.letterhead.footer[1] = contact;
  model.letterhead.footer.push_back({"Geschäftsführer Jan Nord", "HRB 123456"});
  const Bytes pdf = render_ok(model);

  // Four gaps of 4 mm lie between five columns in 165 mm: (165 - 16) / 5 = 29.8 mm each. The
  // second column thus starts at 25 + 29.8 + 4 = 58.8 mm.
  constexpr double column_width = (165 * mm - 4 * 4 * mm) / 5;
  constexpr double column_left = 25 * mm + column_width + 4 * mm;
  const auto words = pdf_words(pdf);
  const double footer_top = find_word(words, "Tel.").y_min;
  // Makes sure that the "Tel." found is the one in the footer, and not one in the upper half of
  // the page, before its height is used as a limit.
  ASSERT_GT(footer_top, 841.89 / 2);
  std::vector<std::string> lines;
  for (const auto& w : words) {
    // Keeps only words that are at footer height and start within the second column; the small
    // allowances absorb rounding of the coordinates.
    if (w.y_min < footer_top - 0.5 || w.x_min < column_left - 1 ||
        w.x_min > column_left + column_width) {
      continue;
    }
    // A piece that was broken too late would reach into the next column.
    EXPECT_LE(w.x_max, column_left + column_width + 0.5) << w.text;
    lines.push_back(w.text);
  }
  std::vector<std::string> expected = {"Tel.", "040", "1234567"};
  // The addresses contain no spaces, so each broken line comes back as one word and can be
  // compared directly. The phone number in front is one line of three words.
  for (const auto& c : cases) expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(lines, expected);
}

TEST(RenderPdf, TextsArePlainWithLineFeedsAndEmergencyBreaks) {
  DocumentModel model = invoice(1);
  const std::string url =
      "https://www.dellenwerk-nord.de/auftraege/A-2026-0107/fotos/motorhaube-links-vorne-"
      "detailaufnahme-nach-der-reparatur-mit-streiflicht.jpg";
  // The texts are full of characters that markup languages treat specially and must be printed as
  // they stand. "\r\n" has to count as a single line break.
  model.sections = {
      TextSection{"*Kein* #Markup", "Zeile eins\nZeile zwei\r\nZeile drei $x$ [y] #set", false},
      TableSection{std::nullopt,
                   {{"A", Align::left, 1}, {"B", Align::right, 2}},
                   {{"DE89370400440532013000DE89370400440532013000", ""}, {url, ""}}},
  };
  const Bytes pdf = render_ok(model);
  EXPECT_EQ(qpdf_check(pdf).status, 0);
  const std::string text = pdf_text(pdf);
  expect_in_order(text, {"*Kein* #Markup", "Zeile eins\nZeile zwei\nZeile drei $x$ [y] #set"});
  // The over-long words are broken inside, and every character is still there
  // (read word by word: the plain text joins a line that ends in "-" to the next
  // one without its hyphen).
  const auto words = pdf_words(pdf);
  // Joined without separators, so that the pieces of a word broken over several lines meet again.
  std::string joined;
  for (const auto& w : words) joined += w.text;
  EXPECT_NE(joined.find("DE89370400440532013000DE89370400440532013000"), std::string::npos) << text;
  EXPECT_NE(joined.find(url), std::string::npos) << text;
  // The right edge of the text is at 190 mm, the 25 mm left margin plus 165 mm of text; one point
  // is allowed for rounding.
  for (const auto& w : words) EXPECT_LE(w.x_max, 190 * mm + 1) << w.text;
}

TEST(RenderPdf, SectionTitleNeverEndsAPage) {
  // Move a titled facts section down the first page line by line until it crosses the page end.
  for (int filler = 20; filler <= 44; ++filler) {
    // Without table rows and sections, only the filler lines decide how far down the title stands.
    DocumentModel model = invoice(0);
    model.sections.clear();
    for (int i = 0; i < filler; ++i) {
      model.sections.push_back(TextSection{std::nullopt, "Füllzeile " + std::to_string(i), false});
    }
    model.sections.push_back(
        FactsSection{"Bankverbindung", {{"Verwendungszweck", "RE-2026-0042"}}});
    const auto words = pdf_words(render_ok(model));
    const Word title = find_word(words, "Bankverbindung");
    const Word first_row = find_word(words, "Verwendungszweck");
    // A missing word has page 0. If both were missing the comparison would pass, so the title has
    // to be found first.
    ASSERT_NE(title.page, 0);
    EXPECT_EQ(title.page, first_row.page) << filler << " filler lines";
  }
}

TEST(RenderPdf, PhotoAndCaptionAreNeverSplit) {
  // A photo with its caption is many lines high, so steps of four filler lines are enough to bring
  // it across the page end.
  for (int filler = 0; filler <= 36; filler += 4) {
    DocumentModel model = invoice(0);
    model.sections.clear();
    for (int i = 0; i < filler; ++i) {
      model.sections.push_back(TextSection{std::nullopt, "Füllzeile " + std::to_string(i), false});
    }
    model.sections.push_back(PhotosSection{"Fotos", {{"/img/photo-0.jpg", "Bildunterschrift"}}});
    const Bytes pdf = render_ok(model, {{"/img/photo-0.jpg", jpeg_image(400, 300)}});
    const auto images = pdf_images(pdf);
    ASSERT_EQ(images.size(), 1u);
    // The first column of the list is the page number; atoi skips the spaces before it.
    const int image_page = std::atoi(images[0].c_str());
    // A caption that is missing would have page 0 and so cannot agree with the page of the image.
    EXPECT_EQ(find_word(pdf_words(pdf), "Bildunterschrift").page, image_page) << filler;
  }
}

TEST(RenderPdf, ImagesJpegPassesThroughPngKeepsAlphaWebpIsDecoded) {
  DocumentModel model = every_section();
  model.letterhead.logo = "/img/logo.webp";
  const Bytes jpeg = jpeg_image(120, 90);
  const Bytes pdf = render_ok(model, {{"/img/logo.webp", webp_image(90, 30)},
                                      {"/img/photo-0.jpg", jpeg},
                                      {"/img/photo-1.png", png_image(40, 40, true)}});
  EXPECT_EQ(qpdf_check(pdf).status, 0);
  // The JPEG file is embedded byte for byte.
  EXPECT_NE(std::search(pdf.begin(), pdf.end(), jpeg.begin(), jpeg.end()), pdf.end());
  const auto images = pdf_images(pdf);
  // Callers put spaces around a word to match a whole column, so that " jpeg " does not match
  // inside another word.
  auto count = [&](const std::string& what) {
    return std::count_if(images.begin(), images.end(), [&](const std::string& line) {
      return line.find(what) != std::string::npos;
    });
  };
  EXPECT_EQ(count(" jpeg "), 1) << ::testing::PrintToString(images);
  // The translucent half of the WebP gradient and the fading PNG each need a soft mask. The list
  // shows masks as rows of their own.
  EXPECT_GE(count(" smask "), 2) << ::testing::PrintToString(images);  // PNG and WebP alpha
  // The columns of the list are right-aligned, so the four spaces between width and height belong
  // to the text searched. This row is the logo of 90 × 30 pixels.
  EXPECT_NE(
      std::find_if(images.begin(), images.end(),
                   [](const std::string& l) { return l.find(" 90    30 ") != std::string::npos; }),
      images.end())
      << ::testing::PrintToString(images);
}

TEST(RenderPdf, AJpegIsEmbeddedWithoutItsPixelsDecoded) {
  // 96 MB of pixels, were they decoded.
  const Bytes jpeg = jpeg_image(6000, 4000);
  DocumentModel model = invoice(1);
  model.sections.push_back(PhotosSection{"Fotos", {{"/img/photo-0.jpg", "groß"}}});
  // Whatever the process sets up once would otherwise be counted as memory of the rendering
  // measured below.
  render_ok(invoice(1));  // fonts and shaping set up
  // Starts after the JPEG has been made and the first rendering is done, so that their memory is
  // not part of the growth.
  const kestrulan_testing::PeakMemory peak;
  // Calls render_pdf directly, because render_ok would also copy the PDF and run qpdf while the
  // peak is being measured.
  auto pdf = render::render_pdf(model, {{"/img/photo-0.jpg", jpeg}});
  ASSERT_TRUE(pdf) << pdf.error().message();
  ASSERT_GT(peak.start_kib(), 0);
  // The file's copy in the rendering and the PDF's bytes, not its pixels.
  EXPECT_LT(peak.grown_kib(), 24 * 1024) << "KiB above " << peak.start_kib();
  EXPECT_NE(std::search(pdf->begin(), pdf->end(), jpeg.begin(), jpeg.end()), pdf->end());
  const auto images = pdf_images(*pdf);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NE(images[0].find(" 6000  4000 "), std::string::npos) << images[0];
}

TEST(RenderPdf, EveryImageFormatShowsItsPixelsInItsRectangle) {
  DocumentModel model;
  model.title = "Fotos";
  model.letterhead = workshop_letterhead();
  model.letterhead.logo = "/img/logo.png";
  model.sections.push_back(
      PhotosSection{"Fotos", {{"/img/photo-0.jpg", "JPEG"}, {"/img/photo-1.webp", "WebP"}}});
  // The three colours differ by far more than the tolerance of Raster::count in at least one
  // channel, so no pixel counts for two of them.
  constexpr unsigned red = 0xE01010, blue = 0x1020E0, green = 0x10C030;
  // The sides are 3:1 for the logo and 4:3 for both photos. The photos differ greatly in pixels
  // but must cover the same area on the page.
  const Bytes pdf =
      render_ok(model, {{"/img/logo.png", filled_image(ImageFormat::png, 300, 100, green)},
                        {"/img/photo-0.jpg", filled_image(ImageFormat::jpeg, 1400, 1050, red)},
                        {"/img/photo-1.webp", filled_image(ImageFormat::webp, 200, 150, blue)}});
  ASSERT_EQ(page_count(pdf), 1);
  constexpr int dpi = 60;
  const Raster page = page_raster(pdf, 1, dpi);
  // The area of a rectangle in pixels at this resolution. The logo, 54 × 18 mm at 60 dpi, is about
  // 127.6 × 42.5, or some 5,424 pixels.
  const auto pixels = [&](double width_mm, double height_mm) {
    return width_mm / 25.4 * dpi * height_mm / 25.4 * dpi;
  };
  // Each photo fills half the text width less the gap, 4:3; the logo is 18 mm high.
  const double photo = pixels((165.0 - 5) / 2, (165.0 - 5) / 2 * 0.75);
  // 54 mm is the 18 mm height times the 3:1 sides of the file.
  const double logo = pixels(54, 18);
  EXPECT_NEAR(static_cast<double>(page.count(red)), photo, photo * 0.08);
  EXPECT_NEAR(static_cast<double>(page.count(blue)), photo, photo * 0.08);
  // The logo gets the wider tolerance because the blended pixels along its edges weigh more in a
  // small area.
  EXPECT_NEAR(static_cast<double>(page.count(green)), logo, logo * 0.12);
}

// The size a PNG's or WebP's header declares.
std::pair<int, int> declared_size(const Bytes& file) {
  // 0x89 is the first byte of the PNG signature; anything else is read as WebP. The file must not
  // be empty.
  if (file[0] != 0x89) {
    int width = 0, height = 0;
    WebPGetInfo(file.data(), file.size(), &width, &height);
    return {width, height};
  }
  ::png_image image{};
  // libpng refuses the simplified interface unless the version is set before the first call.
  image.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&image, file.data(), file.size());
  // Releases what libpng allocated while reading the header; width and height stay in the struct.
  png_image_free(&image);
  return {static_cast<int>(image.width), static_cast<int>(image.height)};
}

// Each kind of PNG and WebP the import takes draws as an image of its own
// size.
TEST(RenderPdf, PngsAndWebpsOfEveryKindDrawAtTheirSize) {
  DocumentModel model = invoice(1);
  PhotosSection photos{"Fotos", {}};
  std::vector<ExtraFile> files;
  // A multiset, since several kinds may share one size and each must then be drawn as often as it
  // was given. The order is not compared.
  std::multiset<std::pair<int, int>> expected;
  for (const auto& kind : kestrulan_testing::png_and_webp_kinds()) {
    // files.size() is taken before the push below, so every path gets a number of its own.
    const std::string path =
        "/img/photo-" + std::to_string(files.size()) + (kind.content[0] == 0x89 ? ".png" : ".webp");
    photos.items.push_back({path, kind.name});
    files.push_back({path, kind.content});
    expected.insert(declared_size(kind.content));
  }
  model.sections.push_back(photos);
  const Bytes pdf = render_ok(model, files);
  const auto check = qpdf_check(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  std::multiset<std::pair<int, int>> drawn;
  for (const std::string& line : pdf_images(pdf)) {
    std::istringstream columns(line);
    std::string page, number, type;
    int width = 0, height = 0;
    columns >> page >> number >> type >> width >> height;
    // Alpha masks are listed as rows of another type. Skipping them leaves one entry for each
    // picture.
    if (type == "image") drawn.insert({width, height});
  }
  EXPECT_EQ(drawn, expected);
}

// Whether the pixel at (x, y) of an image shows the test gradient's colour
// there (its grey where the image is grey).
bool shows_gradient(const Raster& image, int x, int y, bool grey) {
  // The gradient that jpeg_file draws: red by column, green by row, blue fixed at 128. Both sides
  // must be longer than one pixel, as the divisors are width - 1 and height - 1.
  const int r = 255 * x / (image.width - 1), g = 255 * y / (image.height - 1), b = 128;
  const int want[3] = {r, g, b};
  // The usual luma weights in thousandths. In the bottom right corner, with red and green 255 and
  // blue 128, this gives 240.
  const int luma = (299 * r + 587 * g + 114 * b) / 1000;
  const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  for (int c = 0; c < 3; ++c) {
    // read_pnm spreads grey samples over all three channels, so each of them is compared with the
    // same luma. The allowance of 40 covers the losses of JPEG.
    if (std::abs(p[c] - (grey ? luma : want[c])) > 40) return false;
  }
  return true;
}

TEST(RenderPdf, EveryKindOfJpegShowsItsPixelsEmbeddedOnlyWhereCairoTakesIt) {
  // Arithmetic coding and CMYK are not for every PDF reader, and cairo finds
  // no frame behind stray bytes or a single fill byte (it would draw its one
  // pixel): those are decoded.
  const std::vector<std::string> decoded = {"arithmetic", "cmyk", "cmyk_bare", "stray_bytes",
                                            "fill_byte"};
  const auto kinds = kestrulan_testing::jpeg_kinds();
  DocumentModel model = invoice(1);
  PhotosSection photos{"Fotos", {}};
  std::vector<ExtraFile> files;
  // The index links a kind, its file and, further down, its row in the list and its raster. The
  // loops must keep the same order.
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string path = "/img/photo-" + std::to_string(i) + ".jpg";
    photos.items.push_back({path, kinds[i].name});
    files.push_back({path, kestrulan_testing::jpeg_file(320, 240, kinds[i].coding)});
  }
  model.sections.push_back(photos);
  const Bytes pdf = render_ok(model, files);
  const auto listed = pdf_images(pdf);
  const auto pixels = pdf_image_pixels(pdf);
  // The comparison by index below holds only if there is exactly one image for each kind, so a
  // wrong count stops the test.
  ASSERT_EQ(listed.size(), kinds.size()) << ::testing::PrintToString(listed);
  ASSERT_EQ(pixels.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto& name = kinds[i].name;
    const bool embedded = std::find(decoded.begin(), decoded.end(), name) == decoded.end();
    const auto& file = files[i].bytes;
    // Embedding means that the whole file is found unchanged in the PDF. For the decoded kinds it
    // must not be found.
    EXPECT_EQ(std::search(pdf.begin(), pdf.end(), file.begin(), file.end()) != pdf.end(), embedded)
        << name;
    std::istringstream fields(listed[i]);
    std::string field, encoding;
    // Leaves the last field read in encoding; a row with fewer fields ends the loop early.
    for (int n = 0; n < 9 && fields >> field; ++n) encoding = field;  // the ninth, "enc"
    EXPECT_EQ(encoding, embedded ? "jpeg" : "image") << name << ": " << listed[i];
    const Raster& image = pixels[i];
    // The sizes stop the test when wrong, because the positions below index straight into the
    // pixels.
    ASSERT_EQ(image.width, 320) << name;
    ASSERT_EQ(image.height, 240) << name;
    // The corners have different colours, so a picture that is mirrored or turned fails here; the
    // centre catches one that is cut off or blank.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{319, 0}, std::pair{0, 239},
                               std::pair{319, 239}, std::pair{160, 120}}) {
      EXPECT_TRUE(shows_gradient(image, x, y, kinds[i].coding.grey))
          << name << " at " << x << ", " << y;
    }
  }
}

// cairo stores an image of black and white pixels only with one bit a pixel
// (pdfimages writes it as a PBM file); it shows every pixel where it was.
TEST(RenderPdf, ABlackAndWhiteImageShowsEveryPixel) {
  // A bar along the top and one down the left edge, so that a picture turned
  // or mirrored shows; rows of 301 pixels end within a byte.
  constexpr int kWidth = 301, kHeight = 203;
  // Draws the picture and judges the result below, so the two cannot drift apart. The bars are 10
  // and 20 pixels thick, so swapped axes show.
  const auto black = [](int x, int y) { return y < 10 || x < 20; };
  DocumentModel model = invoice(1);
  model.sections.push_back(PhotosSection{"Fotos", {{"/img/photo-0.png", "Schwarz-weiß"}}});
  const Bytes pdf =
      render_ok(model, {{"/img/photo-0.png", black_and_white_png(kWidth, kHeight, black)}});
  const auto listed = pdf_images(pdf);
  ASSERT_EQ(listed.size(), 1u);
  std::istringstream fields(listed[0]);
  std::string field, bits;
  for (int n = 0; n < 8 && fields >> field; ++n) bits = field;  // the eighth, "bpc"
  EXPECT_EQ(bits, "1") << listed[0];
  const auto pixels = pdf_image_pixels(pdf);
  ASSERT_EQ(pixels.size(), 1u);
  const Raster& image = pixels[0];
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  // Counting first gives one message in place of up to 61,103 separate failures.
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      // Compared exactly and without tolerance, since black and white at one bit a pixel lose
      // nothing.
      const int want = black(x, y) ? 0 : 255;
      if (p[0] != want || p[1] != want || p[2] != want) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << kWidth * kHeight << " pixels";
}

TEST(RenderPdf, SameImageTwiceOnAPageStaysAValidPdf) {
  DocumentModel model = invoice(1);
  // The logo and the photos share one file. The third photo names it without the leading slash,
  // which must lead to the same file.
  model.letterhead.logo = "/img/photo-0.jpg";
  model.sections.push_back(PhotosSection{
      "Fotos",
      {{"/img/photo-0.jpg", "eins"}, {"/img/photo-0.jpg", "zwei"}, {"img/photo-0.jpg", "drei"}}});
  const Bytes pdf = render_ok(model, {{"/img/photo-0.jpg", jpeg_image(64, 48)}});
  const auto check = qpdf_check(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  // One logo and three photos: each use is drawn and listed, although the file is the same.
  EXPECT_EQ(pdf_images(pdf).size(), 4u);
}

TEST(RenderPdf, ConcurrentRenderingsGiveTheSameBytes) {
  // Under CTest every test runs in a process of its own, so these are the
  // process's first renderings, racing for the one-time font set-up.
  const DocumentModel model = invoice(30);
  // Sized before the threads start and not changed afterwards, so that each thread can write to
  // its own element without a lock.
  std::vector<Bytes> results(6);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    // A failed rendering leaves empty bytes, which then differ from the expected ones on the main
    // thread.
    threads.emplace_back([&] { result = render_pdf(model, {}).value_or(Bytes{}); });
  }
  for (auto& t : threads) t.join();
  // Rendered only after all threads have ended. Moved up, it would do the font set-up itself and
  // the threads would no longer race for it.
  const Bytes expected = render_ok(model);
  ASSERT_FALSE(expected.empty());
  for (const auto& result : results) EXPECT_TRUE(result == expected);
}

TEST(RenderPdf, MissingOrUndecodableFilesFailTheLayout) {
  DocumentModel model = every_section();
  model.letterhead.logo = "/img/logo.png";
  // With no files at all, the one error must name all three paths, the logo first and then the
  // photos in the order of the model.
  auto missing = render::render_pdf(model, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, RenderError::Kind::layout);
  EXPECT_EQ(missing.error().message(),
            "document layout failed: file not found (searched at /img/logo.png); "
            "file not found (searched at /img/photo-0.jpg); "
            "file not found (searched at /img/photo-1.png)");

  // Two files cannot be decoded and the third is sound; the message must name the first two and
  // leave out the last.
  const std::vector<ExtraFile> broken = {{"/img/logo.png", {'n', 'o', 'p', 'e'}},
                                         {"/img/photo-0.jpg", {0xFF, 0xD8, 0xFF, 0x00}},
                                         {"/img/photo-1.png", png_image(8, 8, false)}};
  auto undecodable = render::render_pdf(model, broken);
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().kind, RenderError::Kind::layout);
  const std::string message = undecodable.error().message();
  // rfind with position 0 tests whether the message starts with the text. The text ends at the
  // bracket because the reason given for the JPEG is not fixed here.
  EXPECT_EQ(message.rfind("document layout failed: failed to decode image /img/logo.png "
                          "(image_unreadable); failed to decode image /img/photo-0.jpg (",
                          0),
            0u)
      << message;
  EXPECT_EQ(message.find("photo-1"), std::string::npos) << message;

  // A PNG whose header reads but whose image data is cut off fails when drawn.
  Bytes cut = png_image(64, 64, true);
  // The closing IEND chunk takes 12 bytes, so cutting 40 reaches into the chunk before it, while
  // the header at the front stays whole.
  cut.resize(cut.size() - 40);
  // No file is supplied for the logo any more; left in the model, it would be reported as missing.
  model.letterhead.logo.reset();
  auto undrawable = render::render_pdf(
      model, {{"/img/photo-0.jpg", jpeg_image(8, 8)}, {"/img/photo-1.png", cut}});
  ASSERT_FALSE(undrawable);
  EXPECT_EQ(undrawable.error().kind, RenderError::Kind::layout);
  EXPECT_EQ(undrawable.error().message().rfind(
                "document layout failed: failed to decode image /img/photo-1.png (", 0),
            0u)
      << undrawable.error().message();
}

// Files of a few bytes whose headers promise hundreds of megabytes of
// pixels fail the layout as the import refuses them, without memory being
// taken for those pixels: a PNG whose image data cannot inflate to them
// is refused from its chunks, a WebP whose short bitstream Exif data or
// junk chunks pad to megabytes when its first rows are decoded.
TEST(RenderPdf, AnImageWhoseDataCannotKeepItsPromiseFailsCheaply) {
  // The name serves as the file extension in the path, and reason is the bracketed end of the
  // expected message.
  struct Case {
    std::string name;
    Bytes content;
    std::string reason;
  };
  // 14,000 × 14,000 is 196 million pixels, 588 MB at three bytes each, against a bound of 64 MiB
  // below.
  std::vector<Case> cases = {
      {"png", kestrulan_testing::png_declaring(14000, 14000), "(image_unreadable)"},
      {"webp", kestrulan_testing::webp_declaring(14000, 14000, 3'400'000), "(image_unreadable)"},
  };
  for (auto& junk : kestrulan_testing::webps_promising_beside_junk()) {
    cases.push_back({"webp", std::move(junk.content), "(image_unreadable)"});
  }
  render_ok(invoice(1));  // fonts and shaping set up
  // The index in the path keeps cases with the same extension apart and, through SCOPED_TRACE,
  // tells in a failure which one it was.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string path = "/img/logo-" + std::to_string(i) + "." + c.name;
    SCOPED_TRACE(path);
    DocumentModel model = invoice(1);
    model.letterhead.logo = path;
    // Created anew in each round, so that the growth is that of a single rendering, and after the
    // model and content exist.
    const kestrulan_testing::PeakMemory peak;
    auto pdf = render::render_pdf(model, {{path, c.content}});
    ASSERT_FALSE(pdf);
    EXPECT_LT(peak.grown_mib(), 64);
    EXPECT_EQ(pdf.error().kind, RenderError::Kind::layout);
    EXPECT_EQ(pdf.error().message(),
              "document layout failed: failed to decode image " + path + " " + c.reason);
  }
}

// The PNG header of width × height pixels of a colour type, with as many
// bytes of image data as deflate needs at the least to fill them (their
// content is never inflated when only the header is read).
Bytes png_header_with_data(std::uint32_t width, std::uint32_t height, std::uint8_t color_type,
                           std::uint64_t channels) {
  Bytes out = kestrulan_testing::png_start(width, height, color_type);
  // Each row is one filter byte plus its samples of 8 bits: 16,000 × 13,000 in three channels is
  // 13,000 * 48,001 = 624,013,000 bytes.
  const std::uint64_t filtered = std::uint64_t{height} * (1 + std::uint64_t{width} * channels);
  // Deflate shrinks data to 1/1032 at best. The division rounds down, so one byte is added:
  // 624,013,000 bytes need at least 604,664. With less, the image would be refused for its data
  // and not judged by its size.
  kestrulan_testing::append_png_chunk(out, "IDAT", Bytes(filtered / 1032 + 1, 0));
  kestrulan_testing::append_png_chunk(out, "IEND", {});
  return out;
}

// An image is read within the import's limits counted with the file's own
// channels, though cairo holds four bytes a pixel: every image the import
// takes is shown.
TEST(RenderPdf, ImagesAreReadWithinTheImportsLimitsOfTheirOwnChannels) {
  // At four bytes a pixel the grey image with alpha would take 1,024 MB, more than the refused
  // RGBA one, but its own two channels take only 512 MB.
  const struct {
    const char* name;
    Bytes content;
    bool read;
  } cases[] = {
      // 16,000 × 13,000: 624 MB in three channels, 832 MB in four.
      {"rgb png", png_header_with_data(16000, 13000, 2, 3), true},
      {"rgba png", png_header_with_data(16000, 13000, 6, 4), false},
      {"grey and alpha png", png_header_with_data(16000, 16000, 4, 2), true},
      {"rgb webp", kestrulan_testing::webp_declaring(16000, 13000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result holds either the image or the text of the reason, so each branch asserts which of
    // them it is before taking it out.
    auto read = render::read_image("/img/logo", std::make_shared<const Bytes>(c.content));
    if (c.read) {
      ASSERT_TRUE(std::holds_alternative<render::ImageFile>(read)) << std::get<std::string>(read);
      EXPECT_EQ(std::get<render::ImageFile>(read).width, 16000);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(read));
      EXPECT_EQ(std::get<std::string>(read), "image_unreadable");
    }
  }
}

TEST(RenderPdf, VirtualPathRules) {
  DocumentModel model = invoice(1);
  const Bytes png = png_image(30, 10, false);
  struct Case {
    std::string file_path;
    std::string model_path;
    bool renders;
  };
  // Each case gives the path the file is registered under, the path the model asks for, and
  // whether the two meet. The refused paths appear twice, to show under which name the file can be
  // found in the end.
  const Case cases[] = {
      {"/img/logo.png", "/img/logo.png", true},
      {"img/./logo.png", "/img/logo.png", true},       // normalized alike
      {"/img/sub/../logo.png", "img/logo.png", true},  // ".." inside the root is fine
      {"/img\\logo.png", "/img\\logo.png", false},     // a backslash is refused ...
      {"/img\\logo.png", "/invalid", true},            // ... and registered as /invalid
      {"/../logo.png", "/logo.png", false},            // climbing above the root is refused
      {"/../logo.png", "/invalid", true},
  };
  for (const auto& c : cases) {
    model.letterhead.logo = c.model_path;
    auto pdf = render::render_pdf(model, {{c.file_path, png}});
    // EXPECT, so that one failing rule does not hide the cases after it.
    EXPECT_EQ(pdf.has_value(), c.renders) << c.file_path << " as " << c.model_path;
    if (!pdf) {
      // Only the start is compared, as the path at the end of the message changes with the case.
      EXPECT_EQ(
          pdf.error().message().rfind("document layout failed: file not found (searched at ", 0),
          0u);
    }
  }
}

TEST(RenderPdf, FirstFileWithAPathWins) {
  DocumentModel model = invoice(1);
  model.letterhead.logo = "/img/logo.png";
  const Bytes good = png_image(30, 10, false);
  const Bytes bad = {'b', 'a', 'd'};
  // Both orders are tried: the second shows that a later sound file does not step in for a broken
  // first one.
  EXPECT_TRUE(render::render_pdf(model, {{"/img/logo.png", good}, {"/img/logo.png", bad}}));
  EXPECT_FALSE(render::render_pdf(model, {{"/img/logo.png", bad}, {"/img/logo.png", good}}));
}

TEST(RenderPdf, InvalidUtf8IsASerializationError) {
  DocumentModel model = invoice(1);
  // 0xC3 opens a two-byte UTF-8 sequence, and the string ends before the second byte.
  model.title = "Rechnung \xC3";
  auto pdf = render::render_pdf(model, {});
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.error().kind, RenderError::Kind::serialization);
  // Only the prefix is compared; the detail after it is left open.
  EXPECT_EQ(pdf.error().message().rfind("document data could not be serialized: ", 0), 0u);
}

TEST(RenderError, DisplayTexts) {
  // The brackets around the braces keep the macro from splitting the initializer at its comma.
  EXPECT_EQ((RenderError{RenderError::Kind::serialization, "x"}).message(),
            "document data could not be serialized: x");
  EXPECT_EQ((RenderError{RenderError::Kind::layout, "y"}).message(), "document layout failed: y");
  // The trailing underscore is needed because export is a C++ keyword.
  EXPECT_EQ((RenderError{RenderError::Kind::export_, "z"}).message(), "PDF export failed: z");
}

}  // namespace
}  // namespace brenvolta_documents::testing
