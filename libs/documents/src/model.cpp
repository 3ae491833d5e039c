/*
 * Serializes a document model into one JSON text. The entry point writes the frame fields and then
 * the sections in list order; each section becomes an object that starts with its type name and is
 * completed by the add_fields overload for the alternative it holds. The ordered JSON type keeps
 * keys in the order they are assigned, so the order of the statements shapes the output. A new
 * section type needs both an overload and a type name, otherwise the visits do not compile.
 */
#include <brenvolta_documents/model.hpp>
#include <nlohmann/json.hpp>

namespace brenvolta_documents::model {

namespace {

using Json = nlohmann::ordered_json;

// Merges several lambdas into one visitor. The using declaration is needed because call operators
// inherited from different bases would otherwise be ambiguous.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 16).
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// A missing text is written as null, so the key is present either way.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json texts(const std::vector<std::string>& lines) {
  // Created explicitly as an array so that an empty list becomes [] and not null.
  Json out = Json::array();
  for (const auto& line : lines) out.push_back(line);
  return out;
}

Json facts(const std::vector<Fact>& rows) {
  Json out = Json::array();
  for (const auto& fact : rows) {
    Json item = Json::object();
    item["label"] = fact.label;
    item["value"] = fact.value;
    out.push_back(std::move(item));
  }
  return out;
}

Json letterhead(const Letterhead& head) {
  Json out = Json::object();
  out["name"] = head.name;
  out["address_lines"] = texts(head.address_lines);
  out["logo"] = optional_text(head.logo);
  // The footer is an array of arrays: one inner list of lines per column.
  Json footer = Json::array();
  for (const auto& column : head.footer) footer.push_back(texts(column));
  out["footer"] = std::move(footer);
  return out;
}

void add_fields(Json& out, const TableSection& s) {
  out["title"] = optional_text(s.title);
  Json columns = Json::array();
  for (const auto& column : s.columns) {
    Json item = Json::object();
    item["label"] = column.label;
    // A column that is not right-aligned is written as "left".
    item["align"] = column.align == Align::right ? "right" : "left";
    item["width"] = column.width;
    columns.push_back(std::move(item));
  }
  out["columns"] = std::move(columns);
  Json rows = Json::array();
  // Cells carry no column name and are matched by position alone.
  for (const auto& row : s.rows) rows.push_back(texts(row));
  out["rows"] = std::move(rows);
}

void add_fields(Json& out, const TotalsSection& s) {
  Json rows = Json::array();
  for (const auto& row : s.rows) {
    Json item = Json::object();
    item["label"] = row.label;
    item["value"] = row.value;
    item["strong"] = row.strong;
    rows.push_back(std::move(item));
  }
  out["rows"] = std::move(rows);
}

void add_fields(Json& out, const TextSection& s) {
  out["title"] = optional_text(s.title);
  out["body"] = s.body;
  out["small"] = s.small;
}

void add_fields(Json& out, const FactsSection& s) {
  out["title"] = optional_text(s.title);
  out["rows"] = facts(s.rows);
}

// Only the image path goes into the JSON; the image data travels in the file list of the built
// document.
void add_fields(Json& out, const PhotosSection& s) {
  out["title"] = optional_text(s.title);
  Json items = Json::array();
  for (const auto& photo : s.items) {
    Json item = Json::object();
    item["image"] = photo.image;
    item["caption"] = photo.caption;
    items.push_back(std::move(item));
  }
  out["items"] = std::move(items);
}

void add_fields(Json& out, const BarsSection& s) {
  out["title"] = optional_text(s.title);
  Json bars = Json::array();
  for (const auto& bar : s.bars) {
    Json item = Json::object();
    item["label"] = bar.label;
    item["value"] = bar.value;
    item["share"] = bar.share;  // a non-finite number is written as null
    bars.push_back(std::move(item));
  }
  out["bars"] = std::move(bars);
}

void add_fields(Json& out, const ChecklistSection& s) {
  out["title"] = optional_text(s.title);
  out["items"] = texts(s.items);
}

void add_fields(Json& out, const WriteInSection& s) {
  out["label"] = s.label;
  // A count of lines to leave for writing, not a list of texts.
  out["lines"] = s.lines;
}

void add_fields(Json& out, const SignaturesSection& s) {
  out["labels"] = texts(s.labels);
}

Json section(const Section& s) {
  Json out = Json::object();
  // Set before the visit, so the type comes first in the object; the overloads then add to that
  // same object and must not reuse the key.
  out["type"] = section_type(s);
  std::visit([&](const auto& variant) { add_fields(out, variant); }, s);
  return out;
}

}  // namespace

// The returned names are string literals, so the pointer stays valid after the section is gone.
// They are written as the "type" of a section, so renaming one changes the JSON.
const char* section_type(const Section& s) {
  return std::visit(Overloaded{
                        [](const TableSection&) { return "table"; },
                        [](const TotalsSection&) { return "totals"; },
                        [](const TextSection&) { return "text"; },
                        [](const FactsSection&) { return "facts"; },
                        [](const PhotosSection&) { return "photos"; },
                        [](const BarsSection&) { return "bars"; },
                        [](const ChecklistSection&) { return "checklist"; },
                        [](const WriteInSection&) { return "write_in"; },
                        [](const SignaturesSection&) { return "signatures"; },
                    },
                    s);
}

// Exceptions end here: callers get either the text or a serialization error.
brenvolta_core::Result<std::string> to_json(const DocumentModel& model) {
  try {
    Json out = Json::object();
    out["title"] = model.title;
    out["letterhead"] = letterhead(model.letterhead);
    out["sender_line"] = optional_text(model.sender_line);
    out["recipient"] = texts(model.recipient);
    out["info"] = facts(model.info);
    out["intro"] = optional_text(model.intro);
    Json sections = Json::array();
    for (const auto& s : model.sections) sections.push_back(section(s));
    out["sections"] = std::move(sections);
    // Without an indent the text is compact. dump throws when a string is not valid UTF-8, which
    // is why it sits inside the try block.
    return out.dump();
  } catch (const nlohmann::json::exception& e) {
    // The library's exceptions derive from std::exception, so this handler must stand before the
    // general one.
    return brenvolta_core::fail(brenvolta_core::Error::serialization(e.what()));
  } catch (const std::exception& e) {
    return brenvolta_core::fail(brenvolta_core::Error::serialization(e.what()));
  }
}

}  // namespace brenvolta_documents::model
