// Backdrops: flat rows of the far map layer, the scenes whose far layer keeps
// its raster-anchored rows, the stock backdrop colour of two finite rooms,
// and the angel entrance with its storage tail.
#include "game/world/world_tables.h"
#include "game/world/world_wram.h"
#include "game/world/world_rooms.h"
#include "game/world/world_state.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr uint32_t kScene = 0x0644;
// The suffix 0 or 1 picks one of the world's two map layers. The far-layer reader below takes only
// the words ending in 1, and the scene checks compare both sets.
constexpr uint32_t kMapW0 = 0x0692, kMapW1 = 0x0694, kMapH0 = 0x0696, kMapH1 = 0x0698;
constexpr uint32_t kByteMap0 = 0x069E, kByteMap1 = 0x06A0, kMetatiles0 = 0x06AE, kMetatiles1 = 0x06B0;
constexpr uint32_t kWindowLeft = 0x06D6, kWindowTop = 0x06D8, kWindowRight = 0x06DA, kWindowBottom = 0x06DE;
constexpr uint32_t kLayerWord = 0x06EE;

// The far layer's pixel at map position (x, y) through CGRAM; false where
// the pixel is transparent.
struct FarLayer {
  // Borrowed, so the epoch must outlive this reader.
  const QelWorldEpoch *epoch;
  uint16_t byte_map, metatiles, width;
  uint32_t char_base;  // VRAM word address

  bool colour(uint32_t x, uint32_t y, uint16_t *out) const {
    const uint8_t *wram = epoch->wram;
    // The byte map is stored as 256-byte screens of 16 x 16 metatiles, one row of screens after
    // another. With width 512, the pixel (300, 260) is metatile 2 of its screen, plus 256 for the
    // second column and 512 for the second row of screens: offset 770.
    const uint32_t at = byte_map + (((y & 0xF0) | ((x >> 4) & 0xF)) + (x & ~0xFFu) + (y >> 8) * (width / 256u) * 256u);
    const uint8_t b = wram[at & 0xFFFF];
    // A metatile is four words, left before right and top before bottom. Bit 3 of x adds 2 bytes
    // and bit 3 of y adds 4, so x = 300 reads a right-hand character.
    const uint16_t entry = QelWramWord(wram, metatiles + 8u * b + ((x >> 2) & 2) + ((y >> 1) & 4));
    uint32_t px = x & 7, py = y & 7;
    if (entry & 0x4000) px = 7 - px;
    if (entry & 0x8000) py = 7 - py;
    const uint32_t tile = char_base + (entry & 0x3FFu) * 16u;
    // A 4bpp character is 16 words: planes 0 and 1 in the first eight, planes 2 and 3 in the next
    // eight. The mask wraps the address at the 32K words of VRAM.
    const uint16_t p01 = epoch->vram[(tile + py) & 0x7FFF], p23 = epoch->vram[(tile + 8 + py) & 0x7FFF];
    const unsigned bit = 7 - px;
    const unsigned index = ((p01 >> bit) & 1) | ((p01 >> (bit + 8)) & 1) << 1 | ((p23 >> bit) & 1) << 2 |
                           ((p23 >> (bit + 8)) & 1) << 3;
    // Index 0 is transparent in every palette, so this must be tested before the palette is added;
    // `out` is then left untouched.
    if (index == 0) return false;
    *out = epoch->cgram[((entry >> 10) & 7) * 16 + index] & 0x7FFF;
    return true;
  }
};

FarLayer far_layer(const QelWorldEpoch *epoch) {
  const uint8_t *wram = epoch->wram;
  const uint8_t nba = QelWorldStateRecord()->render_ppu.r.bg12nba;
  // The low nibble holds BG1's character base and the high one BG2's. Bit $80 of the layer word
  // tells that the far layer is shown on BG1. A nibble of 5 gives word address $5000.
  const uint8_t nibble = (QelWramWord(wram, kLayerWord) & 0x80) ? nba & 0xF : nba >> 4;
  return {epoch, QelWramWord(wram, kByteMap1), QelWramWord(wram, kMetatiles1), QelWramWord(wram, kMapW1), uint32_t(nibble) << 12};
}

// Whether `count` pixels after the row's first show its first pixel's colour.
bool flat_row(const FarLayer &layer, uint32_t y, uint32_t count) {
  uint16_t first, c;
  if (!layer.colour(0, y, &first)) return false;
  // Running past the layer's width counts as not flat, as does a transparent pixel, so the
  // caller's count also sets a least width.
  for (uint32_t x = 1; x <= count; x++)
    if (x >= layer.width || !layer.colour(x, y, &c) || c != first) return false;
  return true;
}

}  // namespace

// The layer tests below speak of "$0699 and $0698 non-zero" (and "$0699
// and $0694"); they mean the words $0698 (and $0694), $0699 being only the
// high byte of $0698.
bool BackdropFlatHead(const QelWorldEpoch *epoch) {
  if (!epoch) return false;
  const uint16_t w1 = QelWramWord(epoch->wram, kMapW1);
  // A width of at least 256 also keeps the count `w1 - 1` below from wrapping.
  if (w1 < 256 || QelWramWord(epoch->wram, kMapH1) == 0) return false;
  return flat_row(far_layer(epoch), 0, w1 - 1u);
}

