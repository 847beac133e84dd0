// Scene classification: which stock layout, plate or raster effect a frame
// shows. The layouts themselves are rows in world_tables.cpp; this file only
// reads the registers and work RAM they are compared with.
#include "game/world/world_classify.h"

#include <cstring>

#include "game/world/world_state.h"
#include "game/world/world_tables.h"
#include "runtime/regio/regio.h"
#include "runtime/switches/switches.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

// Work-RAM words the layouts read.
constexpr uint32_t kFieldWord = 0x0642;
constexpr uint32_t kScene = 0x0644;
constexpr uint32_t kCameraX = 0x068A, kCameraY = 0x068E;
constexpr uint32_t kWidth0 = 0x0692, kWidth1 = 0x0694, kHeight0 = 0x0696, kHeight1 = 0x0698;
constexpr uint32_t kLayerBytes1 = 0x069C;
constexpr uint32_t kWindowLeft = 0x06D6, kWindowTop = 0x06D8, kWindowRight = 0x06DA, kWindowBottom = 0x06DE;
constexpr uint32_t kLayerWord = 0x06EE;
// The layer word's bit that makes world layer 0 the BG2 layer.
constexpr uint16_t kLayer0IsBg2 = 0x0080;
// The camera-to-tile block and the room block the actor-field layouts pin.
constexpr uint32_t kRoomBlockA = 0x068A, kRoomBlockALength = 54;
// From 0x06D6 the 26 bytes run to 0x06EF, so they take in the window words and end with the layer
// word. Block A's 54 bytes run to 0x06BF and take in the camera, the layer sizes and kLayerBytes1.
constexpr uint32_t kRoomBlockB = 0x06D6, kRoomBlockBLength = 26;

constexpr uint8_t kForcedBlank = 0x80;
constexpr uint8_t kSetiniInterlace = 0x02;
constexpr uint8_t kMosaicBg12 = 0x03;

// The world map's mode split: HDMA channel 6 writes BGMODE from a table in
// bank $7E.
constexpr int kSplitChannel = 6;
constexpr uint8_t kSplitChannelBit = 1u << kSplitChannel;
constexpr uint8_t kBgmodeRegister = 0x05;
constexpr uint16_t kWorldMapScene = 254;
constexpr uint8_t kWramBank = 0x7E;

// Low byte first, as the console stores words: bytes 05 00 read as 0x0005. The address is not
// checked, so a caller's null test is not enough; its copy must also reach past the highest word
// read.
uint16_t Word(const uint8_t *wram, uint32_t address) { return uint16_t(wram[address] | wram[address + 1] << 8); }

// Packing the selects into one word lets a single compare with 0 rule out every window setting.
// w12sel 0x33 with wobjsel 0x03 packs to 0x00030033. The reserved byte counts too, so it must also
// be 0 for the result to be 0.
uint32_t Windows(const Ppu *ppu) {
  return uint32_t(ppu->r.w12sel) | uint32_t(ppu->r.w34sel) << 8 | uint32_t(ppu->r.wobjsel) << 16 |
         uint32_t(ppu->r.reserved) << 24;
}

// Comes from a global, not from the Ppu the tests are handed, so a layout test is meaningful only
// while that value still belongs to the same frame.
uint8_t Hdma() { return g_kestrune_last_hdmaen; }

bool Interlaced(const Ppu *ppu) { return (ppu->r.setini & kSetiniInterlace) || ppu->interlace; }

// Both widths come first, then both heights: (256, 512, 1280, 512) means layer 0 is 256 by 1280
// and layer 1 is 512 by 512.
bool Sizes(const uint8_t *wram, uint16_t w0, uint16_t w1, uint16_t h0, uint16_t h1) {
  return Word(wram, kWidth0) == w0 && Word(wram, kWidth1) == w1 && Word(wram, kHeight0) == h0 &&
         Word(wram, kHeight1) == h1;
}

