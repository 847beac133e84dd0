// Snapshot images: writing them, and loading them only
// after every part of the image, the game's chunks included, has been shown
// to read back. A load that still fails part-way puts back a copy of the
// machine taken just before it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/services/guard/snapshot_guard.h"
#include "runtime/audio/audio_output.h"
#include "runtime/common/le.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/snapshot/snapshot_internal.h"
#include "runtime/state/state_stream.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/dsp/dsp.h"
#include "snes/machine/snes.h"
#include "snes/modaudio/mod_audio.h"
#include "snes/ppu/ppu.h"

bool s_rollback_save;
bool s_rollback_load;
bool s_snapshot_check_only;

namespace {

const char *s_last_error = "";
// Copy of the machine and the game's chunks taken before a load applies;
// the buffer is kept between loads, and only a copy that outgrew it measures.
std::vector<uint8_t> s_load_backup;
size_t s_load_backup_size;
// The live output ring, set aside across a rollback load.
DspOutputRingSnapshot s_ring_aside;
// The execution state as it stood before the load, put back with the copy.
uint8_t s_load_backup_record[kExecutionStateRecordSize];
const char *snapshot_identity() {
  const GameInfo *g = g_rtl_game_info;
  return (g && g->snapshot_identity) ? g->snapshot_identity() : nullptr;
}

// Reads the machine stream and the game's chunks from a payload whose header
// has been checked; true when every byte was taken and none was left over.
bool read_payload(const uint8_t *payload, size_t len, uint32_t version) {
  MemorySaveLoadStream rd;
  memory_stream_open(&rd, const_cast<uint8_t *>(payload), len, false);
  rd.position = kSnapshotHeaderSize;
  const uint32_t version_before = snes_saveload_get_version();
  snes_saveload_set_version(version);
  snes_saveload(g_snes, &rd.base);
  snes_saveload_set_version(version_before);
  const GameInfo *g = g_rtl_game_info;
  if (!rd.failed && rd.position < len && g && g->state_load) g->state_load(&rd.base, version);
  return !rd.failed && rd.position == len;
}

// The game's chunks, read and checked by the game without being applied.
bool game_chunks_check(const uint8_t *tail, size_t len, uint32_t version) {
  if (len == 0) return true;
  const GameInfo *g = g_rtl_game_info;
  if (!g || !g->state_load) return false;
  MemorySaveLoadStream rd;
  memory_stream_open(&rd, const_cast<uint8_t *>(tail), len, false);
  s_snapshot_check_only = true;
  g->state_load(&rd.base, version);
  s_snapshot_check_only = false;
  return !rd.failed && rd.position == len;
}

// The copy a load puts back should it fail part-way; false without one.
// Only read_payload reads it back, and it never reads the room declared
// unread (the raster recorder's slots past its counts), so that room is
// skipped and keeps stale bytes from an earlier copy.
bool save_backup() {
  auto write = [] { return snapshot_write_payload(s_load_backup.data(), s_load_backup.size(), nullptr, true); };
  s_load_backup_size = s_load_backup.empty() ? 0 : write();
  if (s_load_backup_size == 0) {
    s_load_backup.resize(snapshot_write_payload(nullptr, 0));
    if (!s_load_backup.empty()) s_load_backup_size = write();
  }
  return s_load_backup_size != 0;
}

}  // namespace

bool snapshot_allowed() {
  const GameInfo *g = g_rtl_game_info;
  return !g || !g->snapshot_allowed || g->snapshot_allowed();
}

void snapshot_refuse(const char *why) {
  s_last_error = why;
  std::fprintf(stderr, "[snapshot] refused: %s\n", why);
}

const char *RtlSnapshotLastError() { return s_last_error; }
bool RtlIsRollbackLoad() { return s_rollback_load; }
bool RtlIsRollbackSave() { return s_rollback_save; }
bool RtlIsSnapshotCheckOnly() { return s_snapshot_check_only; }

const char *snapshot_magic() {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  const bool dsp1 = cart && (cart->type == kCartDsp1 || cart->type == kCartDsp1HiRom);
  return dsp1 ? "SLP1" : "SLTR";
}

size_t snapshot_write_payload(uint8_t *buffer, size_t capacity, StateZeroRuns *zeros, bool skip_unread_zeros) {
  if (!g_snes) return 0;
  MemorySaveLoadStream m;
  memory_stream_open(&m, buffer, buffer ? capacity : SIZE_MAX, true);
  if (zeros) *zeros = StateZeroRuns{};
  m.zero_runs = zeros;
  m.skip_unread_zeros = skip_unread_zeros ? 1 : 0;
  uint8_t head[kSnapshotHeaderSize];
  std::memcpy(head, snapshot_magic(), 4);
  const uint32_t version = kSnapshotVersion;
  std::memcpy(head + 4, &version, 4);
  sl_bytes(&m.base, head, sizeof head);
  if (m.failed) return 0;
  RtlApuLock();
  const uint32_t version_before = snes_saveload_get_version();
  snes_saveload_set_version(kSnapshotVersion);
  snes_saveload(g_snes, &m.base);
  snes_saveload_set_version(version_before);
  const GameInfo *g = g_rtl_game_info;
  if (!m.failed && g && g->state_save) g->state_save(&m.base);
  RtlApuUnlock();
  return m.failed ? 0 : m.position;
}

