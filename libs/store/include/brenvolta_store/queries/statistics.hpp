#pragma once

// The reads behind the statistics of a period: the issued documents with
// what the statistics take of them, and the open jobs created in the
// period. Single statements on the store's connection that read only the
// columns and snapshot members they need, so a year of documents is read
// without loading whole records.
#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_store/store.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_store::queries {

// One issued invoice or cancellation invoice as the statistics see it.
struct RevenueDocument {
  brenvolta_core::IssuedDocumentId id;
  brenvolta_core::invoice::DocumentKind kind;
  brenvolta_core::CustomerId customer_id;
  std::string recipient_name;  // the snapshot's recipient name
  brenvolta_core::CalendarDate issue_date;
  brenvolta_core::Money net;    // the snapshot's totals
  brenvolta_core::Money gross;  // the snapshot's totals
  brenvolta_core::Money paid;   // its payments, reversals included; 0 without any
  bool cancelled = false;       // a cancellation corrects it
  std::optional<brenvolta_core::CustomerKind> customer_kind;  // none: no such customer
  std::optional<std::string> damage_type;  // of its job as stored; none without job
};

// The documents issued from `from` to `to`, both included, by issue date,
// then document number.
brenvolta_core::Result<std::vector<RevenueDocument>> revenue_documents(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CalendarDate& from, const brenvolta_core::CalendarDate& to);

// The jobs, archived ones included, created (UTC date of created_at) from
// `from` to `to` whose status is neither "abgerechnet", "bezahlt" nor
// "storniert", in no defined order.
brenvolta_core::Result<std::vector<brenvolta_core::JobId>> unbilled_jobs(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CalendarDate& from, const brenvolta_core::CalendarDate& to);

}  // namespace brenvolta_store::queries
