// The wide redraw's test field: a small plain field captured through the
// raster capture itself, with a tilemap and a metatile map that agree, its
// actors when asked for, and the native frame the console would draw.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "game/world/world_render.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/regio/regio.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_extra.h"
#include "world_field_fixture.h"
#include "world_machine_fixture.h"

namespace worldtest::render {

using worldtest::kPlainField;
using worldtest::plain_registers;

constexpr int kNativeW = 256, kNativeH = 224;
constexpr uint16_t kCameraX = 128, kCameraY = 96;
// Character base of BG1 and BG2 (BG12NBA $22) and their tilemaps.
constexpr uint32_t kCharBase = 0x2000, kMap1 = 0x1000, kMap2 = 0x1800;

class Render : public worldtest::WorldMachine {
 public:
  void SetUp() override {
    WorldMachine::SetUp();
    machine_->cart->rom = rom_.data();
    machine_->cart->rom_size = uint32_t(rom_.size());
    w()->reload_epoch_vram = 0;
  }
  void TearDown() override {
    machine_->cart->rom = nullptr;
    machine_->cart->rom_size = 0;
    WorldMachine::TearDown();
  }

  void put(uint32_t address, uint16_t value) {
    ram_[address] = uint8_t(value);
    ram_[address + 1] = uint8_t(value >> 8);
  }
  // A word of the scene record after the capture, as both the published
  // work RAM and every epoch's copy hold it.
  void publish(uint32_t address, uint16_t value) {
    w()->published_wram[address] = uint8_t(value);
    w()->published_wram[address + 1] = uint8_t(value >> 8);
    for (QelWorldEpoch &e : w()->epochs) {
      e.wram[address] = uint8_t(value);
      e.wram[address + 1] = uint8_t(value >> 8);
    }
  }
  // Every captured line's registers.
  void every_line(const std::function<void(PpuRegisterBlock &)> &change) {
    for (QelWorldLineBlock &b : w()->lines) change(b.regs);
  }

  // Character c of a BG: rows of colour (c % 15) + 1 with a darker
  // left column, so that a tile drawn a column off shows.
  static void character(uint16_t *vram, uint32_t base, int c) {
    const int colour = c % 15 + 1;
    for (int y = 0; y < 8; y++) {
      uint8_t p[4];
      for (int b = 0; b < 4; b++) p[b] = (colour >> b) & 1 ? 0x7F : 0x00;
      p[0] |= 0x80;  // column 0 is colour | 1
      vram[base + 16 * c + y] = uint16_t(p[0] | p[1] << 8);
      vram[base + 16 * c + 8 + y] = uint16_t(p[2] | p[3] << 8);
    }
  }

  // The entry the fixture's maps hold at map pixel (x, y) of a layer: a
  // metatile per 16 x 16 pixels of four characters, numbered by position.
  static uint16_t entry_at(int layer, int x, int y) {
    const int metatile = ((x >> 4) + 3 * (y >> 4)) % 7;
    const int quarter = ((x >> 3) & 1) + 2 * ((y >> 3) & 1);
    return uint16_t(1 + layer * 28 + metatile * 4 + quarter);
  }

  // Scene 231's starfield layout; `w12sel` non-zero adds a window.
  void comet_starfield(uint8_t w12sel) {
    publish(0x0644, 231);
    publish(0x06EE, 0x0405);
    publish(0x0692, 256);
    publish(0x0696, 256);
    g_kestrune_last_hdmaen = 2;
    every_line([w12sel](PpuRegisterBlock &r) {
      r.bg1sc = 0x11;
      r.tm = 0x15;
      r.ts = 0;
      r.cgwsel = 2;
      r.cgadsub = 0x31;
      r.w12sel = w12sel;
    });
  }

  // The row loop's frame record of a 598 x 336 picture of `scene`, both
  // layers at the camera.
  static QelRenderFrame wide_frame(uint16_t scene) {
    QelRenderFrame f{};
    f.width = 598;
    f.height = 336;
    f.mx = 171;
    f.my = 56;
    f.scene = scene;
    f.camera_x = f.camera1_x = kCameraX;
    f.camera_y = f.camera1_y = kCameraY;
    f.layers = 2;
    return f;
  }

