#pragma once

#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/invoice/issuer.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>
#include <brenvolta_core/reminder/reminder.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/statistics.hpp>
#include <brenvolta_core/vehicle.hpp>
#include <brenvolta_documents/model.hpp>
#include <brenvolta_documents/render.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pieces every document builder shares: its result, the logo argument,
// the letterhead and sender line of the issuer, and the columns of a
// positions table. Builders are pure: they read no database, file or clock.
namespace brenvolta_documents::build {

// The logo image as the file store holds it.
struct Logo {
  std::vector<std::uint8_t> bytes;
  brenvolta_core::MediaType media_type;
};

// What a builder returns: the model and the files it names (logo, photos),
// in the order they were added.
struct Built {
  model::DocumentModel model;
  std::vector<render::ExtraFile> files;
};

// The letterhead of the issuer. With a logo, its bytes are appended to
// `files` under "/img/logo.jpg", ".png" or ".webp", which the letterhead
// names. Address lines: the street, and postal code and city. Footer
// columns: the address; contact ("Tel. {}" phone and second phone, e-mail,
// website) when any is set; "Steuernummer {}" and "USt-IdNr. {}" when any
// is set; the bank (holder, "IBAN {}", "BIC {}" when set, bank name when
// set); the legal footer's lines. The country code is not printed.
model::Letterhead letterhead(const brenvolta_core::invoice::config::IssuerProfile& issuer,
                             const std::optional<Logo>& logo,
                             std::vector<render::ExtraFile>& files);

// "{name} · {street} · {postal code} {city}", the parts as stored.
std::string sender_line(const brenvolta_core::invoice::config::IssuerProfile& issuer);

// "Pos.", "Beschreibung", "Menge", "Einzelpreis", ("USt",) "Netto".
std::vector<model::Column> position_columns(bool with_tax_rate);

// The address lines of an issued document's recipient: the company name
// when set; the name unless it equals the company name; the street; postal
// code and city; the country code unless it is exactly "DE".
std::vector<std::string> snapshot_recipient(
    const brenvolta_core::invoice::DocumentSnapshot& snapshot);

// The invoice or cancellation invoice, from its frozen snapshot alone
// (nothing is recomputed or read elsewhere, so the PDF can be rebuilt with
// the content of the day of issue): title "Rechnung {}" or "Stornorechnung
// {}"; info "Rechnungsnr."/"Belegnr.", "Datum", "Leistungsdatum", "Auftrag"
// and "USt-IdNr. Kunde" when set; a cancellation's intro "Stornierung der
// Rechnung {} vom {}." with " Grund: {}"; then the vehicle facts, the
// positions, the totals, the tax notes (small), "Fällig am {}.", the
// customer notes and the closing text, each only when the snapshot has it.
Built issued_document(const brenvolta_core::invoice::DocumentSnapshot& snapshot,
                      const std::optional<Logo>& logo);

// The payment reminder letter of an invoice at the data's level: title the
// level's label; info "Datum", "Rechnungsnr." and "Auftrag" when the snapshot
// has a job number; totals "Rechnung {} vom {}", "bereits bezahlt" (negated,
// only when something was paid), "Mahngebühren" (earlier fees plus this
// one, only when not zero) and the bold "Zu zahlen bis {}"; the letter text;
// "Bankverbindung" with "Verwendungszweck" when the issuer has a bank account.
Built payment_reminder(const brenvolta_core::invoice::DocumentSnapshot& snapshot,
                       const brenvolta_core::ReminderData& data, const std::optional<Logo>& logo);

// One bar of a chart: its label, the amount that sets its length (cents or
// a count) and the value printed beside it.
struct ChartItem {
  std::string label;
  std::int64_t amount = 0;
  std::string value;
};

// Appends the chart `title` of `items` to `sections`: a small text section
// "Keine Daten" when no amount differs from zero, else a bars section whose
// bars are the amounts (negative ones as zero) over the greatest amount (at
// least 1), the greatest drawn full length.
void chart(std::vector<model::Section>& sections, std::string title, std::vector<ChartItem> items);

// The German name of the month of a key "YYYY-MM" and its year as written
// ("2026-03" gives "März 2026"); a key whose month is not a whole number
// from 1 to 12 comes back unchanged.
std::string month_label(std::string_view key);

// "Auswertung" of a period: the total, bar charts of revenue per customer,
// vehicles per customer, revenue per month, the individual/business split,
// revenue per damage type, the damage types by customer as a table, the
// paid/unpaid/unbilled split and the explanation of the figures. No
// recipient; info "Zeitraum" and "Erstellt am" (`created`). The two split
// charts label their bars with shares of their total ("Privat (33 %)").
Built statistics_report(const brenvolta_core::statistics::Statistics& statistics,
                        const brenvolta_core::invoice::config::IssuerProfile& issuer,
                        const std::optional<Logo>& logo, brenvolta_core::CalendarDate created);

// What every case-document builder reads; the records are borrowed for the
// call. `today` is the document date.
struct CaseContext {
  const brenvolta_core::invoice::config::InvoicingConfig& config;
  const brenvolta_core::CustomerData& customer;
  const brenvolta_core::Job& job;
  const std::optional<Logo>& logo;
  const std::optional<brenvolta_core::Vehicle>& vehicle;
  brenvolta_core::CalendarDate today;
};

// The address lines of a customer: a business's company name (when set) and
// contact person (first and last name, when any is set), an individual's
// display name (even when empty); the street; postal code and city (when any
// is set); the country code unless it is exactly "DE".
std::vector<std::string> recipient(const brenvolta_core::CustomerData& customer);

// "Datum", "Auftrag" and "Kennzeichen" when the vehicle has one.
std::vector<model::Fact> case_info(const CaseContext& context);

// The facts of vehicle and damage, each only when set: "Fahrzeug" (make,
// model, variant), "Kennzeichen", "FIN", "km-Stand", "Schadensart", with
// `include_insurance` "Versicherung", "Versicherungsnummer", "Schadennummer"
// and "Selbstbeteiligung", then "Referenz". Texts as stored.
std::vector<model::Fact> case_facts(const brenvolta_core::Job& job,
                                    const std::optional<brenvolta_core::Vehicle>& vehicle,
                                    bool include_insurance);

// "Kostenvoranschlag": the saved calculation as positions taxed with
// `tax_code`, the totals per tax group, the tax codes' invoice notes and the
// note. Errors of the line conversion and of the invoice calculation come
// back unchanged; a calculation without lines is Error::Rule
// "calculation_empty".
brenvolta_core::Result<Built> estimate(
    const CaseContext& context, const brenvolta_core::pdr::JobCalculation& calculation,
    const brenvolta_core::invoice::config::InvoicingConfig& config, const std::string& tax_code,
    const std::optional<std::string>& note);

// "Reparaturauftrag": the facts, the work to be done, "Termine und Kosten"
// (repair dates, place, the calculation's net total and version) when any is
// known, the order terms and the signature fields. Fails only with the error
// of the calculation's totals.
brenvolta_core::Result<Built> repair_order(
    const CaseContext& context,
    const std::optional<brenvolta_core::pdr::JobCalculation>& calculation,
    const std::optional<std::string>& terms);

// A photo of the report: its record (caption, name and panel) and the JPEG
// image to embed.
struct ReportPhoto {
  brenvolta_core::Attachment attachment;
  std::vector<std::uint8_t> jpeg;
};

// "Fotobericht": the facts, then one photos section per panel in the panel
// order, photos without a panel last under "Allgemein". The photo at index i
// of `photos` is the file "/img/photo-{i}.jpg". No sender line. An empty list
// is Error::Rule "no_photos".
brenvolta_core::Result<Built> photo_report(const CaseContext& context,
                                           const std::vector<ReportPhoto>& photos);

// "Abnahmebestätigung": the vehicle facts without insurance data and the
// repair end, the mileage at collection, remarks and three signatures.
Built acceptance(const CaseContext& context);

// "Übergabeprotokoll": the vehicle facts without insurance data, date and
// mileage of the handover, the checklist of what was handed over, earlier
// damage and three signatures.
Built handover(const CaseContext& context);

}  // namespace brenvolta_documents::build
