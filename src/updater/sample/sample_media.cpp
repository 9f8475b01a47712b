// The sample sets on the media the service ships them on: numbered insurance disks with their
// markers, and managed care packages whose program unpacks the set.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/folder_files.h"
#include "platform/paths.h"
#include "updater/managed_care_update.h"
#include "updater/sample/sample.h"
#include "updater/sample/sample_support.h"
#include "updater/update_files.h"
#include "updater/update_source.h"

namespace halv::updater {

namespace {

namespace fs = std::filesystem;

// Builds the two delivery forms of a sample set in a folder. For managed care files it writes one
// shell script with a ustar archive appended, plus an empty marker file; the source set stays as
// it is. For insurance files it moves the set itself into numbered disk folders, each with its own
// marker. Both routes filter the folder listing by file name, run their checks for an existing
// package or disk before writing any, and return an empty text on success or else a message.
constexpr std::size_t kTarBlock = 512;

// One ustar header: a plain file of `size` bytes, mode 0644, owned by nobody in particular.
std::string TarHeader(const std::string& name, std::uint64_t size) {
  std::string h(kTarBlock, '\0');
  auto put = [&h](std::size_t offset, std::string_view text) {
    h.replace(offset, text.size(), text);
  };
  auto octal = [&put](std::size_t offset, std::size_t width, std::uint64_t value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
    put(offset, digits);
  };
  put(0, name);
  octal(100, 8, 0644);
  octal(108, 8, 0);
  octal(116, 8, 0);
  octal(124, 12, size);
  octal(136, 12, 0);
  put(148, "        ");  // the checksum counts itself as blanks
  h[156] = '0';
  put(257, std::string_view("ustar\0"
                            "00",
                            8));
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%06o", sum);
  put(148, std::string_view(checksum, 7));  // six digits, a zero byte, the blank stays
  return h;
}

// The script in front of the archive; `offset` is where the archive begins (1-based, for
// tail), written with a fixed width so that the script's length does not depend on it.
std::string PackageScript(std::uint64_t offset) {
  char line[64];
  // $0 is the package itself, so tail hands tar everything from the archive's first byte on.
  std::snprintf(line, sizeof line, "tail -c +%010llu \"$0\" | tar -xf - || exit 1\n",
                static_cast<unsigned long long>(offset));
  // The closing exit 0 stops the shell before it reaches the archive bytes and takes them for
  // commands.
  return std::string(
             "#!/bin/sh\n"
             "# Halvic sample managed care package: unpacks the update files it carries into\n"
             "# the current folder.\n") +
         line + "exit 0\n";
}

bool AppendFile(std::ofstream& out, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // An empty file also ends in false, since inserting no characters sets failbit on `out`.
  out << in.rdbuf();
  return static_cast<bool>(out);
}

}  // namespace

std::string WriteSamplePackage(const std::string& set_folder, const std::string& package_folder,
                               bool update_package) {
  const std::string set = UpdateFolder(set_folder);
  std::vector<std::string> files;
  for (const std::string& name :
       platform::listRegularFiles(set).value_or(std::vector<std::string>{})) {
    if (IsManagedCareUpdateFileName(name)) files.push_back(name);
  }
  if (files.empty()) return set_folder + " holds no managed care update files";
  if (std::string error = sample_support::PrepareSampleFolder(package_folder); !error.empty())
    return error;
  const std::string folder = UpdateFolder(package_folder);
  for (const std::string& name :
       platform::listRegularFiles(folder).value_or(std::vector<std::string>{})) {
    if (ManagedCarePackageMarker(name) || platform::equalsIgnoringCase(name, kFullPackageProgram) ||
        platform::equalsIgnoringCase(name, kUpdatePackageProgram)) {
      return package_folder + " already holds a package";
    }
  }

  const std::string program =
      folder + std::string(update_package ? kUpdatePackageProgram : kFullPackageProgram);
  const std::string script = PackageScript(PackageScript(0).size() + 1);
  {
    std::ofstream out(program, std::ios::binary | std::ios::trunc);
    out << script;
    for (const std::string& name : files) {
      std::error_code ec;
      const std::uint64_t size = fs::file_size(set + name, ec);
      if (ec) return "cannot read " + set + name;
      out << TarHeader(name, size);
      if (!AppendFile(out, set + name)) return "cannot read " + set + name;
      out << std::string((kTarBlock - size % kTarBlock) % kTarBlock, '\0');
    }
    out << std::string(2 * kTarBlock, '\0');
    if (!out) return "cannot write " + program;
  }
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const std::string marker = folder + (update_package ? "mcmc01.01" : "mcfc01.01");
  if (!std::ofstream(marker)) return "cannot write " + marker;
  return {};
}

std::string SampleDiskMarker(int disk, int disks) {
  char name[16];
  // Disk 3 of 12 gives "DISK03OF.12".
  std::snprintf(name, sizeof name, "DISK%02dOF.%02d", disk, disks);
  return name;
}

std::string SplitSampleOverDisks(const std::string& folder_text, int disks) {
  if (disks < 1 || disks > kSampleMaxDisks) return "the number of disks must be 1 to 99";
  const std::string folder = UpdateFolder(folder_text);
  std::vector<std::string> files;
  for (const std::string& name :
       platform::listRegularFiles(folder).value_or(std::vector<std::string>{})) {
    if (IsInsuranceUpdateFileName(name)) files.push_back(name);
  }
  if (files.empty()) return folder_text + " holds no insurance update files";
  if (static_cast<std::size_t>(disks) > files.size()) {
    return "the set has " + std::to_string(files.size()) + " files, fewer than the disks asked for";
  }
  for (int disk = 1; disk <= disks; ++disk) {
    if (platform::nameTaken(folder + "disk" + std::to_string(disk))) {
      return folder_text + " already holds disk" + std::to_string(disk);
    }
  }
  std::size_t next = 0;
  for (int disk = 1; disk <= disks; ++disk) {
    const std::string disk_folder = folder + "disk" + std::to_string(disk) + "/";
    if (!platform::makeFolders(disk_folder, 0755)) return "cannot create " + disk_folder;
    if (!std::ofstream(disk_folder + SampleDiskMarker(disk, disks))) {
      return "cannot write the marker of " + disk_folder;
    }
    // The files left, shared out evenly over the disks left.
    const std::size_t take = (files.size() - next) / static_cast<std::size_t>(disks - disk + 1);
    for (std::size_t end = next + take; next < end; ++next) {
      std::error_code ec;
      fs::rename(folder + files[next], disk_folder + files[next], ec);
      if (ec) return "cannot move " + files[next] + " to " + disk_folder;
    }
  }
  return {};
}

}  // namespace halv::updater