// The BGMODE 9 frame with BG1 and BG2 mosaic enabled that every mosaic
// layout starts from (any mosaic size).
bool MosaicFrame(const Ppu *ppu) { return ppu->r.bgmode == 0x09 && (ppu->r.mosaic & 0x0F) == kMosaicBg12; }

// A scene may have several rows for the same test, so a row that fails moves on to the next
// instead of ending the search.
bool RoomTest(const Ppu *ppu, const uint8_t *wram, QelRoomTest test) {
  if (!ppu || !wram || !MosaicFrame(ppu) || Windows(ppu) != 0) return false;
  const uint16_t scene = Word(wram, kScene);
  for (const QelRoomRow &row : kQelRooms) {
    if (row.test != test || row.scene != scene) continue;
    bool ok = Word(wram, kLayerWord) == row.layer_word && QelMatches(row.bg1sc, ppu->r.bg1sc) &&
              QelMatches(row.bg2sc, ppu->r.bg2sc) && ppu->r.tm == row.tm && ppu->r.ts == row.ts &&
              ppu->r.cgwsel == row.cgwsel && ppu->r.cgadsub == row.cgadsub && Hdma() == row.hdma &&
              Sizes(wram, row.width0, row.width1, row.height0, row.height1);
    // Extra work-RAM words that a row pins beyond the shared fields. The loop stops at the first
    // mismatch, and a count of 0 leaves `ok` as it was.
    for (int i = 0; ok && i < row.further_count; i++) ok = Word(wram, row.further[i].address) == row.further[i].value;
    if (ok) return true;
  }
  return false;
}

// The work RAM of the room that an actor-field layout must keep: the scene
// and the two room blocks equal in both copies.
bool SameRoom(const uint8_t *wram, const uint8_t *pair) {
  // Block A starts with the camera words, so two copies of the same room taken at different camera
  // positions do not match.
  return Word(wram, kScene) == Word(pair, kScene) &&
         std::memcmp(wram + kRoomBlockA, pair + kRoomBlockA, kRoomBlockALength) == 0 &&
         std::memcmp(wram + kRoomBlockB, pair + kRoomBlockB, kRoomBlockBLength) == 0;
}

// Scene 195's BG1 window over its two-layer map.
bool WindowedTwinRoom(const Ppu *ppu, const uint8_t *wram) {
  return Word(wram, kScene) == 195 && (Word(wram, kLayerWord) & kLayer0IsBg2) && Sizes(wram, 768, 512, 512, 512) &&
         ppu->r.w12sel == 0x02 && ppu->r.w34sel == 0 && ppu->r.wobjsel == 0;
}

}  // namespace

const char *QelWorldPlate(const Ppu *ppu, const uint8_t *wram) {
  if (!ppu || !wram) return nullptr;
  const PpuRegisterBlock &r = ppu->r;
  if ((r.inidisp & kForcedBlank) || Interlaced(ppu)) return nullptr;
  if (r.bgmode != kQelPlateCommon.bgmode || r.bg12nba != kQelPlateCommon.bg12nba ||
      r.bg34nba != kQelPlateCommon.bg34nba)
    return nullptr;
  const uint16_t scene = Word(wram, kScene);
  const uint16_t layer = Word(wram, kLayerWord);
  for (const QelPlateRow &row : kQelPlates) {
    // Scene and layer word must be exact, while most registers go through QelMatches. The first
    // row that fits supplies the reason, so table order matters if two rows could fit one frame.
    if (row.scene != scene || row.layer_word != layer) continue;
    if (QelMatches(row.mosaic, r.mosaic) && QelMatches(row.bg1sc, r.bg1sc) && QelMatches(row.bg2sc, r.bg2sc) &&
        QelMatches(row.bg3sc, r.bg3sc) && Windows(ppu) == row.windows && QelMatches(row.tm, r.tm) &&
        QelMatches(row.ts, r.ts) && QelMatches(row.cgwsel, r.cgwsel) && QelMatches(row.cgadsub, r.cgadsub) &&
        QelMatches(row.hdma, Hdma()))
      return row.reason;
  }
  return nullptr;
}

