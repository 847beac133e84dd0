// A world record the layout tests may change freely: saved whole before each
// test and put back after it, with epoch 0's work RAM, the line blocks and
// the redraw's registers cleared.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/world/world_state.h"

class WorldLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    clear();
  }
  void TearDown() override { *QelWorldStateRecord() = *saved_; }

 public:
  // The record as each case starts from.
  static void clear() {
    QelWorldState *s = w();
    std::memset(&s->epochs[0], 0, sizeof s->epochs[0]);
    std::memset(s->lines, 0, sizeof s->lines);
    std::memset(&s->render_ppu.r, 0, sizeof s->render_ppu.r);
    s->epoch_count = 1;
    s->width = 256;
    s->height = 224;
    s->view = QelWorldView{};
    s->stair_pan = QelWorldStairPan{};
    s->authored_window_pan = 0;
  }

  static QelWorldState *w() { return QelWorldStateRecord(); }
  static QelWorldEpoch *epoch() { return &w()->epochs[0]; }
  static uint8_t *wram() { return epoch()->wram; }
  static void put(uint32_t address, uint16_t value) {
    wram()[address] = uint8_t(value);
    wram()[address + 1] = uint8_t(value >> 8);
  }
  // Map sizes: layer 0 width and height, layer 1 width and height.
  static void maps(uint16_t w0, uint16_t h0, uint16_t w1, uint16_t h1) {
    put(0x0692, w0);
    put(0x0696, h0);
    put(0x0694, w1);
    put(0x0698, h1);
  }
  static void window(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
    put(0x06D6, left);
    put(0x06D8, top);
    put(0x06DA, right);
    put(0x06DE, bottom);
  }
  // Every captured line shows these registers.
  template <class F>
  static void every_line(F f) {
    for (auto &l : w()->lines) f(l.regs);
  }

 private:
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
};
