// Number series: counter keys and document numbers.
#include <fmt/format.h>

#include <brenvolta_core/invoice/number_series.hpp>
#include <brenvolta_core/json_read.hpp>

namespace brenvolta_core::invoice::config {

// Years share one counter unless the series resets yearly; then the year is part of the key, so
// series "RE" in 2025 gives "RE:2025" and each year counts on its own.
std::string NumberSeries::counter_key(const CalendarDate& date) const {
  if (!yearly_reset) return series;
  return fmt::format("{}:{}", series, date.year());
}

std::string NumberSeries::format(const CalendarDate& date, std::uint64_t value) const {
  // Pads with zeros on the left up to width but cuts nothing: width 4 turns 42 into 0042 and
  // leaves 12345 whole.
  std::string digits = fmt::format("{:0{}}", value, static_cast<unsigned>(width));
  if (!yearly_reset) return prefix + digits;
  // Counters restart with each year here, so the year in the text keeps number 1 of two years
  // apart.
  return fmt::format("{}{}-{}", prefix, date.year(), digits);
}

void to_json(nlohmann::ordered_json& out, const NumberSeries& series) {
  out = nlohmann::ordered_json::object();
  out["series"] = series.series;
  out["prefix"] = series.prefix;
  out["width"] = series.width;
  out["yearly_reset"] = series.yearly_reset;
}

Result<void> read_json(const json::Node& in, NumberSeries& out) {
  return json::ObjectReader(in, "NumberSeries")
      .required("series", out.series)
      .required("prefix", out.prefix)
      .required("width", out.width)
      .required("yearly_reset", out.yearly_reset)
      .finish();
}

}  // namespace brenvolta_core::invoice::config
