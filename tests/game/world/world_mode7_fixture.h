// A mode-7 world-map frame set straight into the world record: one epoch
// whose VRAM holds a small synthetic map, 225 line blocks of mode-7
// registers, and a 2 MiB cartridge image whose angle tables the game's
// perspective reads. The perspective's matrices are generated here from
// the game's loop as its description words it, independently of the
// renderer's own copy.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/world/world_mode7.h"
#include "game/world/world_state.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "world_machine_fixture.h"

namespace worldtest::mode7 {

constexpr uint32_t kCosTable = 0x1C695, kSinTable = 0x1C595;
constexpr uint16_t kWorldMapScene = 254;

// The game's perspective words.
struct Params {
  uint16_t scale, step;
  uint8_t angle, bank;  // $00BC and bit 0 of $00BD
  int16_t cosine, sine;
};

// The game's matrix for row n, as the description gives the loop.
inline void game_row(const Params &p, int n, int16_t out[4]) {
  uint32_t s = p.scale, t = p.step, c = uint32_t(std::abs(p.cosine)), sn = uint32_t(std::abs(p.sine));
  if (s >= 256) {
    while (s >= 512) {
      s /= 2;
      t /= 2;
      c /= 2;
      sn /= 2;
    }
    s /= 2;
  }
  uint32_t acc = 0;
  for (int k = 0; k < n; k++) {
    const uint32_t v = t + acc + s * 256;
    if (v >= 0x10000) {
      t /= 2;
      c /= 2;
      sn /= 2;
      s = (((v >> 8) & 0xFF) + 256) / 2;
    } else {
      s = (s & 0xFF00) | ((v >> 8) & 0xFF);
    }
    acc = (acc + t) % 0x10000;
  }
  int32_t h = 0xFFFF, g = -1;
  if (s != 0) {
    h = int32_t(sn / s);
    g = int32_t(c / s);
  }
  const int16_t a = int16_t(p.cosine < 0 ? -g : g), b = int16_t(p.sine < 0 ? -h : h);
  out[0] = a;
  out[1] = b;
  out[2] = int16_t(-b);
  out[3] = a;
}

class Mode7Frame : public WorldMachine {
 public:
  void SetUp() override {
    WorldMachine::SetUp();
    clear_machine();
    saved_rom_ = machine_->cart->rom;
    saved_rom_size_ = machine_->cart->rom_size;
    machine_->cart->rom = rom_.data();
    machine_->cart->rom_size = uint32_t(rom_.size());
    saved_enhanced_ = QelWorldMapEnhanced();
    saved_level_ = QelWorldHdRecord()->map_gpu_level;
    *saved_hd_ = *QelWorldHdRecord();
    QelWorldSetMapGpu(0);
    unsetenv("QEL_WORLD_MAP_FILTER");
    switches_reload();
  }
  void TearDown() override {
    machine_->cart->rom = saved_rom_;
    machine_->cart->rom_size = saved_rom_size_;
    QelWorldSetMapEnhanced(saved_enhanced_);
    *QelWorldHdRecord() = *saved_hd_;
    unsetenv("QEL_WORLD_MAP_FILTER");
    switches_reload();
    WorldMachine::TearDown();
  }

  QelWorldEpoch &epoch() { return w()->epochs[0]; }
  uint16_t *vram() { return epoch().vram; }

  static void set_tile(uint16_t *vram, int tx, int ty, uint8_t tile) {
    uint16_t &cell = vram[(ty & 127) * 128 + (tx & 127)];
    cell = uint16_t((cell & 0xFF00) | tile);
  }
  static void set_pixel(uint16_t *vram, int tile, int px, int py, uint8_t colour) {
    uint16_t &cell = vram[tile * 64 + py * 8 + px];
    cell = uint16_t((cell & 0x00FF) | colour << 8);
  }

