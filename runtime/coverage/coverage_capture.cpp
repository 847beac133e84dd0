// The capture's identity, its file names and the journal: the per-capture
// id, the manifest and journal paths (an explicit path from the environment,
// else a folder per game title under the coverage folder), the journal
// stream, the common record header and the two stand-alone writers.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "host/services/hash/hash.h"
#include "platform/posix/platform.h"
#include "platform/posix/platform_paths.h"
#include "runtime/coverage/coverage.h"
#include "runtime/coverage/coverage_internal.h"
#include "runtime/switches/switches.h"

namespace {

// Longest path in characters; the path buffers add one for the terminator.
constexpr size_t kPathMax = 1023;
// 256 MiB. A larger executable is not hashed and leaves its digest empty.
constexpr uint64_t kMaxExecutableBytes = 256ull << 20;
constexpr const char *kFolderName = "kestrune-coverage";

// Identity.
char s_rom[65];
char s_module[128] = "main";
char s_program[65];
char s_mapper[32] = "unknown";
char s_build[65];
char s_executable_digest[65];
bool s_identity_set;
Tier2EntryProbeFn s_entry_probe;

// Paths and the journal.
char s_capture_id[160];
char s_manifest[kPathMax + 1];
char s_journal_path[kPathMax + 1];
bool s_paths_ready;
// The paths were computed while capture was off, so no folder was made for them. Switching on
// forgets such paths and the next use computes them anew.
bool s_paths_disabled;
// Set when an older explicit manifest could not be moved aside. The next build_paths then picks a
// different name, so the old file is not overwritten.
bool s_preserve_explicit;
FILE *s_journal;
// Limits the open to one attempt per set of paths. It stays set after a failure or a close, and
// forget_paths clears it.
bool s_journal_open_tried;
bool s_journal_failed;
bool s_close_registered;
// Tells apart two captures begun by one process within the same second.
unsigned s_path_counter;
uint64_t s_sequence;

const char *journal_env() { return switch_text(SwitchId::Tier2Journal); }

template <size_t N>
bool format_into(char (&dst)[N], const char *fmt, const char *a, const char *b) {
  // snprintf returns the length it wanted, so n == N already means the last character was cut. A
  // cut path counts as a failure, because it would name some other file.
  const int n = std::snprintf(dst, N, fmt, a, b);
  return n >= 0 && size_t(n) < N;
}

// Every failure just leaves the digest empty, and compute_paths tries again the next time it runs
// with capture on.
void compute_executable_digest() {
  char path[kPathMax + 1];
  if (!platform_exe_path(path, sizeof path) || !*path) return;
  FILE *f = std::fopen(path, "rb");
  if (!f) return;
  std::vector<uint8_t> bytes;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && st.st_size >= 1 && uint64_t(st.st_size) <= kMaxExecutableBytes) {
    bytes.resize(size_t(st.st_size));
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  }
  std::fclose(f);
  if (bytes.empty()) return;
  uint8_t digest[32];
  sha256_compute(bytes.data(), bytes.size(), digest);
  // Each round writes two digits and a terminator that the next round overwrites. The last
  // terminator lands at index 64, the end of the 65-byte buffer.
  for (int i = 0; i < 32; i++) std::snprintf(s_executable_digest + 2 * i, 3, "%02x", digest[i]);
}

// ASCII letters, digits and '-' stay; everything else becomes '_'.
void capture_name(char *out, size_t capacity, const char *title) {
  // `capacity` leaves out the terminator, so `out` needs one byte more. "Game: II" becomes
  // "Game__II"; a character of several UTF-8 bytes gives one '_' per byte.
  if (!title) title = "unknown";
  size_t n = 0;
  for (; title[n] && n < capacity; n++) {
    const char c = title[n];
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out[n] = keep ? c : '_';
  }
  out[n] = 0;
}

// The coverage folder: KESTRUNE_COVERAGE_DIR, else the user's data home
// with our folder name, else the working directory's.
bool base_directory(char (&out)[kPathMax + 1]) {
  if (const char *dir = switch_text(SwitchId::CoverageDir)) return format_into(out, "%s%s", dir, "");
  char data[kPathMax + 1];
  if (!platform_user_data_dir(data, sizeof data)) std::strcpy(data, ".");
  return format_into(out, "%s/%s", data, kFolderName);
}

