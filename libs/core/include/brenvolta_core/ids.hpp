#pragma once

// Identifiers: one distinct value type per kind of thing, each holding one
// 128-bit UUID.
//
//   CustomerId id = CustomerId::new_id();          // fresh UUID version 7
//   auto parsed = CustomerId::parse(text);         // std::expected<CustomerId, UuidParseError>
//   std::string s = id.to_string();                // 36 lower-case characters
//   nlohmann::json j = id;                         // JSON string in that form
//   Result<CustomerId> r = CustomerId::from_json_value(j);   // never throws
//
// Ids of different kinds never convert into each other; `id.uuid()` and
// `OtherId(id.uuid())` make a deliberate conversion visible.

#include <fmt/format.h>
#include <sys/types.h>

#include <array>
#include <brenvolta_core/clock.hpp>
#include <brenvolta_core/result.hpp>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brenvolta_core::ids {

// Why a text is not a UUID, e.g. "invalid length: expected 32, 36, 38 or 45
// characters, found 37".
struct UuidParseError {
  std::string reason;

  const std::string& text() const { return reason; }
  friend bool operator==(const UuidParseError&, const UuidParseError&) = default;
};

// A UUID as its 16 bytes in text order. The default value is the nil UUID.
// Order and equality are those of the bytes, which is also the order of the
// lower-case text form.
class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr Uuid() = default;
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  const Bytes& bytes() const { return bytes_; }
  // The version nibble (7 for the ids minted here).
  unsigned version() const { return bytes_[6] >> 4; }
  bool is_nil() const { return *this == Uuid{}; }

  // 36 characters: the 32 hex digits in lower case, grouped 8-4-4-4-12 by "-".
  std::string to_string() const;
  // The same 36 characters into `out`.
  void to_chars(std::span<char, 36> out) const;

  // Accepts exactly: 32 hex digits; the hyphenated 36-character form; that
  // form in braces ("{…}", 38 characters); that form behind "urn:uuid:" (45
  // characters). Digits in either case; hyphens exactly after digits 8, 12,
  // 16 and 20; no blanks skipped; any version and variant.
  static std::expected<Uuid, UuidParseError> parse(std::string_view text);

  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

// The operating system's entropy source, behind an interface so tests can
// supply fixed bytes or a failure.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` completely; on failure returns a description of the cause.
  virtual std::expected<void, std::string> fill(std::span<std::uint8_t> out) = 0;
};

// Random bytes from OpenSSL's generator (RAND_bytes). Thread-safe. Short
// requests (an id's few bytes) are served from a block drawn at once, since
// every call into the generator costs more than drawing such a block; a
// forked child never reuses its parent's block.
class SystemRandom final : public RandomSource {
 public:
  std::expected<void, std::string> fill(std::span<std::uint8_t> out) override;

 private:
  static constexpr std::size_t kBlockSize = 1024;
  std::mutex mutex_;
  std::array<std::uint8_t, kBlockSize> block_{};
  std::size_t used_ = kBlockSize;
  pid_t block_owner_ = 0;
};

// The process-wide SystemRandom.
RandomSource& system_random();

// Thrown by minting when the random source fails: a fatal fault, not an error
// value. It unwinds the operation in progress (an open write transaction rolls
// back) and is not meant to be caught by domain code. Its text is
// "could not retrieve random bytes for uuid: <cause>".
class RandomSourceFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Mints UUIDs of version 7: the Unix time in milliseconds in the first six
// bytes (big-endian), then a 42-bit counter around the version and variant
// bits, then 32 fresh random bits. The counter is reseeded with random bits
// whenever the millisecond advances and raised by one for every further id in
// the same millisecond or while the clock stands before the last millisecond
// used (which is then kept); an overflowing counter moves the time one
// millisecond forward. So the ids one generator mints are strictly increasing,
// as bytes and as text, across all threads. Thread-safe (one internal lock).
class UuidGenerator {
 public:
  // Both must outlive the generator.
  UuidGenerator(const time::Clock& clock, RandomSource& random);

  // Throws RandomSourceFailure when the random source fails.
  Uuid next();

 private:
  const time::Clock& clock_;
  RandomSource& random_;
  std::mutex mutex_;
  std::uint64_t last_millis_ = 0;
  std::uint64_t counter_ = 0;
  bool started_ = false;
};

// The one generator of the process (system clock, OpenSSL random bytes) that
// serves every id type.
UuidGenerator& process_generator();

// A fresh UUID version 7 from the process generator.
inline Uuid new_uuid() {
  return process_generator().next();
}

// Reads a JSON value as a UUID: a JSON string in any form Uuid::parse takes.
// Errors are the reading texts: "invalid type: <value>, expected a formatted
// UUID string" for any other JSON type, "UUID parsing failed: <reason>" for a
// string that does not parse.
std::expected<Uuid, std::string> read_uuid(const nlohmann::json& value);
std::expected<Uuid, std::string> read_uuid(const nlohmann::ordered_json& value);

// nlohmann hooks: a UUID is a JSON string in the text form. from_json throws
// only nlohmann::json::type_error (id 302), whose text after the
// "[json.exception.type_error.302] " prefix is the read_uuid error.
void to_json(nlohmann::json& out, const Uuid& uuid);
void to_json(nlohmann::ordered_json& out, const Uuid& uuid);
void from_json(const nlohmann::json& in, Uuid& uuid);
void from_json(const nlohmann::ordered_json& in, Uuid& uuid);

