/*
 * Checks how the updater unpacks a gzip'd tar package over an installed program folder. The tests
 * build a small installation in a temporary directory, make a package in memory or with the
 * system's tar, and pass both to the updater. They then compare a sorted text listing of the
 * folder with the expected one, or with the listing taken before a refused install. Expected
 * failures are compared by their full message, so a change of wording in the updater has to be
 * made here too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <brenvolta_desktop/updater/package.hpp>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "update_support.hpp"

namespace updater = brenvolta_desktop_lib::updater;
namespace fs = std::filesystem;

namespace {

// An installed program folder: bin/kestrulan, share/kestrulan/notices and a
// file the packages do not name.
updater::InstallTarget installed(const TempDir& dir) {
  // The old contents differ from what the packages carry, so a listing tells a replaced file from
  // one left alone.
  const auto folder = dir.file("kestrulan");
  fs::create_directories(folder / "bin");
  fs::create_directories(folder / "share" / "kestrulan");
  write_file(folder / "bin" / "kestrulan", "old program");
  write_file(folder / "share" / "kestrulan" / "THIRD_PARTY_NOTICES.txt", "old notices");
  write_file(folder / "share" / "kestrulan" / "local.txt", "kept");
  return {folder, "bin/kestrulan"};
}

// Mixes the entry kinds an install must handle: folders, files, a link to a sibling and a long
// name. The last name has 18 + 120 + 4 = 142 characters, over the 100 that fit a tar header, so
// tar_archive puts a long-name entry before it.
std::vector<TarEntry> release_entries() {
  return {
      {"./", "", '5', "", 0755},
      {"./bin/", "", '5', "", 0755},
      {"./bin/kestrulan", "new program", '0', "", 0755},
      {"./share/kestrulan/THIRD_PARTY_NOTICES.txt", "new notices"},
      {"./share/kestrulan/icons/", "", '5', "", 0755},
      {"./share/kestrulan/icons/128x128.png", "png"},
      {"./share/kestrulan/icons/current.png", "", '2', "128x128.png"},
      {"./share/kestrulan/" + std::string(120, 'n') + ".txt", "long name"},
  };
}

// Everything below `folder` as "path=content" (links as "path->target").
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().lexically_relative(folder).string();
    // Links are tested first because is_regular_file follows them: icons/current.png would
    // otherwise be listed with the content of 128x128.png. Folders add no line of their own.
    if (entry.is_symlink()) {
      out.push_back(path + "->" + fs::read_symlink(entry.path()).string());
    } else if (entry.is_regular_file()) {
      out.push_back(path + "=" + read_file(entry.path()));
    }
  }
  // Directory iteration has no fixed order, so listings can be compared only once sorted.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(UpdatePackage, InstallsBesideAndOverTheProgramFolder) {
  TempDir dir;
  const auto target = installed(dir);
  const auto done = updater::install_package(package_of(release_entries()), target);
  ASSERT_TRUE(done) << done.error();

  const std::string long_name = "share/kestrulan/" + std::string(120, 'n') + ".txt";
  std::vector<std::string> expected = {
      "bin/kestrulan=new program",
      long_name + "=long name",
      "share/kestrulan/THIRD_PARTY_NOTICES.txt=new notices",
      "share/kestrulan/icons/128x128.png=png",
      "share/kestrulan/icons/current.png->128x128.png",
      "share/kestrulan/local.txt=kept",
  };
  // Sorted the same way as listing() does, which lets the entries above stand in any order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(target.folder), expected);
  struct stat st {};
  ASSERT_EQ(::stat((target.folder / "bin" / "kestrulan").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions, which must be those
  // of the package's program entry.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(UpdatePackage, InstallsAnArchiveMadeByTar) {
  TempDir dir;
  const auto target = installed(dir);
  const auto source = dir.file("release");
  fs::create_directories(source / "bin");
  fs::create_directories(source / "share" / "kestrulan");
  write_file(source / "bin" / "kestrulan", "program from tar");
  write_file(source / "share" / "kestrulan" / "THIRD_PARTY_NOTICES.txt", "notices from tar");
  // Both rounds install into the same target, so the posix package goes over the result of the gnu
  // one.
  for (const std::string format : {"gnu", "posix"}) {
    SCOPED_TRACE(format);
    const auto archive = dir.file("kestrulan-0.4.1-linux-x86_64-" + format + ".tar.gz");
    // Archiving "." from inside the source folder gives names that start with "./", as in
    // release_entries().
    const std::string command = "tar --format=" + format + " -czf '" + archive.string() + "' -C '" +
                                source.string() + "' .";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto done = updater::install_package(read_file(archive), target);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(target.folder / "bin" / "kestrulan"), "program from tar");
    EXPECT_EQ(read_file(target.folder / "share" / "kestrulan" / "THIRD_PARTY_NOTICES.txt"),
              "notices from tar");
  }
}

TEST(UpdatePackage, RefusesBadArchivesAndWritesNothing) {
  const TarEntry program{"bin/kestrulan", "new program", '0', "", 0755};
  // Puts a valid program entry first, so a refusal comes from the extra entry and not from a
  // missing program.
  const auto with = [&](std::vector<TarEntry> extra) {
    extra.insert(extra.begin(), program);
    return package_of(extra);
  };
  // The whole archive is 512 + 2048 + 1024 = 3584 bytes. Cut to 1000, it keeps the header and 488
  // of the 2000 bytes that the header announces.
  std::string truncated = tar_archive({{"bin/kestrulan", std::string(2000, 'x')}});
  truncated.resize(1000);
  struct Case {
    std::string name;
    std::string package;
    std::string error;
  };
  // Some cases hinge on how paths resolve. share/../../outside enters share, returns to the folder
  // and then climbs one level above it. The link lib points to share, inside the folder, so it is
  // lib/x below it that is refused. ./bin/kestrulan counts as the same path as bin/kestrulan.
  const Case cases[] = {
      {"absolute path", with({{"/etc/cron.d/x", "x"}}),
       "the update package entry /etc/cron.d/x leaves the folder"},
      {"dot dot", with({{"share/../../outside", "x"}}),
       "the update package entry share/../../outside leaves the folder"},
      {"absolute link", with({{"share/passwd", "", '2', "/etc/passwd"}}),
       "the update package link share/passwd points outside the folder: /etc/passwd"},
      {"link out", with({{"share/up", "", '2', "../../.."}}),
       "the update package link share/up points outside the folder: ../../.."},
      {"entry inside a link", with({{"lib", "", '2', "share"}, {"lib/x", "x"}}),
       "the update package entry lib/x lies inside the link lib"},
      {"hard link", with({{"bin/other", "", '1', "bin/kestrulan"}}),
       "the update package entry bin/other is neither a file, a folder nor a symbolic link"},
      {"device", with({{"bin/null", "", '3'}}),
       "the update package entry bin/null is neither a file, a folder nor a symbolic link"},
      {"twice", with({{"./bin/kestrulan", "again"}}),
       "the update package holds bin/kestrulan twice"},
      {"no program", package_of({{"share/kestrulan/x", "x"}}),
       "the update package holds no bin/kestrulan"},
      {"program is a folder", package_of({{"bin/kestrulan/", "", '5'}}),
       "the update package holds no bin/kestrulan"},
      {"not gzip", tar_archive({program}), "the update package is not a complete gzip archive"},
      {"truncated gzip", with({}).substr(0, 40),
       "the update package is not a complete gzip archive"},
      {"not tar", gzip(std::string(1024, 'x')), "the update package is not a tar archive"},
      {"truncated tar", gzip(truncated), "the update package ends inside an entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps one case's files out of the next one's listing.
    TempDir dir;
    const auto target = installed(dir);
    const auto before = listing(target.folder);
    const auto done = updater::install_package(c.package, target);
    // Ends the whole test if a package is accepted, so error() is read only from a failed result.
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_EQ(listing(target.folder), before);
    // The listing covers only the program folder; this looks beside it, in the temporary
    // directory.
    EXPECT_FALSE(fs::exists(dir.file("etc")));
  }
}

TEST(UpdatePackage, RefusesAPackageThatUnpacksTooLarge) {
  // Zeros compress to almost nothing; the cap holds on the unpacked size.
  const std::string archive = tar_archive({{"bin/kestrulan", std::string(1 << 20, '\0')}});
  const auto package = gzip(archive);
  // Shows that the compressed size is far below the cap, so only the unpacked size can cause the
  // refusal below.
  ASSERT_LT(package.size(), 10'000u);
  // The cap is inclusive and counts the whole tar archive, headers and padding too: 512 + 1048576
  // + 1024 = 1050112 bytes pass, while a cap of 1050111 fails.
  EXPECT_TRUE(updater::read_package(package, "bin/kestrulan", archive.size()));
  const auto read = updater::read_package(package, "bin/kestrulan", archive.size() - 1);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "the update package unpacks to more than " +
                              std::to_string(archive.size() - 1) + " bytes");
}

TEST(UpdatePackage, StagingFailureLeavesTheFolderAsItWas) {
  TempDir dir;
  const auto target = installed(dir);
  // A file where the package needs a folder.
  write_file(target.folder / "lib", "a file");
  // Taken after lib is written, so the blocking file itself must survive as well.
  const auto before = listing(target.folder);
  // The package is well formed and its program entry comes before lib/x.so, so the unchanged
  // listing also proves that the old program was not replaced before the failure.
  const auto done = updater::install_package(
      package_of({{"bin/kestrulan", "new", '0', "", 0755}, {"lib/x.so", "x"}}), target);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), (target.folder / "lib").string() + " is not a folder");
  EXPECT_EQ(listing(target.folder), before);
}

TEST(UpdatePackage, InstallTarget) {
  TempDir dir;
  const auto target = installed(dir);
  // Goes the opposite way to installed(): from the program's full path back to the folder and the
  // relative program path.
  const auto found = updater::install_target_of(target.folder / "bin" / "kestrulan");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->folder, target.folder);
  EXPECT_EQ(found->program, "bin/kestrulan");

  const auto build_tree = dir.file("build/apps/desktop/kestrulan");
  EXPECT_EQ(
      updater::install_target_of(build_tree).error(),
      "Kestrulan does not run from an installed program folder (" + build_tree.string() + ")");
}