// Fills s_manifest and s_journal_path, or returns false with either one possibly half written;
// compute_paths then empties both. An explicit path is taken as it stands and no folder is created
// for it.
bool build_paths(bool on, const char *name) {
  if (const char *explicit_path = switch_text(SwitchId::Tier2Manifest)) {
    if (s_preserve_explicit) {
      // Good for one use: only the capture that follows the failed archive gets the longer name.
      s_preserve_explicit = false;
      if (!format_into(s_manifest, "%s.%s.json", explicit_path, s_capture_id)) return false;
    } else if (!format_into(s_manifest, "%s%s", explicit_path, "")) {
      return false;
    }
  } else {
    char base[kPathMax + 1], dir[kPathMax + 1];
    if (!base_directory(base) || !format_into(dir, "%s/%s", base, name)) return false;
    // With capture off the names are still worked out but the disk is left alone.
    if (on && (!platform_make_dirs(base) || !platform_make_dir(dir))) return false;
    if (!format_into(s_manifest, "%s/%s.json", dir, s_capture_id)) return false;
  }
  if (const char *j = journal_env()) return format_into(s_journal_path, "%s%s", j, "");
  const size_t n = std::strlen(s_manifest);
  // The journal sits beside the manifest: "a/b.json" gives "a/b.jsonl", and a manifest named "a/b"
  // gives "a/b.jsonl" as well.
  const bool json = n >= 5 && std::strcmp(s_manifest + n - 5, ".json") == 0;
  char stem[kPathMax + 1];
  std::memcpy(stem, s_manifest, n + 1);
  if (json) stem[n - 5] = 0;
  return format_into(s_journal_path, "%s%s", stem, ".jsonl");
}

// Starts a new capture: new id, new names and a cleared failure flag. The decision has to be
// settled first, since it controls whether folders are made and the executable is read.
void compute_paths(const char *title) {
  coverage_decide_if_needed();
  const bool on = g_tier2_capture_active != 0;
  if (on && !s_executable_digest[0]) compute_executable_digest();
  s_journal_failed = false;
  char name[80];
  capture_name(name, sizeof name - 1, title);
  s_path_counter++;
  // Gives for example "Game_1700000000_p42_s1". The name has at most 79 characters, so the id fits
  // its 160 bytes even with the longest numbers.
  std::snprintf(s_capture_id, sizeof s_capture_id, "%s_%lld_p%ld_s%u", name, (long long)std::time(nullptr),
                long(getpid()), s_path_counter);
  // Set before the paths are built, so a failure is remembered too and not tried again on each
  // call until forget_paths runs.
  s_paths_ready = true;
  s_paths_disabled = !on;
  if (build_paths(on, name)) {
    std::fprintf(stderr, "[coverage] %s (%s); export: %s\n", on ? "enabled" : "disabled",
                 tier2_capture_setting_source(), s_manifest);
    return;
  }
  s_manifest[0] = 0;
  s_journal_path[0] = 0;
  s_journal_failed = true;
  std::fprintf(stderr, "[coverage] cannot create capture directory/path\n");
}

// Does not touch s_journal; an open stream has to be closed before its path is forgotten.
void forget_paths() {
  s_paths_ready = false;
  s_paths_disabled = false;
  s_manifest[0] = 0;
  s_journal_path[0] = 0;
  s_journal_open_tried = false;
}

void ensure_paths(const char *title) {
  if (!s_paths_ready) compute_paths(title);
}

// Moves an explicit manifest aside before a new identity reuses its path.
void archive_explicit_manifest() {
  // Needs the previous capture's path and id, so it must run before forget_paths. Without an
  // earlier identity, a file already at the path is left where it is.
  if (!switch_text(SwitchId::Tier2Manifest) || !s_identity_set || !s_paths_ready || !s_manifest[0]) return;
  if (!platform_file_exists(s_manifest)) return;
  char archived[kPathMax + 1];
  // "cov.json" moves to "cov.json.Game_1700000000_p42_s1.previous.json".
  if (!format_into(archived, "%s.%s.previous.json", s_manifest, s_capture_id) ||
      !platform_replace_file(s_manifest, archived)) {
    std::fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", s_manifest);
    s_preserve_explicit = true;
  }
}

}  // namespace

