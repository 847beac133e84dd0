// MSU-1: the CD-quality audio and data extension at $2000-$2007. A status
// and identification block, a seekable data file ("%s.msu") and a player for
// 44,100 Hz stereo 16-bit PCM tracks ("%s-%u.pcm", optionally opened by an
// 8-byte "MSU1" header with a loop frame).
//
// Threads: the registers, the pump, init, restore and free run on the
// emulation thread; a reader thread, started with the first track and
// stopped by msu1_free or at process exit, opens tracks and streams them into
// a 2-second ring under its own lock; the audio thread mixes the ring into the
// host's output with msu1_mix under the APU lock. The state is process-wide
// and not part of the machine's state stream.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

constexpr uint32_t kMsuSampleRate = 44100;
constexpr uint32_t kMsuRingFrames = 88200;   // 2 seconds
constexpr uint32_t kMsuChunkFrames = 4096;   // one read of the reader
constexpr uint32_t kMsuPathMax = 1024;
constexpr size_t kMsuResolvedPathMax = 1056;

struct Msu1State {
  uint8_t enabled;             // KESTRUNE_MSU1 switched MSU-1 on
  uint8_t awaitingRomPath;     // the base comes from msu1_set_rom_path
  uint8_t hasBase;
  char basePath[kMsuPathMax];
  char dataPath[kMsuPathMax];  // explicit ".msu" file, else empty
  std::atomic<FILE *> trackFile;  // reader side; the others only ask whether one is open
  uint32_t loopFrame;
  uint32_t dataOffset;         // 8 with the "MSU1" header, else 0
  std::atomic<uint8_t> playing;       // status bit 4
  std::atomic<uint8_t> repeat;        // status bit 5
  std::atomic<uint8_t> trackMissing;  // status bit 3
  std::atomic<uint8_t> volume;
  uint16_t trackLowByte;       // register 4 latch
  std::atomic<int32_t> pendingTrack;  // next track for the reader, -1 none
  std::atomic<uint8_t> busy;          // status bit 6
  std::atomic<uint8_t> playRequested; // register 7 bit 0
  std::atomic<uint8_t> mixReset;      // the mixer drops its phase and carry
  uint16_t trackNumber;
  uint8_t trackSelected;
  FILE *dataFile;
  uint8_t dataFileTried;
  uint8_t dataSeek[4];
};

// Playback position record (32 bytes, little-endian).
struct MsuPlaybackState {
  uint32_t magic;       // "MSUP"
  uint8_t version;      // 1
  uint8_t flags;        // bit 0 selected, 1 playing, 2 repeat, 3 missing
  uint8_t volume;
  uint8_t trackLowByte;
  uint16_t track;
  uint8_t reserved[6];
  uint64_t frame;       // position in the track, in frames
  double phase;         // resampling phase, 0 <= phase < 1
};
static_assert(sizeof(MsuPlaybackState) == 32, "playback state layout");
constexpr uint32_t kMsuPlaybackMagic = 0x5055534Du;  // "MSUP"

// Machine hook: fills `out` (NUL-terminated, `size` bytes) with the path of
// `track` and returns true; false or an empty path marks the track missing.
using Msu1TrackResolver = bool (*)(void *ctx, const char *base, uint16_t track, char *out, size_t size);

// Clears everything but the reader thread and reads KESTRUNE_MSU1. False
// only when MSU-1 was asked for and this system cannot have it.
bool msu1_init();
// Stops and joins the reader thread, closes the track and data files and
// clears the state as msu1_init does, leaving MSU-1 off.
void msu1_free();
void msu1_set_rom_path(const char *rom_path);
bool msu1_enabled();
bool msu1_available();
void msu1_set_unavailable();
void msu1_set_track_resolver(Msu1TrackResolver resolver, void *ctx);

// Registers, by address & 7.
uint8_t msu1_read(uint8_t reg);
void msu1_write(uint8_t reg, uint8_t value);

// Whether "%s-%u.pcm" opens (the resolver is not asked).
bool msu1_track_present(uint16_t track);
// Tops the ring up from the emulation thread when the reader is idle; never
// waits for the reader's lock.
void msu1_pump();
// Adds `count` stereo frames of the playing track into `out`, resampled to
// the audio output rate; returns the track frames consumed. The caller holds
// the APU lock.
int msu1_mix(int16_t *out, int count);

void msu1_capture_playback(MsuPlaybackState *out);
bool msu1_playback_state_valid(const MsuPlaybackState *state);
bool msu1_restore_playback(const MsuPlaybackState *state);
bool msu1_seek_playback(uint64_t frame);

// Read-only view of the state record, for diagnostics and tests.
const Msu1State *msu1_state();
