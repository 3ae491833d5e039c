#pragma once

// The Linux update package and its installation. A package is a gzip-
// compressed tar archive of the program folder (the folder holding
// "bin/kestrulan" and "share/kestrulan/…"), named after its version
// ("kestrulan-0.4.1-linux-x86_64.tar.gz"); its entries are paths relative
// to that folder ("bin/kestrulan", a leading "./" allowed) of regular files,
// folders and symbolic links. Refused before anything is written: an
// archive that is not gzip or tar, larger than the caps when unpacked, an
// absolute path, a ".." component, a link whose target is absolute or
// leaves the folder, an entry inside a link, the same path twice, any other
// kind of entry (hard links, devices), and a package without the program.
//
// Installing writes every file and link beside its target
// ("{name}.kestrulan-update"), flushes it, and only when all are staged
// renames each over its target and flushes the folders. Files the package
// does not name stay as they are.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::updater {

// The most bytes a package may unpack to, and the most entries it may hold.
inline constexpr std::size_t kMaxUnpackedBytes = std::size_t{1} << 30;
inline constexpr std::size_t kMaxEntries = 100'000;

struct PackageEntry {
  enum class Kind { file, folder, link };
  std::string path;  // relative, normalized ("bin/kestrulan")
  Kind kind = Kind::file;
  unsigned mode = 0644;    // permission bits from the archive
  std::size_t offset = 0;  // of a file's bytes in Package::tar
  std::size_t size = 0;
  std::string link_target;  // of a link
};

struct Package {
  std::string tar;  // the unpacked archive
  std::vector<PackageEntry> entries;

  std::string_view bytes(const PackageEntry& entry) const {
    return std::string_view(tar).substr(entry.offset, entry.size);
  }
};

// Unpacks and checks a package (see above); `program` is the path of the
// program inside the folder that the package must hold as a regular file;
// `max_unpacked` caps the unpacked archive.
std::expected<Package, std::string> read_package(std::string_view gzip_bytes,
                                                 std::string_view program,
                                                 std::size_t max_unpacked = kMaxUnpackedBytes);

// Where the running program is installed: its program folder and the
// program's path inside it.
struct InstallTarget {
  std::filesystem::path folder;
  std::string program;  // "bin/kestrulan"
};

// The install target of `executable`: ".../bin/kestrulan" beside
// ".../share/kestrulan". A program that does not run from such a folder
// (a build tree) answers why it cannot be updated.
std::expected<InstallTarget, std::string> install_target_of(
    const std::filesystem::path& executable);

// Reads the package and installs it into `target.folder`, which must belong
// to the user. When the package is refused nothing is written; when staging
// fails the staged files are removed again (new folders may stay, empty).
// The error is the reason or the system's text.
std::expected<void, std::string> install_package(std::string_view gzip_bytes,
                                                 const InstallTarget& target);

}  // namespace brenvolta_desktop_lib::updater
