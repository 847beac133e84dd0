// Raster recorder: the picture state at the start of a field and every PPU
// register write made during it, stamped with the line, so the field can be
// drawn later line by line as the beam saw it. Two fields alternate: one
// being recorded and the one completed before it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "snes/ppu/ppu.h"

constexpr uint32_t kPpuRasterEntries = 65536;
constexpr uint32_t kPpuRasterStateSize = 921720;

// The PPU at a field start (67,620 bytes, a stored format). The memories and
// the generation counters are filled only in picture mode.
struct PpuRasterPicture {
  PpuRegisterBlock regs;
  uint8_t memories[512 + 512 + 32 + 0x10000];  // cgram, oam, oam high table, vram
  PpuRollbackResidue latches;
  uint32_t vram_gen, oam_gen;
};
static_assert(sizeof(PpuRasterPicture) == 67620, "raster picture is a stored format");

// One recorded write: time counts lines from the start of the vertical
// blank (line 225 is time 0, line 224 time 261).
struct PpuRasterEntry {
  uint16_t time;
  uint16_t reg;  // $2100-$2133, $420C, $A138-$A13B (data-port reads), $2000 (field start)
  uint8_t value;
  uint8_t zero;
};
static_assert(sizeof(PpuRasterEntry) == 6, "raster entry is a stored format");

struct PpuRasterField {
  PpuRasterPicture picture;
  uint8_t hdmaen;
  uint8_t zero[3];
  uint32_t count;
  uint32_t dropped;
  PpuRasterEntry entries[kPpuRasterEntries];
};
static_assert(offsetof(PpuRasterField, count) == 67624, "raster field layout");
static_assert(offsetof(PpuRasterField, entries) == 67632, "raster field layout");
static_assert(sizeof(PpuRasterField) == 460848, "raster field is a stored format");

// Arming in register mode or picture mode (memories and data-port accesses too).
void ppu_rasterBegin(Ppu *ppu);
void ppu_rasterBeginPicture(Ppu *ppu);
// ppu_rasterReset, ppu_rasterFieldBoundary and ppu_rasterRecord: ppu.h.
bool ppu_rasterTakeHdmaen(uint8_t *value);
bool ppu_rasterReplayReady();
void ppu_rasterRenderBegin(Ppu *ppu);
void ppu_rasterApplyLine(Ppu *ppu, int line);
void ppu_rasterRenderEnd(Ppu *ppu);
size_t ppu_rasterStateSize();
bool ppu_rasterStateValid(const uint8_t *block, size_t size);
bool ppu_rasterStateSave(SaveLoadStream *stream);
bool ppu_rasterStateLoad(SaveLoadStream *stream);
size_t ppu_rasterDebugDump(char *buffer, size_t size);
void raster_picture_get(PpuRasterPicture *picture, const Ppu *ppu);
void raster_picture_set(Ppu *ppu, const PpuRasterPicture *picture);
size_t raster_dump_field(char *buffer, size_t size, const char *name, const PpuRasterField *field);

// Recorder taps of the register interface and the line job.
void ppu_rasterOnWrite(const Ppu *ppu, uint8_t reg, uint8_t value);
void ppu_rasterOnRead(const Ppu *ppu, uint8_t reg);
void ppu_rasterNoteFrameStart(const Ppu *ppu);
// Whether the recorder is armed, and in picture mode.
bool ppu_rasterArmed();
bool ppu_rasterPictureMode();