// Works from the machine's live state rather than a Ppu argument. 0 can stand for "no split"
// because the smallest real answer is 150: a second run of 24 lines gives 24 + 126. A run of 97
// gives 223, and from 98 up the result stays at 224.
int WorldMapMode7Lines() {
  if (!g_snes || !g_snes->ram || !g_snes->dma) return 0;
  const uint8_t *ram = g_snes->ram;
  if (Word(ram, kScene) != kWorldMapScene || !(Hdma() & kSplitChannelBit)) return 0;
  const DmaChannel &ch = g_snes->dma->channel[kSplitChannel];
  // The table is readable as plain count and value pairs only if the channel is direct, writes one
  // byte per entry to BGMODE, and moves from memory to the register.
  if (ch.mode != 0 || ch.indirect || ch.fromB || ch.bAdr != kBgmodeRegister || ch.aBank != kWramBank) return 0;
  if (ch.aAdr != 0x8800 && ch.aAdr != 0x8900) return 0;
  // Bank $7E is the start of work RAM, so the channel's 16-bit address serves directly as an
  // offset into `ram`.
  const uint8_t *t = ram + ch.aAdr;
  // (127 lines of mode 7), (c lines of mode 7), (1 line of mode 1 with BG3
  // priority), end.
  const uint8_t c = t[2];
  // A count of at most 127 keeps bit 7 clear; with that bit set, HDMA would read the entry as a
  // repeat block with one value per line.
  if (t[0] != 0x7F || t[1] != 0x07 || c < 24 || c > 127 || t[3] != 0x07 || t[4] != 0x01 || t[5] != 0x09 || t[6] != 0)
    return 0;
  // Just the text "0" turns the split off; an unset switch or any other text leaves it on.
  const char *split = switch_text(SwitchId::QelWorldMapSplit);
  if (split && std::strcmp(split, "0") == 0) return 0;
  // A long second run reaches the bottom of the picture: no HUD below it.
  return c < 98 ? c + 126 : 224;
}

bool Mode7PlaneLayout(const Ppu *ppu, uint16_t scene) {
  if (!ppu) return false;
  const PpuRegisterBlock &r = ppu->r;
  // The 0xEB mask ignores BG3 and sprites but demands BG1 on with BG2 and BG4 off: tm 0x11 passes,
  // 0x13 does not. Mosaic enable bits are allowed as long as the size nibble is 0. The 0xA0 bits
  // of wobjsel enable the colour window.
  if ((r.bgmode & 7) != 7 || (r.setini & 0x42) || ppu->interlace || r.mosaic > 0x0F || (r.tm & 0xEB) != 0x01 ||
      ActiveWorldWindow(ppu) || (r.wobjsel & 0xA0))
    return false;
  if (r.ts == 0) return true;
  // With a subscreen in use, the scene number decides as well. Here BG1 is on both screens and
  // takes the colour math; in scenes 140 and 141 the sprites take it, and every window select must
  // be 0.
  if (scene == 89 && r.ts == 0x01 && r.cgwsel == 0x82 && r.cgadsub == 0x01 && r.tsw == 0) return true;
  return (scene == 140 || scene == 141) && r.tm == 0x11 && r.ts == 0x01 && r.cgwsel == 0x82 && r.cgadsub == 0x10 &&
         Windows(ppu) == 0;
}

bool StorySkyLayout(const uint8_t *wram) {
  if (!wram) return false;
  return Word(wram, kScene) == 88 && (Word(wram, kLayerWord) & kLayer0IsBg2) && Sizes(wram, 512, 512, 512, 512) &&
         Word(wram, kWindowLeft) == 0 && Word(wram, kWindowTop) == 0 && Word(wram, kWindowRight) == 256 &&
         Word(wram, kWindowBottom) == 256;
}

