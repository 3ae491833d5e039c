// The e-mail templates: defaults, normalization, rendering and JSON form.
#include <fmt/format.h>

#include <brenvolta_core/email/templates.hpp>
#include <brenvolta_core/json_read.hpp>

#include "record_text.hpp"

namespace brenvolta_core::email {

namespace {

// Supplies the subject and body texts for outgoing mail, by document kind, and fills in their
// placeholders. Stored templates come in through read_json and are checked by normalized();
// template_for() picks the stored entry or else the default, and render() puts the values in.
// Rendering is plain text replacement, so a name in braces that it does not know stays in the
// text.
constexpr std::size_t kMaxSubject = 200;
// Both limits apply to the template before rendering; the values put in can make the final text
// longer.
constexpr std::size_t kMaxBody = 20'000;

constexpr std::string_view kDefaultSubject = "{dokument} {nummer} \u2013 {firma}";
constexpr std::string_view kDefaultBody =
    "Guten Tag {kunde},\n"
    "\n"
    "anbei erhalten Sie {dokument} {nummer} zu Ihrem Fahrzeug {fahrzeug}.\n"
    "\n"
    "Mit freundlichen Gr\u00fc\u00dfen\n"
    "{firma}";

// Every non-overlapping occurrence of `from`, scanned from the left, by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty, as find would then match at the same place forever. The search goes
  // on in the source text, so what was put in is not searched again: "aa" to "a" turns "aaa" into
  // "aa", not "a".
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

// render() names the same six placeholders itself, so a new one has to be added in both places.
const std::array<Placeholder, 6> kPlaceholders = {{
    {"{kunde}", "Name des Kunden"},
    {"{dokument}", "Dokumentart, z. B. Kostenvoranschlag"},
    {"{nummer}", "Rechnungs- bzw. Auftragsnummer"},
    {"{auftrag}", "Auftragsnummer"},
    {"{fahrzeug}", "Fahrzeug (Marke, Modell, Kennzeichen)"},
    {"{firma}", "Ihr Firmenname"},
}};

EmailTemplate default_template(CaseDocumentKind kind) {
  std::string body(kDefaultBody);
  // For an upload the body gets fixed words, "erhalten Sie das Dokument", in place of the document
  // value. The subject keeps its placeholder.
  if (kind == CaseDocumentKind::Upload) body = replace_all(body, "{dokument}", "das Dokument");
  return EmailTemplate{std::string(kDefaultSubject), std::move(body)};
}

// Works on a copy, so the templates it is called on stay as they were whether or not the checks
// pass.
std::expected<EmailTemplates, ValidationErrors> EmailTemplates::normalized() const {
  EmailTemplates t = *this;
  ValidationErrors errors;
  // Bound by reference, so the trimmed texts land in the copy that is returned.
  for (auto& [kind, entry] : t.by_kind) {
    entry.subject = record_text::trim(entry.subject);
    entry.body = record_text::trim(entry.body);
    if (entry.subject.empty() || entry.subject.find_first_of("\r\n") != std::string::npos) {
      errors.add("subject", "invalid");
    }
    if (record_text::char_count(entry.subject) > kMaxSubject)
      errors.add_too_long("subject", kMaxSubject);
    if (record_text::char_count(entry.body) > kMaxBody) errors.add_too_long("body", kMaxBody);
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return t;
}

EmailTemplate EmailTemplates::template_for(CaseDocumentKind kind) const {
  const auto found = by_kind.find(kind);
  // A stored entry replaces the default as a whole; an empty field in it is not filled from the
  // default.
  if (found != by_kind.end()) return found->second;
  return default_template(kind);
}

std::string render(std::string_view text, const TemplateValues& values) {
  std::string out(text);
  // replace_all builds a new string before the assignment, so reading from `out` while replacing
  // it is sound.
  out = replace_all(out, "{kunde}", values.customer);
  out = replace_all(out, "{dokument}", values.document);
  out = replace_all(out, "{nummer}", values.number);
  out = replace_all(out, "{auftrag}", values.job);
  out = replace_all(out, "{fahrzeug}", values.vehicle);
  out = replace_all(out, "{firma}", values.company);
  while (out.find("  ") != std::string::npos) out = replace_all(out, "  ", " ");
  return out;
}

void to_json(nlohmann::ordered_json& out, const EmailTemplate& value) {
  out = nlohmann::ordered_json::object();
  out["subject"] = value.subject;
  out["body"] = value.body;
}

void to_json(nlohmann::ordered_json& out, const EmailTemplates& value) {
  // Starts as an object, so that with no stored templates the result is {} and not null.
  nlohmann::ordered_json by_kind = nlohmann::ordered_json::object();
  for (const auto& [kind, entry] : value.by_kind) {
    to_json(by_kind[std::string(kind.as_str())], entry);
  }
  out = nlohmann::ordered_json::object();
  out["by_kind"] = std::move(by_kind);
}

Result<void> read_json(const json::Node& in, EmailTemplate& out) {
  return json::ObjectReader(in, "EmailTemplate")
      .required("subject", out.subject)
      .required("body", out.body)
      .finish();
}

Result<void> read_json(const json::Node& in, TemplatesByKind& out) {
  if (!in.is_object()) return fail(in.invalid_type("a map"));
  // The result holds only what the input has. If a later entry fails, the ones read before it stay
  // in `out`.
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::string_view key = in.key(i);
    const auto kind = CaseDocumentKind::parse(key);
    if (!kind) {
      std::vector<std::string_view> names;
      // Lists the accepted names for the error message; this relies on the enum values running
      // from 0 to count - 1 without gaps.
      for (std::size_t k = 0; k < CaseDocumentKind::count; ++k) {
        names.push_back(CaseDocumentKind(static_cast<CaseDocumentKind::Value>(k)).as_str());
      }
      return fail(in.value(i).error_at_start(
          fmt::format("unknown variant `{}`, expected {}", key, json::one_of(names))));
    }
    EmailTemplate entry;
    BRV_TRY(read_json(in.value(i), entry));
    // Should a kind come up twice, the later entry wins.
    out.insert_or_assign(*kind, std::move(entry));
  }
  return {};
}

Result<void> read_json(const json::Node& in, EmailTemplates& out) {
  return json::ObjectReader(in, "EmailTemplates").required("by_kind", out.by_kind).finish();
}

}  // namespace brenvolta_core::email
