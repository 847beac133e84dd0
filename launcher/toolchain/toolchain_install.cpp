// Installing the tool-chain pack (from the user's archive, the pack this
// build pins, or the latest release) and asking the release host whether a
// newer pack exists. Everything downloaded is verified before it is
// unpacked; see toolchain_pack.h for what the digest does and does not prove.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/toolchain/toolchain_pack.h"
#include "platform/posix/platform_paths.h"

namespace {

// The pack is large but bounded; a release host answering more than this
// is not sending a pack.
constexpr uint64_t kMaxPackBytes = 4ull << 30;
// Shared by the pack and by its digest file; the update check has its own, shorter limits below.
constexpr int kPackConnectSeconds = 30;
// A pack at the 4 GiB cap needs about 600 kB/s to arrive within these 7200 seconds.
constexpr int kPackTotalSeconds = 2 * 60 * 60;
// A digest file and an API answer are small.
constexpr uint64_t kMaxDigestBytes = 4096;
constexpr int kDigestTotalSeconds = 120;
constexpr uint64_t kMaxAnswerBytes = 1 << 20;
// Asking for a newer version gives up early and is not retried, so an offline machine gets its
// answer in seconds.
constexpr int kCheckConnectSeconds = 5;
constexpr int kCheckTotalSeconds = 15;
// Longest download path kept (the cache root is already bounded).
constexpr size_t kMaxDownloadPath = 2048;

// Cuts the text to fit and does nothing without a buffer, so callers may pass null or size 0. The
// text goes through "%s", so a percent sign in it is printed as it stands.
void set_error(char *error, size_t size, const char *text) {
  if (error && size > 0) std::snprintf(error, size, "%s", text);
}

void report(ZazuroLauncherCProgressFn progress, void *user, float fraction, const char *message) {
  if (progress) progress(user, fraction, message);
}

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Null, an empty string and any length but 64 are refused; upper-case digits pass as well as
// lower-case ones.
bool is_digest(const char *text) {
  if (!text || std::strlen(text) != 64) return false;
  for (const char *p = text; *p; ++p)
    if (!is_hex_digit(*p)) return false;
  return true;
}

// The first bytes of a file, at most `limit`.
bool read_head(const std::string &path, size_t limit, std::string *out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // The string is sized to the limit first and cut to what was read afterwards, so a file shorter
  // than the limit is no failure and an empty one gives an empty string with true.
  out->assign(limit, '\0');
  const size_t n = std::fread(out->data(), 1, limit, f);
  std::fclose(f);
  out->resize(n);
  return true;
}

// A published digest file: the 64 hex digits it starts with (blanks before
// them allowed), as "sha256sum" writes them; nothing else counts.
bool read_published_digest(const std::string &path, std::string *hex) {
  std::string text;
  if (!read_head(path, kMaxDigestBytes, &text)) return false;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // i never passes the size, so the subtraction cannot wrap; a file of blanks alone leaves 0 here
  // and is refused.
  if (text.size() - i < 64) return false;
  for (size_t k = 0; k < 64; ++k)
    if (!is_hex_digit(text[i + k])) return false;
  // Digit 65 must not exist: a 128-digit SHA-512 line would otherwise pass as its own first half.
  // A blank here is what precedes the file name in "sha256sum" output.
  if (text.size() - i > 64 && !std::isspace(static_cast<unsigned char>(text[i + 64]))) return false;
  *hex = text.substr(i, 64);
  return true;
}

// lstat rather than stat, so a link whose target is gone still counts as existing.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Steps 5 and 6 for a download: the archive fetched into "dl", verified,
// unpacked into "latest". False with the text in `error` (or none, when
// curl reported success and still left no file).
bool download_and_unpack(const ToolchainRelease &release, int mode, const std::string &cache_root, char *error,
                         size_t error_size, ZazuroLauncherCProgressFn progress, void *user) {
  // Mode 2 takes whatever release is newest and must fetch its digest; any other mode takes the
  // pinned tag with the digest built into the program.
  const bool update = mode == 2;
  const std::string base = std::string(release.download_base) + "/" + release.project + "/releases/";
  std::string asset_url;
  if (update) {
    asset_url = base + "latest/download/" + kToolchainArchiveName;
  } else {
    if (!release.pinned_tag || !release.pinned_tag[0]) {
      set_error(error, error_size, "This build names no toolchain pack to download.");
      return false;
    }
    // A pinned tag without its digest could never be verified; refusing
    // now saves fetching a large file only to delete it.
    if (!is_digest(release.pinned_sha256)) {
      set_error(error, error_size, "The toolchain download could not be verified (no published SHA-256).");
      return false;
    }
    asset_url = base + "download/" + release.pinned_tag + "/" + kToolchainArchiveName;
  }

  const std::string dl = cache_root + "/dl";
  const std::string target = dl + "/" + kToolchainArchiveName;
  // The length is tested first, so an overlong path leaves no folder behind.
  if (target.size() > kMaxDownloadPath || !platform_make_dirs(dl.c_str())) {
    set_error(error, error_size, "Bad download destination.");
    return false;
  }
  // A leftover from an earlier run must not be mistaken for this download. unlink cannot remove a
  // folder, for example, so the name is looked up again and the download refused if something
  // still stands there.
  unlink(target.c_str());
  if (exists(target)) {
    set_error(error, error_size, "Bad download destination.");
    return false;
  }

  report(progress, user, 0.05f,
         update ? "Downloading toolchain update…"
                : "Downloading portable cmake/clang (this is large; one time per machine)…");
  // Starts at 1, the same value that stands for a curl that did not start; 0 is kept for the case
  // below where curl succeeded but left no file.
  unsigned long code = 1;
  if (!toolchain_download(asset_url, target, kPackConnectSeconds, kPackTotalSeconds, kMaxPackBytes, 3, &code)) {
    if (code == 0) {
      set_error(error, error_size, "");
    } else if (error && error_size) {
      std::snprintf(error, error_size,
                    "Toolchain download failed (curl exit %lu). Check your network, or pick a cmake-clang-v1 zip "
                    "you downloaded.",
                    code);
    }
    return false;
  }

  std::string digest;
  // The digest is fetched only after the archive has arrived. Its file is deleted on both
  // outcomes, since the digits are already copied into `digest`; without a usable digest the
  // archive goes too.
  if (update) {
    const std::string digest_path = target + ".sha256";
    unlink(digest_path.c_str());
    unsigned long digest_code = 1;
    const bool fetched = toolchain_download(asset_url + ".sha256", digest_path, kPackConnectSeconds,
                                            kDigestTotalSeconds, kMaxDigestBytes, 3, &digest_code);
    const bool have = fetched && read_published_digest(digest_path, &digest);
    unlink(digest_path.c_str());
    if (!have) {
      unlink(target.c_str());
      set_error(error, error_size, "The toolchain download could not be verified (no published SHA-256).");
      return false;
    }
  } else {
    // Cannot be null here: is_digest accepted it before the download began.
    digest = release.pinned_sha256;
  }
  // Must stay ahead of extract_zip, as nothing may be unpacked before its digest matches. A
  // mismatch deletes the archive, so no unverified file stays in "dl".
  if (!toolchain_file_sha256_is(target, digest)) {
    unlink(target.c_str());
    set_error(error, error_size, "The toolchain download could not be verified (SHA-256 mismatch).");
    return false;
  }

  report(progress, user, 0.70f, "Unpacking toolchain…");
  const std::string latest = cache_root + "/latest";
  // The result is held back so that the archive is deleted whether or not unpacking worked;
  // extract_zip has filled `error` itself when it failed.
  const bool unpacked = extract_zip(target.c_str(), latest.c_str(), error, error_size);
  unlink(target.c_str());
  return unpacked;
}

}  // namespace

