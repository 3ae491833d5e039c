/*
 * Holds the pieces that several documents share: the letterhead with its footer columns, the
 * sender line, the column set of position tables and the texts for quantities and totals. A
 * builder passes the file list of its own result to the letterhead, so the logo bytes travel
 * beside the model, which refers to them by path only. Table rows are matched to columns by
 * position, so code that uses the column set must write its cells in the same order and number.
 */
#include <fmt/format.h>

#include <brenvolta_core/validation.hpp>
#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/format.hpp>

#include "case_documents.hpp"

namespace brenvolta_documents::build {

using brenvolta_core::MediaType;
using brenvolta_core::invoice::config::IssuerProfile;

namespace {

// The return after the switch covers a value that matches no case, so control cannot run off the
// end of the function.
std::string_view logo_extension(MediaType type) {
  switch (type) {
    case MediaType::Jpeg:
      return "jpg";
    case MediaType::Png:
      return "png";
    case MediaType::Webp:
      return "webp";
  }
  return "jpg";
}

// The lines of a text split at line feeds; a carriage return before a line
// feed is dropped and a final line feed adds no empty line.
std::vector<std::string> text_lines(std::string_view text) {
  // "a\r\nb\n" gives "a" and "b", "a\n\nb" keeps the empty middle line, and an empty text gives no
  // lines.
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a line feed the piece is the rest of the text and keeps a trailing carriage return.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.emplace_back(line);
    // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing and
    // loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string place(const IssuerProfile& issuer) {
  return fmt::format("{} {}", issuer.postal_code, issuer.city);
}

}  // namespace

// Appends the logo to the caller's files; optional footer columns are added only when the issuer
// has data for them.
model::Letterhead letterhead(const IssuerProfile& issuer, const std::optional<Logo>& logo,
                             std::vector<render::ExtraFile>& files) {
  model::Letterhead head;
  if (logo) {
    std::string path = fmt::format("/img/logo.{}", logo_extension(logo->media_type));
    // Copies the path, since the next line moves it; file and model must carry the same string.
    files.push_back({path, logo->bytes});
    head.logo = std::move(path);
  }
  head.name = issuer.name;
  head.address_lines = {issuer.street, place(issuer)};

  head.footer.push_back({issuer.name, issuer.street, place(issuer)});
  std::vector<std::string> contact;
  if (issuer.phone) contact.push_back(fmt::format("Tel. {}", *issuer.phone));
  if (issuer.phone2) contact.push_back(fmt::format("Tel. {}", *issuer.phone2));
  if (issuer.email) contact.push_back(*issuer.email);
  if (issuer.website) contact.push_back(*issuer.website);
  if (!contact.empty()) head.footer.push_back(std::move(contact));
  std::vector<std::string> tax;
  if (issuer.tax_number) tax.push_back(fmt::format("Steuernummer {}", *issuer.tax_number));
  if (issuer.vat_id) tax.push_back(fmt::format("USt-IdNr. {}", *issuer.vat_id));
  if (!tax.empty()) head.footer.push_back(std::move(tax));
  if (issuer.bank) {
    std::vector<std::string> bank{issuer.bank->account_holder,
                                  fmt::format("IBAN {}", issuer.bank->iban)};
    if (issuer.bank->bic) bank.push_back(fmt::format("BIC {}", *issuer.bank->bic));
    if (issuer.bank->bank_name) bank.push_back(*issuer.bank->bank_name);
    head.footer.push_back(std::move(bank));
  }
  if (issuer.legal_footer) head.footer.push_back(text_lines(*issuer.legal_footer));
  return head;
}

std::string sender_line(const IssuerProfile& issuer) {
  return fmt::format("{} · {} · {} {}", issuer.name, issuer.street, issuer.postal_code,
                     issuer.city);
}

std::vector<model::Column> position_columns(bool with_tax_rate) {
  using model::Align;
  std::vector<model::Column> columns{{"Pos.", Align::left, 1},
                                     {"Beschreibung", Align::left, 8},
                                     {"Menge", Align::right, 3},
                                     {"Einzelpreis", Align::right, 3}};
  // The rate goes in before the net column, so rows then need six cells instead of five.
  if (with_tax_rate) columns.push_back({"USt", Align::right, 2});
  columns.push_back({"Netto", Align::right, 3});
  return columns;
}

namespace detail {

std::string quantity(const brenvolta_core::Decimal& value, const std::optional<std::string>& unit) {
  // Without a unit the joined text ends in a blank before it is cleaned; a cleaned text without a
  // value becomes an empty cell.
  const std::string joined = fmt::format("{} {}", format::decimal(value), unit.value_or(""));
  return brenvolta_core::validation::clean(std::string_view(joined)).value_or("");
}

// Sums nothing itself: the rows show the amounts as given, the groups keep their order, and only
// the gross row is strong.
model::TotalsSection totals(const brenvolta_core::invoice::DocumentTotals& totals,
                            const std::vector<brenvolta_core::invoice::TaxGroup>& groups) {
  model::TotalsSection section;
  section.rows.push_back({"Summe netto", format::money(totals.net), false});
  for (const auto& group : groups) {
    section.rows.push_back({fmt::format("{} auf {}", group.label, format::money(group.net)),
                            format::money(group.tax), false});
  }
  section.rows.push_back({"Gesamtbetrag", format::money(totals.gross), true});
  return section;
}

}  // namespace detail

}  // namespace brenvolta_documents::build
