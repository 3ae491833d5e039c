// Generating the case documents of a job through the command table: the five
// kinds read back from their stored PDFs, their titles, names and sources,
// the refusals, and a retried operation id.
#include <gtest/gtest.h>

#include <algorithm>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_store/file_store.hpp>
#include <brenvolta_store/images.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/jpeg_kinds.hpp>
#include <kestrulan_testing/shell_run.hpp>
#include <string>
#include <vector>

#include "command_harness.hpp"

using brenvolta_desktop_lib::platform::DialogAnswer;
using nlohmann::json;

namespace {

// Evaluated anew for each command; the retry test keeps one result and sends it several times.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

std::string today() {
  return brenvolta_core::Timestamp::now().date().to_string();
}

// The bonnet at 150,00 € and two fixed-price items of 50,00 €.
json calculation(bool empty = false) {
  // The net total is 150,00 € + 2 × 50,00 € = 250,00 €; with 19 % tax, 47,50 €, the estimate comes
  // to 297,50 €. Changing an amount here means changing the expected PDF texts as well. With empty
  // set, only the hourly rate remains: such a calculation can still be saved, but no estimate can
  // be made from it.
  brenvolta_core::pdr::CalculationData d;
  d.hourly_rate = brenvolta_core::Money::from_cents(8500);
  if (!empty) {
    brenvolta_core::pdr::PanelEntry bonnet;
    bonnet.panel = brenvolta_core::pdr::Panel::Motorhaube;
    bonnet.pricing = brenvolta_core::pdr::PanelPrice{brenvolta_core::Money::from_cents(15000)};
    d.panels = {bonnet};
    brenvolta_core::pdr::EstimateItem item;
    item.description = "Demontage Dachreling";
    item.quantity = *brenvolta_core::Decimal::parse("2");
    item.unit_price = brenvolta_core::Money::from_cents(5000);
    d.items = {item};
  }
  return json::parse(brenvolta_core::json::to_ordered(d).dump());
}

// Holds one job with a customer and a vehicle whose values are looked for in the PDFs, partly in
// another form: 45210 is printed as 45.210 km and 2026-03-12 as 12.03.2026.
class CaseDocumentCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    h.initialize();
    // The order matters: the vehicle needs the customer's id, and the job needs both ids.
    auto customer = ok("create_customer", {{"opId", op()},
                                           {"data",
                                            {{"kind", "business"},
                                             {"company_name", "Autohaus Berger KG"},
                                             {"first_name", "Eva"},
                                             {"street", "Ringstr. 5"},
                                             {"postal_code", "80331"},
                                             {"city", "München"},
                                             {"country_code", "DE"}}}});
    vehicle_id = ok("create_vehicle", {{"opId", op()},
                                       {"data",
                                        {{"customer_id", customer["id"]},
                                         {"make", "VW"},
                                         {"model", "Golf"},
                                         {"registration_number", "M-AB 123"},
                                         {"mileage_km", 45210}}}})["id"];
    auto job = ok("create_job", {{"opId", op()},
                                 {"data",
                                  {{"customer_id", customer["id"]},
                                   {"vehicle_id", vehicle_id},
                                   {"damage_description", "Hagelschaden Motorhaube"},
                                   {"insurance_company", "Allianz"},
                                   {"repair_end", "2026-03-12"}}}});
    job_id = job["id"];
    job_number = job["job_number"];
  }

  // Runs a command that should succeed. An error is recognised by having both a kind and a code,
  // since a kind alone also occurs in normal answers such as a case document. A function that
  // returns a value can't use ASSERT_, so a failure is recorded and the answer still returned.
  json ok(const std::string& command, const json& args) {
    auto answer = h.json(command, args.dump());
    EXPECT_FALSE(answer.is_object() && answer.contains("kind") && answer.contains("code"))
        << command << ": " << answer.dump();
    return answer;
  }

  // Returns the answer unchecked, because many callers expect a refusal. An empty job stands for
  // the fixture's own job; a test passes another string to ask for an unknown or malformed id. The
  // default op_id is new at each call, so a repeated call makes a further document unless the id
  // is given.
  json generate(const std::string& kind,
                const json& options = {{"tax_code", nullptr}, {"note", nullptr}},
                const std::string& op_id = op(), const std::string& job = "") {
    return h.json("generate_case_document", json{{"opId", op_id},
                                                 {"jobId", job.empty() ? job_id : job},
                                                 {"kind", kind},
                                                 {"options", options}}
                                                .dump());
  }

  // Sends calculation_version as the expected version and then moves it on: null becomes 1, 1
  // becomes 2. The number is counted here and not read from the answer, so every save of this job
  // has to go through this helper, or the next one would send an outdated version.
  void save_calculation(bool empty = false) {
    ok("save_calculation", {{"opId", op()},
                            {"jobId", job_id},
                            {"expectedVersion", calculation_version},
                            {"data", calculation(empty)}});
    calculation_version =
        calculation_version.is_null() ? json(1) : json(calculation_version.get<int>() + 1);
  }

  // A JPEG of width × height stored pixels, with an Exif orientation when
  // one (1 to 8) is given.
  json import_photo(const std::string& name, const json& panel, int width, int height,
                    int orientation = 0) {
    auto bytes = kestrulan_testing::jpeg_file(width, height);
    if (orientation != 0) bytes = kestrulan_testing::jpeg_with_orientation(bytes, orientation);
    return import_file(name, panel, bytes);
  }

  // Imports the way a user does, through the file dialog: the bytes are written to the harness's
  // folder, the path is queued as the dialog's answer, and only then does import_photos run and
  // pick it up. A null panel gives a photo that belongs to no panel. at(0) throws when nothing was
  // added, which gtest reports as a failure of the test.
  json import_file(const std::string& name, const json& panel,
                   const kestrulan_testing::ImageBytes& bytes) {
    const auto path = h.dir.file(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing writes out the buffered bytes; without it the import could read an incomplete file.
    std::fclose(file);
    h.platform.queue_dialog(DialogAnswer{{path.string()}});
    auto added = ok("import_photos", {{"jobId", job_id}, {"panel", panel}});
    return added["added"].at(0);
  }

  // Files are stored under their SHA-256 without an extension, in a folder named by its first two
  // characters: a hash starting with ab12 lies in attachments/ab/.
  std::string stored_path(const json& document) {
    const std::string sha = document["sha256"];
    return (h.dir.file("attachments") / sha.substr(0, 2) / sha).string();
  }

  // The text of the stored PDF; the file must pass qpdf --check.
  std::string pdf_text(const json& document) {
    const auto path = stored_path(document);
    const auto check = run_shell("qpdf --check '" + path + "'");
    EXPECT_EQ(check.status, 0) << check.output;
    return pdf_file_text(path);
  }

  CommandHarness h;
  json vehicle_id;
  std::string job_id;
  std::string job_number;
  // Kept as json and not as a number because the first save has to send null.
  json calculation_version = nullptr;
};