// Narrows StorySkyLayout, which also handles a null `wram`: the layer word must be exactly 0x0085
// and the camera at the origin, on top of the register values.
bool StorySkyFieldLayout(const Ppu *ppu, const uint8_t *wram) {
  if (!ppu || !StorySkyLayout(wram)) return false;
  const PpuRegisterBlock &r = ppu->r;
  return Word(wram, kLayerWord) == 0x0085 && Word(wram, kCameraX) == 0 && Word(wram, kCameraY) == 0 &&
         r.bgmode == 0x09 && r.tm == 0x15 && r.ts == 0x11 && Windows(ppu) == 0 && r.cgwsel == 0 && r.cgadsub == 0;
}

bool StockActorFieldLayout(const Ppu *ppu, const uint8_t *wram) {
  if (!ppu || !wram) return false;
  const QelWorldState *w = QelWorldStateRecord();
  const PpuRegisterBlock &r = ppu->r;
  if (r.bgmode != 0x09 || r.mosaic != 0 || Windows(ppu) != 0 || Word(wram, kFieldWord) != 0) return false;
  // Comes before both ways of being accepted, so even a remembered layout is refused once the room
  // differs from the published copy.
  if (!SameRoom(wram, w->published_wram)) return false;
  const uint16_t scene = Word(wram, kScene);
  // A layout that was drawn wide before stays accepted as it stood then.
  const QelWorldLastReady &m = w->last_ready;
  // The frame's own BGMODE, mosaic and windows were tested above, so the memo's need only hold
  // those same values. A match skips the table, and with it the row's layer word and size tests.
  if (m.set && m.scene == scene && m.bgmode == 0x09 && m.mosaic == 0 && m.windows == 0 && m.tm == r.tm &&
      m.ts == r.ts && m.cgwsel == r.cgwsel && m.cgadsub == r.cgadsub && m.hdmaen == Hdma())
    return true;
  // Tested after the memo, because a remembered layout may have other ts and cgwsel values than
  // the table's common ones.
  if (r.ts != kQelActorFieldCommon.ts || r.cgwsel != kQelActorFieldCommon.cgwsel) return false;
  for (const QelActorFieldRow &row : kQelActorFields) {
    if (row.scene == scene && r.tm == row.tm && Word(wram, kLayerWord) == row.layer_word &&
        r.cgadsub == row.cgadsub && Hdma() == row.hdma && Sizes(wram, row.width0, row.width1, row.height0, row.height1))
      return true;
  }
  return false;
}

// Compares the room with the captured copy, where StockActorFieldLayout uses the published one,
// and has no table of its own: a mode 1 frame of the same room passes unless blanking, interlace,
// windows, mosaic or the field word rules it out.
bool RestoredActorFieldLayout(const Ppu *ppu, const uint8_t *wram) {
  if (!ppu || !wram) return false;
  const QelWorldState *w = QelWorldStateRecord();
  const PpuRegisterBlock &r = ppu->r;
  const uint16_t scene = Word(wram, kScene);
  // The one restored field drawn in BGMODE 9: its sprites are windowed.
  const bool special = scene == 232 && r.bgmode == 0x09 && r.wobjsel == 0x30 && r.w12sel == 0 && r.w34sel == 0 &&
                       Word(wram, kLayerWord) == 0x0005 && Sizes(wram, 256, 256, 512, 256) && r.bg1sc == 0x10 &&
                       r.bg2sc == 0x18 && r.tm == 0x17 && r.ts == 0 && r.cgwsel == 0x22 && r.cgadsub == 0x03 &&
                       Hdma() == 0x0E;
  if (!special && (r.bgmode & 7) != 1) return false;
  // Two window settings are let through, `special` and the scene 195 one; any other nonzero select
  // refuses the frame.
  if (Windows(ppu) != 0 && !special && !WindowedTwinRoom(ppu, wram)) return false;
  if ((r.inidisp & kForcedBlank) || Interlaced(ppu) || Word(wram, kFieldWord) != 0) return false;
  if (!SameRoom(wram, w->captured_wram)) return false;
  // A size nibble of 0 passes whatever the enable bits say. A larger mosaic is accepted for scene
  // 233 alone, and there it must match a room row.
  if ((r.mosaic & 0xF0) == 0) return true;
  return scene == 233 && MansionAndArmBossMosaic(ppu, wram);
}