// One id type per Tag. Equal when the UUIDs are equal; ordered by the UUID.
// The default value holds the nil UUID.
template <typename Tag>
class Id {
 public:
  constexpr Id() = default;
  constexpr explicit Id(const Uuid& uuid) : uuid_(uuid) {}

  // A fresh id (UUID version 7) from the process generator.
  static Id new_id() { return Id(process_generator().next()); }
  // A fresh id from `generator` (tests use one over a manual clock).
  static Id new_id(UuidGenerator& generator) { return Id(generator.next()); }

  // See Uuid::parse.
  static std::expected<Id, UuidParseError> parse(std::string_view text) {
    auto uuid = Uuid::parse(text);
    if (!uuid) return std::unexpected(std::move(uuid).error());
    return Id(*uuid);
  }

  // Reads a JSON value (see read_uuid); failure is Error::Serialization with
  // the reading text.
  template <typename BasicJson>
  static Result<Id> from_json_value(const BasicJson& value) {
    auto uuid = read_uuid(value);
    if (!uuid) return fail(Error::serialization(std::move(uuid).error()));
    return Id(*uuid);
  }

  const Uuid& uuid() const { return uuid_; }
  // The 36-character lower-case hyphenated text.
  std::string to_string() const { return uuid_.to_string(); }

  friend auto operator<=>(const Id&, const Id&) = default;

  friend void to_json(nlohmann::json& out, const Id& id) { to_json(out, id.uuid_); }
  friend void to_json(nlohmann::ordered_json& out, const Id& id) { to_json(out, id.uuid_); }
  friend void from_json(const nlohmann::json& in, Id& id) { from_json(in, id.uuid_); }
  friend void from_json(const nlohmann::ordered_json& in, Id& id) { from_json(in, id.uuid_); }

 private:
  Uuid uuid_;
};

struct OrganizationTag;
struct WorkspaceTag;
struct ActorTag;
struct DeviceTag;
struct OperationTag;
struct EventTag;
struct AuditTag;
struct CustomerTag;
struct VehicleTag;
struct EmployeeTag;
struct JobTag;
struct JobCalculationTag;
struct InvoiceDraftTag;
struct IssuedDocumentTag;
struct PaymentTag;
struct PaymentReminderTag;
struct AccountingExportTag;
struct AttachmentTag;
struct CaseDocumentTag;
struct EmailMessageTag;

using OrganizationId = Id<OrganizationTag>;          // the organization owning the workspace
using WorkspaceId = Id<WorkspaceTag>;                // the workspace row of a database
using ActorId = Id<ActorTag>;                        // who performs operations
using DeviceId = Id<DeviceTag>;                      // the installation operations run on
using OperationId = Id<OperationTag>;                // one write operation (a command's opId)
using EventId = Id<EventTag>;                        // an outbox event
using AuditId = Id<AuditTag>;                        // an audit-log entry
using CustomerId = Id<CustomerTag>;                  // a customer
using VehicleId = Id<VehicleTag>;                    // a vehicle
using EmployeeId = Id<EmployeeTag>;                  // an employee
using JobId = Id<JobTag>;                            // a job (damage case)
using JobCalculationId = Id<JobCalculationTag>;      // the PDR calculation of a job
using InvoiceDraftId = Id<InvoiceDraftTag>;          // an invoice draft
using IssuedDocumentId = Id<IssuedDocumentTag>;      // an issued invoice or cancellation
using PaymentId = Id<PaymentTag>;                    // a payment or payment reversal
using PaymentReminderId = Id<PaymentReminderTag>;    // a payment reminder
using AccountingExportId = Id<AccountingExportTag>;  // an accounting export
using AttachmentId = Id<AttachmentTag>;              // a photo attachment
using CaseDocumentId = Id<CaseDocumentTag>;          // a case document
using EmailMessageId = Id<EmailMessageTag>;          // a sent e-mail record

}  // namespace brenvolta_core::ids

namespace brenvolta_core {
using ids::AccountingExportId;
using ids::ActorId;
using ids::AttachmentId;
using ids::AuditId;
using ids::CaseDocumentId;
using ids::CustomerId;
using ids::DeviceId;
using ids::EmailMessageId;
using ids::EmployeeId;
using ids::EventId;
using ids::InvoiceDraftId;
using ids::IssuedDocumentId;
using ids::JobCalculationId;
using ids::JobId;
using ids::OperationId;
using ids::OrganizationId;
using ids::PaymentId;
using ids::PaymentReminderId;
using ids::Uuid;
using ids::VehicleId;
using ids::WorkspaceId;
}  // namespace brenvolta_core

template <>
struct std::hash<brenvolta_core::ids::Uuid> {
  std::size_t operator()(const brenvolta_core::ids::Uuid& uuid) const noexcept;
};

template <typename Tag>
struct std::hash<brenvolta_core::ids::Id<Tag>> {
  std::size_t operator()(const brenvolta_core::ids::Id<Tag>& id) const noexcept {
    return std::hash<brenvolta_core::ids::Uuid>{}(id.uuid());
  }
};

// fmt::format("{}", id) writes the text form.
template <>
struct fmt::formatter<brenvolta_core::ids::Uuid> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const brenvolta_core::ids::Uuid& uuid, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(uuid.to_string(), ctx);
  }
};

template <typename Tag>
struct fmt::formatter<brenvolta_core::ids::Id<Tag>> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const brenvolta_core::ids::Id<Tag>& id, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(id.to_string(), ctx);
  }
};