size_t RtlSaveSnapshotToMemory(uint8_t *buffer, size_t capacity) {
  if (!snapshot_allowed() || !g_snes) return 0;
  const char *identity = snapshot_identity();
  if (!identity) return snapshot_write_payload(buffer, capacity);
  if (!snes_snapshot_guard_identity_valid(identity)) return 0;
  if (!buffer) {
    const size_t len = snapshot_write_payload(nullptr, 0);
    return len ? snes_snapshot_guard_finish(nullptr, 0, len, identity) : 0;
  }
  if (capacity < kSnapshotGuardHead) return 0;
  // The CRC need not read back the long zero runs just written (most of a
  // rollback image is the raster recorder's unused room).
  StateZeroRuns zeros;
  const size_t len = snapshot_write_payload(buffer + kSnapshotGuardHead, capacity - kSnapshotGuardHead, &zeros);
  return len ? snes_snapshot_guard_finish(buffer, capacity, len, identity, &zeros) : 0;
}

int snapshot_load_image(const uint8_t *data, size_t size) {
  if (!data || size > kSnapshotMaxFileSize) return snapshot_refuse("no image, or an image above 16 MiB"), 0;
  if (!snapshot_allowed()) return snapshot_refuse("the game allows no snapshot now"), 0;
  if (!g_snes) return snapshot_refuse("no machine"), 0;
  const GameInfo *g = g_rtl_game_info;
  const uint8_t *payload = nullptr;
  size_t len = 0;
  if (!snes_snapshot_guard_open(data, size, snapshot_identity(), &payload, &len))
    return snapshot_refuse("the snapshot guard does not match this game, or its CRC-32 is wrong"), 0;
  if (len < kSnapshotHeaderSize) return snapshot_refuse("the snapshot is shorter than its header"), 0;
  if (std::memcmp(payload, snapshot_magic(), 4) != 0)
    return snapshot_refuse("the snapshot's magic is not this cartridge's"), 0;
  const uint32_t version = le_load32(payload + 4);
  if (version < kSnapshotOldestVersion || version > kSnapshotVersion)
    return snapshot_refuse("the snapshot's version is not 11 or 12"), 0;
  if (g && version < g->min_snapshot_version) return snapshot_refuse("the snapshot is older than the game accepts"), 0;

  RtlApuLock();
  // Dry run: the machine stream's layout and values, then the game's chunks.
  size_t machine_len = 0;
  const char *why = nullptr;
  if (!snapshot_check_machine(payload + kSnapshotHeaderSize, len - kSnapshotHeaderSize, version, &machine_len, &why)) {
    RtlApuUnlock();
    return snapshot_refuse(why), 0;
  }
  const size_t tail = kSnapshotHeaderSize + machine_len;
  if (!game_chunks_check(payload + tail, len - tail, version)) {
    RtlApuUnlock();
    return snapshot_refuse("the game's chunks are incomplete, unknown or followed by stray bytes"), 0;
  }
  if (g && g->load_preflight && !g->load_preflight()) {
    RtlApuUnlock();
    return snapshot_refuse("the game refused the load"), 0;
  }

  // A copy to put back should the apply still fail part-way.
  const uint8_t e_before = g_snes->cpu->e;
  const bool have_backup = save_backup();
  if (have_backup) exec_record_build(s_load_backup_record);
  Dsp *dsp = g_snes->apu ? g_snes->apu->dsp : nullptr;
  if (s_rollback_load) dsp_output_ring_save(dsp, &s_ring_aside);

  const bool ok = read_payload(payload, len, version);
  if (!ok && have_backup) {
    read_payload(s_load_backup.data(), s_load_backup_size, kSnapshotVersion);
    exec_record_apply(s_load_backup_record, true);
    g_snes->cpu->e = e_before;
  }

  if (s_rollback_load)
    dsp_output_ring_restore(dsp, &s_ring_aside);
  else if (ok)
    rtl_audio_output_reset();
  RtlApuUnlock();
  if (!ok) {
    return snapshot_refuse(have_backup ? "the snapshot failed part-way; the machine was put back"
                                       : "the snapshot failed part-way"),
           0;
  }

  g_snes->master_clock = g_cpu.master;
  if (!s_rollback_load) snes_mod_audio_stop_all();
  PpuResetWidescreenOamHistory(g_snes->ppu);
  if (g && g->state_loaded) g->state_loaded(version);
  // A rollback is no timeline jump.
  if (!s_rollback_load) RtlBumpStateGeneration();
  return 1;
}

int RtlLoadSnapshotFromMemory(const uint8_t *data, size_t size) { return snapshot_load_image(data, size); }

size_t RtlSnapshotGuestLayout(uint32_t *out_version, uint64_t *out_wram_offset) {
  if (out_version) *out_version = kSnapshotVersion;
  if (!g_snes) return 0;
  RtlApuLock();
  MemorySaveLoadStream m;
  memory_stream_open(&m, nullptr, SIZE_MAX, true);
  m.position = kSnapshotHeaderSize;
  uint64_t wram_at = 0;
  m.watch_data = g_snes->ram;
  m.watch_size = kSnesWramSize;
  m.watch_out = &wram_at;
  const uint8_t e_before = g_snes->cpu->e;
  const uint32_t version_before = snes_saveload_get_version();
  snes_saveload_set_version(kSnapshotVersion);
  snes_saveload(g_snes, &m.base);
  snes_saveload_set_version(version_before);
  g_snes->cpu->e = e_before;
  RtlApuUnlock();
  if (m.failed || wram_at == 0) return 0;
  if (out_wram_offset) *out_wram_offset = wram_at;
  return m.position;
}

size_t RtlSnapshotGuestSize(uint32_t *out_version) { return RtlSnapshotGuestLayout(out_version, nullptr); }
