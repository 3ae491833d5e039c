/*
 * Builds document models and images in memory for the renderer tests and reads finished PDFs back
 * through command-line tools. The image helpers fill a pixel buffer or a cairo surface and hand it
 * to an encoder. The readers write the PDF to a temporary file with TempPdf, give its path to a
 * tool through run, and parse the tool's text or the image files it leaves. render_ok joins both
 * halves: it renders a model and has qpdf check the bytes before a test looks at them. Checks here
 * use EXPECT, which does not stop the test, so a helper still returns what it has.
 */
#include "pdf_fixtures.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <kestrulan_testing/images.hpp>
#include <sstream>

namespace brenvolta_documents::testing {

using namespace model;

// Tests compare these texts literally and in this order, so a change here needs the same change in
// their expectations. The two photo paths must be supplied as files when the model is rendered;
// without them the layout fails.
DocumentModel every_section() {
  DocumentModel m;
  m.title = "Übergabeprotokoll";
  m.letterhead = workshop_letterhead();
  m.sender_line = "Dellenwerk Nord GmbH · Industriestraße 12 · 22525 Hamburg";
  m.recipient = {"Erika Müller", "Lindenallee 7", "20259 Hamburg"};
  m.info = {{"Datum", "05.03.2026"}, {"Auftrag", "A-2026-0107"}};
  m.intro = "Alle Abschnitte eines Dokuments in einem Modell.";
  m.sections.push_back(
      FactsSection{"Fahrzeug", {{"Fahrzeug", "BMW 320d"}, {"Kennzeichen", "HH-XY 99"}}});
  m.sections.push_back(TableSection{
      "Positionen",
      {{"Pos.", Align::left, 1}, {"Beschreibung", Align::left, 8}, {"Netto", Align::right, 3}},
      {{"1", "Motorhaube", "120,00 €"}, {"2", "Dach", "80,00 €"}}});
  m.sections.push_back(
      TotalsSection{{{"Summe netto", "200,00 €", false}, {"Gesamtbetrag", "238,00 €", true}}});
  m.sections.push_back(
      TextSection{"Schadenbeschreibung", "Hagelschaden auf Dach und Motorhaube.", false});
  m.sections.push_back(TextSection{std::nullopt, "Kleingedrucktes zum Auftrag.", true});
  m.sections.push_back(PhotosSection{
      "Dach", {{"/img/photo-0.jpg", "Dach links"}, {"/img/photo-1.png", "Dach rechts"}}});
  // A full bar, a half bar and a negative value, so that both signs are laid out.
  m.sections.push_back(BarsSection{"Umsatz nach Kunden (netto)",
                                   {{"Autohaus Müller KG", "100,00 €", 1.0},
                                    {"Erika Müller", "50,00 €", 0.5},
                                    {"Storno", "−10,00 €", -0.2}}});
  m.sections.push_back(ChecklistSection{
      "Übergeben",
      {"Fahrzeugschlüssel (Anzahl: ____)", "Zulassungsbescheinigung Teil I", "Serviceheft"}});
  m.sections.push_back(WriteInSection{"Vorschäden / Bemerkungen", 3});
  m.sections.push_back(
      SignaturesSection{{"Ort, Datum", "Unterschrift Kunde", "Unterschrift Werkstatt"}});
  return m;
}

namespace {

// Red grows from left to right and green from top to bottom, so a colour tells its position: at
// width 5 the red values are 0, 63, 127, 191 and 255. The right half is translucent, which gives
// an encoder that keeps alpha something to store.
std::vector<unsigned char> gradient_rgba(int width, int height) {
  // The cast comes first so that the whole product is computed in std::size_t and not in int.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      // The divisor is held at 1 or more, since an image one pixel wide or high would otherwise
      // divide by zero.
      p[0] = static_cast<unsigned char>(255 * x / std::max(width - 1, 1));
      p[1] = static_cast<unsigned char>(255 * y / std::max(height - 1, 1));
      p[2] = 160;
      p[3] = static_cast<unsigned char>(x < width / 2 ? 255 : 96);
    }
  }
  return pixels;
}

// cairo may deliver a PNG in several pieces, so each one is added at the end of the Bytes that the
// caller passed as closure. Any status but success would make cairo stop writing.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// mkstemps replaces the six X in the string itself and needs the suffix length to find them. It
// also creates the file, so the name stays taken until the caller removes it.
std::string temp_path(const char* suffix) {
  std::string pattern = ::testing::TempDir() + "kestrulan-XXXXXX" + suffix;
  int fd = mkstemps(pattern.data(), static_cast<int>(std::char_traits<char>::length(suffix)));
  EXPECT_GE(fd, 0);
  // Only the name is needed from here on; callers and tools open the file again by its path.
  if (fd >= 0) close(fd);
  return pattern;
}

}  // namespace

