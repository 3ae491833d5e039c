// The 480-pixel thumbnail of a 24-megapixel JPEG (6000 × 4000, photo-like
// noise, about 10 MB), made by the file store from the stored file with the
// cache emptied each time, beside the same work done by libjpeg-turbo's own
// tools: `djpeg -scale 1/8 | cjpeg -quality 82`.
//
//   bench_photo_thumbnail                     both benchmarks
//   bench_photo_thumbnail --thumbnail-once    one thumbnail, for timing the
//                                             whole process from outside
//   bench_photo_thumbnail --print-photo       the path of the photo
#include <benchmark/benchmark.h>

#include <algorithm>
#include <brenvolta_store/file_store.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

using brenvolta_store::FileStore;

const std::filesystem::path& folder() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "kestrulan-bench-thumbnail";
  return path;
}

std::filesystem::path photo_path() {
  return folder() / "photo.jpg";
}

// Writes the photo once (kept for later runs): a gradient with noise, so the
// entropy coding carries as much as a camera's picture, at quality 90.
void make_photo() {
  if (std::filesystem::exists(photo_path())) return;
  std::filesystem::create_directories(folder());
  const int width = 6000, height = 4000;
  const auto ppm = folder() / "photo.ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-24, 24);
    std::string row(static_cast<std::size_t>(width) * 3, '\0');
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int base[3] = {255 * x / width, 255 * y / height, 128 + (x ^ y) % 64};
        for (int c = 0; c < 3; ++c) {
          row[static_cast<std::size_t>(x) * 3 + c] =
              static_cast<char>(std::clamp(base[c] + noise(random), 0, 255));
        }
      }
      out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
  }
  const std::string command =
      "cjpeg -quality 90 '" + ppm.string() + "' > '" + photo_path().string() + "'";
  if (std::system(command.c_str()) != 0) std::abort();
  std::filesystem::remove(ppm);
}

// The file store holding the photo, imported once; its name is kept beside
// it so that later runs measure the thumbnail alone.
struct Stored {
  FileStore files = FileStore::for_database(folder() / "store" / "kestrulan.db");
  std::string name;

  Stored() {
    const auto name_file = folder() / "store" / "name";
    if (std::ifstream(name_file) >> name && std::filesystem::exists(files.attachment_path(name))) {
      return;
    }
    make_photo();
    std::filesystem::create_directories(folder() / "store");
    auto stored = files.import_file(photo_path());
    if (!stored) std::abort();
    name = stored->sha256;
    std::ofstream(name_file) << name;
  }

  std::size_t thumbnail() const {
    std::filesystem::remove(files.thumbnail_path(name, 480));
    auto jpeg = files.thumbnail(name, 480);
    if (!jpeg) std::abort();
    return jpeg->size();
  }
};

void BM_FileStoreThumbnail480(benchmark::State& state) {
  const Stored stored;
  for (auto _ : state) benchmark::DoNotOptimize(stored.thumbnail());
}
BENCHMARK(BM_FileStoreThumbnail480)->Unit(benchmark::kMillisecond);

void BM_DjpegCjpeg480(benchmark::State& state) {
  make_photo();
  const std::string command =
      "djpeg -scale 1/8 '" + photo_path().string() + "' | cjpeg -quality 82 > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("djpeg | cjpeg failed");
  }
}
BENCHMARK(BM_DjpegCjpeg480)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--thumbnail-once") {
    static const Stored stored;
    return stored.thumbnail() > 0 ? 0 : 1;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--print-photo") {
    make_photo();
    std::printf("%s\n", photo_path().c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
