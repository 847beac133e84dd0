// PPU record life cycle: creation, reset with the host bindings kept, the
// machine-stream block, the rollback residue, the frame-buffer binding and
// the two beam notifications.
#include "snes/ppu/ppu.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "runtime/state/state_stream.h"
#include "snes/hd/snes_hd_capture.h"
#include "snes/ppu/ppu_hires_m7.h"
#include "snes/ppu/ppu_internal.h"

// Creates, resets, saves and frees the PPU record, whose contents fall into groups that are
// handled differently. The register block and the memories go through the machine stream; latches,
// counters and sprite history outside that block travel in the rollback residue; host pointers
// survive a reset and are in neither. The brightness and mosaic tables are derived from registers
// and rebuilt only when the register value they were built from changes. PpuBeginDrawing binds the
// frame's target, and the two beam notifications copy register bits into the working fields.
uint8_t g_snes_ppu_dbg_layer_mask = 0xFF;

namespace {

// The memories take 512 + 512 + 32 + 65,536 = 66,592 bytes, which leaves exactly 64 for the
// register block. The length is written into the stream header, so a change to either part changes
// the saved format.
constexpr uint32_t kPpuStateLength = 66656;  // bytes after the 8-byte header
constexpr size_t kPpuMemoryBytes = 512 + 512 + 32 + 0x10000;
static_assert(sizeof(PpuRegisterBlock) + kPpuMemoryBytes == kPpuStateLength, "state block size");
static_assert(offsetof(Ppu, r) == 0, "the register block heads the record");
static_assert(std::is_trivially_copyable_v<Ppu>, "a byte copy of the record is a drawable PPU");
// ppu_saveload moves all four memories with one call that starts at cgram, so their order and the
// absence of gaps are part of the stream format.
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512, "memories are contiguous");
static_assert(offsetof(Ppu, oam_high_table) == offsetof(Ppu, oam) + 512, "memories are contiguous");
static_assert(offsetof(Ppu, vram) == offsetof(Ppu, oam_high_table) + 32, "memories are contiguous");

bool s_guest_scope;

// What a reset keeps: everything the host bound.
struct PpuBindings {
  uint32_t pitch;
  uint32_t *pixels;
  uint32_t render_flags;
  uint32_t *hires_m7_buffer;
  uint32_t hires_m7_pitch;
  PpuHdLookupFn hd_lookup;
  void *hd_lookup_ctx;
  uint32_t *hd_emissive;
  SnesHdCapture *hd_capture;
  uint32_t *hires_surface;
  uint32_t hires_surface_pitch;
  uint32_t overlay_pitch[5];
  uint32_t *overlay_pixels[5];
};

PpuBindings take_bindings(const Ppu *p) {
  // The initialiser is positional: its order must follow the fields of PpuBindings. A new host
  // binding has to be added to the struct, here and in put_bindings, or a reset clears it.
  PpuBindings b{p->pitch,         p->pixels,         p->render_flags,        p->hires_m7_buffer,
                p->hires_m7_pitch, p->hd_lookup,      p->hd_lookup_ctx,       p->hd_emissive,
                p->hd_capture,    p->hires_surface,  p->hires_surface_pitch, {},
                {}};
  std::memcpy(b.overlay_pitch, p->overlay_pitch, sizeof b.overlay_pitch);
  std::memcpy(b.overlay_pixels, p->overlay_pixels, sizeof b.overlay_pixels);
  return b;
}

void put_bindings(Ppu *p, const PpuBindings &b) {
  p->pitch = b.pitch;
  p->pixels = b.pixels;
  p->render_flags = b.render_flags;
  p->hires_m7_buffer = b.hires_m7_buffer;
  p->hires_m7_pitch = b.hires_m7_pitch;
  p->hd_lookup = b.hd_lookup;
  p->hd_lookup_ctx = b.hd_lookup_ctx;
  p->hd_emissive = b.hd_emissive;
  p->hd_capture = b.hd_capture;
  p->hires_surface = b.hires_surface;
  p->hires_surface_pitch = b.hires_surface_pitch;
  std::memcpy(p->overlay_pitch, b.overlay_pitch, sizeof b.overlay_pitch);
  std::memcpy(p->overlay_pixels, b.overlay_pixels, sizeof b.overlay_pixels);
}

