// MSU-1 state, the KESTRUNE_MSU1 switch with its folder scan, and the
// registers at $2000-$2007.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/platform_dir.h"
#include "runtime/common/le.h"
#include "runtime/regio/regio.h"
#include "runtime/switches/switches.h"
#include "snes/msu1/msu1_internal.h"

namespace msu1 {

// Keeps the process-wide MSU-1 record and serves its registers. Init turns the switch text into a
// base path, or waits for the ROM path to supply one; until a base exists, reads give 0 and writes
// are dropped. Data reads and seeks act at once on a file opened at first use, while selecting a
// track only posts its number and wakes the reader thread. Whole-state changes take the APU lock
// first and s_io second, and taking them the other way round could deadlock.
Msu1State g;
bool s_unavailable;
Msu1TrackResolver s_track_resolver;
void *s_track_context;

bool ci_eq(const char *a, const char *b) {
  // The casts matter: tolower is undefined for negative char values, which bytes above 127 may be.
  for (; *a && *b; a++, b++)
    if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b))) return false;
  return *a == *b;
}

namespace {

constexpr char kMsuId[6] = {'S', '-', 'M', 'S', 'U', '1'};
constexpr int kPackPrefixes = 16;

void copy_path(char *dst, const char *src) {
  std::snprintf(dst, kMsuPathMax, "%s", src);
}

bool ends_with_ci(const char *s, size_t len, const char *suffix) {
  const size_t n = std::strlen(suffix);
  return len >= n && ci_eq(s + len - n, suffix);
}

void announce(const char *fmt, const char *arg) {
  std::printf(fmt, arg);
  std::fflush(stdout);
}

// Folder scan: counts "PREFIX-<digits>.pcm" entries per prefix.
struct PackScan {
  char prefix[kPackPrefixes][kMsuPathMax];
  int count[kPackPrefixes];
  int prefixes;
};

void scan_entry(const char *name, void *ctx) {
  PackScan *scan = static_cast<PackScan *>(ctx);
  const size_t len = std::strlen(name);
  // For "game-12.pcm" the last digit is at index 6; the run starts at 5, the dash is at 4, and the
  // prefix is the first 4 characters, "game".
  if (len <= 6 || !ends_with_ci(name, len, ".pcm") || !std::isdigit(uint8_t(name[len - 5]))) return;
  size_t digits = len - 5;  // start of the digit run before ".pcm"
  while (digits > 0 && std::isdigit(uint8_t(name[digits - 1]))) digits--;
  // A run starting at index 1 would leave an empty prefix, as in "-12.pcm".
  if (digits < 2 || name[digits - 1] != '-') return;
  const size_t plen = digits - 1;
  if (plen >= kMsuPathMax) return;
  for (int i = 0; i < scan->prefixes; i++) {
    if (std::strlen(scan->prefix[i]) == plen && !std::strncmp(scan->prefix[i], name, plen)) {
      scan->count[i]++;
      return;
    }
  }
  // With the table full, new prefixes are ignored while known ones still count.
  if (scan->prefixes == kPackPrefixes) return;
  std::memcpy(scan->prefix[scan->prefixes], name, plen);
  scan->prefix[scan->prefixes][plen] = 0;
  scan->count[scan->prefixes++] = 1;
}

// Parses KESTRUNE_MSU1 into the record; false when the switch leaves MSU-1 off.
bool read_switch(const char *v) {
  if (!v || !*v) return false;
  if (ci_eq(v, "1") || ci_eq(v, "on") || ci_eq(v, "auto") || ci_eq(v, "true")) {
    // No base yet, so msu1_enabled() stays false until msu1_set_rom_path() supplies one.
    g.awaitingRomPath = 1;
    announce("[MSU-1] enabled: base='%s'\n", "(awaiting ROM path)");
    return true;
  }
  copy_path(g.basePath, v);
  g.hasBase = 1;
  const size_t len = std::strlen(g.basePath);
  // Naming a data file gives both paths: "pack.msu" stays the data path, and the base for the
  // tracks becomes "pack".
  if (len >= 5 && ends_with_ci(g.basePath, len, ".msu") && platform_is_regular_file(v)) {
    copy_path(g.dataPath, g.basePath);
    g.basePath[len - 4] = 0;
  } else if (platform_is_dir(v)) {
    msu_resolve_base_if_dir(g.basePath);
  }
  announce("[MSU-1] enabled: base='%s'\n", g.basePath);
  return true;
}

// The data file on first use through register 1 or 3; one try per init.
FILE *data_file() {
  if (!g.dataFileTried) {
    // Set before the open, so a missing file is not looked up again on each register read.
    g.dataFileTried = 1;
    char path[kMsuPathMax + 8];
    if (g.dataPath[0]) std::snprintf(path, sizeof path, "%s", g.dataPath);
    else std::snprintf(path, sizeof path, "%s.msu", g.basePath);
    g.dataFile = std::fopen(path, "rb");
  }
  return g.dataFile;
}

uint8_t status_byte() {
  // Bit 0 is always set. Playing with repeat on, neither busy nor missing, reads 0x20 | 0x10 | 1 =
  // 0x31.
  return uint8_t(g.busy.load() << 6 | g.repeat.load() << 5 | g.playing.load() << 4 | g.trackMissing.load() << 3 | 1);
}

}  // namespace

