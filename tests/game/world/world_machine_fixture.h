// A machine of its own for a world-renderer test: work RAM of the test's,
// the picture unit and DMA unit as the renderer finds them in the globals,
// and the world record decided on with a passed gate. Every test leaves the
// record and the globals as it found them.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace worldtest {

class WorldMachine : public ::testing::Test {
 public:
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    saved_snes_ = g_snes;
    saved_ppu_ = g_ppu;
    saved_dma_ = g_dma;
    saved_hdmaen_ = g_kestrune_last_hdmaen;
    machine_ = snes_init(ram_.data());
    ASSERT_NE(machine_, nullptr);
    g_snes = machine_;
    g_ppu = machine_->ppu;
    g_dma = machine_->dma;
    g_kestrune_last_hdmaen = 0;
    QelWorldState *w = QelWorldStateRecord();
    w->decided = 1;
    w->enabled = 1;
    w->stock_verified = 1;
    w->audit_file = nullptr;
    QelWorldReset();
  }
  void TearDown() override {
    g_snes = saved_snes_;
    g_ppu = saved_ppu_;
    g_dma = saved_dma_;
    g_kestrune_last_hdmaen = saved_hdmaen_;
    snes_free(machine_);
    *QelWorldStateRecord() = *saved_;
  }

  QelWorldState *w() { return QelWorldStateRecord(); }
  PpuRegisterBlock &regs() { return g_ppu->r; }

  // Empty work RAM, the record idle with a passed gate, and a picture unit
  // and DMA unit out of a plain frame: no interlace, the mosaic counted from
  // the frame's start, no HDMA.
  void clear_machine() {
    std::fill(ram_.begin(), ram_.end(), 0);
    QelWorldReset();
    w()->stock_verified = 1;
    w()->objects_captured = 0;
    g_ppu->interlace = 0;
    g_ppu->mosaic_start_line = 1;
    for (DmaChannel &ch : machine_->dma->channel) ch = DmaChannel{};
    g_kestrune_last_hdmaen = 0;
  }

  std::vector<uint8_t> ram_ = std::vector<uint8_t>(kSnesWramSize);
  Snes *machine_ = nullptr;

 private:
  Snes *saved_snes_ = nullptr;
  Ppu *saved_ppu_ = nullptr;
  Dma *saved_dma_ = nullptr;
  uint8_t saved_hdmaen_ = 0;
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
};

}  // namespace worldtest
