#pragma once

// The full data export: every business table as one readable JSON object
// (Store::export_json), independent of the backup format.

#include <brenvolta_store/sqlite.hpp>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace brenvolta_store::data_export {

// The tables of the export, in the order they are read.
const std::vector<std::string_view>& exported_tables();

// One stored value as JSON: NULL and BLOB → null; INTEGER → the number; REAL
// → the number, or null when not finite; TEXT → read as UTF-8 (invalid
// sequences replaced by U+FFFD), then embedded as JSON when it begins with
// "{" or "[" and is one whole JSON value, else the text as a string.
// Cannot fail.
nlohmann::json value(const sqlite::Row& row, int column);

}  // namespace brenvolta_store::data_export
