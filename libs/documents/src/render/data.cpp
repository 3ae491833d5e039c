/*
 * Rebuilds a document model from its JSON text. read_data parses the text and fills the model
 * field by field, leaving each entry of "sections" to section, which picks the type to build from
 * the entry's "type". The helpers check nothing themselves: a missing key or a value of the wrong
 * type makes the JSON library throw, and read_data turns that into one serialization error. A bad
 * field therefore fails the whole document and no half-filled model gets out.
 */
#include "render/data.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace brenvolta_documents::render {

namespace {

using Json = nlohmann::json;
using namespace model;

std::optional<std::string> optional_text(const Json& j) {
  // Only null means no text; an empty string stays a present, empty value. The key itself must
  // exist, since callers fetch it with at(), which throws otherwise.
  if (j.is_null()) return std::nullopt;
  return j.get<std::string>();
}

std::vector<std::string> texts(const Json& j) {
  return j.get<std::vector<std::string>>();
}

std::vector<Fact> facts(const Json& j) {
  std::vector<Fact> out;
  for (const auto& f : j)
    out.push_back({f.at("label").get<std::string>(), f.at("value").get<std::string>()});
  return out;
}

Section section(const Json& j) {
  const std::string type = j.at("type").get<std::string>();
  if (type == "table") {
    TableSection s{optional_text(j.at("title")), {}, {}};
    for (const auto& c : j.at("columns")) {
      s.columns.push_back({c.at("label").get<std::string>(),
                           c.at("align").get<std::string>() == "right" ? Align::right : Align::left,
                           c.at("width").get<std::uint8_t>()});
    }
    for (const auto& row : j.at("rows")) s.rows.push_back(texts(row));
    return s;
  }
  if (type == "totals") {
    TotalsSection s;
    for (const auto& r : j.at("rows")) {
      s.rows.push_back({r.at("label").get<std::string>(), r.at("value").get<std::string>(),
                        r.at("strong").get<bool>()});
    }
    return s;
  }
  if (type == "text") {
    return TextSection{optional_text(j.at("title")), j.at("body").get<std::string>(),
                       j.at("small").get<bool>()};
  }
  if (type == "facts") return FactsSection{optional_text(j.at("title")), facts(j.at("rows"))};
  if (type == "photos") {
    PhotosSection s{optional_text(j.at("title")), {}};
    for (const auto& p : j.at("items")) {
      s.items.push_back({p.at("image").get<std::string>(), p.at("caption").get<std::string>()});
    }
    return s;
  }
  if (type == "bars") {
    BarsSection s{optional_text(j.at("title")), {}};
    for (const auto& b : j.at("bars")) {
      const Json& share = b.at("share");
      s.bars.push_back(
          {b.at("label").get<std::string>(), b.at("value").get<std::string>(),
           share.is_null() ? std::numeric_limits<double>::quiet_NaN() : share.get<double>()});
    }
    return s;
  }
  if (type == "checklist")
    return ChecklistSection{optional_text(j.at("title")), texts(j.at("items"))};
  if (type == "write_in") {
    return WriteInSection{j.at("label").get<std::string>(), j.at("lines").get<std::uint8_t>()};
  }
  if (type == "signatures") return SignaturesSection{texts(j.at("labels"))};
  // An unknown type is an error instead of being skipped, so no section drops out of the document
  // unnoticed. A new section type needs its own branch above.
  throw std::runtime_error("unknown section type " + type);
}

}  // namespace

brenvolta_core::Result<DocumentModel> read_data(const std::string& json) {
  try {
    const Json j = Json::parse(json);
    DocumentModel model;
    model.title = j.at("title").get<std::string>();
    const Json& head = j.at("letterhead");
    model.letterhead.name = head.at("name").get<std::string>();
    model.letterhead.address_lines = texts(head.at("address_lines"));
    model.letterhead.logo = optional_text(head.at("logo"));
    // The footer is a list of columns, each of them a list of lines.
    for (const auto& column : head.at("footer")) model.letterhead.footer.push_back(texts(column));
    model.sender_line = optional_text(j.at("sender_line"));
    model.recipient = texts(j.at("recipient"));
    model.info = facts(j.at("info"));
    model.intro = optional_text(j.at("intro"));
    for (const auto& s : j.at("sections")) model.sections.push_back(section(s));
    return model;
  } catch (const std::exception& e) {
    // Catching std::exception covers the parser's errors as well as the one thrown by section.
    // render_pdf shows this text as the detail of a layout error.
    return brenvolta_core::fail(brenvolta_core::Error::serialization(e.what()));
  }
}

}  // namespace brenvolta_documents::render