void msu_resolve_base_if_dir(const char *path) {
  char dir[kMsuPathMax];
  // Works on a copy because read_switch() passes g.basePath itself, which is overwritten below.
  copy_path(dir, path);
  size_t len = std::strlen(dir);
  while (len > 1 && (dir[len - 1] == '/' || dir[len - 1] == '\\')) dir[--len] = 0;
  copy_path(g.basePath, dir);
  static PackScan scan;  // 16 KiB: kept off the stack
  scan.prefixes = 0;
  if (!platform_list_dir(dir, scan_entry, &scan)) return;
  int best = -1;
  for (int i = 0; i < scan.prefixes; i++)
    if (best < 0 || scan.count[i] > scan.count[best]) best = i;
  if (best < 0) return;
  char joined[2 * kMsuPathMax + 2];
  std::snprintf(joined, sizeof joined, "%s/%s", dir, scan.prefix[best]);
  if (std::strlen(joined) >= kMsuPathMax) return;  // would not fit: the folder stays the base
  copy_path(g.basePath, joined);
  std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", g.basePath, scan.count[best]);
  std::fflush(stdout);
}

}  // namespace msu1

using namespace msu1;

namespace {

// Everything but the reader thread back to its initial values, MSU-1 off.
// Both locks are held, in the order restore takes them.
void clear_state_locked() {
  // The files are closed before their fields are reset, as the handles would otherwise be lost.
  msu_close_track_locked();
  if (g.dataFile) std::fclose(g.dataFile);
  g.enabled = g.awaitingRomPath = g.hasBase = 0;
  g.basePath[0] = g.dataPath[0] = 0;
  g.loopFrame = g.dataOffset = 0;
  g.playing = 0;
  g.repeat = 0;
  g.trackMissing = 0;
  g.volume = 255;
  g.trackLowByte = 0;
  g.pendingTrack = -1;
  g.busy = 0;
  g.playRequested = 0;
  g.mixReset = 0;
  g.trackNumber = 0;
  g.trackSelected = 0;
  g.dataFile = nullptr;
  g.dataFileTried = 0;
  std::memset(g.dataSeek, 0, sizeof g.dataSeek);
  msu_ring_clear_locked();
  s_mix_phase = 0.0;
  s_mix_consumed = 0;
  s_mix_carry_count = 0;
}

}  // namespace

bool msu1_init() {
  // The reader may be streaming: the files and the ring change hands under
  // both locks, in the order restore takes them.
  RtlApuLock();
  pthread_mutex_lock(&s_io);
  clear_state_locked();

  bool ok = true;
  // An unset switch leaves MSU-1 off and still counts as success.
  if (const char *v = switch_text(SwitchId::Msu1)) {
    if (s_unavailable) {
      announce("%s\n", "[MSU-1] not available on this system");
      ok = false;
    } else {
      g.enabled = read_switch(v) ? 1 : 0;
    }
  }
  pthread_mutex_unlock(&s_io);
  RtlApuUnlock();
  return ok;
}

void msu1_free() {
  // Comes before the locks: the reader takes s_io, so joining it with that lock held could wait
  // forever.
  msu_stop_reader();
  RtlApuLock();
  pthread_mutex_lock(&s_io);
  clear_state_locked();
  pthread_mutex_unlock(&s_io);
  RtlApuUnlock();
}

