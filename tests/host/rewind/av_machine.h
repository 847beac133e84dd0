// A machine under the beam-exact frame driver running the sound, sprite and
// HDMA test cartridge, with what each frame leaves behind (sound, work RAM,
// picture) and the whole machine state the history features must restore.
// The game record wraps the driver's: a chunk whose size a test can grow, a
// load that can be refused, and a count of the frames run.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/driver/beam_test_machine.h"
#include "runtime/snapshot/snapshot.h"
#include "runtime/state/state_stream.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/ppu/ppu_raster.h"

namespace avtest {

struct Frame {
  std::vector<int16_t> audio;  // interleaved L, R
  std::vector<uint8_t> wram;
  std::vector<uint32_t> picture;
};

// What a test steers through the wrapped game record.
struct Knobs {
  uint32_t padding = 0;        // bytes of the test's chunk in every snapshot
  bool refuse_loads = false;   // every snapshot load is refused
  bool unrewindable = false;   // the rollback bound reports 0
  int frames_run = 0;          // frames the runtime ran
};
inline Knobs &knobs() {
  static Knobs k;
  return k;
}

inline const GameInfo *&driver() {
  static const GameInfo *d;
  return d;
}

inline void save_hook(SaveLoadStream *s) {
  uint32_t n = knobs().padding;
  sl_value(s, n);
  std::vector<uint8_t> pad(n, 0xA5);
  if (n) sl_bytes(s, pad.data(), n);
  driver()->state_save(s);
}
inline void load_hook(SaveLoadStream *s, uint32_t version) {
  uint32_t n = 0;
  sl_value(s, n);
  if (n > (1u << 24)) return RtlStateStreamFail(s);
  std::vector<uint8_t> pad(n);
  if (n) sl_bytes(s, pad.data(), n);
  driver()->state_load(s, version);
}
inline bool preflight_hook() { return !knobs().refuse_loads; }
inline uint64_t bound_hook() { return knobs().unrewindable ? 0 : driver()->rollback_extra_bound() + 8 + knobs().padding; }
inline void post_frame_hook() { knobs().frames_run++; }

class AvMachine : public beamtest::BeamMachine {
 protected:
  void boot_av() {
    knobs() = Knobs{};
    info_ = beamtest::game_info();
    driver() = snes_beam_frame_driver_game_info("beam");
    info_.state_save = save_hook;
    info_.state_load = load_hook;
    info_.load_preflight = preflight_hook;
    info_.rollback_extra_bound = bound_hook;
    info_.post_frame = post_frame_hook;
    // The bus cache and its epochs are process-wide: a run after another
    // starts from a cold cache as a console does.
    bridge_bus_reset_dynamic_cache();
    boot("snapshot_av", &info_);
  }

  // The picture of the frame just run, drawn as the host's capture draws it.
  static std::vector<uint32_t> draw() {
    const int width = 256 + 2 * g_ppu->side_max;
    std::vector<uint32_t> px(size_t(width) * 224, 0);
    PpuBeginDrawing(g_ppu, px.data(), uint32_t(width) * 4, 0);
    g_rtl_game_info->draw_ppu_frame();
    PpuBeginDrawing(g_ppu, nullptr, 0, 0);
    return px;
  }

  // Sound, work RAM and picture after a frame someone else ran.
  static Frame collect(std::vector<uint32_t> picture) {
    Frame f;
    f.picture = std::move(picture);
    RtlApuLock();
    Dsp *dsp = g_snes->apu->dsp;
    f.audio.resize(size_t(dsp_available(dsp)) * 2);
    f.audio.resize(size_t(dsp_getSamples(dsp, f.audio.data(), int(f.audio.size() / 2))) * 2);
    RtlApuUnlock();
    f.wram.assign(g_ram, g_ram + sizeof g_ram);
    return f;
  }

  static Frame plain_frame(uint32_t input = 0) {
    RtlRunFrame(input);
    return collect(draw());
  }

  // The machine state the netplay hash covers: the snapshot image taken with
  // an empty output ring (how far the sound was drained is not the game's).
  // The picture recorder's copies of the video and sprite memory generation
  // counters are cleared, with the image's check value that covers them: a
  // load moves those counters on on purpose, so that no cached tile outlives
  // it, and they change nothing the console shows or plays.
  static std::vector<uint8_t> machine_state() {
    std::vector<uint8_t> out(static_cast<size_t>(RtlRollbackSnapshotBound()));
    out.resize(RtlNetplaySnapshotToMemory(out.data(), out.size()));
    out.resize(RtlNetplaySnapshotHashedBytes(out.size()));
    EXPECT_GT(out.size(), 8u);
    if (out.size() <= 8) return out;
    const uint8_t magic[4] = {'P', 'J', 'R', '2'};
    const auto at = std::search(out.begin(), out.end(), magic, magic + 4);
    EXPECT_NE(at, out.end()) << "the picture recorder's block";
    if (at == out.end()) return out;
    const size_t block = size_t(at - out.begin());
    constexpr size_t kHeader = 24;
    for (size_t f = 0; f < 2; f++) {
      const size_t gens = block + kHeader + f * sizeof(PpuRasterField) + offsetof(PpuRasterPicture, vram_gen);
      if (gens + 8 <= out.size()) std::fill_n(out.begin() + std::ptrdiff_t(gens), 8, 0);
    }
    std::fill_n(out.end() - 8, 4, 0);
    return out;
  }

  static std::string digest(const std::vector<uint8_t> &bytes) {
    uint8_t d[32];
    sha256_compute(bytes.data(), bytes.size(), d);
    char hex[65];
    for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
  }
};

}  // namespace avtest
