#pragma once

// The operations that create and change jobs, idempotent like the record
// operations (see services/records.hpp): the request is hashed under the
// operation name, a retry answers with the stored job, and each success
// raises the version by one and records one change of the whole job.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/services/steps.hpp>
#include <cstdint>
#include <string>

namespace brenvolta_core::services::records {

// The setting that holds the job number prefix, and the prefix used when it
// is missing or not a JSON string.
inline constexpr std::string_view kJobNumberPrefixKey = "job_number.prefix";
inline constexpr std::string_view kDefaultJobNumberPrefix = "A-";

// The prefix followed by the number, padded with zeros to at least five
// digits: "A-00001", "A-100000".
std::string format_job_number(std::string_view prefix, std::uint64_t number);

// "job.create", request {"data"}: checks the references (customer, vehicle,
// employee must exist and be active), takes the next number of the series
// "job" with the stored prefix (before the data is validated; a failed
// creation rolls the number back with the transaction, so committed numbers
// have no gaps), creates the job in "anfrage" and records "created".
Result<Job> create_job(const RecordRepositories& repos, const OperationContext& ctx,
                       const OperationId& operation_id, const JobData& data);

// "job.update_details", request {"data", "expected_version", "id"}: refused
// with Error::Rule "job_frozen" for an "abgerechnet", "bezahlt" or
// "storniert" job. The references are checked again only when one of
// customer, vehicle or employee changes. The normalized data replaces the
// whole JobData; number, status and completed_at stay. Records "updated".
Result<Job> update_job_details(const RecordRepositories& repos, const OperationContext& ctx,
                               const OperationId& operation_id, const JobId& id,
                               std::uint64_t expected_version, const JobData& data);

// "job.change_status", request {"expected_version", "id", "to"}: the version
// check comes before the transition check (Error::InvalidTransition with both
// status texts). completed_at is set to the operation time on
// "abgeschlossen", cleared on "in_bearbeitung", kept otherwise. Records
// "status_changed" with details {"from", "to"}.
Result<Job> change_job_status(const RecordRepositories& repos, const OperationContext& ctx,
                              const OperationId& operation_id, const JobId& id,
                              std::uint64_t expected_version, JobStatus to);

}  // namespace brenvolta_core::services::records
