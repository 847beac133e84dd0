// The game's frame driver and draw hook, and the hardware-reset hook that
// sends the next frame back through the reset vector.
#pragma once
#include <cstdint>

// One DMA channel's HDMA registers as they stood right after the frame's NMI.
struct HdmaLatch {
  uint8_t valid;
  uint8_t bAdr;
  uint8_t aBank;
  uint8_t indBank;
  uint8_t mode;
  uint8_t indirect;
  uint16_t aAdr;
};

// 24-bit guest address where the guest resumes; 0 = not booted yet.
extern uint32_t g_resume_pc;
extern HdmaLatch g_hdma_latch[8];

void GameRunOneFrame();
void GameDrawPpuFrame();
