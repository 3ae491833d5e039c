/*
 * Drives the document, logo and invoice PDF commands through the command harness, and checks the
 * answers as well as the files left on disk. A file dialog is played by queuing its answer on the
 * scripted platform before the command that opens it. One fixture starts from a customer with a
 * job and covers uploads and the logo; the other sets up invoicing and covers the PDFs of issued
 * documents. Changes carry a fresh operation id and, where a record already exists, the version
 * the caller last saw. The tests at the end call the helper functions directly, without a harness.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <brenvolta_core/hashing.hpp>
#include <brenvolta_desktop/commands/dialog_files.hpp>
#include <brenvolta_desktop/commands/documents.hpp>
#include <fstream>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/peak_memory.hpp>
#include <kestrulan_testing/shell_run.hpp>
#include <string>
#include <vector>

#include "command_harness.hpp"

using brenvolta_desktop_lib::dispatch::Answer;
using brenvolta_desktop_lib::platform::DialogAnswer;
using brenvolta_desktop_lib::platform::DialogKind;
using nlohmann::json;

namespace {

namespace documents = brenvolta_desktop_lib::commands::documents;
namespace dialog_files = brenvolta_desktop_lib::commands::dialog_files;

// Gives a new id on each call, so no two requests in these tests share an `opId`.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A file that cannot be opened reads as an empty string, so a missing copy shows up as a failed
// comparison and not as an exception.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Enough of a PDF to be accepted for upload: it has the header and the closing `%%EOF`. The upload
// of `notiz.pdf` below has the header without that end and is refused.
const std::string kPdf = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";

class DocumentCommands : public ::testing::Test {
 protected:
  // The cache variable is set before the harness is initialised, so the copies made for opening
  // land in this test's own folder. It belongs to the whole process, which is why each fixture
  // here sets it again for its own folder.
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", h.dir.file("cache").c_str(), 1);
    h.initialize();
    auto customer = h.json(
        "create_customer",
        json{{"opId", op()},
             {"data", {{"kind", "individual"}, {"last_name", "Huber"}, {"country_code", "DE"}}}}
            .dump());
    auto job = h.json("create_job",
                      json{{"opId", op()}, {"data", {{"customer_id", customer["id"]}}}}.dump());
    // A refused command answers with an error object that has no `id`. Stopping here prints that
    // answer; otherwise the next line would throw on a null value.
    ASSERT_TRUE(job.contains("id")) << job.dump();
    job_id = job["id"].get<std::string>();
  }

  // Uploads the file `name` holding `content` through the queued dialog.
  json upload(const std::string& name, std::string_view content) {
    // The file is written and the dialog answer queued before the command runs, because the
    // command asks for its file while running. The result is either the stored document or the
    // error object, so callers can look at `id` or `code` in the same value.
    const auto path = h.dir.file(name);
    write_file(path, content);
    h.platform.queue_dialog(DialogAnswer{{path.string()}});
    return h.json("upload_case_document", json{{"jobId", job_id}}.dump());
  }

  json list(bool include_archived) {
    return h.json("list_case_documents",
                  json{{"jobId", job_id}, {"includeArchived", include_archived}}.dump());
  }

  CommandHarness h;
  std::string job_id;
};

TEST_F(DocumentCommands, UploadsAreListedOpenedAndSaved) {
  auto document = upload("Angebot.final.pdf", kPdf);
  ASSERT_TRUE(document.contains("id")) << document.dump();
  EXPECT_EQ(document["kind"], "upload");
  // Only the last extension is cut: `Angebot.final.pdf` gives `Angebot.final`, while a name
  // without a dot, such as `README` below, is kept whole.
  EXPECT_EQ(document["title"], "Angebot.final");
  EXPECT_EQ(document["file_name"], "Angebot.final.pdf");
  EXPECT_EQ(document["media_type"], "application/pdf");
  EXPECT_EQ(document["source"], json::object());
  EXPECT_EQ(document["version"], 1);
  const auto shown = h.platform.shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, DialogKind::pick_file);
  EXPECT_EQ(shown[0].options.title, "Datei zum Auftrag hinzufügen");
  ASSERT_TRUE(shown[0].options.filter);
  EXPECT_EQ(shown[0].options.filter->name, "PDF und Bilder");
  EXPECT_EQ(shown[0].options.filter->extensions,
            (std::vector<std::string>{"pdf", "jpg", "jpeg", "png", "webp"}));

  EXPECT_EQ(upload("README", kPdf)["title"], "README");
  // A name that begins with its only dot keeps a title instead of being refused.
  EXPECT_EQ(upload(".pdf", kPdf)["title"], ".pdf");
  // The three uploads have identical bytes and still count as three documents.
  EXPECT_EQ(list(false).size(), 3u);

  const std::string id = document["id"];
  EXPECT_EQ(h.json("open_case_document", json{{"id", id}}.dump()), nullptr);
  // The copy is named after the document's id and not after the uploaded file, so two documents
  // with the same file name do not overwrite each other's copy.
  const auto cached = h.dir.file("cache") / "de.kestrulan.desktop" / "documents" / (id + ".pdf");
  EXPECT_EQ(read_file(cached), kPdf);
  struct stat st {};
  ASSERT_EQ(::stat(cached.c_str(), &st), 0);
  // The mask leaves the permission bits and drops the file type. The copy and its folder must be
  // open to their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(cached.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(h.platform.opened(), std::vector<std::string>{cached.string()});

  const auto target = h.dir.file("gespeichert.pdf");
  write_file(target, "alter Inhalt");
  h.platform.queue_dialog(DialogAnswer{{"file://" + target.string()}});
  EXPECT_EQ(h.json("save_case_document", json{{"id", id}}.dump()), target.string());
  EXPECT_EQ(read_file(target), kPdf);
  EXPECT_EQ(h.platform.shown_dialogs().back().options.file_name, "Angebot.final.pdf");
  h.platform.queue_dialog(DialogAnswer{{"https://example.com/x.pdf"}});
  auto remote = h.json("save_case_document", json{{"id", id}}.dump());
  EXPECT_EQ(remote["code"], "invalid_path");
  EXPECT_EQ(remote["message"], "URL is not a valid path");
}

TEST_F(DocumentCommands, CancelledDialogsAndRefusedFilesChangeNothing) {
  // Nothing is queued for this dialog, which the command sees as a cancelled one: it answers null
  // and not an error.
  EXPECT_EQ(h.json("upload_case_document", json{{"jobId", job_id}}.dump()), nullptr);
  // The length of 16 is needed because the text starts with zero bytes: 4 bytes and then the 12 of
  // `ftypheic0000`. The literal is split after `\x18` because the `f` that follows would otherwise
  // be read as another hex digit.
  auto heic = upload("foto.heic", std::string("\0\0\0\x18"
                                              "ftypheic0000",
                                              16));
  EXPECT_EQ(heic["code"], "heic_not_supported");
  auto text = upload("notiz.pdf", "%PDF-1.7 ohne Ende");
  EXPECT_EQ(text["code"], "pdf_unreadable");
  // A folder stands in for the chosen file here. It is reported as an internal error, unlike the
  // two files before it, whose content is at fault.
  h.platform.queue_dialog(DialogAnswer{{h.dir.path().string()}});
  auto folder = h.json("upload_case_document", json{{"jobId", job_id}}.dump());
  EXPECT_EQ(folder["kind"], "internal");
  EXPECT_EQ(list(true), json::array());
  EXPECT_FALSE(std::filesystem::exists(h.dir.file("attachments") / "00"));

  auto unknown_job = h.json("upload_case_document", json{{"jobId", "nicht-eine-id"}}.dump());
  EXPECT_EQ(unknown_job["code"], "invalid_id");
  // Four dialogs are the cancelled one, the two refused files and the folder. The job id is
  // therefore checked before the user is asked for a file.
  EXPECT_EQ(h.platform.shown_dialogs().size(), 4u) << "an invalid id opens no dialog";
}

// An uploaded image and a logo are judged as an imported photo: one whose
// image data cannot keep what its header promises is refused without
// memory being taken for the promised pixels.
TEST_F(DocumentCommands, AnUploadWhoseImageDataCannotKeepItsPromiseIsRefusedCheaply) {
  // The sizes are promises in the header only. 14000 by 14000 is 196,000,000 pixels, so even one
  // byte for each would take about 187 MiB, far above the 64 MiB allowed below. Decoding before
  // checking would therefore break the limit.
  std::vector<kestrulan_testing::NamedImage> cases = {
      {"versprochen.png", kestrulan_testing::png_declaring(14000, 14000)},
      {"gepolstert.webp", kestrulan_testing::webp_declaring(14326, 14776, 3'400'000)},
  };
  for (auto& junk : kestrulan_testing::webps_promising_beside_junk()) {
    cases.push_back({junk.name + ".webp", std::move(junk.content)});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Converted before the measurement starts, so that this copy of the image does not count
    // towards the growth.
    const std::string content = as_text(c.content);
    {
      const kestrulan_testing::PeakMemory peak;
      const auto refused = upload(c.name, content);
      EXPECT_LT(peak.grown_mib(), 64);
      EXPECT_EQ(refused["code"], "image_unreadable") << refused.dump();
    }
    const kestrulan_testing::PeakMemory peak;
    // Picks the file that the upload above left on disk, so both commands judge the same bytes.
    // The upload has its own block so that its measurement ends before this one begins.
    h.platform.queue_dialog(DialogAnswer{{h.dir.file(c.name).string()}});
    const auto logo = h.json("choose_logo");
    EXPECT_LT(peak.grown_mib(), 64);
    EXPECT_EQ(logo["code"], "image_unreadable") << logo.dump();
  }
  EXPECT_EQ(list(true), json::array());
}

TEST_F(DocumentCommands, HidingAndRestoringRaiseTheVersion) {
  auto document = upload("scan.png", as_text(kestrulan_testing::png_file(8, 8)));
  ASSERT_EQ(document["media_type"], "image/png") << document.dump();
  // Takes the version the caller believes is current, which lets the test send an outdated one on
  // purpose.
  auto archive = [&](int version, bool archived) {
    return h.json(
        "set_case_document_archived",
        json{{"opId", op()}, {"id", document["id"]}, {"version", version}, {"archived", archived}}
            .dump());
  };
  auto hidden = archive(1, true);
  EXPECT_EQ(hidden["version"], 2);
  EXPECT_NE(hidden["archived_at"], nullptr);
  EXPECT_EQ(list(false), json::array());
  EXPECT_EQ(list(true).size(), 1u);
  // Version 1 is outdated since the hiding raised it to 2. The refusal changes nothing, as the
  // next call succeeds with version 2 and gives 3.
  EXPECT_EQ(archive(1, false)["code"], "case_document");
  auto restored = archive(2, false);
  EXPECT_EQ(restored["version"], 3);
  EXPECT_EQ(restored["archived_at"], nullptr);

  // `includeArchived` has no default, so leaving it out is refused as a bad argument. The raw call
  // is used here because the kind of the answer is what counts.
  auto missing_key = h.call("list_case_documents", json{{"jobId", job_id}}.dump());
  EXPECT_EQ(missing_key.kind, Answer::Kind::rejected);
}

TEST_F(DocumentCommands, OpeningADocumentWhoseFileIsGoneWritesNoCopy) {
  auto document = upload("Gutachten.pdf", kPdf);
  const std::string sha = document["sha256"];
  // Stored files lie under the first two characters of their SHA-256, in a file named by the full
  // hash. Removing it leaves the document's record in place, so the command finds the record but
  // not the content.
  std::filesystem::remove(h.dir.file("attachments") / sha.substr(0, 2) / sha);
  auto opened = h.json("open_case_document", json{{"id", document["id"]}}.dump());
  EXPECT_EQ(opened["code"], "attachment_file_missing");
  // Not even the folder for copies may appear, so the content has to be fetched before anything is
  // created in the cache.
  EXPECT_FALSE(std::filesystem::exists(h.dir.file("cache") / "de.kestrulan.desktop" / "documents"));
  EXPECT_TRUE(h.platform.opened().empty());
  auto unknown = h.json("open_case_document",
                        json{{"id", brenvolta_core::CaseDocumentId::new_id().to_string()}}.dump());
  EXPECT_EQ(unknown["code"], "case_document");
  EXPECT_EQ(unknown["message"], "case_document not found");
}

TEST_F(DocumentCommands, LogoIsChosenSavedServedAndCleared) {
  auto settings = h.json("get_document_settings");
  EXPECT_EQ(
      settings,
      (json{{"settings",
             {{"logo", nullptr}, {"repair_order_terms", nullptr}, {"estimate_note", nullptr}}},
            {"version", nullptr}}));
  EXPECT_EQ(h.json("choose_logo"), nullptr);

  const auto png = kestrulan_testing::png_file(32, 16);
  write_file(h.dir.file("logo.png"), as_text(png));
  h.platform.queue_dialog(DialogAnswer{{h.dir.file("logo.png").string()}});
  auto logo = h.json("choose_logo");
  const std::string sha = brenvolta_core::hashing::sha256_hex(as_text(png));
  EXPECT_EQ(logo, (json{{"sha256", sha}, {"media_type", "image/png"}}));
  EXPECT_EQ(h.platform.shown_dialogs().back().options.title, "Logo auswählen");
  EXPECT_EQ(h.json("get_document_settings")["version"], nullptr) << "choosing stores no settings";
  // The chosen file is in the store by now, but it is not served until saved settings name it as
  // the logo. After the settings are cleared further down it is refused again in the same way.
  EXPECT_EQ(h.json("stored_image", json{{"sha256", sha}}.dump())["code"], "image");

  // A null `expectedVersion` says that no settings have been stored yet, and the first save
  // answers with version 1. The note comes back without its outer blanks.
  auto saved = h.json("update_document_settings",
                      json{{"opId", op()},
                           {"expectedVersion", nullptr},
                           {"settings", {{"logo", logo}, {"estimate_note", "  Gültig 30 Tage "}}}}
                          .dump());
  EXPECT_EQ(saved, 1);
  settings = h.json("get_document_settings");
  EXPECT_EQ(settings["version"], 1);
  EXPECT_EQ(settings["settings"]["estimate_note"], "Gültig 30 Tage");
  auto image = h.call("stored_image", json{{"sha256", sha}}.dump());
  ASSERT_EQ(image.kind, Answer::Kind::bytes) << image.body;
  EXPECT_EQ(image.media_type, "image/png");
  EXPECT_EQ(image.body, as_text(png));

  // A logo that is not in the file store is refused before anything is written.
  auto unknown = h.json(
      "update_document_settings",
      json{
          {"opId", op()},
          {"expectedVersion", 1},
          {"settings", {{"logo", {{"sha256", std::string(64, '0')}, {"media_type", "image/png"}}}}}}
          .dump());
  EXPECT_EQ(unknown["code"], "attachment_file_missing");
  // Still sent with version 1, which works because the refused update before it did not raise the
  // version. The empty settings object removes the logo and the note.
  auto cleared =
      h.json("update_document_settings",
             json{{"opId", op()}, {"expectedVersion", 1}, {"settings", json::object()}}.dump());
  EXPECT_EQ(cleared, 2);
  EXPECT_EQ(h.json("stored_image", json{{"sha256", sha}}.dump())["code"], "image");
  auto stale =
      h.json("update_document_settings",
             json{{"opId", op()}, {"expectedVersion", 1}, {"settings", json::object()}}.dump());
  EXPECT_EQ(stale["code"], "setting");

  // The same file name now holds a PDF. It is refused by its content, and although a PDF is fine
  // as a job document, it is not accepted as a logo.
  write_file(h.dir.file("logo.png"), kPdf);
  h.platform.queue_dialog(DialogAnswer{{h.dir.file("logo.png").string()}});
  EXPECT_EQ(h.json("choose_logo")["code"], "unsupported_file_type");
}

// The PDFs of issued invoices and cancellation invoices.
class IssuedDocumentPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", h.dir.file("cache").c_str(), 1);
    h.initialize();
    // One tax code of 19 percent and separate number series for invoices and cancellations.
    // Issuing relies on this configuration, so it is stored before the fixture creates anything
    // else, and the totals expected below follow from its rate.
    const json config = json::parse(R"({
      "issuer": {"name": "Dellenwerk Nord GmbH", "street": "Industriestraße 12",
                 "postal_code": "22525", "city": "Hamburg", "country_code": "DE",
                 "tax_number": "27/123/45678"},
      "tax_codes": [{"code": "ust19", "label": "19 % USt", "rate_percent": "19",
                     "treatment": "taxable", "invoice_note": null}],
      "tax_rounding": "per_tax_code_total",
      "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": true},
      "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": true},
      "payment_terms_days": 14})");
    ASSERT_EQ(h.json("update_invoicing_config",
                     json{{"opId", op()}, {"expectedVersion", nullptr}, {"config", config}}.dump()),
              1);
    customer_id = h.json("create_customer", json{{"opId", op()},
                                                 {"data",
                                                  {{"kind", "business"},
                                                   {"company_name", "Autohaus Müller KG"},
                                                   {"street", "Lindenallee 7"},
                                                   {"postal_code", "20259"},
                                                   {"city", "Hamburg"},
                                                   {"country_code", "DE"}}}}
                                                .dump())["id"];
  }

  // A newly issued invoice of two lines, issued today.
  json issue() {
    // Prices are in cents: 1.5 hours at 8500 make 12750 a line and 25500 for the two. With 19
    // percent tax, 4845, the total is 30345, which the PDF shows as 303,45 €.
    json lines = json::array();
    for (const char* description : {"Ausbeulen ohne Lackieren, Motorhaube", "Dach, Hagel"}) {
      lines.push_back({{"description", description},
                       {"quantity", "1.5"},
                       {"unit", "h"},
                       {"unit_price", 8500},
                       {"discount_percent", "0"},
                       {"tax_code", "ust19"}});
    }
    auto draft = h.json(
        "create_draft",
        json{{"opId", op()},
             {"data", {{"customer_id", customer_id}, {"service_date", today()}, {"lines", lines}}}}
            .dump());
    return h.json("issue_invoice", json{{"opId", op()},
                                        {"draftId", draft["id"]},
                                        {"version", draft["version"]},
                                        {"issueDate", today()}}
                                       .dump());
  }

  json pdf(const json& id) { return h.json("issued_document_pdf", json{{"id", id}}.dump()); }

  // The text of a stored PDF, as pdftotext reads it.
  std::string pdf_text(const json& document) {
    // Reads the file straight from the store by its hash, so the text checked is that of the
    // stored PDF.
    const std::string sha = document["sha256"];
    const auto path = h.dir.file("attachments") / sha.substr(0, 2) / sha;
    return pdf_file_text(path);
  }

  static std::string today() { return brenvolta_core::Timestamp::now().date().to_string(); }

  CommandHarness h;
  json customer_id;
};

TEST_F(IssuedDocumentPdf, InvoiceGetsItsPdfOnce) {
  auto invoice = issue();
  ASSERT_TRUE(invoice.contains("id")) << invoice.dump();
  const std::string number = invoice["document_number"];
  auto first = pdf(invoice["id"]);
  ASSERT_TRUE(first.contains("id")) << first.dump();
  EXPECT_EQ(first["kind"], "invoice");
  EXPECT_EQ(first["issued_document_id"], invoice["id"]);
  EXPECT_EQ(first["job_id"], nullptr);
  EXPECT_EQ(first["title"], "Rechnung " + number);
  EXPECT_EQ(first["file_name"], "Rechnung_" + number + "_" + today() + ".pdf");
  EXPECT_EQ(first["media_type"], "application/pdf");
  // Ties the PDF to the frozen snapshot of the invoice by its hash, and not to customer or
  // settings data that may change later.
  EXPECT_EQ(first["source"], (json{{"snapshot_sha256", invoice["snapshot_sha256"]}}));
  EXPECT_EQ(first["version"], 1);

  const std::string text = pdf_text(first);
  for (const std::string& expected :
       {"Rechnung " + number, std::string("Autohaus Müller KG"), std::string("Summe netto"),
        std::string("19 % USt auf 255,00 €"), std::string("Gesamtbetrag"), std::string("303,45 €"),
        std::string("Seite 1 von 1")}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }

  // A later call answers the same document, also after the logo changed.
  const auto png = kestrulan_testing::png_file(30, 10);
  write_file(h.dir.file("logo.png"), as_text(png));
  h.platform.queue_dialog(DialogAnswer{{h.dir.file("logo.png").string()}});
  auto logo = h.json("choose_logo");
  ASSERT_EQ(
      h.json("update_document_settings",
             json{{"opId", op()}, {"expectedVersion", nullptr}, {"settings", {{"logo", logo}}}}
                 .dump()),
      1);
  // The whole record is compared, including id, version and content hash, so a second rendering
  // with the new logo would be noticed.
  EXPECT_EQ(pdf(invoice["id"]), first);
  EXPECT_EQ(h.json("set_case_document_archived",
                   json{{"opId", op()}, {"id", first["id"]}, {"version", 1}, {"archived", true}}
                       .dump())["code"],
            "invoice_pdf_cannot_be_hidden");

  // The next invoice is rendered with the logo, from its own snapshot.
  auto second = pdf(issue()["id"]);
  ASSERT_TRUE(second.contains("sha256")) << second.dump();
  EXPECT_NE(second["sha256"], first["sha256"]);
}

TEST_F(IssuedDocumentPdf, CancellationGetsItsOwnKindAndTitle) {
  auto invoice = issue();
  // Made before the cancellation, so that the comparison at the end can show that cancelling left
  // the invoice's PDF untouched.
  auto invoice_pdf = pdf(invoice["id"]);
  auto cancellation = h.json("cancel_invoice", json{{"opId", op()},
                                                    {"id", invoice["id"]},
                                                    {"issueDate", today()},
                                                    {"reason", "Doppelt berechnet"}}
                                                   .dump());
  ASSERT_TRUE(cancellation.contains("id")) << cancellation.dump();
  const std::string number = cancellation["document_number"];
  auto document = pdf(cancellation["id"]);
  EXPECT_EQ(document["kind"], "cancellation");
  EXPECT_EQ(document["title"], "Stornorechnung " + number);
  EXPECT_TRUE(document["file_name"].get<std::string>().starts_with("Stornorechnung_"));
  const std::string text = pdf_text(document);
  EXPECT_NE(text.find("Stornierung der Rechnung " + invoice["document_number"].get<std::string>()),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Grund: Doppelt berechnet"), std::string::npos) << text;
  // The amount is that of the invoice with its sign turned. It is written with the typographic
  // minus sign, so a plain hyphen would not be found.
  EXPECT_NE(text.find("−303,45 €"), std::string::npos) << text;
  EXPECT_EQ(pdf(invoice["id"]), invoice_pdf) << "the invoice keeps its own PDF";
}

TEST_F(IssuedDocumentPdf, UnknownAndMalformedIdsAreRefused) {
  // A well-formed id that belongs to nothing is `not_found`, while `RE-1`, shaped like a document
  // number, already fails as an id.
  auto unknown = pdf(brenvolta_core::IssuedDocumentId::new_id().to_string());
  EXPECT_EQ(unknown["kind"], "not_found");
  EXPECT_EQ(unknown["code"], "issued_document");
  EXPECT_EQ(unknown["message"], "issued_document not found");
  EXPECT_EQ(pdf("RE-1")["code"], "invalid_id");
}

TEST(DocumentSupport, FileNamesKeepLettersAndDigitsOnly) {
  const auto date = *brenvolta_core::CalendarDate::from_ymd(2026, 3, 5);
  struct Case {
    const char* label;
    const char* name;
    const char* want;
  };
  // Label, name and date are joined by underscores. In the name, letters and digits of any script
  // and the hyphen stay, and each other character becomes one underscore, so `RE 2026/1` gives
  // `RE_2026_1`. The last row counts characters and not bytes: its six symbols give six
  // underscores, eight with the two separators. An empty name leaves the two separators side by
  // side.
  const std::vector<Case> cases = {
      {"Kostenvoranschlag", "A-00012", "Kostenvoranschlag_A-00012_2026-03-05.pdf"},
      {"Übergabeprotokoll", "A-1", "Übergabeprotokoll_A-1_2026-03-05.pdf"},
      {"Rechnung", "", "Rechnung__2026-03-05.pdf"},
      {"Rechnung", "RE 2026/1", "Rechnung_RE_2026_1_2026-03-05.pdf"},
      {"Datei", "ä_ß.é٣", "Datei_ä_ß_é٣_2026-03-05.pdf"},
      {"Datei", "€/\\. 🙂", "Datei________2026-03-05.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(documents::file_name(c.label, c.name, date), c.want) << c.name;
  }
}

TEST(DocumentSupport, DialogLocationsBecomePaths) {
  EXPECT_EQ(*dialog_files::location_to_path("/home/mia/a b.pdf"), "/home/mia/a b.pdf");
  EXPECT_EQ(*dialog_files::location_to_path("file:///home/mia/a%20b.pdf"), "/home/mia/a b.pdf");
  EXPECT_EQ(*dialog_files::location_to_path("file://localhost/tmp/x"), "/tmp/x");
  // Refused are a host other than `localhost`, a scheme other than `file`, and a percent sign not
  // followed by two hex digits.
  for (const char* refused : {"file://server/share/x", "https://example.com/x", "file:///a%zz"}) {
    auto path = dialog_files::location_to_path(refused);
    // Stops the test if a path came back after all, since there would be no error to read on the
    // next line.
    ASSERT_FALSE(path) << refused;
    EXPECT_EQ(path.error().code, "invalid_path");
  }
}

TEST(DocumentSupport, RenderFailuresAreInternal) {
  // The kind of failure supplies the opening words of the message and the detail is added after
  // the colon, so the cause stays readable under the one code `pdf_render_failed`.
  const auto error = documents::render_error(
      {brenvolta_documents::render::RenderError::Kind::layout, "file not found"});
  EXPECT_EQ(error.kind, "internal");
  EXPECT_EQ(error.code, "pdf_render_failed");
  EXPECT_EQ(error.message, "document layout failed: file not found");
  EXPECT_TRUE(error.fields.empty());
}

}  // namespace