  // Characters: 1 all colour 5, 2 all colour 9, 3 a diagonal ramp
  // (colour 16 + px + 8 py), 0 colour 40 + px. The map: squares of 4 x 4
  // tiles alternating 1 and 2, with tile 3 along every eighth column.
  void paint_map() {
    uint16_t *v = vram();
    std::memset(v, 0, sizeof epoch().vram);
    for (int py = 0; py < 8; py++)
      for (int px = 0; px < 8; px++) {
        set_pixel(v, 0, px, py, uint8_t(40 + px));
        set_pixel(v, 1, px, py, 5);
        set_pixel(v, 2, px, py, 9);
        set_pixel(v, 3, px, py, uint8_t(16 + px + 8 * py));
      }
    for (int ty = 0; ty < 128; ty++)
      for (int tx = 0; tx < 128; tx++)
        set_tile(v, tx, ty, tx % 8 == 0 ? 3 : (((tx / 4) + (ty / 4)) & 1) ? 1 : 2);
    for (int k = 0; k < 256; k++)
      epoch().cgram[k] = uint16_t((k * 7 % 32) | (k * 13 % 32) << 5 | (k * 3 % 32) << 10);
  }

  // The registers of a plain identity plane at full brightness.
  static PpuRegisterBlock plane_regs() {
    PpuRegisterBlock r{};
    r.inidisp = 0x0F;
    r.bgmode = 0x07;
    r.tm = 0x01;
    r.m7a = r.m7d = 256;
    return r;
  }

  // The record as the raster capture leaves a mode-7 frame: every line
  // block `r` in epoch 0, armed, at the given size.
  void arm(const PpuRegisterBlock &r, int width, int height) {
    QelWorldState *s = w();
    std::memcpy(&s->snapshot, g_ppu, sizeof(Ppu));
    s->snapshot.r = r;
    std::memcpy(s->snapshot.vram, vram(), sizeof s->snapshot.vram);
    std::memcpy(s->snapshot.cgram, epoch().cgram, sizeof s->snapshot.cgram);
    epoch().wram[0x0644] = uint8_t(kWorldMapScene);
    for (int l = 0; l < kQelWorldLines; l++) {
      s->lines[l].regs = r;
      s->lines[l].epoch = 0;
    }
    s->epoch_count = 1;
    s->capture_armed = 1;
    s->mode7_plane = 1;
    s->mode7_split_line = 0;
    s->width = width;
    s->height = height;
    s->reason = "awaiting_mode7_plane";
  }

  // The perspective words into line 0's epoch and the ROM, and every line
  // block k + 1 given row k's matrix.
  void perspective(const Params &p) {
    uint8_t *m = epoch().wram;
    m[0xB6] = uint8_t(p.step);
    m[0xB7] = uint8_t(p.step >> 8);
    m[0xB8] = uint8_t(p.scale);
    m[0xB9] = uint8_t(p.scale >> 8);
    m[0xBC] = p.angle;
    m[0xBD] = p.bank;
    const uint32_t at = 2u * p.angle + (p.bank & 1 ? 512u : 0u);
    rom_[kCosTable + at] = uint8_t(p.cosine);
    rom_[kCosTable + at + 1] = uint8_t(uint16_t(p.cosine) >> 8);
    rom_[kSinTable + at] = uint8_t(p.sine);
    rom_[kSinTable + at + 1] = uint8_t(uint16_t(p.sine) >> 8);
    for (int k = 0; k < 224; k++) {
      int16_t g[4];
      game_row(p, k, g);
      PpuRegisterBlock &r = w()->lines[k + 1].regs;
      r.m7a = g[0];
      r.m7b = g[1];
      r.m7c = g[2];
      r.m7d = g[3];
    }
  }

  // A rotated, receding plane over the painted map.
  static constexpr Params kParams = {0x0180, 0x0400, 0x20, 0, 0x7000, -0x3000};

  void arm_perspective(int width, int height, const Params &p = kParams) {
    paint_map();
    PpuRegisterBlock r = plane_regs();
    r.m7x = 512;
    r.m7y = 700;
    r.m7h = 384;
    r.m7v = 580;
    arm(r, width, height);
    perspective(p);
  }

  uint32_t pixel(int x, int y) const {
    const QelWorldState *s = QelWorldStateRecord();
    return s->picture[size_t(y) * size_t(s->width) + size_t(x)];
  }

  std::vector<uint8_t> rom_ = std::vector<uint8_t>(0x200000);

 private:
  uint8_t *saved_rom_ = nullptr;
  uint32_t saved_rom_size_ = 0;
  uint8_t saved_enhanced_ = 0;
  int32_t saved_level_ = 0;
  std::unique_ptr<QelWorldHd> saved_hd_ = std::make_unique<QelWorldHd>();
};

}  // namespace worldtest::mode7
