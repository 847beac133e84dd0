// Raster recorder: arming, the field boundary, recording from the register
// interface, line-by-line replay, the "PJR2" state block and the debug dump.
#include "snes/ppu/ppu_raster.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/common/le.h"
#include "runtime/state/state_stream.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu_internal.h"

namespace {

static_assert(sizeof(PpuRasterPicture::memories) ==
                  sizeof(Ppu::cgram) + sizeof(Ppu::oam) + sizeof(Ppu::oam_high_table) + sizeof(Ppu::vram),
              "picture memories mirror the record's");

constexpr uint32_t kHeaderSize = 24;
static_assert(kHeaderSize + 2 * sizeof(PpuRasterField) == kPpuRasterStateSize, "state block size");

uint8_t s_raster_armed;
uint8_t s_raster_memory;
uint8_t s_raster_cur;
uint8_t s_raster_have_completed;
uint8_t s_raster_rendering;
uint8_t s_raster_render;
uint32_t s_raster_next;
uint8_t s_raster_hdmaen_pending;
uint8_t s_raster_hdmaen;
PpuRasterPicture s_raster_guest;
PpuRasterField s_field[2];
// Picture mode: a field's VRAM and OAM are the live ones when its counters
// are the live counters (every VRAM or OAM store moves its counter, and so
// does a load that changes them). A render of such a field leaves the live
// VRAM and OAM in place and swaps only the registers, latches and CGRAM. A
// field taken from a saved state has counters of another timeline: it never
// counts as live.
uint8_t s_field_live[2];
uint8_t s_render_shared;  // the render in progress shares VRAM and OAM with the guest
constexpr size_t kCgramBytes = sizeof(Ppu::cgram);
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + kCgramBytes, "CGRAM leads the memories");
void picture_get(PpuRasterPicture *picture, const Ppu *ppu, size_t memory_bytes);

inline uint16_t time_of_line(int line) {
  if (line < 0) line = 0;
  const int t = line < 225 ? line + 37 : line - 225;
  return uint16_t(t > 261 ? 261 : t);
}

inline bool machine_ppu(const Ppu *ppu) { return ppu && g_snes && g_snes->ppu == ppu; }

inline int current_line() { return g_snes ? int(g_snes->v) : 0; }

bool recording_open() { return s_raster_armed && !s_raster_rendering && g_ppu_wlog_src != 3 && !ppu_guestScope(); }

// Registers a mode may record: register mode leaves out the memory ports and
// their address registers.
bool register_accepted(uint16_t reg, bool memory) {
  if (reg >= 0x2100 && reg <= 0x2133) {
    if (memory) return true;
    return !(reg == 0x2104 || (reg >= 0x2115 && reg <= 0x2119) || reg == 0x2121 || reg == 0x2122);
  }
  if (reg == 0x420C) return true;
  return memory && (reg == 0x2000 || (reg >= 0xA138 && reg <= 0xA13B));
}

void append(uint16_t reg, int line, uint8_t value) {
  PpuRasterField &f = s_field[s_raster_cur];
  if (f.count >= kPpuRasterEntries) {
    f.dropped++;
    return;
  }
  f.entries[f.count++] = PpuRasterEntry{time_of_line(line), reg, value, 0};
}

// A field slot whose picture holds the live VRAM and OAM (as its counters
// say) takes only the rest again.
void start_field(PpuRasterField *f, const Ppu *ppu) {
  const size_t i = size_t(f - s_field);
  const bool same = s_raster_memory && s_field_live[i] && f->picture.vram_gen == ppu->vram_gen &&
                    f->picture.oam_gen == ppu->oam_gen;
  picture_get(&f->picture, ppu, same ? kCgramBytes : sizeof f->picture.memories);
  s_field_live[i] = s_raster_memory;
  f->hdmaen = g_kestrune_last_hdmaen;
  std::memset(f->zero, 0, sizeof f->zero);
  f->count = 0;
  f->dropped = 0;
}

void arm(Ppu *ppu, uint8_t memory) {
  if (ppu_guestScope() || !ppu) return;
  s_raster_rendering = 0;
  if (s_raster_armed && s_raster_memory == memory) return;
  s_raster_memory = memory;
  s_raster_armed = 1;
  s_raster_cur = 0;
  s_raster_have_completed = 0;
  start_field(&s_field[0], ppu);
}

