#pragma once

#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/time.hpp>
#include <string>

// The German display texts of numbers, dates and amounts on documents.
namespace brenvolta_documents::format {

// The number normalized (no trailing fraction zeros, no negative zero), in
// plain notation without grouping, "-" for negative numbers and a comma for
// the decimal point: 1.50 gives "1,5", 19.00 gives "19".
std::string decimal(const brenvolta_core::Decimal& value);

// "%d.%m.%Y": 5 March 2026 gives "05.03.2026".
std::string date(const brenvolta_core::time::CalendarDate& value);

// Money::format_de: "1.234,56 €", negative amounts with "−" (U+2212).
std::string money(brenvolta_core::Money value);

}  // namespace brenvolta_documents::format