  // Every line of the frame the plain field's, scrolled to the camera, in
  // one epoch, and no parallax prepared.
  void still_lines() {
    QelWorldState *rec = w();
    for (QelWorldLineBlock &b : rec->lines) {
      worldtest::plain_registers(b.regs);
      b.regs.bg1h = b.regs.bg2h = kCameraX;
      b.regs.bg1v = b.regs.bg2v = kCameraY;
      b.epoch = 0;
    }
    rec->epoch_count = 1;
    rec->bands = QelWorldBands{};
  }

  // The plain field at the camera: characters, both tilemaps as the game
  // left them around the camera, the metatile maps and tables behind them,
  // the actors when asked for (else an empty actor list), and the raster
  // capture of a still frame.
  void capture(int width, int height) {
    clear_machine();
    for (const worldtest::Word &word : kPlainField) put(word.address, word.value);
    put(0x068A, kCameraX);
    put(0x068C, kCameraX);
    put(0x068E, kCameraY);
    put(0x0690, kCameraY);
    PpuRegisterBlock &r = g_ppu->r;
    plain_registers(r);
    r.bg1h = r.bg2h = kCameraX;
    r.bg1v = r.bg2v = kCameraY;
    r.tm = main_screen_;

    uint16_t *vram = g_ppu->vram;
    std::memset(vram, 0, sizeof g_ppu->vram);
    for (int c = 1; c < 64; c++) character(vram, kCharBase, c);
    // Metatile tables: layer 0 at $2000, layer 1 at $2800; byte maps at
    // $A000 and $C000 (512 x 512: two screens across).
    for (int layer = 0; layer < 2; layer++) {
      const uint32_t table = layer ? 0x2800 : 0x2000, map = layer ? 0xC000 : 0xA000;
      for (int m = 0; m < 7; m++)
        for (int q = 0; q < 4; q++) put(table + 8 * m + 2 * q, uint16_t(1 + layer * 28 + m * 4 + q));
      for (int y = 0; y < 512; y += 16)
        for (int x = 0; x < 512; x += 16) {
          const uint32_t at = map + ((y & 0xF0) | ((x >> 4) & 0xF)) + (x & ~0xFF) + (y >> 8) * 2 * 256;
          ram_[at] = uint8_t(((x >> 4) + 3 * (y >> 4)) % 7);
        }
      // The game's 32 x 32 tilemap around the camera.
      const uint32_t tilemap = layer ? kMap2 : kMap1;
      for (int ty = kCameraY / 8; ty < kCameraY / 8 + 32; ty++)
        for (int tx = kCameraX / 8; tx < kCameraX / 8 + 32; tx++)
          vram[tilemap + (ty & 31) * 32 + (tx & 31)] = entry_at(layer, tx * 8, ty * 8);
    }
    // The game's own tilemap may show what its metatile map does not: a
    // door drawn into the native view.
    if (door_)
      for (int tx = kCameraX / 8 + 5; tx < kCameraX / 8 + 9; tx++) vram[kMap1 + ((kCameraY / 8 + 4) & 31) * 32 + (tx & 31)] = 60;
    if (actors_) place_actors();
    uint16_t *cgram = g_ppu->cgram;
    for (int i = 0; i < 256; i++) cgram[i] = uint16_t((i * 2654435761u) >> 17) & 0x7FFF;
    cgram[0] = 0x1084;
    for (int s = 0; s < 128; s++) g_ppu->oam[2 * s] = uint16_t(240 << 8);
    std::memset(g_ppu->oam_high_table, 0, sizeof g_ppu->oam_high_table);
    if (actors_) {
      // The sprite list the game built for the native view: one sprite per
      // actor piece on screen.
      int slot = 0;
      for (const Actor &a : kActors) {
        if (a.x >= kNativeW) continue;
        g_ppu->oam[2 * slot] = uint16_t((a.x & 0xFF) | a.y << 8);
        g_ppu->oam[2 * slot + 1] = kSpriteTile;
        slot++;
      }
    }

    std::memcpy(w()->published_wram, ram_.data(), kSnesWramSize);
    w()->published_valid = 1;
    w()->paired = 1;
    w()->publish_stamp = 1;
    w()->published_from_live = 1;
    QelWorldBeginRaster();
    ASSERT_STREQ(w()->reason, "awaiting_picture");
    for (int line = 0; line < kQelWorldLines; line++) QelWorldCaptureLine(line);
    ASSERT_EQ(w()->capture_armed, 1);
    ASSERT_EQ(w()->epoch_count, 1);
    w()->width = width;
    w()->height = height;
  }

