#pragma once

// JPEG files of every kind the photo import accepts, made with libjpeg from
// the colour gradient of images.hpp: the codings phones, cameras and
// editors write, and the small faults libjpeg reads past. A test program
// that uses them links libjpeg.

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <kestrulan_testing/images.hpp>
#include <string>
#include <vector>

namespace kestrulan_testing {

// The JPEG with `inserted` right before its first quantisation table.
inline ImageBytes inserted_before_tables(ImageBytes jpeg, const ImageBytes& inserted) {
  const std::uint8_t dqt[] = {0xFF, 0xDB};
  const auto at = std::search(jpeg.begin() + 2, jpeg.end(), std::begin(dqt), std::end(dqt));
  jpeg.insert(at, inserted.begin(), inserted.end());
  return jpeg;
}

// How a JPEG is written.
struct JpegCoding {
  bool progressive = false;
  bool scan_per_coefficient = false;  // progressive, 1 + 63 × components scans, all valid
  bool arithmetic = false;
  bool grey = false;
  bool rgb_stored = false;    // colours stored as RGB instead of YCbCr
  bool cmyk = false;          // Adobe's inverted inks, as libjpeg marks them
  bool bare_inks = false;     // with cmyk: the inks as they are (0 = none), without Adobe's marker
  bool full_chroma = false;   // 4:4:4 instead of 4:2:0
  bool odd_sampling = false;  // luma 2 × 1, one chroma 1 × 2, the other 1 × 1
  unsigned restart_rows = 0;
  bool stray_bytes = false;  // two bytes before the quantisation table ("extraneous bytes")
  bool fill_byte = false;    // one 0xFF fill byte before the quantisation table
  int orientation = 0;       // an Exif orientation (1 to 8) when not 0
  bool flat = false;  // every pixel mid-grey instead of the gradient, for files too large for it
};

struct JpegKind {
  std::string name;
  JpegCoding coding;
};

// One of each kind.
inline std::vector<JpegKind> jpeg_kinds() {
  return {
      {"baseline", {}},
      {"progressive", {.progressive = true}},
      {"grey", {.grey = true}},
      {"444", {.full_chroma = true}},
      {"odd_sampling", {.odd_sampling = true}},
      {"restarts", {.restart_rows = 1}},
      {"arithmetic", {.arithmetic = true}},
      {"cmyk", {.cmyk = true}},
      {"cmyk_bare", {.cmyk = true, .bare_inks = true}},
      {"stray_bytes", {.stray_bytes = true}},
      {"fill_byte", {.fill_byte = true}},
      {"exif_turned", {.orientation = 6}},
  };
}

// The file, `width` × `height` pixels as stored (turned ones show it the
// other way round).
inline ImageBytes jpeg_file(int width, int height, const JpegCoding& coding) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = coding.cmyk ? 4 : 3;
  info.in_color_space = coding.cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  if (coding.grey) jpeg_set_colorspace(&info, JCS_GRAYSCALE);
  if (coding.rgb_stored) jpeg_set_colorspace(&info, JCS_RGB);
  if (coding.bare_inks) info.write_Adobe_marker = FALSE;
  jpeg_set_quality(&info, 85, TRUE);
  if (coding.full_chroma) {
    for (int c = 0; c < info.num_components; ++c) {
      info.comp_info[c].h_samp_factor = 1;
      info.comp_info[c].v_samp_factor = 1;
    }
  }
  if (coding.odd_sampling) {
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 1;
    info.comp_info[1].h_samp_factor = 1;
    info.comp_info[1].v_samp_factor = 2;
    info.comp_info[2].h_samp_factor = 1;
    info.comp_info[2].v_samp_factor = 1;
  }
  if (coding.progressive) jpeg_simple_progression(&info);
  // One scan of the DC coefficients, then one per AC coefficient and component.
  std::vector<jpeg_scan_info> scans;
  if (coding.scan_per_coefficient) {
    jpeg_scan_info dc{};
    dc.comps_in_scan = info.num_components;
    for (int c = 0; c < info.num_components; ++c) dc.component_index[c] = c;
    scans.push_back(dc);
    for (int c = 0; c < info.num_components; ++c) {
      for (int k = 1; k < 64; ++k) {
        jpeg_scan_info ac{};
        ac.comps_in_scan = 1;
        ac.component_index[0] = c;
        ac.Ss = k;
        ac.Se = k;
        scans.push_back(ac);
      }
    }
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
  }
  info.arith_code = coding.arithmetic ? TRUE : FALSE;
  info.restart_in_rows = static_cast<int>(coding.restart_rows);
  jpeg_start_compress(&info, TRUE);
  const auto pixels = coding.flat ? std::vector<std::uint8_t>() : gradient_pixels(width, height);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * info.input_components, 128);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width && !coding.flat; ++x) {
      const std::uint8_t* from = &pixels[(std::size_t{info.next_scanline} * width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        row[x * info.input_components + c] = coding.bare_inks ? 255 - from[c] : from[c];
      }
      if (coding.cmyk) row[x * 4 + 3] = coding.bare_inks ? 0 : 255;  // no black ink
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  ImageBytes bytes(out, out + size);
  std::free(out);

  if (coding.stray_bytes || coding.fill_byte) {
    bytes = inserted_before_tables(std::move(bytes),
                                   coding.stray_bytes ? ImageBytes{0x00, 0x00} : ImageBytes{0xFF});
  }
  if (coding.orientation != 0) bytes = jpeg_with_orientation(bytes, coding.orientation);
  return bytes;
}

}  // namespace kestrulan_testing
