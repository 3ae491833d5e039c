#pragma once

// The numbering of one kind of issued document (invoices or cancellation
// invoices).
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace brenvolta_core::invoice::config {

// A document number series. `series` names the counter (it never appears in
// a number); `prefix` is printed in front of every number, exactly as stored.
// Two series with the same `series` text share one counter.
//
//   {"RE", "RE-", 5, false}: counter "RE", value 7 -> "RE-00007"
//   {"RE", "RE-", 5, true}, 2025-03-14: counter "RE:2025", value 7 -> "RE-2025-00007"
struct NumberSeries {
  std::string series;
  std::string prefix;
  std::uint8_t width = 0;     // minimum digits of the counter value (1 to 10 when valid)
  bool yearly_reset = false;  // every calendar year counts from 1 and the number shows the year

  // The name of the counter that numbers a document issued on `date`:
  // `series`, or `series` ":" year when the series restarts every year.
  std::string counter_key(const CalendarDate& date) const;
  // The document number for counter value `value` drawn under
  // counter_key(date): prefix, [year "-"], value zero-padded to `width`
  // digits (never cut).
  std::string format(const CalendarDate& date, std::uint64_t value) const;

  friend bool operator==(const NumberSeries&, const NumberSeries&) = default;
};

// JSON: an object of the four keys in declaration order; read from an object
// or an array of four values ("struct NumberSeries"), `width` as u8.
void to_json(nlohmann::ordered_json& out, const NumberSeries& series);
Result<void> read_json(const json::Node& in, NumberSeries& out);

}  // namespace brenvolta_core::invoice::config