// TJPF_RGBX skips every fourth byte, so the alpha of the gradient does not reach the JPEG.
Bytes jpeg_image(int width, int height) {
  auto pixels = gradient_rgba(width, height);
  tjhandle tj = tjInitCompress();
  // With a null buffer and no flag against reallocation, turbojpeg allocates the output itself. It
  // must then be released with tjFree, after the bytes have been copied.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, pixels.data(), width, width * 4, height, TJPF_RGBX, &out, &size,
                        TJSAMP_420, 85, 0),
            0);
  Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// The gradient runs from the top left to the bottom right corner. With alpha it fades from opaque
// to 0.2; without, the RGB24 surface makes cairo write a PNG that has no alpha channel.
Bytes png_image(int width, int height, bool alpha) {
  cairo_surface_t* surface =
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
  cairo_pattern_add_color_stop_rgba(gradient, 0, 0.9, 0.2, 0.1, 1.0);
  cairo_pattern_add_color_stop_rgba(gradient, 1, 0.1, 0.3, 0.9, alpha ? 0.2 : 1.0);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  // The context holds its own reference to the pattern, so this gives up only the local one.
  cairo_pattern_destroy(gradient);
  cairo_destroy(cr);
  Bytes bytes;
  cairo_surface_write_to_png_stream(surface, append, &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

// The encoder keeps the alpha of the gradient, so the translucent right half survives into the
// file.
Bytes webp_image(int width, int height) {
  auto pixels = gradient_rgba(width, height);
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeRGBA(pixels.data(), width, height, width * 4, 80, &out);
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// The encoders get a bare pointer and no length, so rgba must hold width * height * 4 bytes. JPEG
// drops the fourth byte of each pixel, while WebP keeps it as alpha.
Bytes encoded_image(ImageFormat format, int width, int height,
                    const std::vector<std::uint8_t>& rgba) {
  Bytes bytes;
  if (format == ImageFormat::jpeg) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, rgba.data(), width, width * 4, height, TJPF_RGBX, &out, &size,
                          TJSAMP_420, 90, 0),
              0);
    bytes.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
  } else if (format == ImageFormat::webp) {
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeRGBA(rgba.data(), width, height, width * 4, 90, &out);
    bytes.assign(out, out + size);
    WebPFree(out);
  } else {
    bytes = kestrulan_testing::png_of(width, height, rgba);
  }
  return bytes;
}

// PNG is drawn with cairo on an RGB24 surface and not sent through encoded_image, so the file
// carries no alpha channel.
Bytes filled_image(ImageFormat format, int width, int height, unsigned rgb) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // The casts keep the lowest byte of each shifted value: 0xE01010 gives 0xE0, then 0xE010 cut
    // to 0x10, then 0x10.
    pixels[i] = static_cast<unsigned char>(rgb >> 16);
    pixels[i + 1] = static_cast<unsigned char>(rgb >> 8);
    pixels[i + 2] = static_cast<unsigned char>(rgb);
    pixels[i + 3] = 255;
  }
  if (format != ImageFormat::png) return encoded_image(format, width, height, pixels);
  Bytes bytes;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  // The shift binds tighter than the mask, so each channel is moved down first and then cut to 8
  // bits: 0xE0 is 224, and 224 / 255 is about 0.88.
  cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png_stream(surface, append, &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

Bytes black_and_white_png(int width, int height, const std::function<bool(int, int)>& black) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // cairo wants pending drawing flushed before its pixel memory is touched directly, and to be
  // told with cairo_surface_mark_dirty afterwards.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Rows lie stride bytes apart, a distance cairo decides, so the row address is computed in
    // bytes before the cast to 32-bit pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) row[x] = black(x, y) ? 0x000000 : 0xFFFFFF;
  }
  cairo_surface_mark_dirty(surface);
  Bytes bytes;
  cairo_surface_write_to_png_stream(surface, append, &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

// A pixel counts only if all three channels are near: 0xE01010 with tolerance 40 takes red from
// 184 up, and green and blue up to 56.
std::size_t Raster::count(unsigned color, int tolerance) const {
  const int want[3] = {static_cast<int>(color >> 16 & 0xFF), static_cast<int>(color >> 8 & 0xFF),
                       static_cast<int>(color & 0xFF)};
  std::size_t n = 0;
  // Written as i + 2 < size so that an empty raster ends the loop at once, with no subtraction
  // that could wrap below zero.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    bool near = true;
    for (int c = 0; c < 3; ++c) near = near && std::abs(rgb[i + c] - want[c]) <= tolerance;
    if (near) ++n;
  }
  return n;
}

