// JPEG decoding through libjpeg. libjpeg reports errors by calling back into
// the program, which must not return; the one jump back (longjmp) lands in
// run_decoder, whose frame holds no C++ object: everything it fills lives in
// the caller's Job.
#include <csetjmp>
#include <cstdio>
#include <cstring>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "codecs.hpp"
#include "untouched_pages.hpp"

namespace brenvolta_images::codecs {

namespace {

struct ErrorState {
  jpeg_error_mgr base;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  bool warned;  // whether libjpeg has warned of anything
};

struct Progress {
  jpeg_progress_mgr base;  // first, as above
};

// The decoding of one file: what run_decoder reads and fills.
struct Job {
  std::span<const std::uint8_t> bytes;
  std::optional<std::uint32_t> reduce_for_edge;
  jpeg_decompress_struct info;
  ErrorState errors;
  Progress progress;
  std::optional<UntouchedPages> pixels;
  std::vector<JSAMPROW> rows;
  int channels = 0;
  bool cmyk = false;
  bool adobe = false;
  std::optional<exif::Orientation> orientation;
};

// Warnings that mean the data is damaged or cut short, not merely unusual.
bool damages(int code) {
  switch (code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void on_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorState*>(info->err)->jump, 1);
}

// Nothing is printed; a damaging warning ends the decoding at once, so a
// cut-off file that declares a large image costs no more than it holds.
void on_message(j_common_ptr info, int level) {
  if (level >= 0) return;
  reinterpret_cast<ErrorState*>(info->err)->warned = true;
  if (damages(info->err->msg_code)) on_error(info);
}

void on_progress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxProgressiveScans) on_error(info);
}

// The largest reduction 1/2^k (k ≤ 3) that keeps both sides at least the
// thumbnail's. The thumbnail size of the turned image is the turned size, so
// the stored orientation serves.
unsigned int reduction(const Job& job, JDIMENSION width, JDIMENSION height) {
  if (!job.reduce_for_edge) return 1;
  const Size target = thumbnail_size(width, height, *job.reduce_for_edge);
  unsigned int denominator = 8;
  while (denominator > 1) {
    const auto reduced_width = (width + denominator - 1) / denominator;
    const auto reduced_height = (height + denominator - 1) / denominator;
    if (reduced_width >= target.width && reduced_height >= target.height) break;
    denominator /= 2;
  }
  return denominator;
}

// Creates the decoder on job.bytes; false when that fails (only for lack
// of memory).
bool create_decoder(Job* job) {
  job->info.err = jpeg_std_error(&job->errors.base);
  job->errors.base.error_exit = on_error;
  job->errors.base.emit_message = on_message;
  job->progress.base.progress_monitor = on_progress;
  if (setjmp(job->errors.jump)) return false;
  jpeg_create_decompress(&job->info);
  job->info.progress = &job->progress.base;
  jpeg_mem_src(&job->info, job->bytes.data(), static_cast<unsigned long>(job->bytes.size()));
  return true;
}

// Reads the markers up to the first scan and checks the limits; false when
// one is broken. libjpeg's errors jump to the caller's setjmp.
bool read_header(Job* job) {
  jpeg_read_header(&job->info, TRUE);
  job->orientation = exif::orientation(exif::in_jpeg(job->bytes));
  const auto space = job->info.jpeg_color_space;
  job->cmyk = space == JCS_CMYK || space == JCS_YCCK;
  job->adobe = job->info.saw_Adobe_marker;
  job->channels = channels(space == JCS_GRAYSCALE ? Colours::grey
                           : job->cmyk            ? Colours::inks
                                                  : Colours::colour,
                           false);
  job->info.out_color_space = space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                              : job->cmyk            ? JCS_CMYK
                                                     : JCS_RGB;
  return within_limits(job->info.image_width, job->info.image_height,
                       static_cast<std::uint64_t>(job->channels));
}