// Forgets the tracked sprite positions and turns tracking on. The line of -1 is the same starting
// value that ppu_init and ppu_reset give a record whose arrays are already zero.
void clear_oam_history(Ppu *ppu) {
  ppu->oam_history_on = 1;
  ppu->oam_history_line = -1;
  std::memset(ppu->oam_history_x, 0, sizeof ppu->oam_history_x);
  std::memset(ppu->oam_history_key, 0, sizeof ppu->oam_history_key);
  std::memset(ppu->oam_history_seen, 0, sizeof ppu->oam_history_seen);
  std::memset(ppu->oam_history_moving, 0, sizeof ppu->oam_history_moving);
}

inline uint8_t flag(uint8_t v) { return v ? 1 : 0; }

}  // namespace

Ppu *ppu_init() {
  Ppu *ppu = static_cast<Ppu *>(std::calloc(1, sizeof(Ppu)));
  if (!ppu) return nullptr;
  ppu->oam_history_on = 1;
  ppu->oam_history_line = -1;
  return ppu;
}

void ppu_free(Ppu *ppu) {
  // Both modules are told about the record while it still exists; the memory goes last.
  SnesHdCaptureOnPpuFree(ppu);
  PpuHiresForget(ppu);
  std::free(ppu);
}

void ppu_reset(Ppu *ppu) {
  if (!ppu) return;
  // Runs before the wipe, while the record still holds its old contents and bindings.
  SnesHdCaptureOnPpuReset(ppu);
  const PpuBindings keep = take_bindings(ppu);
  // This also zeroes the derived tables and their cache keys, and the two stay consistent.
  // Brightness 0 yields a table of zeros, so key 0 matches it; a mosaic size is at least 1, so key
  // 0 forces a rebuild.
  std::memset(ppu, 0, sizeof *ppu);
  put_bindings(ppu, keep);
  ppu->vram_incr = 1;
  ppu->oam_history_on = 1;
  ppu->oam_history_line = -1;
}

// Saves or loads through the same calls, depending on the stream. The order of the calls is the
// format. The copies are static because of their size, so two calls must not overlap, even for
// different records.
void ppu_saveload(Ppu *ppu, SaveLoadStream *stream) {
  // Copies of the memories, to tell whether a load changed them.
  static uint16_t vram_before[0x8000];
  static uint16_t oam_before[256];
  static uint8_t high_before[32];

  uint8_t header[8] = {'P', 'P', 'U', '0'};
  const uint32_t len = kPpuStateLength;
  std::memcpy(header + 4, &len, 4);
  sl_bytes(stream, header, sizeof header);
  sl_bytes(stream, &ppu->r, sizeof ppu->r);
  std::memcpy(vram_before, ppu->vram, sizeof vram_before);
  std::memcpy(oam_before, ppu->oam, sizeof oam_before);
  std::memcpy(high_before, ppu->oam_high_table, sizeof high_before);
  // Covers cgram, oam, oam_high_table and vram in one run.
  sl_bytes(stream, ppu->cgram, kPpuMemoryBytes);
  // The generation moves only when the bytes differ, so loading identical memory does not make
  // data look changed to whoever compares generations. Palette memory has no counter here.
  if (std::memcmp(vram_before, ppu->vram, sizeof vram_before) != 0) ppu->vram_gen++;
  if (std::memcmp(oam_before, ppu->oam, sizeof oam_before) != 0 ||
      std::memcmp(high_before, ppu->oam_high_table, sizeof high_before) != 0)
    ppu->oam_gen++;
}

