#pragma once

#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/invoice/issuer.hpp>
#include <brenvolta_core/reminder/reminder.hpp>
#include <brenvolta_documents/model.hpp>
#include <brenvolta_documents/render.hpp>
#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace brenvolta_documents::build