// Each search starts behind the previous match, so a needle listed twice must occur twice, and
// text between needles is ignored. The ASSERT_ leaves only this helper at the first missing
// needle; the calling test goes on.
void expect_in_order(const std::string& text, const std::vector<std::string>& needles) {
  std::size_t at = 0;
  for (const auto& needle : needles) {
    const auto found = text.find(needle, at);
    ASSERT_NE(found, std::string::npos) << "\"" << needle << "\" missing or out of order in\n"
                                        << text;
    at = found + needle.size();
  }
}

TEST_F(CaseDocumentCommands, EveryKindIsGeneratedStoredAndRegistered) {
  h.configure_invoicing();
  save_calculation();
  ok("update_document_settings", {{"opId", op()},
                                  {"expectedVersion", nullptr},
                                  {"settings",
                                   {{"logo", nullptr},
                                    {"repair_order_terms", "Zahlbar bei Abholung."},
                                    {"estimate_note", "Gültig 30 Tage."}}}});
  // Imported as roof, no panel, front bumper, but expected in the report as front bumper, roof and
  // then the photo without a panel, so the report can't simply follow the import order. The three
  // sizes differ so that each image can be recognised in the PDF.
  import_photo("dach.jpg", "dach", 80, 60);
  import_photo("allgemein.jpg", nullptr, 60, 80);
  import_photo("front.jpg", "stossfaenger_vorne", 64, 64);

  // One row for each kind that can be generated. The source is compared as a whole, so an extra
  // entry fails as well as a missing one; text holds fragments in the order in which they must
  // appear.
  struct Case {
    std::string kind;
    json options;
    std::string title;
    std::string label;
    json source;
    std::vector<std::string> text;
  };
  // The estimate's note consists of blanks and must count as none, so its text ends with the
  // estimate_note from the settings. The estimate and the repair order both name version 1, the
  // calculation saved above.
  const std::vector<Case> cases{
      {"estimate",
       {{"tax_code", "ust19"}, {"note", "  "}},
       "Kostenvoranschlag " + job_number + " (Kalkulation V1)",
       "Kostenvoranschlag",
       {{"calculation_version", 1}, {"tax_code", "ust19"}},
       {"Autohaus Berger KG", "Eva", "Kostenvoranschlag", "Positionen",
        "Ausbeulen ohne Lackieren: Motorhaube", "Demontage Dachreling", "Summe netto",
        "USt 19 % auf 250,00 €", "Gesamtbetrag", "297,50 €", "Gültig 30 Tage."}},
      {"repair_order",
       {{"tax_code", nullptr}, {"note", nullptr}},
       "Reparaturauftrag " + job_number,
       "Reparaturauftrag",
       {{"calculation_version", 1}},
       {"Reparaturauftrag", "Allianz", "Auszuführende Arbeiten / Schaden", "Termine und Kosten",
        "250,00 € (Kalkulation Version 1)", "Auftragsbedingungen", "Zahlbar bei Abholung.",
        "Ort, Datum", "Unterschrift Auftraggeber"}},
      {"photo_report",
       {{"tax_code", nullptr}, {"note", nullptr}},
       "Fotobericht " + job_number,
       "Fotobericht",
       {{"photos", 3}},
       {"Fotobericht", "Stoßfänger vorne", "front.jpg", "Dach", "dach.jpg", "Allgemein",
        "allgemein.jpg"}},
      {"acceptance",
       {{"tax_code", nullptr}, {"note", nullptr}},
       "Abnahmebestätigung " + job_number,
       "Abnahmebestätigung",
       json::object(),
       {"Abnahmebestätigung", "Reparaturende", "12.03.2026", "Kilometerstand bei Abholung",
        "Unterschrift Auftraggeber", "Unterschrift Werkstatt"}},
      {"handover",
       {{"tax_code", nullptr}, {"note", nullptr}},
       "Übergabeprotokoll " + job_number,
       "Übergabeprotokoll",
       json::object(),
       {"Übergabeprotokoll", "45.210 km", "Übergeben", "Fahrzeugschlüssel (Anzahl: ____)",
        "Warndreieck / Verbandkasten", "Unterschrift Kunde"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto document = generate(c.kind, c.options);
    ASSERT_TRUE(document.contains("id")) << document.dump();
    EXPECT_EQ(document["kind"], c.kind);
    EXPECT_EQ(document["job_id"], job_id);
    EXPECT_EQ(document["issued_document_id"], nullptr);
    EXPECT_EQ(document["title"], c.title);
    // Uses the short label and not the title, which for the estimate also carries the calculation
    // version.
    EXPECT_EQ(document["file_name"], c.label + "_" + job_number + "_" + today() + ".pdf");
    EXPECT_EQ(document["media_type"], "application/pdf");
    EXPECT_EQ(document["source"], c.source);
    EXPECT_EQ(document["version"], 1);
    const auto text = pdf_text(document);
    expect_in_order(text, c.text);
    // The job has an insurer, and the repair order prints it, but these two papers must leave it
    // out.
    if (c.kind == "acceptance" || c.kind == "handover") {
      EXPECT_EQ(text.find("Allianz"), std::string::npos);
    }
  }
  // Counted before the next report is generated, since that one is registered as a further
  // document.
  EXPECT_EQ(
      h.json("list_case_documents", json{{"jobId", job_id}, {"includeArchived", false}}.dump())
          .size(),
      cases.size());

  // The report's photos keep their size when they fit the square: never enlarged.
  const auto report = generate("photo_report");
  // pdfimages prints width and height in padded columns. The blanks around each number belong to
  // the search text; without the leading one, 80 would also match the end of 180.
  const auto images = run_shell("pdfimages -list '" + stored_path(report) + "'").output;
  for (const char* size : {" 80    60 ", " 60    80 ", " 64    64 "}) {
    EXPECT_NE(images.find(size), std::string::npos) << size << "\n" << images;
  }
}

// The sizes of the images of a PDF in their order, as "width x height".
std::vector<std::string> image_sizes(const std::string& path) {
  // Keeps what stands before the first space of each entry. An entry without a space would make
  // erase throw, as find then returns npos.
  auto sizes = pdf_file_images(path);
  for (auto& size : sizes) size.erase(size.find(' '));
  return sizes;
}

TEST_F(CaseDocumentCommands, ReportPhotosAreUprightScaledDownAndNeverEnlarged) {
  h.configure_invoicing();
  // Width and height are the stored pixels; embedded is the upright size with the longer side
  // limited to 1400. 3000 × 2000 becomes 1400 × 933, as 2000 × 1400 / 3000 is 933.3. Orientations
  // 6 and 8 are quarter turns and swap the sides: 2000 × 3000 with 8 is shown as 3000 × 2000 and
  // so ends at 1400 × 933. Orientation 3 is a half turn and keeps 1400 × 700. 1000 × 800 with 6 is
  // turned but not scaled.
  const struct {
    int width, height, orientation;
    const char* embedded;
  } photos[] = {
      {80, 60, 0, "80x60"},        {3000, 2000, 0, "1400x933"}, {3000, 2000, 6, "933x1400"},
      {2000, 3000, 8, "1400x933"}, {1000, 800, 6, "800x1000"},  {1400, 700, 3, "1400x700"},
  };
  for (std::size_t i = 0; i < std::size(photos); ++i) {
    import_photo("foto-" + std::to_string(i) + ".jpg", nullptr, photos[i].width, photos[i].height,
                 photos[i].orientation);
  }
  const auto report = generate("photo_report");
  ASSERT_TRUE(report.contains("id")) << report.dump();
  std::vector<std::string> expected;
  for (const auto& photo : photos) expected.push_back(photo.embedded);
  // No photo has a panel, so the images must follow the order of import. Comparing the whole list
  // also catches a missing or doubled image.
  EXPECT_EQ(image_sizes(stored_path(report)), expected);
  // Two photos share a row, so the captions' text order follows their heights.
  const auto text = pdf_text(report);
  for (std::size_t i = 0; i < std::size(photos); ++i) {
    const std::string name = "foto-" + std::to_string(i) + ".jpg";
    EXPECT_NE(text.find(name), std::string::npos) << name;
  }
}

// Shows that a later report is built from the cached copies: the originals are damaged between two
// reports, and both must still give the same PDF.
TEST_F(CaseDocumentCommands, ALaterReportTakesTheCachedCopiesAsTheyAre) {
  h.configure_invoicing();
  const auto large = import_photo("gross.jpg", nullptr, 3000, 2000, 6);
  // Turned by its Exif orientation, so it is copied although it fits.
  const auto small = import_photo("klein.jpg", nullptr, 80, 60, 3);
  // Equal bytes give an equal hash, so this photo shares its stored file with the first one. That
  // is why three photos lead to only two copies below.
  const auto same = import_photo("gross.jpg", "dach", 3000, 2000, 6);  // the same file again
  ASSERT_EQ(same["sha256"], large["sha256"]);
  const auto first = generate("photo_report");
  ASSERT_TRUE(first.contains("id")) << first.dump();

  // One copy per file and edge, the same bytes as made on their own.
  const auto files = brenvolta_store::FileStore::for_database(h.dir.file("kestrulan.db"));
  std::vector<std::string> cached;
  for (const auto& entry : std::filesystem::directory_iterator(files.thumbnails_folder())) {
    cached.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so both lists are sorted before they are
  // compared.
  std::sort(cached.begin(), cached.end());
  // A copy is named by the original's hash and the copy's longer side: 3000 is limited to 1400,
  // while 80 stays 80 because nothing is enlarged.
  std::vector<std::string> expected{large["sha256"].get<std::string>() + "-1400.jpg",
                                    small["sha256"].get<std::string>() + "-80.jpg"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(cached, expected);
  for (const auto& [photo, edge] : {std::pair{large, 1400}, std::pair{small, 80}}) {
    const std::string sha = photo["sha256"];
    const auto original = files.read(sha);
    ASSERT_TRUE(original);
    std::ifstream in(files.thumbnail_path(sha, edge), std::ios::binary);
    // The empty braces stand for the end-of-stream iterator, so the whole file is read.
    const std::vector<std::uint8_t> copy{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(copy, *brenvolta_store::images::thumbnail(*original, edge)) << sha;
  }

  // Originals damaged after their headers can be neither decoded nor read;
  // the later report still gives the same PDF from the copies.
  for (const auto& photo : {large, small}) {
    const std::string sha = photo["sha256"];
    // Opening for both reading and writing keeps the content, where writing alone would empty the
    // file. The eight characters replace the last eight bytes, so the length and the header stay
    // as they were.
    std::fstream stored(files.attachment_path(sha),
                        std::ios::in | std::ios::out | std::ios::binary);
    stored.seekp(-8, std::ios::end);
    stored.write("damaged!", 8);
  }
  const auto later = generate("photo_report");
  ASSERT_TRUE(later.contains("id")) << later.dump();
  // Equal hashes mean equal bytes, so the PDF may contain nothing that changes from one run to the
  // next, such as the time of its creation.
  EXPECT_EQ(later["sha256"], first["sha256"]);

  // Without its copy a damaged original fails the report; of two failing
  // photos the first in the list is reported.
  std::filesystem::remove_all(files.thumbnails_folder());
  // With the copies in place the report would succeed, as just shown, so their folder had to go.
  // Removing this original makes the two photos fail for different reasons: the large one is
  // damaged and the small one is gone. The large one comes first in the list, so its error is the
  // one expected.
  std::filesystem::remove(files.attachment_path(small["sha256"].get<std::string>()));
  const auto refused = generate("photo_report");
  EXPECT_EQ(refused["code"], "attachment_corrupt") << refused.dump();
}

TEST_F(CaseDocumentCommands, AnUprightJpegThatFitsIsEmbeddedAsItIsStored) {
  h.configure_invoicing();
  // This photo is exactly at the limit of 1400 and needs no turning. The next one also fits, but
  // its orientation 6 turns 1050 × 800 into 800 × 1050, so it needs a copy, named by its longer
  // side 1050.
  const auto plain = import_photo("klein.jpg", nullptr, 1400, 1050);
  const auto turned = import_photo("gedreht.jpg", nullptr, 1050, 800, 6);
  const auto first = generate("photo_report");
  ASSERT_TRUE(first.contains("id")) << first.dump();

  // No copy is made of the upright photo; the turned one is copied upright.
  const auto files = brenvolta_store::FileStore::for_database(h.dir.file("kestrulan.db"));
  std::vector<std::string> cached;
  for (const auto& entry : std::filesystem::directory_iterator(files.thumbnails_folder())) {
    cached.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(cached, std::vector<std::string>{turned["sha256"].get<std::string>() + "-1050.jpg"});
  EXPECT_EQ(image_sizes(stored_path(first)), (std::vector<std::string>{"1400x1050", "800x1050"}));

  // The PDF carries the upright photo's file byte for byte, not the turned one's.
  std::ifstream in(stored_path(first), std::ios::binary);
  const std::vector<std::uint8_t> pdf{std::istreambuf_iterator<char>(in), {}};
  const auto stored = [&](const json& photo) {
    return *files.read(photo["sha256"].get<std::string>());
  };
  // Looks for the file as one unbroken run of bytes. This works because a PDF can hold a JPEG
  // unchanged as an image stream; decoding and encoding it again would give other bytes.
  const auto contains = [&](const std::vector<std::uint8_t>& part) {
    return std::search(pdf.begin(), pdf.end(), part.begin(), part.end()) != pdf.end();
  };
  EXPECT_TRUE(contains(stored(plain)));
  EXPECT_FALSE(contains(stored(turned)));

  // This report mixes both ways, one photo from its stored file and one from its copy, and must
  // still give the same PDF.
  const auto later = generate("photo_report");
  ASSERT_TRUE(later.contains("id")) << later.dump();
  EXPECT_EQ(later["sha256"], first["sha256"]);
}

TEST_F(CaseDocumentCommands, EveryKindOfJpegTheImportTakesPrintsAtItsSize) {
  h.configure_invoicing();
  // Embedded as they are where they fit: the plain codings. Any other is
  // copied, also where it fits.
  const std::vector<std::string> own = {"baseline", "progressive",  "grey",
                                        "444",      "odd_sampling", "restarts"};
  std::vector<std::pair<std::string, kestrulan_testing::ImageBytes>> imported;
  // The first size fits exactly and the second is scaled to the same one, as 1500 × 1400 / 2000 is
  // 1050. A single expected size therefore holds for all images.
  for (const auto& [width, height] : {std::pair{1400, 1050}, std::pair{2000, 1500}}) {
    for (const auto& kind : kestrulan_testing::jpeg_kinds()) {
      // A turned photo is stored the other way round.
      const bool turned = kind.coding.orientation != 0;
      // Swapping the sides is right only for quarter turns. A kind with orientation 3 would be
      // stored as 1050 × 1400, stay upright in that shape and miss the expected size.
      auto bytes = kestrulan_testing::jpeg_file(turned ? height : width, turned ? width : height,
                                                kind.coding);
      // The name is taken apart again below: the kind is what stands before the first hyphen, and
      // the ending tells the width. A kind whose own name contains a hyphen would not be
      // recognised there.
      const std::string name = kind.name + "-" + std::to_string(width) + ".jpg";
      import_file(name, nullptr, bytes);
      // The bytes are moved only after the import has written them to disk; they are needed again
      // for the search in the PDF.
      imported.emplace_back(name, std::move(bytes));
    }
  }
  const auto report = generate("photo_report");
  ASSERT_TRUE(report.contains("id")) << report.dump();
  EXPECT_EQ(image_sizes(stored_path(report)),
            std::vector<std::string>(imported.size(), "1400x1050"));

  std::ifstream in(stored_path(report), std::ios::binary);
  const std::vector<std::uint8_t> pdf{std::istreambuf_iterator<char>(in), {}};
  for (const auto& [name, bytes] : imported) {
    // baseline-1400.jpg fits and has a plain coding, so its bytes must be in the PDF.
    // baseline-2000.jpg is scaled down, so they must not be. The comparison with as_is checks both
    // directions.
    const bool as_is =
        name.ends_with("-1400.jpg") &&
        std::find(own.begin(), own.end(), name.substr(0, name.find('-'))) != own.end();
    EXPECT_EQ(std::search(pdf.begin(), pdf.end(), bytes.begin(), bytes.end()) != pdf.end(), as_is)
        << name;
  }
  const auto text = pdf_text(report);
  for (const auto& [name, bytes] : imported) EXPECT_NE(text.find(name), std::string::npos) << name;
}

// Goes through the refusals in stages, adding the configuration, a calculation and an archived
// photo in turn, and ends by checking that none of the calls registered a document.
TEST_F(CaseDocumentCommands, RefusalsLeaveNothingRegistered) {
  // Before the invoicing configuration exists, every kind is refused.
  for (const char* kind : {"repair_order", "photo_report", "acceptance", "handover"}) {
    const auto refused = generate(kind);
    EXPECT_EQ(refused["kind"], "rule") << kind;
    EXPECT_EQ(refused["code"], "invoicing_not_configured") << kind;
  }
  h.configure_invoicing();

  struct Case {
    std::string kind;
    json options;
    std::string error_kind;
    std::string code;
    std::string message;
  };
  const json none{{"tax_code", nullptr}, {"note", nullptr}};
  // The job has neither a calculation nor photos at this point. The last three kinds are known to
  // the command but not made by it, and they answer with a message of their own instead of the
  // general text for a broken rule.
  const std::vector<Case> before_calculation{
      {"estimate", none, "rule", "calculation_missing",
       "business rule violated: calculation_missing"},
      {"photo_report", none, "rule", "no_photos", "business rule violated: no_photos"},
      {"upload", none, "rule", "document_source_mismatch", "not generated here"},
      {"invoice", none, "rule", "document_source_mismatch", "not generated here"},
      {"reminder", none, "rule", "document_source_mismatch", "not generated here"},
  };
  for (const auto& c : before_calculation) {
    const auto refused = generate(c.kind, c.options);
    EXPECT_EQ(refused["kind"], c.error_kind) << c.kind << " " << refused.dump();
    EXPECT_EQ(refused["code"], c.code) << c.kind;
    EXPECT_EQ(refused["message"], c.message) << c.kind;
  }

  save_calculation();
  const auto no_tax = generate("estimate", none);
  EXPECT_EQ(no_tax["code"], "tax_code_required");
  EXPECT_EQ(no_tax["message"], "tax code required");
  // A tax code that isn't configured is reported as a validation error and not as a broken rule,
  // and the answer must name the field it concerns.
  const auto unknown = generate("estimate", {{"tax_code", "ust7"}, {"note", nullptr}});
  EXPECT_EQ(unknown["kind"], "validation") << unknown.dump();
  EXPECT_NE(unknown.dump().find("lines.tax_code"), std::string::npos) << unknown.dump();
  // Becomes version 2. Version 1 still has positions, so the refusal shows that the estimate is
  // made from the latest calculation.
  save_calculation(true);
  EXPECT_EQ(generate("estimate", {{"tax_code", "ust19"}, {"note", nullptr}})["code"],
            "calculation_empty");

  // Hidden photos are never part of a report.
  const auto photo = import_photo("delle.jpg", "dach", 40, 30);
  ok("set_photo_archived",
     {{"opId", op()}, {"id", photo["id"]}, {"version", photo["version"]}, {"archived", true}});
  EXPECT_EQ(generate("photo_report")["code"], "no_photos");

  // An upload is refused for an existing job too, so not_found here shows that the job is looked
  // up before the kind is judged.
  const auto missing = generate("upload", none, op(), brenvolta_core::JobId::new_id().to_string());
  EXPECT_EQ(missing["kind"], "not_found");
  EXPECT_EQ(missing["code"], "job");
  EXPECT_EQ(generate("handover", none, "keine-id")["code"], "invalid_id");
  // Archived documents are included, so zero rules out one that was registered and then merely
  // hidden.
  EXPECT_EQ(h.json("list_case_documents", json{{"jobId", job_id}, {"includeArchived", true}}.dump())
                .size(),
            0u);
}

TEST_F(CaseDocumentCommands, ARetriedOperationIsAnsweredWithTheFirstDocument) {
  h.configure_invoicing();
  save_calculation();
  const std::string op_id = op();
  const json options{{"tax_code", "ust19"}, {"note", "Danke für Ihren Auftrag."}};
  const auto first = generate("estimate", options, op_id);
  ASSERT_TRUE(first.contains("id")) << first.dump();
  EXPECT_NE(pdf_text(first).find("Danke für Ihren Auftrag."), std::string::npos);
  // Compared as a whole, including the id, so the retry can't have made a second document with the
  // same content.
  EXPECT_EQ(generate("estimate", options, op_id), first);
  // Only the note differs. Answering with the first document would hide that the request was
  // another one, so the id is refused.
  const auto changed = generate("estimate", {{"tax_code", "ust19"}, {"note", "Anders."}}, op_id);
  EXPECT_EQ(changed["code"], "idempotency_mismatch") << changed.dump();
  // Three calls under one operation id leave a single document, archived ones included.
  EXPECT_EQ(h.json("list_case_documents", json{{"jobId", job_id}, {"includeArchived", true}}.dump())
                .size(),
            1u);
}

TEST_F(CaseDocumentCommands, ALogoAsLargeAsTheImportTakesPrints) {
  h.configure_invoicing();
  // 16,000 × 12,800 grey pixels: the import counts 204.8 MB at one byte a
  // pixel, within the 805,306,368 bytes an image may take; at four it would
  // be 819.2 MB.
  const auto logo_file = h.dir.file("logo.jpg");
  {
    const auto bytes = kestrulan_testing::jpeg_file(16000, 12800, {.grey = true, .flat = true});
    // The enclosing block ends the stream's life, which writes out and closes the file before the
    // dialog hands over its path.
    std::ofstream out(logo_file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  h.platform.queue_dialog(DialogAnswer{{logo_file.string()}});
  const auto logo = ok("choose_logo", json::object());
  ASSERT_EQ(logo["media_type"], "image/jpeg") << logo.dump();
  // The chosen logo is passed on just as choose_logo answered it. Null is expected as the version
  // because no document settings have been stored for this test.
  ok("update_document_settings",
     {{"opId", op()}, {"expectedVersion", nullptr}, {"settings", {{"logo", logo}}}});

  const auto handover = generate("handover");
  ASSERT_TRUE(handover.contains("id")) << handover.dump();
  // The logo is the only image and keeps its full size; the limit of 1400 that applies to the
  // report's photos doesn't apply to it.
  EXPECT_EQ(image_sizes(stored_path(handover)), std::vector<std::string>{"16000x12800"});
}

}  // namespace
