// The portable tool-chain pack that a rebuild of the port on the user's
// machine uses: where packs are looked for, how a found pack is activated
// for child programs, how cmake, Python and a compiler are resolved (from a
// pack, else from PATH: Debian's own cmake, ninja and cc do), and how a pack
// is installed from the user's archive or downloaded, checked and unpacked.
//
// On this platform a pack is a folder holding "bin/cmake"; it may hold
// "bin/clang", "bin/clang++", a Python under "python", "deps" (with
// "deps/lib/cmake/SDL2" and "deps/include/zlib.h") and the manifest
// "vantrel-toolchain.json" whose "version" member names its version. It
// travels as the archive named by kToolchainArchiveName (a gzip-compressed
// tar), which is checked entry by entry before anything is written and is
// unpacked by this code, never by an outside unpacker.
//
// A download is verified against a SHA-256 digest before it is unpacked:
// the digest this build pins for the pack version it names, or for an
// update the digest the release publishes beside the asset, fetched over
// https. That proves the bytes arrived as the release published them
// (integrity), not who published them (origin).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/zazuro_launcher.h"

// The one place the pack archive's name is fixed on this platform.
extern const char *const kToolchainArchiveName;  // "cmake-clang-v1-linux-x64.tar.gz"
extern const char *const kToolchainManifestName;  // "vantrel-toolchain.json"

// Where releases come from: build settings (CMake cache variables), so the
// shipped program has exactly one release host. Tests pass their own record
// with an http://127.0.0.1:<port> base to the functions that take one.
struct ToolchainRelease {
  const char *api_base;       // e.g. "https://api.github.com"; "/repos/<project>/releases/latest" is appended
  const char *download_base;  // e.g. "https://github.com"; "/<project>/releases/..." is appended
  const char *project;        // "<owner>/<name>"
  const char *pinned_tag;     // the pack version this build names ("" = none: nothing to download)
  const char *pinned_sha256;  // its archive's SHA-256, 64 lower-case hex digits
};
const ToolchainRelease &toolchain_release();

// Active pack state (process-wide): the root ("" = none) and the resolved
// tools.
extern char g_toolchain_root[512];
extern char g_cmake[512];
extern char g_python[512];

// --- Finding and activating ---

// The cache bases in order (VANTREL_TOOLCHAIN_CACHE, VANTREL_DATA_HOME +
// "/toolchains/cmake-clang-v1", LOCALAPPDATA, XDG_DATA_HOME and HOME +
// ".local/share" each + "/vantrel/toolchains/cmake-clang-v1"), each only
// when its variable is set and non-empty; no "/" doubled.
std::vector<std::string> collect_cache_bases();
// The first base, created on disk; false when there is none or it cannot
// be made.
bool preferred_cache_root(std::string *out);
// The pack root under a folder: itself, "latest", "offline", or the first
// subfolder (names starting with "." skipped, in name order) holding
// "bin/cmake".
bool resolve_pack_under(const char *folder, char *out, size_t size);
// Finds a pack (VANTREL_TOOLCHAIN_DIR, "toolchain" beside the executable,
// "toolchain" in the project root, each cache base) and exports it: its
// "bin" (and Python folders) in front of PATH, each once by whole ':'
// entry; VANTREL_TOOLCHAIN_DIR; CC/CXX to the pack's clang when present;
// SDL2_DIR and ZLIB_ROOT from "deps"; PYTHONNOUSERSITE=1. Only a pack this
// code verified and unpacked, or the user's own (VANTREL_TOOLCHAIN_DIR, an
// archive the user chose), is ever activated. True when one was.
bool activate_toolchain();
// The project root the rebuild host found ("" until it exists), for the
// pack search above.
void toolchain_set_project_root(const char *root);
// cmake, Python and a compiler, from the active pack or PATH (CMAKE and
// PYTHON name files first); false with the Part's texts in `error`.
bool resolve_tools(char *error, size_t size);

// --- The descriptor's three tool-chain callbacks ---

int host_toolchain_is_ready(void);
// mode 0: install from `archive` only; 1: download allowed; 2: download an
// update. Progress 0.05 -> 0.70 -> 0.95 -> 1.0.
int host_ensure_toolchain_with_progress(int mode, const char *archive, char *error, size_t error_size,
                                        ZazuroLauncherCProgressFn progress, void *user);
int host_toolchain_update_available(char *local, size_t local_size, char *remote, size_t remote_size);

// The same against a given release (the tests' loopback server).
int toolchain_ensure_from(const ToolchainRelease &release, int mode, const char *archive, char *error,
                          size_t error_size, ZazuroLauncherCProgressFn progress, void *user);
int toolchain_update_available_from(const ToolchainRelease &release, char *local, size_t local_size, char *remote,
                                    size_t remote_size);

// --- Downloading ---

// Fetches `url` into `destination` with curl run as a child (argument
// vector, no shell): https only (http only when the URL's host is the
// loopback address), --fail, at most 5 redirects and never to anything but
// https, a size cap, a connect and a total time limit (seconds; 0 = none),
// 3 retries 2 s apart unless `retries` is 0. The child's process id goes to
// the job (launcher_job_set_child) so a cancel can end it. False with the
// curl exit code in `exit_code` (1 when it did not start).
bool toolchain_download(const std::string &url, const std::string &destination, int connect_seconds,
                        int total_seconds, uint64_t max_bytes, int retries, unsigned long *exit_code);
// Whether the file's SHA-256 equals the 64-digit hex digest (any case).
bool toolchain_file_sha256_is(const std::string &path, const std::string &hex);

// --- Unpacking ---

struct PackArchiveLimits {
  uint64_t max_entries = 200000;
  uint64_t max_bytes = 8ull << 30;  // expanded, all files together
};
// Checks every entry of an uncompressed tar file before anything is
// written: only regular files and folders, ustar names (prefix + name) that
// are relative with no "." or ".." element and no control bytes, no links,
// devices, fifos or extension headers, within the limits. False with the
// reason in `error`.
bool pack_tar_check(const std::string &tar_path, const PackArchiveLimits &limits, std::string *error);
// Checks, then writes the files below `destination` (which must not exist).
bool pack_tar_extract(const std::string &tar_path, const std::string &destination, const PackArchiveLimits &limits,
                      std::string *error);
// The pack archive (gzip-compressed tar) unpacked: decompressed by `gzip`
// run as a child into a temporary file inside a fresh staging folder of the
// cache root, checked, extracted there, checked to hold a pack, then renamed
// onto `destination` (whose old pack is removed only after that, without
// following links). Nothing is left in staging either way.
bool extract_zip(const char *archive, const char *destination, char *error, size_t size);
// Removes a folder below `root` with everything in it, following no link;
// false (nothing removed) when `path` is not strictly inside `root`.
bool toolchain_remove_tree(const std::string &root, const std::string &path);

// --- Small readers ---

// The string value of the first "name": member (no blank between the quote,
// colon and quote), escapes decoded; false when nothing was copied.
bool json_get_string(const char *text, const char *name, char *out, size_t size);
// Whether version `local` is older than `remote` by the pack's rule (one
// leading v/V skipped, dot-separated decimal numbers; anything else: false).
bool toolchain_version_less(const char *local, const char *remote);
// Runs a child program with its arguments and waits; false when it cannot
// start, else its exit code in `exit_code`.
bool run_cmdline_wait(const std::vector<std::string> &argv, int *exit_code);