// The header of job.bytes alone; false on any failure.
bool run_header(Job* job) {
  if (setjmp(job->errors.jump)) return false;
  return read_header(job);
}

// Decodes job.bytes into job.pixels, pages that are not zero-filled first:
// a file whose scan ends early costs only the rows decoded until then.
// False on any failure.
bool run_decoder(Job* job) {
  if (setjmp(job->errors.jump)) return false;
  if (!read_header(job)) return false;
  job->info.scale_num = 1;
  job->info.scale_denom = reduction(*job, job->info.image_width, job->info.image_height);
  job->info.mem->max_memory_to_use = static_cast<long>(kMaxDecodedBytes);
  jpeg_start_decompress(&job->info);
  const std::size_t stride = std::size_t{job->info.output_width} * job->channels;
  job->pixels.emplace(stride * job->info.output_height);
  if (!job->pixels->data()) return false;
  job->rows.resize(job->info.output_height);
  for (JDIMENSION y = 0; y < job->info.output_height; ++y) {
    job->rows[y] = job->pixels->data() + stride * y;
  }
  while (job->info.output_scanline < job->info.output_height) {
    const JDIMENSION left = job->info.output_height - job->info.output_scanline;
    jpeg_read_scanlines(&job->info, job->rows.data() + job->info.output_scanline, left);
  }
  jpeg_finish_decompress(&job->info);
  return true;
}

// CMYK to RGB. Adobe's files store the inks inverted (255 = no ink).
Image cmyk_to_rgb(const std::uint8_t* cmyk, std::uint32_t width, std::uint32_t height,
                  bool inverted) {
  Image out{width, height, 3, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i) {
    const std::uint8_t* p = &cmyk[i * 4];
    for (int c = 0; c < 3; ++c) {
      out.pixels[i * 3 + c] = brenvolta_core::image_data::rgb_of_inks(p[c], p[3], inverted);
    }
  }
  return out;
}

// A job on `bytes` with libjpeg's records zeroed.
void prepare(Job& job, std::span<const std::uint8_t> bytes) {
  job.bytes = bytes;
  std::memset(&job.info, 0, sizeof job.info);
  std::memset(&job.errors, 0, sizeof job.errors);
  std::memset(&job.progress, 0, sizeof job.progress);
}

}  // namespace

std::optional<Header> jpeg_header(std::span<const std::uint8_t> bytes) {
  Job job;
  prepare(job, bytes);
  // A header cut off ends in the warning of a premature end, which fails it.
  const bool read = create_decoder(&job) && run_header(&job);
  const Size size{job.info.image_width, job.info.image_height};
  const auto space = job.info.jpeg_color_space;
  const bool plain = !job.errors.warned && !job.info.arith_code && job.info.data_precision == 8 &&
                     (space == JCS_GRAYSCALE || space == JCS_YCbCr);
  jpeg_destroy_decompress(&job.info);
  if (!read) return std::nullopt;
  return Header{size, job.orientation, plain};
}

std::optional<Decoded> decode_jpeg(std::span<const std::uint8_t> bytes,
                                   std::optional<std::uint32_t> reduce_for_edge) {
  Job job;
  prepare(job, bytes);
  job.reduce_for_edge = reduce_for_edge;
  const bool decoded = create_decoder(&job) && run_decoder(&job);
  const Size size{job.info.output_width, job.info.output_height};
  const Size full_size{job.info.image_width, job.info.image_height};
  jpeg_destroy_decompress(&job.info);
  if (!decoded) return std::nullopt;
  Decoded out;
  out.full_size = full_size;
  out.orientation = job.orientation;
  if (job.cmyk) {
    out.image = cmyk_to_rgb(job.pixels->data(), size.width, size.height, job.adobe);
  } else {
    out.image = Image{size.width, size.height, static_cast<std::uint8_t>(job.channels), {}};
    job.pixels->move_into(out.image.pixels);
  }
  return out;
}

}  // namespace brenvolta_images::codecs
