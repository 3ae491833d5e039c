#pragma once

// Shared helpers of the invoicing tests.
#include <gtest/gtest.h>

#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/validation.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvolta_core::invoice::testing {

inline Decimal dec(std::string_view text) {
  auto value = Decimal::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Decimal());
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

inline Pairs pairs_of(const ValidationErrors& errors) {
  Pairs out;
  for (const auto& e : errors.items()) out.emplace_back(e.field, e.code);
  return out;
}

// The field errors of a failed Result, or a marker pair when it did not fail
// with Error::Validation.
template <typename T>
Pairs validation_pairs(const Result<T>& result) {
  if (result) return {{"<passed>", ""}};
  const auto* v = result.error().template get_if<Error::Validation>();
  if (v == nullptr) return {{"<other error>", result.error().message()}};
  return pairs_of(v->errors);
}

inline std::string message_of(const Error& error) {
  const auto* s = error.get_if<Error::Serialization>();
  return s ? s->message : "not a serialization error: " + error.message();
}

// "ok" or the reader's message for JSON text.
template <typename T>
std::string text_error(std::string_view text) {
  auto r = json::read_text<T>(text);
  return r ? "ok" : message_of(r.error());
}

// "ok" or the reader's message for a parsed JSON value.
template <typename T>
std::string value_error(std::string_view text) {
  auto r = json::read_value<T>(nlohmann::json::parse(text));
  return r ? "ok" : message_of(r.error());
}

// The record's compact text in declaration order.
template <typename T>
std::string text_of(const T& record) {
  auto text = json::to_text(record);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// The compact text of the record's JSON value (keys sorted).
template <typename T>
std::string value_text_of(const T& record) {
  auto value = json::to_value(record);
  EXPECT_TRUE(value.has_value());
  if (!value) return "";
  return json::dump(*value).value_or("");
}

// A configuration that passes normalization unchanged.
inline InvoicingConfig valid_config() {
  InvoicingConfig config;
  config.issuer.name = "Dellenwerk GmbH";
  config.issuer.street = "Hauptstr. 1";
  config.issuer.postal_code = "12345";
  config.issuer.city = "Musterstadt";
  config.issuer.country_code = "DE";
  config.issuer.tax_number = "12/345/67890";
  config.tax_codes = {
      TaxCode{"ust19", "USt 19 %", dec("19"), TaxTreatment::taxable, std::nullopt},
      TaxCode{"rc", "Reverse Charge", dec("0"), TaxTreatment::reverse_charge,
              "Steuerschuldnerschaft des Leistungsempfängers"},
  };
  config.tax_rounding = TaxRounding::per_tax_code_total;
  config.invoice_series = NumberSeries{"RE", "RE-", 5, true};
  config.cancellation_series = NumberSeries{"ST", "ST-", 5, true};
  config.payment_terms_days = 14;
  return config;
}

}  // namespace brenvolta_core::invoice::testing
