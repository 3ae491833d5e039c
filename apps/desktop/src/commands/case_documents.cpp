#include <fmt/format.h>

#include <algorithm>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/services/documents.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_desktop/commands/documents.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_store/images.hpp>
#include <brenvolta_store/in_turn.hpp>
#include <brenvolta_store/queries/calculations.hpp>
#include <brenvolta_store/queries/documents.hpp>
#include <brenvolta_store/queries/photos.hpp>
#include <brenvolta_store/queries/records.hpp>
#include <brenvolta_store/stored_image_size.hpp>
#include <brenvolta_store/tx.hpp>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Generating the case documents of a job: estimate, repair order, photo
// report, acceptance certificate and handover record.
namespace brenvolta_desktop_lib::commands::documents {

namespace {

namespace build = brenvolta_documents::build;
using brenvolta_core::CaseDocumentKind;
using brenvolta_core::JobId;
using brenvolta_core::NewCaseDocument;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

// Photos are embedded as the file store's JPEG scaled to fit this square.
constexpr std::uint32_t kReportPhotoEdge = 1400;
// At most this many photos are scaled at once, the calling thread among them.
constexpr std::size_t kReportThreads = 4;

// The decoding memory of the photos being scaled at once, bounded by what one
// decoding may take; a photo that would go over waits until the others are
// done, and one alone always goes ahead.
class DecodingBudget {
 public:
  void take(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] {
      return held_ == 0 || held_ + bytes <= brenvolta_store::images::kMaxDecodedBytes;
    });
    held_ += bytes;
  }
  void give(std::uint64_t bytes) {
    {
      const std::lock_guard lock(mutex_);
      held_ -= bytes;
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t held_ = 0;
};

// The photo as a JPEG that fits the report's square: reduced when larger,
// at its own size when smaller (never enlarged). The upright size comes from
// the stored file's header; the copy from the file store's cache once made.
// Making it holds at most the whole image's RGBA pixels of the budget.
brenvolta_core::Result<std::vector<std::uint8_t>> report_jpeg(Store& store,
                                                              const std::string& sha256,
                                                              DecodingBudget& budget) {
  const auto size = BRV_TRY(brenvolta_store::stored_image_size(store.files(), sha256));
  const std::uint32_t edge = std::min(std::max(size.width, size.height), kReportPhotoEdge);
  if (auto cached = brenvolta_store::queries::cached_image_scaled(store, sha256, edge)) {
    return std::move(*cached);
  }
  const std::uint64_t held = std::uint64_t{size.width} * size.height * 4;
  budget.take(held);
  auto jpeg = brenvolta_store::queries::stored_image_scaled(store, sha256, edge);
  budget.give(held);
  return jpeg;
}

// The report's JPEG of each photo, in list order, or the failure of the first
// photo in that order that fails. Photos are taken in turn by a few threads,
// this one among them; they touch only the file folder, and a file shared by
// several photos is scaled once, so no two threads write one cache file.
CommandResult<std::vector<std::vector<std::uint8_t>>> report_jpegs(
    Store& store, const std::vector<brenvolta_core::Attachment>& photos) {
  std::vector<std::size_t> first_of(photos.size());
  std::vector<std::size_t> distinct;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    std::size_t j = 0;
    while (j < i && photos[j].file.sha256 != photos[i].file.sha256) ++j;
    first_of[i] = j;
    if (j == i) distinct.push_back(i);
  }
  std::vector<std::optional<brenvolta_core::Result<std::vector<std::uint8_t>>>> made(photos.size());
  DecodingBudget budget;
  const std::size_t threads =
      std::min(kReportThreads, std::max<std::size_t>(1, std::thread::hardware_concurrency()));
  brenvolta_store::take_in_turn(distinct.size(), threads, [&](std::size_t n) {
    const std::size_t i = distinct[n];
    made[i] = report_jpeg(store, photos[i].file.sha256, budget);
    return made[i]->has_value();
  });
  for (const std::size_t i : distinct) {
    if (!*made[i]) return fail(CommandError::from(made[i]->error()));
  }
  // Last to first, so a file's JPEG is copied to its later photos before it
  // is moved to its first.
  std::vector<std::vector<std::uint8_t>> jpegs(photos.size());
  for (std::size_t i = photos.size(); i-- > 0;) {
    auto& jpeg = **made[first_of[i]];
    jpegs[i] = first_of[i] == i ? std::move(jpeg) : jpeg;
  }
  return jpegs;
}

CommandError not_found(std::string_view code) {
  return CommandError::make("not_found", std::string(code), fmt::format("{} not found", code));
}

CommandError rule(std::string_view code) {
  return CommandError::make("rule", std::string(code),
                            fmt::format("business rule violated: {}", code));
}

bool has_text(const std::optional<std::string>& text) {
  return text && std::ranges::any_of(*text, [](char c) {
           return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f';
         });
}

// The model of the document and what the case document records of it.
struct Generated {
  build::Built built;
  std::string title_suffix;
  nlohmann::json source = nlohmann::json::object();
};

CommandResult<Generated> built_or_error(brenvolta_core::Result<build::Built> built) {
  if (!built) return fail(CommandError::from(std::move(built).error()));
  return Generated{std::move(*built)};
}

}  // namespace