inline uint8_t field_to_replay() { return s_raster_have_completed ? uint8_t(s_raster_cur ^ 1) : s_raster_cur; }

void field_start_step(Ppu *ppu) {
  ppu_updateMosaicTable(ppu);
  ppu->mosaic_start_line = 1;
  ppu->time_over = 0;
  ppu->range_over = 0;
  ppu->odd_field ^= 1;
}

void replay_entry(Ppu *ppu, const PpuRasterEntry &e) {
  if (e.reg == 0x420C) {
    s_raster_hdmaen = e.value;
    s_raster_hdmaen_pending = 1;
    return;
  }
  const uint8_t saved = g_ppu_wlog_src;
  g_ppu_wlog_src = 3;
  if (e.reg == 0x2000)
    field_start_step(ppu);
  else if (e.reg & 0x8000)
    ppu_read(ppu, uint8_t(e.reg));
  else
    ppu_write(ppu, uint8_t(e.reg), e.value);
  g_ppu_wlog_src = saved;
}

// Bounded text output: a piece that does not fit is cut and ends the output.
struct Out {
  char *buf;
  size_t size;
  size_t len;
  bool full;
};

void put(Out &o, const char *fmt, ...) {
  if (o.full || o.len + 1 >= o.size) {
    o.full = true;
    return;
  }
  const size_t room = o.size - o.len;
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(o.buf + o.len, room, fmt, ap);
  va_end(ap);
  if (n < 0 || size_t(n) >= room) {
    o.len = o.size - 1;
    o.full = true;
  } else {
    o.len += size_t(n);
  }
}

}  // namespace

// ---- pictures ----

namespace {

// raster_picture_get, where `memory_bytes` of the memories (CGRAM first) are
// copied: the rest is known to hold the live memories already.
void picture_get(PpuRasterPicture *picture, const Ppu *ppu, size_t memory_bytes) {
  // Everything is cleared, padding included (a picture is stored), except
  // the memories when they are about to be copied over whole: they are most
  // of the picture.
  constexpr size_t kMemoriesAt = offsetof(PpuRasterPicture, memories);
  constexpr size_t kAfterMemories = kMemoriesAt + sizeof picture->memories;
  unsigned char *bytes = reinterpret_cast<unsigned char *>(picture);
  if (s_raster_memory) {
    std::memset(bytes, 0, kMemoriesAt);
    std::memset(bytes + kAfterMemories, 0, sizeof *picture - kAfterMemories);
  } else {
    std::memset(bytes, 0, sizeof *picture);
  }
  picture->regs = ppu->r;
  ppu_rb_residue_get(ppu, &picture->latches);
  if (s_raster_memory) {
    std::memcpy(picture->memories, ppu->cgram, memory_bytes);
    picture->vram_gen = ppu->vram_gen;
    picture->oam_gen = ppu->oam_gen;
  }
}

}  // namespace

void raster_picture_get(PpuRasterPicture *picture, const Ppu *ppu) {
  if (!picture || !ppu) return;
  picture_get(picture, ppu, sizeof picture->memories);
}

namespace {

// What raster_picture_set does, with `bytes` of the memories (CGRAM first).
void picture_set(Ppu *ppu, const PpuRasterPicture *picture, size_t bytes) {
  ppu->r = picture->regs;
  std::memcpy(ppu->cgram, picture->memories, bytes);
  const int16_t history_line = ppu->oam_history_line;
  ppu_rb_residue_set(ppu, &picture->latches);
  ppu->oam_history_line = history_line;
  ppu->vram_gen = picture->vram_gen;
  ppu->oam_gen = picture->oam_gen;
  ppu->brightness_cached = 0xFF;  // rebuilt on the next line
}

}  // namespace

void raster_picture_set(Ppu *ppu, const PpuRasterPicture *picture) {
  if (!ppu || !picture) return;
  picture_set(ppu, picture, sizeof picture->memories);
}

// ---- arming, boundary, recording ----

void ppu_rasterBegin(Ppu *ppu) { arm(ppu, 0); }

void ppu_rasterBeginPicture(Ppu *ppu) { arm(ppu, 1); }