// The 511 further pixels demand a layer at least 512 wide: one of 256 fails at x = 256. A wider
// layer is judged by its first 512 pixels alone.
bool HorizonFlatTail(const QelWorldEpoch *epoch) {
  if (!epoch) return false;
  if (QelWramWord(epoch->wram, kMapH1) == 0 || QelWramWord(epoch->wram, kMapW1) == 0) return false;
  // Metatile row 15, its bottom characters, their last pixel row.
  return flat_row(far_layer(epoch), 255, 511);
}

bool RasterAnchoredBackdrop(uint16_t scene, const uint8_t *wram, const uint16_t ratios[2]) {
  if (!wram) return false;
  for (size_t i = 0; i < kQelRasterAnchoredSceneCount; i++) {
    const QelRasterAnchoredScene &row = kQelRasterAnchoredScenes[i];
    if (row.scene != scene) continue;
    // A zero in the table row means that size is not checked. The first row for the scene decides:
    // a mismatch ends the search, so a second row for the same scene would not be reached.
    if (row.width0 && QelWramWord(wram, kMapW0) != row.width0) return false;
    if (row.height0 && QelWramWord(wram, kMapH0) != row.height0) return false;
    if (row.width1 && QelWramWord(wram, kMapW1) != row.width1) return false;
    if (row.height1 && QelWramWord(wram, kMapH1) != row.height1) return false;
    if (row.quarter_ratios && (!ratios || ratios[0] != kQelQuarterRatio || ratios[1] != kQelQuarterRatio))
      return false;
    return true;
  }
  return false;
}

// Returns the colour as red, green, blue from bit 16 down, or 0 when any condition on the scene,
// the line's registers or the map fails.
uint32_t FiniteRoomBackdrop(const QelWorldEpoch *epoch, uint16_t scene, int line) {
  if (!epoch || line < 0 || line >= kQelWorldLines) return 0;
  const uint8_t *wram = epoch->wram;
  const PpuRegisterBlock &r = QelWorldStateRecord()->lines[line].regs;
  const QelFiniteRoomBackdrop *room = nullptr;
  for (size_t i = 0; i < kQelFiniteRoomBackdropCount; i++)
    if (kQelFiniteRoomBackdrops[i].scene == scene) room = &kQelFiniteRoomBackdrops[i];
  if (!room || QelWramWord(wram, kScene) != scene || QelWramWord(wram, kLayerWord) != kQelFiniteRoomLayerWord) return 0;
  if (r.bgmode != kQelFiniteRoomBgmode || r.mosaic != kQelFiniteRoomMosaic || r.bg1sc != kQelFiniteRoomBg1sc ||
      r.bg2sc != kQelFiniteRoomBg2sc || r.coldata != 0 || (r.inidisp & 0x80) || r.w12sel || r.w34sel || r.wobjsel)
    return 0;
  const bool late = room->late_line && line >= room->late_line && r.tm == room->late_tm;
  if ((r.tm != room->tm && !late) || r.ts != kQelFiniteRoomTs) return 0;
  if (QelWramWord(wram, kMapW0) != room->width0 || QelWramWord(wram, kMapW1) != room->width1 || QelWramWord(wram, kMapH0) != room->height0 ||
      QelWramWord(wram, kMapH1) != room->height1)
    return 0;
  if (room->needs_window &&
      (QelWramWord(wram, kWindowLeft) != 0 || (QelWramWord(wram, kWindowTop) & 0xFF) != 0 || QelWramWord(wram, kWindowRight) != 256 ||
       QelWramWord(wram, kWindowBottom) != 256))
    return 0;
  const uint16_t colour = epoch->cgram[0];
  if (colour != room->colour0) return 0;
  bool math = false;
  // Both colour math registers must match within one entry; values taken from two different
  // entries do not count.
  for (int i = 0; i < room->math_count; i++)
    if (r.cgadsub == room->math[i].cgadsub && r.cgwsel == room->math[i].cgwsel) math = true;
  if (!math) return 0;
  const unsigned b = r.inidisp & 15;
  // CGRAM keeps red in the lowest five bits, so the channels swap ends here after each is scaled
  // by the line's brightness.
  return uint32_t(ppu_bright_channel(colour & 31, b)) << 16 | uint32_t(ppu_bright_channel((colour >> 5) & 31, b)) << 8 |
         ppu_bright_channel((colour >> 10) & 31, b);
}

bool AngelEntranceHasStorageTail(const QelWorldEpoch *epoch) {
  if (!epoch) return false;
  const uint8_t *wram = epoch->wram;
  const QelAngelEntrance &a = kQelAngelEntrance;
  if (QelWramWord(wram, kScene) != a.scene || QelWramWord(wram, kMapW0) != a.width0 || QelWramWord(wram, kMapH0) != a.height0) return false;
  bool layer1 = false;
  // Width and height must come from the same entry, so the far layer may have one of several sizes
  // but no mixture of them.
  for (int i = 0; i < a.layer1_count; i++)
    if (QelWramWord(wram, kMapW1) == a.layer1[i].width && QelWramWord(wram, kMapH1) == a.layer1[i].height) layer1 = true;
  return layer1 && QelWramWord(wram, kByteMap0) == a.byte_map0 && QelWramWord(wram, kMetatiles0) == a.metatiles0 &&
         QelWramWord(wram, kLayerWord) == a.layer_word && QelWramWord(wram, kWindowLeft) == a.window_left &&
         QelWramWord(wram, kWindowTop) == a.window_top && QelWramWord(wram, kWindowRight) == a.window_right &&
         QelWramWord(wram, kWindowBottom) == a.window_bottom;
}
