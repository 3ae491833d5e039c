#pragma once

// The e-mail templates: per case-document kind a subject and a body with the
// six placeholders "{kunde}", "{dokument}", "{nummer}", "{auftrag}",
// "{fahrzeug}" and "{firma}", stored as the settings document
// "email.templates"; a kind without a stored template uses its built-in
// German default.
#include <array>
#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/validation.hpp>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brenvolta_core::email {

// The settings document's key.
inline constexpr std::string_view kTemplatesKey = "email.templates";

struct EmailTemplate {
  std::string subject;  // one line, 1 to 200 characters after normalization
  std::string body;     // may be empty; at most 20,000 characters

  friend bool operator==(const EmailTemplate&, const EmailTemplate&) = default;
};

using TemplatesByKind = std::map<CaseDocumentKind, EmailTemplate>;

struct EmailTemplates {
  TemplatesByKind by_kind;  // ordered by the kind's declaration order

  // Trims every subject and body, then reports per template, in kind
  // order: ("subject", "invalid") when the subject is empty or holds a line
  // break, ("subject", "too_long") over 200 characters, ("body", "too_long")
  // over 20,000 characters. An empty map is valid.
  std::expected<EmailTemplates, ValidationErrors> normalized() const;

  // The stored template of `kind`, or its built-in default.
  EmailTemplate template_for(CaseDocumentKind kind) const;

  friend bool operator==(const EmailTemplates&, const EmailTemplates&) = default;
};

// The built-in default of a kind: subject "{dokument} {nummer} – {firma}",
// the six-line greeting body ("das Dokument" in place of "{dokument}" for an
// upload).
EmailTemplate default_template(CaseDocumentKind kind);

// The texts that replace the placeholders; a missing value is empty.
struct TemplateValues {
  std::string customer;  // "{kunde}"
  std::string document;  // "{dokument}"
  std::string number;    // "{nummer}"
  std::string job;       // "{auftrag}"
  std::string vehicle;   // "{fahrzeug}"
  std::string company;   // "{firma}"
};

// One placeholder and the description the setup screen shows for it.
struct Placeholder {
  std::string_view placeholder;
  std::string_view description;
};
extern const std::array<Placeholder, 6> kPlaceholders;

// Replaces every placeholder, one after the other in the order of
// TemplateValues (text inserted by one step is not scanned again by that
// step, but by the later ones), then turns every run of blanks into one
// blank. Case-sensitive; unknown placeholders stay as they are.
std::string render(std::string_view text, const TemplateValues& values);

// JSON: EmailTemplate {"subject", "body"}; EmailTemplates {"by_kind": {kind
// value: EmailTemplate}}; both also read from arrays of their values; a key
// of "by_kind" that is no kind value is refused.
void to_json(nlohmann::ordered_json& out, const EmailTemplate& value);
void to_json(nlohmann::ordered_json& out, const EmailTemplates& value);
Result<void> read_json(const json::Node& in, EmailTemplate& out);
Result<void> read_json(const json::Node& in, TemplatesByKind& out);
Result<void> read_json(const json::Node& in, EmailTemplates& out);

}  // namespace brenvolta_core::email