void ppu_rasterReset() {
  if (ppu_guestScope()) return;
  s_raster_armed = 0;
  s_raster_memory = 0;
  s_raster_cur = 0;
  s_raster_have_completed = 0;
  s_raster_rendering = 0;
  s_raster_render = 0;
  s_raster_next = 0;
  s_raster_hdmaen_pending = 0;
  // Everything but the entry slots, which are dead beyond each count.
  for (PpuRasterField &f : s_field) std::memset(&f, 0, offsetof(PpuRasterField, entries));
  s_field_live[0] = s_field_live[1] = 0;
}

void ppu_rasterFieldBoundary() {
  if (ppu_guestScope() || !s_raster_armed || !g_snes || !g_snes->ppu) return;
  s_raster_rendering = 0;
  s_raster_cur ^= 1;
  s_raster_have_completed = 1;
  start_field(&s_field[s_raster_cur], g_snes->ppu);
}

void ppu_rasterRecord(uint16_t reg, int line, uint8_t value) {
  if (!recording_open() || !register_accepted(reg, s_raster_memory)) return;
  append(reg, line, value);
}

void ppu_rasterOnWrite(const Ppu *ppu, uint8_t reg, uint8_t value) {
  if (!s_raster_armed || !machine_ppu(ppu)) return;
  ppu_rasterRecord(uint16_t(0x2100 + reg), current_line(), value);
}

void ppu_rasterOnRead(const Ppu *ppu, uint8_t reg) {
  if (!s_raster_armed || !s_raster_memory || reg < 0x38 || reg > 0x3B || !machine_ppu(ppu)) return;
  ppu_rasterRecord(uint16_t(0xA100 + reg), current_line(), 0);
}

void ppu_rasterNoteFrameStart(const Ppu *ppu) {
  if (!s_raster_armed || !s_raster_memory || !machine_ppu(ppu)) return;
  ppu_rasterRecord(0x2000, current_line(), 0);
}

bool ppu_rasterArmed() { return s_raster_armed != 0; }

bool ppu_rasterPictureMode() { return s_raster_memory != 0; }

// ---- replay ----

bool ppu_rasterTakeHdmaen(uint8_t *value) {
  if (!s_raster_hdmaen_pending) return false;
  if (value) *value = s_raster_hdmaen;
  s_raster_hdmaen_pending = 0;
  return true;
}

bool ppu_rasterReplayReady() { return s_raster_armed && s_field[field_to_replay()].dropped == 0; }

void ppu_rasterRenderBegin(Ppu *ppu) {
  if (!s_raster_armed || !ppu) return;
  // A second begin restarts the replay; the live picture saved by the first
  // stays. It puts the field's memories back whole: the first replay may
  // have stored to them.
  const uint8_t f = field_to_replay();
  const PpuRasterField &field = s_field[f];
  const bool again = s_raster_rendering;
  if (!again) {
    s_render_shared = s_raster_memory && s_field_live[f] && field.picture.vram_gen == ppu->vram_gen &&
                      field.picture.oam_gen == ppu->oam_gen;
    picture_get(&s_raster_guest, ppu, s_render_shared ? kCgramBytes : sizeof s_raster_guest.memories);
  }
  if (s_raster_memory) {
    if (field.dropped) return;
    picture_set(ppu, &field.picture, s_render_shared && !again ? kCgramBytes : sizeof field.picture.memories);
  } else {
    ppu->r = field.picture.regs;
    ppu->scroll_prev = field.picture.latches.scroll_prev;
    ppu->scroll_prev2 = field.picture.latches.scroll_prev2;
    ppu->m7_prev = field.picture.latches.m7_prev;
  }
  s_raster_render = f;
  s_raster_next = 0;
  s_raster_hdmaen_pending = 0;
  s_raster_rendering = 1;
}

void ppu_rasterApplyLine(Ppu *ppu, int line) {
  if (!ppu || line < 0 || !s_raster_armed || !s_raster_rendering) return;
  const uint16_t t = line <= 224 ? uint16_t(line + 37) : uint16_t(line - 225);
  const PpuRasterField &f = s_field[s_raster_render];
  while (s_raster_next < f.count && f.entries[s_raster_next].time <= t) replay_entry(ppu, f.entries[s_raster_next++]);
}