namespace {

// A PPM (P6) or PGM (P5) file of 8-bit samples, or a PBM (P4) file of one
// bit a pixel (1 black), as RGB; the file is removed.
Raster read_pnm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  Raster raster;
  in >> magic >> raster.width >> raster.height;
  // A PBM header ends after the size. Reading a maximum value there as well would eat into the
  // pixel data.
  if (magic != "P4") in >> max;
  // Exactly one whitespace byte separates header and samples. Skipping more could swallow samples
  // that happen to have the value of a space or line feed.
  in.get();
  EXPECT_TRUE(magic == "P6" || magic == "P5" || magic == "P4") << path << ": " << magic;
  const auto width = static_cast<std::size_t>(raster.width);
  const std::size_t pixels = width * static_cast<std::size_t>(raster.height);
  raster.rgb.resize(pixels * 3);
  if (magic == "P4") {
    // Each row starts on a byte, its first pixel in the byte's highest bit.
    std::vector<std::uint8_t> row((width + 7) / 8);
    // Here at is the index of a row's first pixel. At width 301 a row takes (301 + 7) / 8 = 38
    // bytes; its last pixel, x = 300, is in byte 37 at shift 7 - 4 = 3, and the three padding bits
    // after it are never looked at.
    for (std::size_t at = 0; at < pixels; at += width) {
      in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
      for (std::size_t x = 0; x < width; ++x) {
        const bool black = (row[x / 8] >> (7 - x % 8) & 1) != 0;
        std::fill_n(&raster.rgb[(at + x) * 3], 3, black ? 0 : 255);
      }
    }
  } else {
    // Grey samples fill only the first third of the buffer and are spread out in place below.
    in.read(reinterpret_cast<char*>(raster.rgb.data()),
            static_cast<std::streamsize>(magic == "P5" ? pixels : pixels * 3));
  }
  if (magic == "P5") {
    // Goes backwards because the samples are widened in the same buffer: pixel i is written at 3i,
    // at or behind its source. Going forwards, pixel 0 would overwrite samples 1 and 2 before they
    // were read.
    for (std::size_t i = pixels; i-- > 0;) {
      raster.rgb[i * 3] = raster.rgb[i * 3 + 1] = raster.rgb[i * 3 + 2] = raster.rgb[i];
    }
  }
  // A short read, like a file that could not be opened, leaves the stream in a failed state.
  EXPECT_TRUE(in) << path << ": shorter than its header";
  std::remove(path.c_str());
  return raster;
}

}  // namespace

// Pages count from 1. With -singlefile pdftoppm appends just ".ppm" to the root, without a page
// number, so the name of the result is known beforehand.
Raster page_raster(const Bytes& pdf, int page, int dpi) {
  TempPdf file(pdf);
  // temp_path leaves an empty file under the bare root name. It reserves the name while the tool
  // writes beside it and is removed separately at the end; read_pnm removes the image.
  const std::string root = temp_path("");
  const auto result =
      run("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
          std::to_string(page) + " -singlefile '" + file.path + "' '" + root + "'");
  EXPECT_EQ(result.status, 0) << result.output;
  Raster raster = read_pnm(root + ".ppm");
  std::remove(root.c_str());
  return raster;
}

std::vector<Raster> pdf_image_pixels(const Bytes& pdf) {
  TempPdf file(pdf);
  const std::string root = temp_path("");
  const auto result = run("pdfimages '" + file.path + "' '" + root + "'");
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<Raster> images;
  // pdfimages numbers its files without gaps from 0, so the first number with no file of any kind
  // ends the list.
  for (int n = 0;; ++n) {
    // Adding 1000 and dropping the first digit pads to three digits: 7 becomes "1007" and then
    // "007". This holds up to 999.
    const std::string stem = root + "-" + std::to_string(1000 + n).substr(1);
    // Colour, grey, or black and white.
    std::string path;
    for (const char* extension : {".ppm", ".pgm", ".pbm"}) {
      if (std::ifstream(stem + extension)) path = stem + extension;
    }
    if (path.empty()) break;
    images.push_back(read_pnm(path));
  }
  std::remove(root.c_str());
  return images;
}

// Returns empty bytes when rendering fails, but still the PDF when only the qpdf check fails.
Bytes render_ok(const DocumentModel& model, const std::vector<render::ExtraFile>& files) {
  auto pdf = render::render_pdf(model, files);
  // The error may be asked for only when there is no value, hence the condition inside the
  // message.
  EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error().message());
  if (!pdf) return Bytes{};
  const auto check = qpdf_check(*pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  return *pdf;
}

