// Horizontal waves: the game's own HDMA wave table, waves the captured lines
// show by repeating, lines that hold one scroll throughout, and the rooms
// whose transition shows the game's wave.
#include <cstdlib>

#include "game/world/world_tables.h"
#include "game/world/world_rooms.h"
#include "game/world/world_state.h"
#include "runtime/regio/regio.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr uint32_t kScene = 0x0644, kMapW0 = 0x0692, kMapH0 = 0x0696, kLayerWord = 0x06EE;

// Reads little-endian without wrapping, so `a` + 1 must lie inside work RAM.
uint16_t word(const uint8_t *wram, uint32_t a) { return uint16_t(wram[a] | wram[a + 1] << 8); }

// The HDMA channel reads its indirect addresses from the game's table into
// the B address, as the stock wave sets it up.
bool wave_channel(const DmaChannel &c, uint8_t b_address, uint16_t table) {
  return c.bAdr == b_address && c.aAdr == table && c.mode == kQelWaveHdmaMode && c.indirect && !c.fromB &&
         c.aBank == kQelWaveBank && c.indBank == kQelWaveBank;
}

// The 10-bit difference a - b as a signed value.
int scroll_delta(uint16_t a, uint16_t b) {
  // Scrolls wrap at 1024, so the masked difference is folded into -512..511. For a = 2 and b =
  // 1023 it is 3; for a = 1023 and b = 2 it is 1021, which becomes -3.
  const int d = (a - b) & 0x3FF;
  return d >= 512 ? d - 1024 : d;
}

// Layer 0 means BG1 and any other value BG2, so callers must check the index first.
uint16_t layer_h(const PpuRegisterBlock &r, int layer) { return layer == 0 ? r.bg1h : r.bg2h; }
uint16_t layer_v(const PpuRegisterBlock &r, int layer) { return layer == 0 ? r.bg1v : r.bg2v; }
uint8_t layer_sc(const PpuRegisterBlock &r, int layer) { return layer == 0 ? r.bg1sc : r.bg2sc; }

}  // namespace

// Returns the work RAM address of the wave's scroll words, or 0 when any check against the HDMA
// set-up, the table or the captured lines fails. `held` is cleared first, so an early return
// leaves it false.
uint32_t StockHorizontalWave(const QelWorldEpoch *epoch, uint16_t camera, uint8_t kind, bool *held) {
  if (held) *held = false;
  QelWorldState *w = QelWorldStateRecord();
  if (!epoch || w->epoch_count != 1 || !g_snes || !g_snes->dma) return 0;
  if (kind != kQelWaveKindSingle && kind != kQelWaveKindDouble) return 0;
  // The kind doubles as the exact HDMA enable value expected, so one more or one fewer enabled
  // channel rejects the wave.
  if (g_kestrune_last_hdmaen != kind) return 0;
  const uint8_t *wram = epoch->wram;

  // The second BG2 table, when the double kind's extra channel reads it.
  bool second_table = false;
  for (size_t i = 0; i < kQelWaveChannelCount; i++) {
    const QelWaveChannel &row = kQelWaveChannels[i];
    if (row.kind != kind) continue;
    const DmaChannel &c = g_snes->dma->channel[row.channel];
    if (wave_channel(c, row.b_address, row.table)) continue;
    // A row whose two tables are equal has no alternative, so failing the first test ends the
    // search. Otherwise the channel must match the alternate table in full.
    if (row.alternate_table == row.table || !wave_channel(c, row.b_address, row.alternate_table)) return 0;
    second_table = row.alternate_table == kQelWaveSecondTable;
  }

  const uint8_t *t = wram + kQelWaveIndirectTable;
  // Each indirect entry is a count byte and a little-endian address, and a zero count ends the
  // table. The checks below want exactly two runs, the second a fixed distance after the first.
  const uint16_t e = uint16_t(t[1] | t[2] << 8);
  if (t[0] != kQelWaveFirstRun || t[3] != kQelWaveSecondRun || t[6] != 0) return 0;
  // An odd or out-of-range pointer is refused before any scroll word is read through it.
  if ((e & 1) || (e >> 8) <= kQelWavePointerHighAbove || e > kQelWavePointerLast) return 0;
  if (uint16_t(t[4] | t[5] << 8) != uint16_t(e + kQelWaveSecondRunOffset)) return 0;

  const bool loose_tail = kind == kQelWaveKindDouble && second_table && word(wram, kScene) == kQelWaveLooseTailScene;
  const PpuRegisterBlock &own = w->render_ppu.r;
  bool repeats = true, moves = false;
  for (int i = 0; i < kQelWorldLines; i++) {
    // Lines past the last word line reuse its word instead of reading on beyond the table.
    const int k = i < kQelWaveLastWordLine ? i : kQelWaveLastWordLine;
    const uint16_t v = word(wram, e + 2u * k);
    // Only the single kind must stay near the camera. The signed distance keeps a wave that
    // straddles the 1024 wrap from looking far away.
    if (kind == kQelWaveKindSingle && std::abs(scroll_delta(v, camera)) > kQelWaveCameraReach) return 0;
    const PpuRegisterBlock &r = w->lines[i].regs;
    if ((r.bg1h & 0x3FF) != (v & 0x3FF)) return 0;
    // With a loose tail, BG2 may leave the table from the tail line down; BG1 must still follow it
    // on every line.
    if ((r.bg2h & 0x3FF) != (v & 0x3FF) && !(loose_tail && i >= kQelWaveLooseTailLine)) return 0;
    // Only the horizontal scroll may differ between lines. A change of vertical scroll, tilemap or
    // character base means the table alone cannot describe the picture.
    if (r.bg1v != own.bg1v || r.bg2v != own.bg2v || r.bg1sc != own.bg1sc || r.bg2sc != own.bg2sc ||
        r.bg12nba != own.bg12nba)
      return 0;
    // The table holds 128 lines' words and repeats them.
    if (v != word(wram, e + ((2u * k) & 0xFF))) repeats = false;
    if ((v & 0x3FF) != (camera & 0x3FF)) moves = true;
  }
  // Word 130, for instance, is compared at offset 260 & 0xFF = 4, which is word 2.
  if (held) *held = repeats;
  // A table equal to the camera on every line gives 0 although it passed every check, and `held`
  // may then still be true.
  return moves ? e : 0;
}