void ppu_rasterRenderEnd(Ppu *ppu) {
  if (!ppu || !s_raster_armed || !s_raster_rendering) return;
  s_raster_rendering = 0;
  if (s_raster_memory) {
    if (s_render_shared) {
      // Unless the replay stored to VRAM or OAM, they are the guest's still;
      // else the field's copy is (the two were the same at the begin).
      if (ppu->vram_gen != s_raster_guest.vram_gen || ppu->oam_gen != s_raster_guest.oam_gen)
        std::memcpy(ppu->cgram, s_field[s_raster_render].picture.memories, sizeof s_raster_guest.memories);
      picture_set(ppu, &s_raster_guest, kCgramBytes);
    } else {
      raster_picture_set(ppu, &s_raster_guest);
    }
    s_raster_hdmaen_pending = 0;
    return;
  }
  // Back to the live registers exactly as they were before the replay: the
  // register block and every latch a recorded register write can move.
  const PpuRasterPicture &g = s_raster_guest;
  ppu->r = g.regs;
  ppu->scroll_prev = g.latches.scroll_prev;
  ppu->scroll_prev2 = g.latches.scroll_prev2;
  ppu->m7_prev = g.latches.m7_prev;
  ppu->mosaic_start_line = g.latches.mosaic_start_line;
  ppu->oam_addr = g.latches.oam_addr;
  ppu->oam_high = g.latches.oam_high;
  ppu->oam_second = g.latches.oam_second;
  ppu->oam_latch = g.latches.oam_latch;
}

// ---- state block ----

size_t ppu_rasterStateSize() { return kPpuRasterStateSize; }

bool ppu_rasterStateValid(const uint8_t *block, size_t size) {
  if (!block || size != kPpuRasterStateSize) return false;
  const uint8_t *p = block;
  if (std::memcmp(p, "PJR2", 4) != 0 || le_load32(p + 4) != kPpuRasterStateSize) return false;
  const uint32_t cur = le_load32(p + 8), armed = le_load32(p + 12), completed = le_load32(p + 16),
                 memory = le_load32(p + 20);
  if (cur > 1 || armed > 1 || completed > 1 || memory > 1) return false;
  // The fields may sit at any alignment inside the caller's block: read by bytes.
  for (int i = 0; i < 2; i++) {
    const uint8_t *f = p + kHeaderSize + size_t(i) * sizeof(PpuRasterField);
    const uint32_t count = le_load32(f + offsetof(PpuRasterField, count));
    const uint32_t dropped = le_load32(f + offsetof(PpuRasterField, dropped));
    if (count > kPpuRasterEntries || (memory && dropped)) return false;
    const uint8_t *e = f + offsetof(PpuRasterField, entries);
    for (uint32_t k = 0; k < count; k++, e += sizeof(PpuRasterEntry)) {
      uint16_t time, reg;
      std::memcpy(&time, e, 2);
      std::memcpy(&reg, e + 2, 2);
      if (time > 261 || !register_accepted(reg, memory != 0)) return false;
    }
  }
  return true;
}

namespace {

// Bytes of field i that a save carries: its head and its counted entries
// when armed and the field is current or completed, else none (all zero).
size_t field_used(int i) {
  if (!s_raster_armed || (i != s_raster_cur && !s_raster_have_completed)) return 0;
  return offsetof(PpuRasterField, entries) + size_t(s_field[i].count) * sizeof(PpuRasterEntry);
}

// The room past a field's used part, declared as zeros so that a digest of
// the image need not read it back. Entry slots past the count are never read
// by a load (see take_block) and may be left unwritten in a private copy; the
// head of an unused field is read, so it is written like any other bytes.
void stream_zeros(SaveLoadStream *stream, size_t size) {
  constexpr size_t kSlots = sizeof(PpuRasterField) - offsetof(PpuRasterField, entries);
  const size_t slots = size < kSlots ? size : kSlots;
  RtlStateStreamZeros(stream, size - slots);
  RtlStateStreamUnreadZeros(stream, slots);
}

// Takes a block that passed the check: each field's head and counted entries.
// Entry slots past a count are never read (replay, dump and save all stop at
// it, and recording writes a slot before counting it), so they are left.
void take_block(const uint8_t *block) {
  for (int i = 0; i < 2; i++) {
    const uint8_t *f = block + kHeaderSize + size_t(i) * sizeof(PpuRasterField);
    const uint32_t count = le_load32(f + offsetof(PpuRasterField, count));
    std::memcpy(&s_field[i], f, offsetof(PpuRasterField, entries) + size_t(count) * sizeof(PpuRasterEntry));
  }
  s_field_live[0] = s_field_live[1] = 0;
  s_raster_cur = uint8_t(le_load32(block + 8));
  s_raster_armed = uint8_t(le_load32(block + 12));
  s_raster_have_completed = uint8_t(le_load32(block + 16));
  s_raster_memory = uint8_t(le_load32(block + 20));
  s_raster_hdmaen_pending = 0;
  s_raster_next = 0;
  s_raster_rendering = 0;
  s_raster_render = 0;
}

}  // namespace

