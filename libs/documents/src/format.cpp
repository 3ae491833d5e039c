/*
 * Writes decimals, dates and amounts the way the German documents print them: 12.5 becomes "12,5"
 * and 5 March 2024 becomes "05.03.2024".
 */
#include <fmt/format.h>

#include <brenvolta_documents/format.hpp>

namespace brenvolta_documents::format {

std::string decimal(const brenvolta_core::Decimal& value) {
  std::string text = value.normalized().to_string();
  // Keeps a zero from being printed with a minus sign.
  if (text == "-0") text = "0";
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

std::string date(const brenvolta_core::time::CalendarDate& value) {
  return fmt::format("{:02}.{:02}.{:04}", value.day(), value.month(), value.year());
}

std::string money(brenvolta_core::Money value) {
  return value.format_de();
}

}  // namespace brenvolta_documents::format
