#pragma once

// Models, images and PDF tools shared by the renderer tests.

#include <brenvolta_documents/model.hpp>
#include <brenvolta_documents/render.hpp>
#include <cstdint>
#include <functional>
#include <kestrulan_testing/sample_invoice.hpp>
#include <string>
#include <vector>

namespace brenvolta_documents::testing {

using Bytes = std::vector<std::uint8_t>;

// The sample letterhead and an invoice with `rows` positions, with recipient,
// info, vehicle facts, totals and closing texts.
using kestrulan_testing::invoice;
using kestrulan_testing::workshop_letterhead;

// A model with one section of every kind (the photos refer to
// "/img/photo-0.jpg" and "/img/photo-1.png").
model::DocumentModel every_section();

// Small generated images, `width` × `height`, of a colour gradient.
Bytes jpeg_image(int width, int height);
Bytes png_image(int width, int height, bool alpha);
Bytes webp_image(int width, int height);

// A PNG of black and white pixels only: black where `black(x, y)`.
Bytes black_and_white_png(int width, int height, const std::function<bool(int, int)>& black);

// An image of one colour (0xRRGGBB), opaque, in one of the formats documents show.
enum class ImageFormat { jpeg, png, webp };
Bytes filled_image(ImageFormat format, int width, int height, unsigned rgb);
// The RGBA pixels (opaque, row by row) of a `width` × `height` image written
// in one of the formats: JPEG and WebP lossy, PNG with alpha.
Bytes encoded_image(ImageFormat format, int width, int height,
                    const std::vector<std::uint8_t>& rgba);

// Renders or fails the test; the bytes of the PDF, which must pass `qpdf --check`.
Bytes render_ok(const model::DocumentModel& model,
                const std::vector<render::ExtraFile>& files = {});

// A PDF written to a fresh temporary file; removed by the destructor.
struct TempPdf {
  explicit TempPdf(const Bytes& bytes);
  ~TempPdf();
  TempPdf(const TempPdf&) = delete;
  TempPdf& operator=(const TempPdf&) = delete;
  std::string path;
};

// Runs a command line; its standard output and exit status.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult run(const std::string& command);

// One page of a PDF as pdftoppm draws it at `dpi`, or one image of it: 8-bit
// RGB, row by row.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  // The pixels within `tolerance` of the colour 0xRRGGBB in every channel.
  std::size_t count(unsigned color, int tolerance = 40) const;
};
Raster page_raster(const Bytes& pdf, int page, int dpi);

// The pixels of every image of the PDF as `pdfimages` writes them, in order
// (grey and black-and-white ones as RGB).
std::vector<Raster> pdf_image_pixels(const Bytes& pdf);

// The checks of a finished PDF, run as child processes.
CommandResult qpdf_check(const Bytes& pdf);
std::string pdf_text(const Bytes& pdf, bool layout = false);  // pdftotext
std::string pdf_info(const Bytes& pdf);                       // pdfinfo
int page_count(const Bytes& pdf);
std::string page_text(const Bytes& pdf, int page);

// Every word of the PDF with its page (from 1) and box in points, from
// `pdftotext -bbox`, in the order pdftotext reads them.
struct Word {
  int page = 0;
  std::string text;
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};
std::vector<Word> pdf_words(const Bytes& pdf);

// The first word equal to `text`, or none (page 0).
Word find_word(const std::vector<Word>& words, const std::string& text);

// The images of the PDF as `pdfimages -list` shows them, one line each.
std::vector<std::string> pdf_images(const Bytes& pdf);

// The positions of `needles` in `haystack` in order; fails the test with the
// first needle that is missing or out of order.
void expect_in_order(const std::string& haystack, const std::vector<std::string>& needles);

}  // namespace brenvolta_documents::testing