brenvolta_core::Result<void> read_json(const brenvolta_core::json::Node& in, GenerateOptions& out) {
  return brenvolta_core::json::ObjectReader(in, "GenerateOptions")
      .optional("tax_code", out.tax_code)
      .optional("note", out.note)
      .finish();
}

CommandResult<CaseDocument> generate(Store& store, const OperationContext& ctx,
                                     const OperationId& op, const JobId& job_id,
                                     CaseDocumentKind kind, const GenerateOptions& options) {
  namespace queries = brenvolta_store::queries;
  const auto& org = ctx.organization_id;
  auto job = BRV_CMD_TRY(converted(queries::job(store, org, job_id)));
  if (!job) return fail(not_found("job"));
  auto customer = BRV_CMD_TRY(converted(queries::customer(store, org, job->data.customer_id)));
  if (!customer) return fail(not_found("customer"));
  std::optional<brenvolta_core::Vehicle> vehicle;
  if (job->data.vehicle_id) {
    vehicle = BRV_CMD_TRY(converted(queries::vehicle(store, org, *job->data.vehicle_id)));
  }
  auto config = BRV_CMD_TRY(converted(store.read([&](SqliteTx& tx) {
    return brenvolta_core::services::invoicing::invoicing_config(tx, ctx);
  })));
  auto stored_settings = BRV_CMD_TRY(converted(store.read([&](SqliteTx& tx) {
    return brenvolta_core::services::documents::document_settings(tx, ctx);
  })));
  const DocumentSettings settings =
      stored_settings ? std::move(stored_settings->first) : DocumentSettings{};
  const auto image = BRV_CMD_TRY(logo(store, settings));
  const auto today = ctx.now.date();
  const auto calculation = BRV_CMD_TRY(converted(queries::job_calculation(store, org, job_id)));

  const build::CaseContext context{config.first, customer->data, *job, image, vehicle, today};
  Generated generated;
  switch (kind) {
    case CaseDocumentKind::Estimate: {
      if (!calculation) return fail(rule("calculation_missing"));
      if (!options.tax_code) {
        return fail(CommandError::make("validation", "tax_code_required", "tax code required"));
      }
      const auto& note = has_text(options.note) ? options.note : settings.estimate_note;
      generated = BRV_CMD_TRY(built_or_error(
          build::estimate(context, *calculation, config.first, *options.tax_code, note)));
      generated.title_suffix = fmt::format(" (Kalkulation V{})", calculation->meta.version);
      generated.source = {{"calculation_version", calculation->meta.version},
                          {"tax_code", *options.tax_code}};
      break;
    }
    case CaseDocumentKind::RepairOrder:
      generated = BRV_CMD_TRY(
          built_or_error(build::repair_order(context, calculation, settings.repair_order_terms)));
      if (calculation) generated.source = {{"calculation_version", calculation->meta.version}};
      break;
    case CaseDocumentKind::PhotoReport: {
      auto attachments =
          BRV_CMD_TRY(converted(queries::list_attachments(store, org, job_id, false)));
      auto jpegs = BRV_CMD_TRY(report_jpegs(store, attachments));
      std::vector<build::ReportPhoto> photos;
      photos.reserve(attachments.size());
      for (std::size_t i = 0; i < attachments.size(); ++i) {
        photos.push_back({std::move(attachments[i]), std::move(jpegs[i])});
      }
      generated = BRV_CMD_TRY(built_or_error(build::photo_report(context, photos)));
      generated.source = {{"photos", photos.size()}};
      break;
    }
    case CaseDocumentKind::Acceptance:
      generated.built = build::acceptance(context);
      break;
    case CaseDocumentKind::Handover:
      generated.built = build::handover(context);
      break;
    default:
      return fail(CommandError::make("rule", "document_source_mismatch", "not generated here"));
  }

  const auto pdf =
      brenvolta_documents::render::render_pdf(generated.built.model, generated.built.files);
  if (!pdf) return fail(render_error(pdf.error()));
  auto file = BRV_CMD_TRY(converted(queries::store_pdf(store, *pdf)));
  const std::string label(kind.label());
  NewCaseDocument input{job_id,
                        std::nullopt,
                        kind,
                        fmt::format("{} {}{}", label, job->job_number, generated.title_suffix),
                        file_name(label, job->job_number, today),
                        std::move(file),
                        std::move(generated.source)};
  return converted(store.write([&](SqliteTx& tx) {
    return brenvolta_core::services::documents::register_case_document(tx, ctx, op, input);
  }));
}

CommandResult<CaseDocument> generate_case_document(state::AppState& state, std::string_view op_id,
                                                   std::string_view job_id, CaseDocumentKind kind,
                                                   const GenerateOptions& options) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto job = BRV_CMD_TRY(parse_id<JobId>(job_id));
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<CaseDocument> {
        return generate(store, ctx, op, job, kind, options);
      });
}

dispatch::Command generate_command() {
  return {
      "generate_case_document", dispatch::Mode::sync, [](dispatch::Call& call) {
        auto op_id = BRV_ARG(call.required<std::string>("opId"));
        auto job_id = BRV_ARG(call.required<std::string>("jobId"));
        auto kind = BRV_ARG(call.required<CaseDocumentKind>("kind"));
        auto options = BRV_ARG(call.required<GenerateOptions>("options"));
        return dispatch::answer(generate_case_document(call.state(), op_id, job_id, kind, options));
      }};
}

}  // namespace brenvolta_desktop_lib::commands::documents