// Detects a wave from the captured registers alone, without the HDMA table. `strict` also requires
// the colour math registers to match the frame's.
bool CapturedHorizontalWave(int layer, int period, bool strict) {
  if ((layer != 0 && layer != 1) || period <= 0) return false;
  const QelWorldState *w = QelWorldStateRecord();
  const PpuRegisterBlock &own = w->render_ppu.r;
  const PpuRegisterBlock &first = w->lines[0].regs;
  const uint16_t h = layer_h(first, layer) & 0x3FF;
  bool varies = false;
  for (int i = 0; i < kQelWorldLines - 1; i++) {
    const PpuRegisterBlock &r = w->lines[i].regs;
    const uint16_t v = layer_h(r, layer) & 0x3FF;
    if (v != (layer_h(w->lines[i % period].regs, layer) & 0x3FF)) return false;
    if (layer_sc(r, layer) != layer_sc(own, layer) || r.bg12nba != own.bg12nba) return false;
    if (strict && (r.cgwsel != own.cgwsel || r.cgadsub != own.cgadsub)) return false;
    if (layer_v(r, layer) != layer_v(first, layer)) return false;
    if (v != h) varies = true;
  }
  return varies;
}

bool CapturedHeldScroll() {
  const QelWorldState *w = QelWorldStateRecord();
  const PpuRegisterBlock &first = w->lines[0].regs;
  for (int i = 1; i < kQelWorldLines; i++) {
    const PpuRegisterBlock &r = w->lines[i].regs;
    if (r.bg1h != first.bg1h || r.bg2h != first.bg2h || r.bg2sc != first.bg2sc || r.bg12nba != first.bg12nba ||
        r.cgwsel != first.cgwsel || r.cgadsub != first.cgadsub)
      return false;
  }
  return true;
}

bool RoomTransitionWaveRoom(const uint8_t *wram, const PpuRegisterBlock *regs) {
  if (!wram || !regs) return false;
  const uint16_t scene = word(wram, kScene);
  for (size_t i = 0; i < kQelRoomTransitionRoomCount; i++) {
    const QelRoomTransitionRoom &row = kQelRoomTransitionRooms[i];
    // One row must match in every field; scene, layer word and map size come from work RAM, the
    // rest from the caller's registers.
    if (scene == row.scene && word(wram, kLayerWord) == row.layer_word && regs->tm == row.tm && regs->ts == row.ts &&
        regs->cgwsel == row.cgwsel && regs->cgadsub == row.cgadsub && word(wram, kMapW0) == row.width &&
        word(wram, kMapH0) == row.height)
      return true;
  }
  return false;
}