void ppu_rb_residue_get(const Ppu *ppu, PpuRollbackResidue *out) {
  if (!ppu || !out) return;
  // Cleared first so that bytes no assignment covers are zero and do not vary between captures.
  std::memset(out, 0, sizeof *out);
  out->vram_addr = ppu->vram_addr;
  out->vram_read_buf = ppu->vram_read_buf;
  out->vram_incr_on_high = ppu->vram_incr_on_high;
  out->vram_remap = ppu->vram_remap;
  out->vram_incr = ppu->vram_incr;
  out->cgram_addr = ppu->cgram_addr;
  out->cgram_second = ppu->cgram_second;
  out->cgram_latch = ppu->cgram_latch;
  out->scroll_prev = ppu->scroll_prev;
  out->scroll_prev2 = ppu->scroll_prev2;
  out->m7_prev = ppu->m7_prev;
  out->mosaic_start_line = ppu->mosaic_start_line;
  out->ppu1_open_bus = ppu->ppu1_open_bus;
  out->ppu2_open_bus = ppu->ppu2_open_bus;
  out->m7_line_x = ppu->m7_line_x;
  out->m7_line_y = ppu->m7_line_y;
  out->hcount = ppu->hcount;
  out->vcount = ppu->vcount;
  out->hcount_second = ppu->hcount_second;
  out->vcount_second = ppu->vcount_second;
  out->counters_latched = ppu->counters_latched;
  out->time_over = ppu->time_over;
  out->range_over = ppu->range_over;
  out->odd_field = ppu->odd_field;
  out->overscan = ppu->overscan;
  out->interlace = ppu->interlace;
  out->oam_addr = ppu->oam_addr;
  out->oam_high = ppu->oam_high;
  out->oam_second = ppu->oam_second;
  out->oam_latch = ppu->oam_latch;
  out->oam_history_line = ppu->oam_history_line;
  std::memcpy(out->oam_history_x, ppu->oam_history_x, sizeof out->oam_history_x);
  std::memcpy(out->oam_history_key, ppu->oam_history_key, sizeof out->oam_history_key);
  std::memcpy(out->oam_history_seen, ppu->oam_history_seen, sizeof out->oam_history_seen);
  std::memcpy(out->oam_history_moving, ppu->oam_history_moving, sizeof out->oam_history_moving);
}

// Counterpart of ppu_rb_residue_get: a field added to one must be added to the other. On/off
// fields pass through flag(), so any nonzero byte becomes 1. The register block, memories,
// bindings and oam_history_on are left as they are.
void ppu_rb_residue_set(Ppu *ppu, const PpuRollbackResidue *in) {
  if (!ppu || !in) return;
  ppu->vram_addr = in->vram_addr;
  ppu->vram_read_buf = in->vram_read_buf;
  ppu->vram_incr_on_high = flag(in->vram_incr_on_high);
  ppu->vram_remap = in->vram_remap;
  ppu->vram_incr = in->vram_incr;
  ppu->cgram_addr = in->cgram_addr;
  ppu->cgram_second = flag(in->cgram_second);
  ppu->cgram_latch = in->cgram_latch;
  ppu->scroll_prev = in->scroll_prev;
  ppu->scroll_prev2 = in->scroll_prev2;
  ppu->m7_prev = in->m7_prev;
  ppu->mosaic_start_line = in->mosaic_start_line;
  ppu->ppu1_open_bus = in->ppu1_open_bus;
  ppu->ppu2_open_bus = in->ppu2_open_bus;
  ppu->m7_line_x = in->m7_line_x;
  ppu->m7_line_y = in->m7_line_y;
  ppu->hcount = in->hcount;
  ppu->vcount = in->vcount;
  ppu->hcount_second = flag(in->hcount_second);
  ppu->vcount_second = flag(in->vcount_second);
  ppu->counters_latched = flag(in->counters_latched);
  ppu->time_over = flag(in->time_over);
  ppu->range_over = flag(in->range_over);
  ppu->odd_field = flag(in->odd_field);
  ppu->overscan = flag(in->overscan);
  ppu->interlace = flag(in->interlace);
  ppu->oam_addr = in->oam_addr;
  ppu->oam_high = flag(in->oam_high);
  ppu->oam_second = flag(in->oam_second);
  ppu->oam_latch = in->oam_latch;
  ppu->oam_history_line = in->oam_history_line;
  std::memcpy(ppu->oam_history_x, in->oam_history_x, sizeof ppu->oam_history_x);
  std::memcpy(ppu->oam_history_key, in->oam_history_key, sizeof ppu->oam_history_key);
  std::memcpy(ppu->oam_history_seen, in->oam_history_seen, sizeof ppu->oam_history_seen);
  std::memcpy(ppu->oam_history_moving, in->oam_history_moving, sizeof ppu->oam_history_moving);
}