// Tries the general table first, then the fades written out below, and last the room tests, so a
// frame that fails one stage can still be accepted by a later one.
bool StockMosaicLayout(const Ppu *ppu, const uint8_t *wram) {
  if (!ppu || !wram || !MosaicFrame(ppu)) return false;
  const PpuRegisterBlock &r = ppu->r;
  const uint16_t scene = Word(wram, kScene);
  const uint16_t layer = Word(wram, kLayerWord);
  for (const QelMosaicRow &row : kQelMosaics) {
    if (row.scene == scene && QelMatches(row.layer_word, layer) && Windows(ppu) == row.windows && r.tm == row.tm &&
        r.ts == row.ts && QelMatches(row.cgwsel, r.cgwsel) && QelMatches(row.cgadsub, r.cgadsub) &&
        QelMatches(row.hdma, Hdma()) && Word(wram, kWidth0) == row.width0 &&
        QelMatches(row.width1, Word(wram, kWidth1)) && Word(wram, kHeight0) == row.height0 &&
        Word(wram, kHeight1) == row.height1)
      return true;
  }
  // The dream world and the coast fade in and out of mosaic over their
  // fields; the dream world through its window.
  if (r.ts == 0 && r.cgwsel == 0x80 && Word(wram, kWidth1) == 512 && Word(wram, kHeight1) == 512) {
    if (r.cgadsub == 0xA3 && Hdma() == 0x06) {
      // DreamWorldWindow already pins scene 42, its sizes and its window selects, which leaves the
      // main screen and the layer word to check.
      if (DreamWorldWindow(ppu, wram)) {
        if (r.tm == 0x17 && layer == 0x0005) return true;
      } else if (scene == 46 && r.tm == 0x15 && Windows(ppu) == 0 && layer == 0x0001 &&
                 Word(wram, kWidth0) == 768 && Word(wram, kHeight0) == 512) {
        return true;
      }
    }
    if (scene == 45 && r.tm == 0x17 && Word(wram, kWidth0) == 768 && Word(wram, kHeight0) == 512 &&
        layer == 0x0001 && Windows(ppu) == 0 && (r.cgadsub == 0xA1 || r.cgadsub == 0x22) && Hdma() == 0x1E)
      return true;
  }
  return HomeTownHouseMosaic(ppu, wram) || HavenMosaic(ppu, wram) || AdriftCoastMosaic(ppu, wram) ||
         RoomTransitionMosaic(ppu, wram);
}

bool MansionAndArmBossMosaic(const Ppu *ppu, const uint8_t *wram) {
  return RoomTest(ppu, wram, QelRoomTest::MansionAndArmBoss);
}
bool HomeTownHouseMosaic(const Ppu *ppu, const uint8_t *wram) {
  return RoomTest(ppu, wram, QelRoomTest::HomeTownHouse);
}
bool HavenMosaic(const Ppu *ppu, const uint8_t *wram) { return RoomTest(ppu, wram, QelRoomTest::Haven); }
bool AdriftCoastMosaic(const Ppu *ppu, const uint8_t *wram) { return RoomTest(ppu, wram, QelRoomTest::AdriftCoast); }

// Every row shares one tm value, so it is tested once up front. Unlike RoomTest, the BG1 and BG2
// map registers must match exactly, while the word at 0x0642 goes through QelMatches.
bool RoomTransitionMosaic(const Ppu *ppu, const uint8_t *wram) {
  if (!ppu || !wram || !MosaicFrame(ppu) || Windows(ppu) != 0 || ppu->r.tm != kQelRoomTransitionTm) return false;
  const PpuRegisterBlock &r = ppu->r;
  const uint16_t scene = Word(wram, kScene);
  for (const QelRoomTransitionRow &row : kQelRoomTransitions) {
    if (row.scene != scene) continue;
    if (Word(wram, kLayerWord) == row.layer_word && r.bg1sc == row.bg1sc && r.bg2sc == row.bg2sc && r.ts == row.ts &&
        r.cgwsel == row.cgwsel && r.cgadsub == row.cgadsub && Hdma() == row.hdma &&
        Sizes(wram, row.width0, row.width1, row.height0, row.height1) &&
        QelMatches(row.word_0642, Word(wram, kFieldWord)))
      return true;
  }
  return false;
}