// Returns 1 when usable tools are found and 0 otherwise. The source is chosen in a fixed order:
// tools already present (except for an update), then an archive if one is named, then a download
// if the mode allows it. Whatever was installed, resolve_tools has the last word.
int toolchain_ensure_from(const ToolchainRelease &release, int mode, const char *archive, char *error,
                          size_t error_size, ZazuroLauncherCProgressFn progress, void *user) {
  set_error(error, error_size, "");
  char why[256] = "";
  // An update skips this shortcut, because tools that already work are no reason to refuse a newer
  // pack. In the other modes working tools end the call here, and an archive passed along is not
  // opened.
  if (mode != 2 && resolve_tools(why, sizeof why)) return 1;

  std::string cache_root;
  if (!preferred_cache_root(&cache_root)) {
    set_error(error, error_size, "No writable toolchain cache (set VANTREL_TOOLCHAIN_CACHE).");
    return 0;
  }

  // A named archive wins over downloading in every mode. It goes to "offline", apart from the
  // "latest" folder that downloads replace, and no digest is asked for the user's own file.
  if (archive && archive[0]) {
    report(progress, user, 0.05f, "Installing toolchain from zip…");
    const std::string offline = cache_root + "/offline";
    if (!extract_zip(archive, offline.c_str(), error, error_size)) return 0;
  } else if (mode != 1 && mode != 2) {
    if (error && error_size)
      std::snprintf(error, error_size,
                    "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
                    "VANTREL_TOOLCHAIN_DIR. (%s)",
                    why);
    return 0;
  } else if (!download_and_unpack(release, mode, cache_root, error, error_size, progress, user)) {
    return 0;
  }

  report(progress, user, 0.95f, "Checking toolchain…");
  // Overwrites `why` with the state after installing, so the message below tells why the new pack
  // does not serve. The unpacked folder is left in place in that case.
  if (resolve_tools(why, sizeof why)) {
    report(progress, user, 1.0f, "Toolchain ready");
    return 1;
  }
  if (error && error_size) std::snprintf(error, error_size, "Toolchain installed but unusable: %s", why);
  return 0;
}

