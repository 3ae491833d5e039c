#pragma once

// The three members of an issued document's snapshot that the statistics
// read, found by walking the snapshot text instead of parsing all of it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace brenvolta_store::queries {

struct SnapshotMembers {
  std::string_view recipient_name;  // a view into the snapshot text
  std::int64_t net = 0;
  std::int64_t gross = 0;
};

// "$.recipient.name", "$.totals.net" and "$.totals.gross" of a snapshot,
// each the value of the first member of that name as SQLite's json_extract
// finds it, when the answer is plain: no key with an escape on the way to
// it, the name a string without escapes, the amounts integers of at most 18
// digits.
// None when any of the three is not, or the text is not an object as
// expected; json_extract then tells the value, or the failure.
std::optional<SnapshotMembers> plain_snapshot_members(std::string_view snapshot);

}  // namespace brenvolta_store::queries
