/*
 * Unpacks a gzip-compressed tar, checks it and puts its contents over an installed program folder.
 * read_package inflates the bytes, walks the headers into entries and then checks the entries as a
 * set. Entries hold offsets into the unpacked tar, so the tar and the entries are kept together in
 * one Package. install_package checks the folder first, reads the package, writes files and links
 * under a suffixed name beside their destination, and starts renaming only once all of them are
 * staged. Failures travel up as text in the error side of std::expected.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <brenvolta_desktop/updater/package.hpp>
#include <brenvolta_store/file_io.hpp>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

namespace brenvolta_desktop_lib::updater {

namespace {

// A tar archive is made of blocks of this size: a header takes one, and the data after it is
// padded to a whole number of them.
constexpr std::size_t kBlock = 512;
// Appended to the full file name, so the staged copy lies in the same folder as its destination;
// rename cannot move a file to another file system.
constexpr std::string_view kStagedSuffix = ".kestrulan-update";

std::unexpected<std::string> refuse(std::string text) {
  return std::unexpected(std::move(text));
}

std::string system_text(int error) {
  return std::system_category().message(error);
}

// Inflates in pieces of 64 KiB and compares the size after each one, so the output passes `max` by
// no more than one piece before it is refused, however far the input would expand.
std::expected<std::string, std::string> gunzip(std::string_view bytes, std::size_t max) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    return refuse("the update package cannot be unpacked");
  }
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  int status = Z_OK;
  char chunk[64 * 1024];
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(chunk, sizeof chunk - stream.avail_out);
    if (out.size() > max) {
      inflateEnd(&stream);
      return refuse(fmt::format("the update package unpacks to more than {} bytes", max));
    }
    // With the input used up and room left in the chunk, inflate has nothing more to give, so the
    // stream is cut short. A full chunk may still have output waiting behind it, and then the loop
    // goes on.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  // Bytes left after the end of the stream are refused too, so a second gzip member or an appended
  // tail does not pass unnoticed.
  const bool complete = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!complete) return refuse("the update package is not a complete gzip archive");
  return out;
}

// A NUL-terminated text field of a header.
std::string field(const char* header, std::size_t at, std::size_t size) {
  const char* start = header + at;
  return std::string(start, strnlen(start, size));
}

// Blanks and NULs before the first digit are skipped, and the first one after a digit ends the
// number: "0000644" with a closing NUL gives 420. A field without digits gives 0, not an error.
std::optional<std::uint64_t> octal(const char* header, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  bool digits = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = header[at + i];
    if (c == '\0' || c == ' ') {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '7') return std::nullopt;
    // A value of at most 2^60 can take one more octal digit and still fit in 64 bits.
    if (value > (std::uint64_t{1} << 60)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  return value;
}

// The sum cannot include itself, so the eight bytes of the checksum field count as blanks. The
// other bytes are added as unsigned values, since a plain char may be negative.
bool checksum_ok(const char* header) {
  const auto stored = octal(header, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  }
  return sum == *stored;
}

// The value of `key` in a pax extended header ("{length} {key}={value}\n"
// records); none when absent or malformed.
std::optional<std::string> pax_value(std::string_view records, std::string_view key) {
  while (!records.empty()) {
    const auto blank = records.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::size_t length = 0;
    for (char c : records.substr(0, blank)) {
      if (c < '0' || c > '9') return std::nullopt;
      length = length * 10 + static_cast<std::size_t>(c - '0');
      // Stopping as soon as the length passes the remaining bytes also keeps the multiplication
      // from overflowing on a long run of digits.
      if (length > records.size()) return std::nullopt;
    }
    // The length counts the whole record with its own digits, the blank and the newline. "12
    // path=a/b\n" has 12 bytes and the blank at 2, so the 8 bytes from position 3 are "path=a/b".
    // A shorter length would make the subtraction below wrap around.
    if (length <= blank + 1 || records[length - 1] != '\n') return std::nullopt;
    const std::string_view record = records.substr(blank + 1, length - blank - 2);
    const auto equals = record.find('=');
    if (equals != std::string_view::npos && record.substr(0, equals) == key) {
      return std::string(record.substr(equals + 1));
    }
    records.remove_prefix(length);
  }
  return std::nullopt;
}

// An archive path as a normalized relative path: "./" and "." parts dropped,
// a trailing "/" removed. Empty for the folder itself; none for an absolute
// path or one with "..".
std::optional<std::string> normalized(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::string out;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part == "..") return std::nullopt;
    // Empty parts come from doubled or trailing slashes: "./bin//app/" becomes "bin/app".
    // check_entries compares these results, so different spellings of one path count as the same.
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return out;
}

// Whether a link at `path` pointing to `target` stays inside the folder.
bool link_stays_inside(std::string_view path, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  int depth = 0;
  for (char c : path) depth += c == '/' ? 1 : 0;  // folders above the link
  while (!target.empty()) {
    const auto slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    if (part == "..") {
      // Tested at each step and not just at the end: from "bin/app" the target "../share/x" goes
      // to depth 0 and down again, while "../../bin/x" reaches -1 and is refused, although it
      // later goes down.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

// Returns the entries in archive order. Long-name and pax headers yield no entry; their values
// wait in long_name and long_link until the next ordinary header takes them.
std::expected<std::vector<PackageEntry>, std::string> read_entries(const std::string& tar) {
  std::vector<PackageEntry> entries;
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  std::size_t at = 0;
  for (;;) {
    if (at + kBlock > tar.size()) return refuse("the update package ends inside its archive");
    const char* header = tar.data() + at;
    // The first block of zeros ends the archive and what follows is not looked at. An archive that
    // stops without one is refused by the size test above.
    if (std::all_of(header, header + kBlock, [](char c) { return c == '\0'; })) break;
    if (!checksum_ok(header)) return refuse("the update package is not a tar archive");
    const auto size = octal(header, 124, 12);
    const auto mode = octal(header, 100, 8);
    if (!size || !mode) return refuse("the update package has an unreadable entry");
    const std::size_t data_at = at + kBlock;
    // Subtracting cannot wrap, as the header was found to lie inside the tar; adding a huge size
    // to data_at could.
    if (*size > tar.size() - data_at) return refuse("the update package ends inside an entry");
    const std::string_view data(tar.data() + data_at, *size);
    // Rounds the data up to whole blocks: 700 bytes take (700 + 511) / 512 = 2 blocks, so the next
    // header is 1024 bytes on. Size 0 adds nothing.
    at = data_at + (*size + kBlock - 1) / kBlock * kBlock;

    const char type = header[156];
    // GNU tar puts a name ('L') or link target ('K') too long for its field into the data of an
    // extra entry, ended by a NUL.
    if (type == 'L' || type == 'K') {
      std::string text(data.substr(0, data.find('\0')));
      (type == 'L' ? long_name : long_link) = std::move(text);
      continue;
    }
    if (type == 'x') {
      if (auto path = pax_value(data, "path")) long_name = std::move(path);
      if (auto link = pax_value(data, "linkpath")) long_link = std::move(link);
      continue;
    }
    // Global pax headers are skipped, so a path given there has no effect.
    if (type == 'g') continue;

    std::string name = field(header, 0, 100);
    // Only the POSIX format has the name prefix at 345. The literal is split because "\0" followed
    // directly by "00" would be read as one octal escape.
    const bool posix = std::memcmp(header + 257,
                                   "ustar\0"
                                   "00",
                                   8) == 0;
    if (posix && header[345] != '\0') name = field(header, 345, 155) + "/" + name;
    // Taking the value also clears it, so it names this entry alone.
    if (long_name) name = *std::exchange(long_name, std::nullopt);
    std::string link = field(header, 157, 100);
    if (long_link) link = *std::exchange(long_link, std::nullopt);

    PackageEntry entry;
    // A NUL type is the old mark of a regular file and '7' a contiguous one; both are read as
    // files. Hard links and devices end in the refusal below.
    if (type == '0' || type == '\0' || type == '7') {
      entry.kind = PackageEntry::Kind::file;
    } else if (type == '5') {
      entry.kind = PackageEntry::Kind::folder;
    } else if (type == '2') {
      entry.kind = PackageEntry::Kind::link;
    } else {
      return refuse(
          fmt::format("the update package entry {} is neither a file, a folder nor a "
                      "symbolic link",
                      name));
    }
    const auto path = normalized(name);
    if (!path) return refuse(fmt::format("the update package entry {} leaves the folder", name));
    // The entry for the folder itself, such as "./", needs no work because the target folder
    // already exists.
    if (path->empty()) {
      if (entry.kind == PackageEntry::Kind::folder) continue;
      return refuse(fmt::format("the update package entry {} has no name", name));
    }
    if (entry.kind == PackageEntry::Kind::link && !link_stays_inside(*path, link)) {
      return refuse(
          fmt::format("the update package link {} points outside the folder: {}", name, link));
    }
    entry.path = *path;
    // Keeps the permission bits and drops setuid, setgid and sticky.
    entry.mode = static_cast<unsigned>(*mode) & 0777;
    entry.link_target = entry.kind == PackageEntry::Kind::link ? link : std::string();
    if (entry.kind == PackageEntry::Kind::file) {
      entry.offset = data_at;
      entry.size = *size;
    }
    entries.push_back(std::move(entry));
    if (entries.size() > kMaxEntries) {
      return refuse(fmt::format("the update package holds more than {} entries", kMaxEntries));
    }
  }
  return entries;
}

// Checks what no single entry can show. Both sets hold views into the entries' paths, so the
// vector must not change while they are in use.
std::expected<void, std::string> check_entries(const std::vector<PackageEntry>& entries,
                                               std::string_view program) {
  std::set<std::string_view> paths;
  std::set<std::string_view> links;
  bool has_program = false;
  for (const auto& entry : entries) {
    // Two entries with one path would also share one staged name, and the second would displace
    // the first.
    if (!paths.insert(entry.path).second) {
      return refuse(fmt::format("the update package holds {} twice", entry.path));
    }
    if (entry.kind == PackageEntry::Kind::link) links.insert(entry.path);
    if (entry.kind == PackageEntry::Kind::file && entry.path == program) has_program = true;
  }
  // A second pass, because a link may stand in the archive after the entry that lies inside it.
  // For "a/b/c" the parents "a" and "a/b" are looked up.
  for (const auto& entry : entries) {
    for (auto slash = entry.path.find('/'); slash != std::string::npos;
         slash = entry.path.find('/', slash + 1)) {
      const std::string_view parent = std::string_view(entry.path).substr(0, slash);
      if (links.contains(parent)) {
        return refuse(
            fmt::format("the update package entry {} lies inside the link {}", entry.path, parent));
      }
    }
  }
  // Only a regular file counts as the program; a link of that name does not.
  if (!has_program) return refuse(fmt::format("the update package holds no {}", program));
  return {};
}

// Creates the folders of `relative` below `root` that are missing; every
// existing one must be a real folder, not a link.
std::expected<void, std::string> make_folders(const std::filesystem::path& root,
                                              const std::filesystem::path& relative) {
  std::filesystem::path at = root;
  for (const auto& part : relative) {
    at /= part;
    struct stat st {};
    // lstat reports a link as a link, so one that leads to a folder is refused instead of
    // followed.
    if (::lstat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return refuse(fmt::format("{} is not a folder", at.string()));
      continue;
    }
    // The text carries the error of lstat unless the folder was merely missing, and otherwise that
    // of mkdir.
    if (errno != ENOENT || (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST)) {
      return refuse(fmt::format("{}: {}", at.string(), system_text(errno)));
    }
  }
  return {};
}

std::expected<void, std::string> write_staged(const std::filesystem::path& path,
                                              std::string_view bytes, unsigned mode) {
  ::unlink(path.c_str());
  // The unlink above clears what an earlier run may have left, as O_EXCL refuses an existing name.
  // The file stays private to its owner until its contents are complete.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return refuse(fmt::format("{}: {}", path.string(), system_text(errno)));
  const auto failed = [&](int error) {
    ::close(fd);
    return refuse(fmt::format("{}: {}", path.string(), system_text(error)));
  };
  if (const auto written = brenvolta_store::file_io::write_all(fd, bytes)) {
    return failed(written.value());
  }
  // The owner can read and write the file whatever the archive says, and group and others never
  // get write access: 0777 becomes 0755 and 0444 becomes 0644. Unlike the mode given to open, this
  // one is not cut by the umask.
  if (::fchmod(fd, (mode & 0755) | 0600) != 0) return failed(errno);
  // Flushed before the later rename, so that the final name does not come to stand for contents
  // that never reached the disk.
  if (const auto synced = brenvolta_store::file_io::sync_fd(fd)) return failed(synced.value());
  // Does not go through `failed`, which would close the descriptor a second time.
  if (::close(fd) != 0) return refuse(fmt::format("{}: {}", path.string(), system_text(errno)));
  return {};
}

std::filesystem::path staged_path(const std::filesystem::path& target) {
  std::filesystem::path staged = target;
  staged += kStagedSuffix;
  return staged;
}

}  // namespace

std::expected<Package, std::string> read_package(std::string_view gzip_bytes,
                                                 std::string_view program,
                                                 std::size_t max_unpacked) {
  Package package;
  auto tar = gunzip(gzip_bytes, max_unpacked);
  if (!tar) return std::unexpected(std::move(tar).error());
  package.tar = std::move(*tar);
  // The tar is already in its final place here; the offsets count from its start, so moving the
  // Package does not disturb them.
  auto entries = read_entries(package.tar);
  if (!entries) return std::unexpected(std::move(entries).error());
  if (auto checked = check_entries(*entries, program); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  package.entries = std::move(*entries);
  return package;
}

// For "/opt/app/bin/tool" the folder is "/opt/app" and the program "bin/tool", the form in which
// check_entries compares it with entry paths. An error while looking for the share folder counts
// as not installed.
std::expected<InstallTarget, std::string> install_target_of(
    const std::filesystem::path& executable) {
  const auto bin = executable.parent_path();
  const auto folder = bin.parent_path();
  std::error_code ec;
  if (bin.filename() != "bin" ||
      !std::filesystem::is_directory(folder / "share" / "kestrulan", ec)) {
    return refuse(fmt::format("Kestrulan does not run from an installed program folder ({})",
                              executable.string()));
  }
  return InstallTarget{folder, "bin/" + executable.filename().string()};
}

std::expected<void, std::string> install_package(std::string_view gzip_bytes,
                                                 const InstallTarget& target) {
  struct stat root {};
  if (::stat(target.folder.c_str(), &root) != 0) {
    return refuse(fmt::format("{}: {}", target.folder.string(), system_text(errno)));
  }
  if (!S_ISDIR(root.st_mode) || root.st_uid != ::geteuid()) {
    return refuse(
        fmt::format("the program folder {} does not belong to this user", target.folder.string()));
  }
  auto package = read_package(gzip_bytes, target.program);
  if (!package) return std::unexpected(std::move(package).error());

  // Nothing may be replaced by an entry of another kind that rename cannot
  // put over it (a folder by a file, or the reverse).
  for (const auto& entry : package->entries) {
    struct stat st {};
    // Usually nothing is there yet; other trouble with the path shows up when the entry is staged.
    if (::lstat((target.folder / entry.path).c_str(), &st) != 0) continue;
    if ((entry.kind == PackageEntry::Kind::folder) != S_ISDIR(st.st_mode)) {
      return refuse(fmt::format("{} cannot be replaced by the update package's {}",
                                (target.folder / entry.path).string(), entry.path));
    }
  }

  std::vector<std::filesystem::path> staged;
  // Removes the staged copies listed so far. For a file already renamed the staged name is gone
  // and unlink does nothing, so renames that were done stay done.
  const auto discard = [&](std::string reason) {
    for (const auto& path : staged) ::unlink(staged_path(path).c_str());
    return refuse(std::move(reason));
  };
  for (const auto& entry : package->entries) {
    const std::filesystem::path relative(entry.path);
    // A file or link gets its parent folders made even if the archive has no entries for them. The
    // mode of a folder entry is not applied.
    const auto parent =
        entry.kind == PackageEntry::Kind::folder ? relative : relative.parent_path();
    if (auto made = make_folders(target.folder, parent); !made) return discard(made.error());
    if (entry.kind == PackageEntry::Kind::folder) continue;
    const auto path = target.folder / relative;
    if (entry.kind == PackageEntry::Kind::file) {
      if (auto written = write_staged(staged_path(path), package->bytes(entry), entry.mode);
          !written) {
        return discard(written.error());
      }
    } else {
      ::unlink(staged_path(path).c_str());
      if (::symlink(entry.link_target.c_str(), staged_path(path).c_str()) != 0) {
        return discard(fmt::format("{}: {}", path.string(), system_text(errno)));
      }
    }
    staged.push_back(path);
  }

  std::set<std::filesystem::path> folders;
  // Begins only after all entries are staged, so a full disk or a failed write until then leaves
  // the program's existing files as they were. Each rename swaps one file in a single step.
  for (const auto& path : staged) {
    if (::rename(staged_path(path).c_str(), path.c_str()) != 0) {
      return discard(fmt::format("{}: {}", path.string(), system_text(errno)));
    }
    folders.insert(path.parent_path());
  }
  // The files are in place; a folder that cannot be flushed changes nothing
  // of that.
  for (const auto& folder : folders) {
    static_cast<void>(brenvolta_store::file_io::sync_folder(folder));
  }
  return {};
}

}  // namespace brenvolta_desktop_lib::updater