void PpuResetWidescreenOamHistory(Ppu *ppu) {
  if (ppu) clear_oam_history(ppu);
}

void PpuBeginDrawing(Ppu *ppu, uint32_t *pixels, uint32_t pitch, uint32_t flags) {
  // Comes before the null check, so the mask is applied even without a record.
  ppu_sw_apply_layer_mask();
  if (!ppu) return;
  ppu->pixels = pixels;
  ppu->pitch = pitch;
  ppu->render_flags = flags;
  // With a high-resolution surface bound, the marks of the previous frame are dropped so that each
  // frame starts with none set.
  if (ppu->hires_surface) {
    std::memset(ppu->hires_lines, 0, sizeof ppu->hires_lines);
    ppu->hires_frame = 0;
  }
}

// One setting for the whole process, not per record; ppu_reset does not change it.
void ppu_setGuestScope(bool on) { s_guest_scope = on; }
bool ppu_guestScope() { return s_guest_scope; }

void ppu_checkOverscan(Ppu *ppu) { ppu->overscan = (ppu->r.setini >> 2) & 1; }

void ppu_handleVblank(Ppu *ppu) {
  // Bit 7 of inidisp is forced blank, during which the sprite address is not reloaded. Otherwise
  // it returns to the value in the registers, and clearing oam_second makes the next access start
  // at the first byte of a pair.
  if (!(ppu->r.inidisp & 0x80)) {
    ppu->oam_addr = ppu->r.oamaddl;
    ppu->oam_high = ppu->r.oamaddh & 1;
    ppu->oam_second = 0;
  }
  ppu->interlace = ppu->r.setini & 1;
}

void ppu_updateBrightnessTables(Ppu *ppu) {
  const unsigned b = ppu->r.inidisp & 15;
  if (b == ppu->brightness_cached) return;
  ppu->brightness_cached = uint8_t(b);
  for (unsigned c = 0; c < 32; c++) {
    // Computes c * b / 15 rounded, in sixteenths: 34953 / 65536 is about 8 / 15, and the 15 adds
    // the half. For c = 31, b = 7, s is 239, whose whole part is 14.
    const unsigned s = ((2 * c * b + 15) * 34953u) >> 16;
    // Widens the five-bit result r to eight bits as r * 8 + r / 4: 14 gives 112 + 3 = 115, and 31
    // gives 255.
    ppu->bright_full[c] = uint8_t(((s >> 1) & 0x7FF8) | (s >> 6));
  }
  // Indices up to 62 = 31 + 31 allow a sum of two levels to be looked up directly, saturating at
  // full level. Entry 31 must be computed first.
  for (unsigned c = 32; c < 63; c++) ppu->bright_full[c] = ppu->bright_full[31];
  for (unsigned j = 0; j < 64; j++) ppu->bright_half[j] = ppu->bright_full[j >> 1];
}

void ppu_updateMosaicTable(Ppu *ppu) {
  const unsigned size = (ppu->r.mosaic >> 4) + 1u;
  if (size == ppu->mosaic_cached) return;
  ppu->mosaic_cached = uint8_t(size);
  // Each column maps to the first column of its block: with size 4, column 10 gives 8. Size 1 maps
  // each column to itself.
  for (unsigned x = 0; x < 256; x++) ppu->mosaic_start[x] = uint8_t(x - x % size);
}
