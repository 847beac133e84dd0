// PPU: for now the register block, the memories and the machine-stream
// block, VRAM writes, the counter latch, and empty beam and recorder calls;
// no drawing.
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadStream;

// The first 64 bytes: the registers as the guest last wrote them.
struct PpuRegisterBlock {
  uint8_t inidisp, obsel, oamaddl, oamaddh, bgmode, mosaic;
  uint8_t bg1sc, bg2sc, bg3sc, bg4sc, bg12nba, bg34nba, m7sel, setini;
  uint16_t bg1h, bg2h, bg3h, bg4h, bg1v, bg2v, bg3v, bg4v;
  int16_t m7a, m7b, m7c, m7d;
  uint16_t m7x, m7y, m7h, m7v, coldata;
  uint8_t w12sel, w34sel, wobjsel, reserved;
  uint8_t wh0, wh1, wh2, wh3, wbglog, wobjlog, tm, ts, tmw, tsw, cgadsub, cgwsel;
};
static_assert(sizeof(PpuRegisterBlock) == 64, "register block is a stored format");

struct Ppu {
  PpuRegisterBlock r;
  uint16_t vram_addr;
  uint8_t vram_incr_on_high;
  uint8_t vram_remap;
  uint8_t vram_incr;
  uint16_t hcount, vcount;
  uint8_t hcount_second, vcount_second;
  uint8_t counters_latched;
  uint32_t vram_gen;
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t oam_high_table[32];
  uint16_t vram[0x8000];
};

extern Ppu *g_ppu;
// Write source tag: 0 CPU, 1 DMA, 2 HDMA, 3 raster replay.
extern uint8_t g_ppu_wlog_src;

using PpuLatchPositionHook = void (*)(uint16_t *h, uint16_t *v);
using PpuBeamHook = bool (*)(uint16_t address, uint16_t *h, uint16_t *v);
extern PpuLatchPositionHook g_ppu_latch_position_hook;
extern PpuBeamHook g_ppu_beam_hook;

Ppu *ppu_init();
void ppu_free(Ppu *ppu);
void ppu_reset(Ppu *ppu);
void ppu_saveload(Ppu *ppu, SaveLoadStream *stream);
uint32_t ppu_read(Ppu *ppu, uint8_t reg);
void ppu_write(Ppu *ppu, uint8_t reg, uint8_t value);

uint16_t ppu_getVramRemap(uint16_t address, uint8_t mode);
void ppu_note_vram_write_log(uint32_t byte_address, uint8_t value);

void ppu_runLineState(Ppu *ppu, int line);
void ppu_checkOverscan(Ppu *ppu);
void ppu_handleVblank(Ppu *ppu);
void ppu_wlog_note_reg(uint16_t reg, uint8_t value);
void ppu_rasterReset();
void ppu_rasterFieldBoundary();
void ppu_rasterRecord(uint16_t reg, int line, uint8_t value);