void coverage_json_safe_copy(char *dst, size_t capacity, const char *src) {
  size_t n = 0;
  if (src) {
    for (; src[n] && n < capacity; n++) {
      // Through unsigned char, bytes from 0x80 up pass unchanged; as negative chars they would
      // fall below 0x20 and turn into '_'.
      const unsigned char c = static_cast<unsigned char>(src[n]);
      dst[n] = (c == '\\' || c == '"' || c < 0x20) ? '_' : char(c);
    }
  }
  dst[n] = 0;
}

// The stream stays open, so switching capture on again goes on with the same journal.
void coverage_files_switched_off() {
  if (s_journal && std::fflush(s_journal) != 0) {
    std::fprintf(stderr, "[coverage] journal flush failed\n");
    s_journal_failed = true;
  }
}

void coverage_files_switched_on() {
  if (s_paths_ready && s_paths_disabled) forget_paths();
}

// ---- identity ----

void tier2_capture_set_identity(const char *rom_sha256_hex, const char *module_id, const char *program_digest,
                                const char *mapper) {
  // The order matters: the journal closes under its old path, the archive step still reads the old
  // manifest path and id, and only then are the paths forgotten. The costs go as well, because
  // they were counted for the previous identity. The sequence number is not reset.
  tier2_capture_close();
  archive_explicit_manifest();
  forget_paths();
  coverage_costs_forget();
  coverage_json_safe_copy(s_rom, sizeof s_rom - 1, rom_sha256_hex);
  coverage_json_safe_copy(s_module, sizeof s_module - 1, module_id ? module_id : "main");
  coverage_json_safe_copy(s_program, sizeof s_program - 1, program_digest);
  coverage_json_safe_copy(s_mapper, sizeof s_mapper - 1, mapper);
  s_identity_set = true;
}

const char *tier2_capture_set_build_digest(const char *text) {
  coverage_json_safe_copy(s_build, sizeof s_build - 1, text);
  return s_build;
}

// Looks at the ROM hash alone, so an identity set with a null or empty hash reads as none.
int tier2_capture_has_identity() { return s_rom[0] != 0; }
void tier2_capture_set_entry_probe(Tier2EntryProbeFn fn) { s_entry_probe = fn; }

const char *tier2_capture_entry_reason(uint32_t target_pc24, uint8_t entry_mode) {
  const char *reason = s_entry_probe ? s_entry_probe(target_pc24, entry_mode) : nullptr;
  return reason ? reason : "exact_entry_unavailable";
}

// ---- paths and the journal ----

const char *tier2_capture_manifest_path(const char *title) {
  // The title counts only when the paths are computed; a different title passed later changes
  // nothing until they are forgotten.
  ensure_paths(title);
  return s_manifest;
}

const char *tier2_capture_journal_path(const char *title) {
  ensure_paths(title);
  return s_journal_path;
}

FILE *tier2_capture_journal(const char *title) {
  if (!tier2_capture_enabled()) return nullptr;
  ensure_paths(title);
  // Returns the open stream, or null once an open has failed or the journal has been closed for
  // these paths.
  if (s_journal || s_journal_open_tried || !s_journal_path[0]) return s_journal;
  s_journal_open_tried = true;
  s_journal = std::fopen(s_journal_path, "ab");
  if (!s_journal) {
    std::fprintf(stderr, "[coverage] cannot open journal: %s\n", s_journal_path);
    s_journal_failed = true;
    return nullptr;
  }
  // Must come before the first write to the stream. Rows then wait in a 64 KiB buffer until it
  // fills or the journal is flushed or closed.
  std::setvbuf(s_journal, nullptr, _IOFBF, 64 * 1024);
  // Registered once per process, however often the journal is reopened. A normal exit thus writes
  // out the buffered rows.
  if (!s_close_registered) {
    s_close_registered = true;
    std::atexit(tier2_capture_close);
  }
  return s_journal;
}