// temp_path has already created the file, and this fills it. The stream closes at the end of the
// constructor, so the bytes are on disk before a tool opens the path.
TempPdf::TempPdf(const Bytes& bytes) : path(temp_path(".pdf")) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The object must outlive the command that reads its path, which is why the readers keep it in a
// local variable.
TempPdf::~TempPdf() {
  std::remove(path.c_str());
}

// The command goes through the shell, so callers put paths in single quotes. Standard error is
// merged into the output, which lets a failed check show the tool's own message.
CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  // The pipe is drained before pclose waits for the child; a child blocked on a full pipe would
  // never end.
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // A child ended by a signal has no exit code and yields -1, the same value as when the pipe
  // could not be opened.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CommandResult qpdf_check(const Bytes& pdf) {
  TempPdf file(pdf);
  return run("qpdf --check '" + file.path + "'");
}

// The final "-" makes pdftotext write to standard output, where run collects it.
std::string pdf_text(const Bytes& pdf, bool layout) {
  TempPdf file(pdf);
  auto result = run(std::string("pdftotext -enc UTF-8 ") + (layout ? "-layout " : "") + "'" +
                    file.path + "' -");
  EXPECT_EQ(result.status, 0) << result.output;
  return result.output;
}

std::string page_text(const Bytes& pdf, int page) {
  TempPdf file(pdf);
  auto result = run("pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " +
                    std::to_string(page) + " '" + file.path + "' -");
  EXPECT_EQ(result.status, 0) << result.output;
  return result.output;
}

std::string pdf_info(const Bytes& pdf) {
  TempPdf file(pdf);
  auto result = run("pdfinfo -enc UTF-8 '" + file.path + "'");
  EXPECT_EQ(result.status, 0) << result.output;
  return result.output;
}

// Skips the 6 characters of "Pages:"; atoi then passes over the padding before the number. Returns
// -1 when pdfinfo prints no such line.
int page_count(const Bytes& pdf) {
  const std::string info = pdf_info(pdf);
  const auto at = info.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::atoi(info.c_str() + at + 6);
}

// Reads the XHTML of pdftotext line by line and relies on each word element standing on a line of
// its own.
std::vector<Word> pdf_words(const Bytes& pdf) {
  TempPdf file(pdf);
  auto result = run("pdftotext -enc UTF-8 -bbox '" + file.path + "' -");
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<Word> words;
  int page = 0;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    // The page element comes before its words, so the words of the first page get number 1.
    if (line.find("<page ") != std::string::npos) ++page;
    const auto at = line.find("<word ");
    if (at == std::string::npos) continue;
    Word w;
    w.page = page;
    // Skips the name and the two characters =" after it; atof stops at the closing quote. An
    // absent attribute reads as 0.
    auto attribute = [&](const char* name) {
      const auto p = line.find(std::string(name) + "=\"");
      return p == std::string::npos ? 0.0 : std::atof(line.c_str() + p + std::strlen(name) + 2);
    };
    w.x_min = attribute("xMin");
    w.y_min = attribute("yMin");
    w.x_max = attribute("xMax");
    w.y_max = attribute("yMax");
    // The text is what stands between the end of the opening tag and the closing tag, with any
    // XHTML entities left as they are.
    const auto open = line.find('>', at);
    const auto close = line.find("</word>", open);
    w.text = line.substr(open + 1, close - open - 1);
    words.push_back(std::move(w));
  }
  return words;
}

// Page 0 can stand for "not found" because pdf_words counts from 1. Callers comparing pages should
// check for it first, as two missing words have equal pages.
Word find_word(const std::vector<Word>& words, const std::string& text) {
  for (const auto& w : words) {
    if (w.text == text) return w;
  }
  return Word{};
}

// Rows stay unsplit, so callers pick out columns themselves. Their order matters, since a test
// pairs them by index with the rasters of pdf_image_pixels.
std::vector<std::string> pdf_images(const Bytes& pdf) {
  TempPdf file(pdf);
  auto result = run("pdfimages -list '" + file.path + "'");
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::string> out;
  std::istringstream lines(result.output);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    if (++n > 2 && !line.empty()) out.push_back(line);  // skip the two heading lines
  }
  return out;
}

// Each search starts behind the previous match, so a needle listed twice must occur twice. Other
// text may stand in between, and the first miss ends the check.
void expect_in_order(const std::string& haystack, const std::vector<std::string>& needles) {
  std::size_t at = 0;
  for (const auto& needle : needles) {
    const auto found = haystack.find(needle, at);
    if (found == std::string::npos) {
      ADD_FAILURE() << "\"" << needle << "\" missing (or out of order) in:\n" << haystack;
      return;
    }
    at = found + needle.size();
  }
}

}  // namespace brenvolta_documents::testing