// The block goes straight into the stream: each field's used part once, then
// zeros, with no staging copy (a rollback snapshot carries it every frame).
bool ppu_rasterStateSave(SaveLoadStream *stream) {
  if (!stream || s_raster_rendering) return false;
  if (s_raster_memory && s_raster_armed) {
    if (s_field[s_raster_cur].dropped) return false;
    if (s_raster_have_completed && s_field[s_raster_cur ^ 1].dropped) return false;
  }
  uint8_t head[kHeaderSize];
  std::memcpy(head, "PJR2", 4);
  le_store32(head + 4, kPpuRasterStateSize);
  le_store32(head + 8, s_raster_armed ? s_raster_cur : 0);
  le_store32(head + 12, s_raster_armed);
  le_store32(head + 16, s_raster_armed ? s_raster_have_completed : 0);
  le_store32(head + 20, s_raster_memory);
  sl_bytes(stream, head, sizeof head);
  for (int i = 0; i < 2; i++) {
    const size_t used = field_used(i);
    if (used) sl_bytes(stream, &s_field[i], used);
    stream_zeros(stream, sizeof(PpuRasterField) - used);
  }
  return true;
}

bool ppu_rasterStateLoad(SaveLoadStream *stream) {
  if (!stream) return false;
  if (const uint8_t *span = RtlStateStreamSpan(stream, kPpuRasterStateSize)) {
    if (!ppu_rasterStateValid(span, kPpuRasterStateSize)) return false;
    take_block(span);
    return true;
  }
  if (RtlStateStreamFailed(stream)) return false;
  uint8_t *block = static_cast<uint8_t *>(std::malloc(kPpuRasterStateSize));
  if (!block) return false;
  sl_bytes(stream, block, kPpuRasterStateSize);
  const bool ok = !RtlStateStreamFailed(stream) && ppu_rasterStateValid(block, kPpuRasterStateSize);
  if (ok) take_block(block);
  std::free(block);
  return ok;
}

// ---- debug dump ----

size_t raster_dump_field(char *buffer, size_t size, const char *name, const PpuRasterField *field) {
  if (!buffer || size == 0 || !field) return 0;
  buffer[0] = 0;
  Out o{buffer, size, 0, false};
  const PpuRegisterBlock &r = field->picture.regs;
  put(o,
      "\"%s\":{\"count\":%d,\"dropped\":%u,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\",\"tmw\":\"0x%02X\","
      "\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
      name ? name : "", int(field->count), unsigned(field->dropped), unsigned(r.inidisp), unsigned(r.tm),
      unsigned(r.tmw), unsigned(r.cgadsub), unsigned(r.bg1h), unsigned(r.bg1v));
  const uint32_t count = field->count < kPpuRasterEntries ? field->count : kPpuRasterEntries;
  for (uint32_t i = 0; i < count && !o.full; i++) {
    if (o.size - o.len < 64) break;
    const PpuRasterEntry &e = field->entries[i];
    const unsigned line = e.time < 37 ? e.time + 225u : e.time - 37u;
    put(o, "%s{\"l\":%u,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}", i ? "," : "", line, unsigned(e.reg),
        unsigned(e.value));
  }
  put(o, "]}");
  return o.len;
}

size_t ppu_rasterDebugDump(char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  Out o{buffer, size, 0, false};
  put(o, "{\"armed\":%d,\"have_completed\":%d,", int(s_raster_armed), int(s_raster_have_completed));
  const size_t rest = o.full ? 0 : o.size - o.len;
  if (rest >= 264) {
    o.len += raster_dump_field(o.buf + o.len, rest / 2 - 8, "completed", &s_field[s_raster_cur ^ 1]);
    put(o, ",");
    // Keep room for the closing brace.
    if (!o.full) o.len += raster_dump_field(o.buf + o.len, o.size - o.len - 1, "recording", &s_field[s_raster_cur]);
  }
  o.full = false;
  put(o, "}");
  return o.len;
}
