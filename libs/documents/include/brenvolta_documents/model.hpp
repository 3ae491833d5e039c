#pragma once

#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The document model: the finished display texts of one PDF document and a few
// layout switches. Builders fill these records directly; the renderer writes
// them as JSON for the document template. A model is never stored or read back.
namespace brenvolta_documents::model {

// Issuer block at the top of the first page and the footer of every page.
struct Letterhead {
  std::string name;                              // printed bold; also the PDF's author
  std::vector<std::string> address_lines;        // printed on one line joined by " · "
  std::optional<std::string> logo;               // virtual path of the logo file, "/img/logo.{}"
  std::vector<std::vector<std::string>> footer;  // footer columns, each a list of lines

  bool operator==(const Letterhead&) const = default;
};

// A label/value pair of the info block or of a facts section.
struct Fact {
  std::string label;
  std::string value;

  bool operator==(const Fact&) const = default;
};

enum class Align { left, right };

// A table column; `width` is its share of the table width relative to the
// other columns' widths.
struct Column {
  std::string label;
  Align align = Align::left;
  std::uint8_t width = 1;

  bool operator==(const Column&) const = default;
};

// A row of a totals block; `strong` rows are printed bold.
struct TotalRow {
  std::string label;
  std::string value;
  bool strong = false;

  bool operator==(const TotalRow&) const = default;
};

// An image of a photos section; `image` is the virtual path of its file.
struct PhotoItem {
  std::string image;
  std::string caption;

  bool operator==(const PhotoItem&) const = default;
};

// A bar of a bar chart; `share` is the bar length as a fraction (0.0 to 1.0)
// of the available width.
struct Bar {
  std::string label;
  std::string value;
  double share = 0.0;

  bool operator==(const Bar&) const = default;
};

// The nine kinds of section, in their fixed order.
struct TableSection {
  std::optional<std::string> title;
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;  // one cell text per column, in column order

  bool operator==(const TableSection&) const = default;
};

struct TotalsSection {
  std::vector<TotalRow> rows;

  bool operator==(const TotalsSection&) const = default;
};

struct TextSection {
  std::optional<std::string> title;
  std::string body;
  bool small = false;

  bool operator==(const TextSection&) const = default;
};

struct FactsSection {
  std::optional<std::string> title;
  std::vector<Fact> rows;

  bool operator==(const FactsSection&) const = default;
};

struct PhotosSection {
  std::optional<std::string> title;
  std::vector<PhotoItem> items;

  bool operator==(const PhotosSection&) const = default;
};

struct BarsSection {
  std::optional<std::string> title;
  std::vector<Bar> bars;

  bool operator==(const BarsSection&) const = default;
};

struct ChecklistSection {
  std::optional<std::string> title;
  std::vector<std::string> items;

  bool operator==(const ChecklistSection&) const = default;
};

struct WriteInSection {
  std::string label;
  std::uint8_t lines = 1;

  bool operator==(const WriteInSection&) const = default;
};

struct SignaturesSection {
  std::vector<std::string> labels;  // at least one

  bool operator==(const SignaturesSection&) const = default;
};

using Section = std::variant<TableSection, TotalsSection, TextSection, FactsSection, PhotosSection,
                             BarsSection, ChecklistSection, WriteInSection, SignaturesSection>;

// The whole document.
struct DocumentModel {
  std::string title;  // printed large under the address block; the PDF's title
  Letterhead letterhead;
  std::optional<std::string> sender_line;  // return line above the recipient
  std::vector<std::string> recipient;      // address lines; may be empty
  std::vector<Fact> info;                  // printed right of the address field
  std::optional<std::string> intro;        // one paragraph under the title
  std::vector<Section> sections;           // the body, in print order

  bool operator==(const DocumentModel&) const = default;
};

// The name of a section's kind as written in its "type" key ("table", "write_in", …).
const char* section_type(const Section& section);

// The compact JSON text of the model that the document template reads: keys in
// declaration order, absent optional texts as null, a section's "type" first.
// Fails with Error::Serialization when a text is not valid UTF-8.
brenvolta_core::Result<std::string> to_json(const DocumentModel& model);

}  // namespace brenvolta_documents::model