// Prints the capture id and sequence number as they stand, so the caller first obtains a path or
// the journal, and advances the sequence.
int tier2_capture_write_header(FILE *file, const char *title, int discovery) {
  if (!file) return 0;
  char rom_title[128];
  coverage_json_safe_copy(rom_title, sizeof rom_title - 1, title ? title : "unknown");
  const int n = std::fprintf(
      file,
      "{\"schema\":\"kestrune tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
      "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\",\"build_digest\":\"%s\","
      "\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
      discovery ? "discovery" : "coverage", s_capture_id, rom_title, (unsigned long long)s_sequence, s_rom, s_module,
      s_program, s_executable_digest, s_build, s_mapper);
  return n > 0 ? n : 0;
}

uint64_t tier2_capture_next_sequence() { return ++s_sequence; }

void tier2_capture_flush() {
  if (s_journal && std::fflush(s_journal) != 0) {
    std::fprintf(stderr, "[coverage] journal flush failed\n");
    s_journal_failed = true;
  }
}

void tier2_capture_close() {
  if (!s_journal) return;
  // Read before fclose, after which the stream may not be touched. An earlier write can have
  // failed even when the close itself succeeds.
  const bool write_error = std::ferror(s_journal) != 0;
  if (std::fclose(s_journal) != 0 || write_error) {
    std::fprintf(stderr, "[coverage] journal close failed\n");
    s_journal_failed = true;
  }
  // Makes a second close, such as the one at exit, do nothing.
  s_journal = nullptr;
}

int tier2_capture_journal_failed() { return (s_journal_failed || (s_journal && std::ferror(s_journal))) ? 1 : 0; }

int tier2_capture_replace(const char *from, const char *to) {
  return platform_replace_file_durable(from, to) ? 1 : 0;
}

// ---- stand-alone writers ----

int tier2_capture_write_cost_checkpoint(const char *title) {
  if (!tier2_capture_enabled()) return 1;
  const char *path = tier2_capture_manifest_path(title);
  char tmp[kPathMax + 1];
  // The manifest is written beside its final place and moved over it only when complete, so a
  // reader does not meet half a file.
  if (!path[0] || !format_into(tmp, "%s%s", path, ".tmp")) return 0;
  FILE *f = std::fopen(tmp, "wb");
  if (!f) return 0;
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, title, 0);
  tier2_capture_write_costs(f);
  // Ends the object that the header left open; the costs before it already end with a comma.
  std::fputs("\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],\"checkpoint_complete\":true}\n", f);
  // Both results are stored before they are tested: joined by || in one expression, a write error
  // would skip the fclose.
  const bool write_error = std::ferror(f) != 0;
  const bool close_error = std::fclose(f) != 0;
  if (write_error || close_error || !tier2_capture_replace(tmp, path)) {
    // The last complete manifest stays where it was.
    platform_remove_file(tmp);
    s_journal_failed = true;
    return 0;
  }
  return 1;
}

int tier2_capture_append_discovery(const char *title, uint32_t site_pc24, uint32_t target_pc24, const char *entry_mx,
                                   const char *site_kind, int outcome, int frame) {
  if (!tier2_capture_enabled()) return 1;
  FILE *j = tier2_capture_journal(title);
  if (!j) return 0;
  char mx[16], kind[32];
  coverage_json_safe_copy(mx, sizeof mx - 1, entry_mx);
  coverage_json_safe_copy(kind, sizeof kind - 1, site_kind);
  tier2_capture_next_sequence();
  tier2_capture_write_header(j, title, 1);
  // Exactly one of the three hit counts is 1: outcome 5 gives 1,0,0, outcome 0 gives 0,1,0 and
  // outcome -1 gives 0,0,1. The closing braces end the row and the header's object.
  std::fprintf(j,
               "\"row\":{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"site_kind\":\"%s\","
               "\"observed_hits\":%d,\"bail_hits\":%d,\"pending_hits\":%d,\"first_frame\":%d,\"last_frame\":%d}}\n",
               site_pc24 & 0xFFFFFF, target_pc24 & 0xFFFFFF, mx, kind,
               outcome > 0 ? 1 : 0, outcome == 0 ? 1 : 0, outcome < 0 ? 1 : 0, frame, frame);
  return std::ferror(j) ? 0 : 1;
}
