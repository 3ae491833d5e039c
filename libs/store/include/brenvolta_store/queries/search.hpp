#pragma once

// Helpers of the read queries: the LIKE pattern of a search text and the
// generic JSON column.
#include <brenvolta_store/error.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_store::queries {

// The LIKE pattern that finds `search` anywhere inside a value: the text
// without leading and trailing Unicode white space, with "\", "%" and "_"
// each escaped by a backslash (backslashes first), wrapped in "%". Every
// query binds it as a parameter and writes "LIKE ? ESCAPE '\'", so the three
// characters match literally. A blank text gives "%%".
std::string like_pattern(std::string_view search);

// The pattern of an optional search as a statement value: NULL when absent.
sqlite::Value search_param(const std::optional<std::string_view>& search);

// The named non-NULL TEXT column as a generic JSON value (any JSON document).
// A text that is no JSON fails with a conversion failure at index 0 whose
// cause is the JSON reader's message.
DbResult<nlohmann::json> json_col(const sqlite::Row& row, std::string_view column);

}  // namespace brenvolta_store::queries