void msu1_set_rom_path(const char *rom_path) {
  // Only the first usable path counts, since hasBase blocks later ones, and a base given by the
  // switch is not replaced.
  if (!g.enabled || !g.awaitingRomPath || g.hasBase || !rom_path || !*rom_path) return;
  RtlApuLock();  // the mixer asks msu1_enabled()
  copy_path(g.basePath, rom_path);
  char *sep = std::strrchr(g.basePath, '/');
  char *back = std::strrchr(g.basePath, '\\');
  if (!sep || (back && back > sep)) sep = back;
  // The dot is searched after the last separator only: "roms.v1/game.sfc" becomes "roms.v1/game",
  // and "roms.v1/game" stays whole.
  char *dot = std::strrchr(sep ? sep : g.basePath, '.');
  if (dot) *dot = 0;
  g.hasBase = 1;
  RtlApuUnlock();
}

bool msu1_enabled() { return g.enabled && g.hasBase; }
bool msu1_available() { return !s_unavailable; }
void msu1_set_unavailable() { s_unavailable = true; }

void msu1_set_track_resolver(Msu1TrackResolver resolver, void *ctx) {
  RtlApuLock();
  pthread_mutex_lock(&s_io);  // the reader calls it under s_io
  s_track_resolver = resolver;
  s_track_context = ctx;
  pthread_mutex_unlock(&s_io);
  RtlApuUnlock();
}

const Msu1State *msu1_state() { return &g; }

uint8_t msu1_read(uint8_t reg) {
  if (!msu1_enabled()) return 0;
  reg &= 7;
  RtlApuLock();
  uint8_t v;
  if (reg == 0) {
    v = status_byte();
  } else if (reg == 1) {
    FILE *f = data_file();
    // Each read moves the file on by one byte; a missing file or its end reads as 0.
    const int c = f ? std::fgetc(f) : EOF;
    v = c == EOF ? 0 : uint8_t(c);
  } else {
    v = uint8_t(kMsuId[reg - 2]);
  }
  RtlApuUnlock();
  return v;
}

void msu1_write(uint8_t reg, uint8_t value) {
  if (!msu1_enabled()) return;
  reg &= 7;
  if (reg <= 3) {
    RtlApuLock();
    // Registers 0 to 2 only latch. Writing register 3 seeks to the little-endian offset, so it
    // must come last: 00 10 00 00 seeks to 0x1000.
    g.dataSeek[reg] = value;
    if (reg == 3) {
      FILE *f = data_file();
      if (f) std::fseek(f, long(le_load32(g.dataSeek)), SEEK_SET);
    }
    RtlApuUnlock();
    return;
  }
  switch (reg) {
    case 4: g.trackLowByte = value; break;
    case 5: {
      // The high byte commits the selection, so register 4 goes first: 0x2C then 0x01 selects
      // track 300.
      const uint16_t track = uint16_t(value << 8 | g.trackLowByte);
      g.trackNumber = track;
      g.trackSelected = 1;
      // The status lock makes these flags and the pending track change as one step. Playback stops
      // here and needs a new write to register 7.
      msu_status_lock();
      g.playing = 0;
      g.trackMissing = 0;
      g.busy = 1;
      g.mixReset = 1;
      g.pendingTrack = track;
      msu_status_unlock();
      msu_start_reader();
      msu_wake_reader();
      break;
    }
    case 6: g.volume = value; break;
    default: {  // 7
      msu_status_lock();
      // Value 1 plays once, 3 plays with repeat, and 0 stops.
      g.repeat = (value >> 1) & 1;
      if (value & 1) {
        g.playRequested = 1;
        // While busy the reader decides when it has opened the track.
        if (!g.busy) g.playing = (g.trackFile.load() && !g.trackMissing) ? 1 : 0;
      } else {
        // Dropping the request as well withdraws a play asked for while the track was still being
        // opened.
        g.playRequested = 0;
        g.playing = 0;
      }
      msu_status_unlock();
      if (s_reader_started && g.repeat) msu_wake_reader();  // a track at its end may loop now
      break;
    }
  }
}

bool msu1_track_present(uint16_t track) {
  if (!msu1_enabled()) return false;
  char path[kMsuResolvedPathMax];
  // Track numbers are not padded: base "game" and track 5 give "game-5.pcm".
  std::snprintf(path, sizeof path, "%s-%u.pcm", g.basePath, unsigned(track));
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}
