#pragma once

#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/money.hpp>
#include <optional>
#include <string>

namespace brenvolta_core::invoice::draft {

// One invoice line as entered: quantity × unit price less the discount
// percentage, taxed by the configured tax code `tax_code`.
struct DraftLine {
  std::string description;
  Decimal quantity;
  std::optional<std::string> unit;
  Money unit_price;
  Decimal discount_percent;
  std::string tax_code;

  friend bool operator==(const DraftLine&, const DraftLine&) = default;
};

}  // namespace brenvolta_core::invoice::draft