  // Three actors of one 8 x 8 piece: inside the native view, right of it,
  // and across its right edge; native screen positions.
  struct Actor {
    uint16_t address;
    int x, y;
  };
  static constexpr Actor kActors[] = {{0x1000, 100, 80}, {0x1030, 300, 40}, {0x1060, 252, 120}};
  static constexpr uint16_t kSpriteTile = 0x3202;  // priority 3, palette 1, tile 2
  static constexpr uint32_t kFrame = 0xC28000;

  void place_actors() {
    put(0x0056, kActors[0].address);
    put(0x0058, kActors[2].address);
    uint16_t previous = 0;
    for (size_t k = 0; k < std::size(kActors); k++) {
      const Actor &a = kActors[k];
      put(a.address + 0x04, previous);
      put(a.address + 0x06, k + 1 < std::size(kActors) ? kActors[k + 1].address : 0);
      put(a.address + 0x14, uint16_t(kCameraX + a.x));
      put(a.address + 0x16, uint16_t(kCameraY + a.y));
      ram_[a.address + 0x10008] = uint8_t(kFrame >> 16);
      put(a.address + 0x1000C, uint16_t(kFrame));
      put(0x0C00 + 2 * uint32_t(k), a.address);
      previous = a.address;
    }
    put(0x13100, 0x8000);  // no fixed objects
    const uint32_t frame = (kFrame >> 16 & 0x3F) << 16 | (kFrame & 0xFFFF);
    rom_[frame + 8] = 1;
    const uint8_t piece[7] = {0, 0, 0, 0, 0, uint8_t(kSpriteTile), uint8_t(kSpriteTile >> 8)};
    std::memcpy(&rom_[frame + 9], piece, sizeof piece);
    // Sprite tile 2: a ring of colours 5 and 6 around a hole.
    uint16_t *vram = g_ppu->vram;
    const uint8_t rows[8] = {0x3C, 0x7E, 0xE7, 0xC3, 0xC3, 0xE7, 0x7E, 0x3C};
    for (int y = 0; y < 8; y++) {
      vram[2 * 16 + y] = uint16_t(rows[y] | (y & 1 ? 0 : rows[y]) << 8);
      vram[2 * 16 + 8 + y] = uint16_t(rows[y]);
    }
  }

  // The frame as the console draws it with BG3 left out, through a copy of
  // the redraw's detached picture unit fed the captured lines one by one.
  std::vector<uint32_t> native_frame() {
    std::vector<uint32_t> out(kNativeW * kNativeH);
    auto ppu = std::make_unique<Ppu>();
    std::memcpy(ppu.get(), &w()->render_ppu, sizeof(Ppu));
    std::memcpy(ppu->oam, w()->snapshot.oam, sizeof ppu->oam);
    std::memcpy(ppu->oam_high_table, w()->snapshot.oam_high_table, sizeof ppu->oam_high_table);
    std::memcpy(ppu->vram, w()->epochs[0].vram, sizeof ppu->vram);
    std::memcpy(ppu->cgram, w()->epochs[0].cgram, sizeof ppu->cgram);
    PpuSetExtraObjects(ppu.get(), nullptr, 0);
    ppu->pixels = out.data();
    ppu->pitch = kNativeW * 4;
    for (int line = 0; line < kNativeH + 1; line++) {
      ppu->r = w()->lines[line].regs;
      ppu->r.tm &= ~0x04;
      ppu->r.ts &= ~0x04;
      QelWorldPixelsDrawLine(ppu.get(), line);
    }
    return out;
  }

  // Rows of the picture's native area that differ from the native frame.
  int native_mismatches(const std::vector<uint32_t> &native) {
    const int width = w()->width, mx = (width - kNativeW) / 2, my = (w()->height - kNativeH) / 2;
    int rows = 0;
    for (int y = 0; y < kNativeH; y++)
      if (std::memcmp(&w()->picture[size_t(y + my) * width + mx], &native[size_t(y) * kNativeW], kNativeW * 4))
        rows++;
    return rows;
  }

  // TM of the captured frame: BG1, BG2, BG3 and sprites.
  uint8_t main_screen_ = 0x17;
  bool door_ = false, actors_ = false;
  std::vector<uint8_t> rom_ = std::vector<uint8_t>(0x200000);
};

}  // namespace worldtest::render