// A window counts when a layer is masked on the main or sub screen and one of its two window
// enable bits is set. With tmw 0x01, w12sel 0x02 counts, but 0x01 does not, since that bit merely
// inverts. BG3 and BG4 are not looked at.
bool ActiveWorldWindow(const Ppu *ppu) {
  if (!ppu) return false;
  const uint8_t w = ppu->r.tmw | ppu->r.tsw;
  return ((w & 0x01) && (ppu->r.w12sel & 0x0A)) || ((w & 0x02) && (ppu->r.w12sel & 0xA0)) ||
         ((w & 0x10) && (ppu->r.wobjsel & 0x0A));
}

// The selects 0x33 and 0x03 put BG1, BG2 and the sprites under window 1, inverted. Whether tmw or
// tsw applies it is not tested here; ActiveWorldWindow answers that.
bool DreamWorldWindow(const Ppu *ppu, const uint8_t *wram) {
  if (!ppu || !wram) return false;
  const PpuRegisterBlock &r = ppu->r;
  return Word(wram, kScene) == 42 && Sizes(wram, 256, 512, 1280, 512) && r.w12sel == 0x33 && r.w34sel == 0 &&
         r.wobjsel == 0x03 && r.cgwsel == 0x80 && r.ts == 0;
}

bool KnownWorldWindow(const Ppu *ppu, const uint8_t *wram) {
  if (!ppu || !wram) return false;
  return DreamWorldWindow(ppu, wram) || WindowedTwinRoom(ppu, wram);
}

bool QelSceneViewAbsentPyramidSecondary(const uint8_t *wram, const Ppu *ppu) {
  if (!wram || !ppu) return false;
  const uint16_t scene = Word(wram, kScene);
  // The second layer counts as absent when its width, height and byte words are all 0, BG2 is off
  // on both screens, and layer 0 is not the one shown on BG2.
  if ((Word(wram, kLayerWord) & kLayer0IsBg2) || Word(wram, kWidth1) || Word(wram, kHeight1) ||
      Word(wram, kLayerBytes1) || ((ppu->r.tm | ppu->r.ts) & 0x02))
    return false;
  // The first row for the scene settles the answer, so a second size for the same scene in the
  // table would not be reached.
  for (const QelPyramidRow &row : kQelPyramidScenes)
    if (row.scene == scene) return Word(wram, kWidth0) == row.width && Word(wram, kHeight0) == row.height;
  return false;
}

bool QelVisualObjectsSupportsScene(uint16_t scene) {
  bool supported = scene >= kQelSupportedFirst && scene <= kQelSupportedLast;
  // Both ends of a range are inclusive, and a range can only take support away, so their order and
  // overlaps do not matter.
  for (const QelSceneRange &range : kQelUnsupportedScenes)
    if (scene >= range.first && scene <= range.last) supported = false;
  if (supported) return true;
  // A survey run names one more scene to try, as two hexadecimal digits.
  const char *survey = switch_text(SwitchId::QelWorldSurveyScene);
  // Exactly two digits are required, so scene 5 has to be written "05".
  if (!survey || std::strlen(survey) != 2) return false;
  int value = 0;
  for (int i = 0; i < 2; i++) {
    const char ch = survey[i];
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else return false;
    // "2A" gives 2, then 2 * 16 + 10 = 42.
    value = value * 16 + digit;
  }
  // The named scene may lie inside an unsupported range, but it must still be below the survey
  // limit.
  return scene == value && scene < kQelSurveyLimit;
}
