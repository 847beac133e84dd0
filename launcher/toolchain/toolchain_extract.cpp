// The pack archive put into place: decompressed by gzip (a child with an
// argument vector, its output capped), checked and unpacked by our own tar
// reader into a fresh staging folder beside the destination, and renamed
// into place only once it holds a pack, so a failure keeps the old pack.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/model/model_jobs.h"
#include "launcher/toolchain/toolchain_pack.h"
#include "platform/posix/platform_dir.h"
#include "platform/posix/platform_paths.h"
#include "platform/posix/platform_spawn.h"

namespace {

void set_error(char *error, size_t size, const std::string &text) {
  if (error && size > 0) std::snprintf(error, size, "%s", text.c_str());
}

std::string parent_of(const std::string &path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

bool exists_nofollow(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool extract_zip(const char *archive, const char *destination, char *error, size_t size) {
  set_error(error, size, "");
  if (!archive || !archive[0] || !platform_is_regular_file(archive)) {
    if (error && size) std::snprintf(error, size, "Toolchain zip not found: %s", archive ? archive : "");
    return false;
  }
  static const char kFailed[] = "Failed to extract the toolchain zip (tar/unzip).";
  if (!destination || !destination[0]) return set_error(error, size, kFailed), false;
  const std::string dest = destination;
  // The staging folder sits beside the destination so that the final step
  // is a rename within one file system.
  const std::string cache_root = parent_of(dest);
  if (!platform_make_dirs(cache_root.c_str())) return set_error(error, size, kFailed), false;
  std::string tmpl = cache_root + "/.staging-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return set_error(error, size, kFailed), false;
  const std::string staging = name.data();
  const std::string tar = staging + "/pack.tar";
  const std::string unpacked = staging + "/pack";

  bool ok = false;
  std::string message = kFailed;
  // The decompressed stream is held to the unpacker's size cap plus the
  // tar headers' share, so a hostile archive cannot fill the disk before the
  // entries are checked.
  const PackArchiveLimits limits;
  PlatformSpawnOptions options;
  options.stdout_path = tar.c_str();
  options.stdout_max_bytes = limits.max_bytes + (limits.max_entries + 2) * 1024;
  options.on_started = [](int pid) { launcher_job_set_child(pid); };
  PlatformSpawnResult result;
  const bool unzipped = platform_spawn({"gzip", "-dc", "--", archive}, options, &result);
  launcher_job_set_child(0);
  if (result.output_cut) {
    message = std::string(kFailed) + " The archive expands past the size limit.";
  } else if (unzipped && result.exit_code == 0) {
    std::string why;
    if (!pack_tar_extract(tar, unpacked, limits, &why)) {
      message = std::string(kFailed) + " " + why;
    } else {
      unlink(tar.c_str());
      char found[1024];
      if (!resolve_pack_under(unpacked.c_str(), found, sizeof found)) {
        message = "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).";
      } else {
        // The old pack is moved aside first and only removed (with the
        // staging folder) once the new one is in its place; a failed step
        // puts it back.
        const std::string aside = staging + "/previous";
        const bool had_old = exists_nofollow(dest);
        if (had_old && std::rename(dest.c_str(), aside.c_str()) != 0) {
          message = "Cannot replace the previous toolchain at " + dest + ".";
        } else if (std::rename(found, dest.c_str()) != 0) {
          if (had_old) std::rename(aside.c_str(), dest.c_str());
          message = "Cannot move the toolchain into " + dest + ".";
        } else {
          ok = true;
        }
      }
    }
  }
  toolchain_remove_tree(cache_root, staging);
  if (!ok) set_error(error, size, message);
  return ok;
}