int host_ensure_toolchain_with_progress(int mode, const char *archive, char *error, size_t error_size,
                                        ZazuroLauncherCProgressFn progress, void *user) {
  return toolchain_ensure_from(toolchain_release(), mode, archive, error, error_size, progress, user);
}

// Returns 1 only when both versions were read and the local one is older; no pack, no network and
// an unreadable answer all give 0, the same as "up to date". The two buffers tell these apart,
// since each stays empty until its version is known.
int toolchain_update_available_from(const ToolchainRelease &release, char *local, size_t local_size, char *remote,
                                    size_t remote_size) {
  if (local && local_size) local[0] = '\0';
  if (remote && remote_size) remote[0] = '\0';
  // More than a query: it exports the found pack to the environment and sets g_toolchain_root,
  // which the manifest path below is built from.
  if (!activate_toolchain()) return 0;

  std::string manifest;
  if (!read_head(std::string(g_toolchain_root) + "/" + kToolchainManifestName, 4095, &manifest)) return 0;
  char local_version[256];
  if (!json_get_string(manifest.c_str(), "version", local_version, sizeof local_version)) return 0;
  // Filled before the network is touched, so the caller can show the installed version even when
  // the release host does not answer.
  if (local && local_size) std::snprintf(local, local_size, "%s", local_version);

  std::string cache_root;
  if (!preferred_cache_root(&cache_root)) return 0;
  const std::string dl = cache_root + "/dl";
  if (!platform_make_dirs(dl.c_str())) return 0;
  const std::string answer_path = dl + "/latest.json";
  const std::string url = std::string(release.api_base) + "/repos/" + release.project + "/releases/latest";
  unsigned long code = 1;
  if (!toolchain_download(url, answer_path, kCheckConnectSeconds, kCheckTotalSeconds, kMaxAnswerBytes, 0, &code))
    return 0;
  std::string answer;
  // Only the first 8191 bytes are searched for the tag, although a longer answer is accepted. The
  // file is deleted before the result is looked at, so it goes on both paths.
  const bool read = read_head(answer_path, 8191, &answer);
  unlink(answer_path.c_str());
  char remote_version[256];
  if (!read || !json_get_string(answer.c_str(), "tag_name", remote_version, sizeof remote_version)) return 0;
  if (remote && remote_size) std::snprintf(remote, remote_size, "%s", remote_version);
  // Numbers are compared part by part, not as text: local "v1.2" against remote "v1.10" gives 1
  // because 2 is less than 10. Equal versions give 0.
  return toolchain_version_less(local_version, remote_version) ? 1 : 0;
}

int host_toolchain_update_available(char *local, size_t local_size, char *remote, size_t remote_size) {
  return toolchain_update_available_from(toolchain_release(), local, local_size, remote, remote_size);
}
