// The stock game's layouts that the world renderer recognises, as rows of
// data: the scene classification's (world_classify.cpp, world_source.cpp)
// and the room, backdrop and wave layouts' (world_rooms.cpp,
// world_waves.cpp, world_backdrops.cpp). The values are the stock game's
// own. What the game keeps as rows lives here; the few rules that are not
// rows (the mode-7 plane, story sky, the windows) stay with their code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// One alternative of a field: the field masked with `mask` equals `value`.
struct QelAlt {
  uint16_t mask, value;
};

// A field's accepted values: up to three alternatives; none accepts anything.
struct QelMatch {
  uint8_t count;
  QelAlt alt[3];
};

constexpr QelMatch QelAny() { return {0, {}}; }
constexpr QelMatch QelIs(uint16_t v) { return {1, {{0xFFFF, v}}}; }
constexpr QelMatch QelIs(uint16_t a, uint16_t b) { return {2, {{0xFFFF, a}, {0xFFFF, b}}}; }
constexpr QelMatch QelIs(uint16_t a, uint16_t b, uint16_t c) { return {3, {{0xFFFF, a}, {0xFFFF, b}, {0xFFFF, c}}}; }

constexpr bool QelMatches(const QelMatch &m, uint16_t v) {
  if (m.count == 0) return true;
  for (int i = 0; i < m.count; i++)
    if ((v & m.alt[i].mask) == m.alt[i].value) return true;
  return false;
}

// A 16-bit work-RAM word that must hold a value.
struct QelWordCheck {
  uint16_t address, value;
};

// ---- plates: stock pictures shown as the centred native frame ----

// What every plate shares besides its row.
struct QelPlateCommon {
  uint8_t bgmode, bg12nba, bg34nba;
};
extern const QelPlateCommon kQelPlateCommon;

struct QelPlateRow {
  const char *reason;
  uint16_t scene;
  uint16_t layer_word;  // $06EE
  QelMatch mosaic, bg1sc, bg2sc, bg3sc;
  uint32_t windows;  // W12SEL, W34SEL, WOBJSEL and the byte after, low first
  QelMatch tm, ts, cgwsel, cgadsub;
  QelMatch hdma;  // the last HDMA enable
};
extern const std::span<const QelPlateRow> kQelPlates;

// ---- the stock actor field (live sprites over the published pair) ----

struct QelActorFieldRow {
  uint16_t scene;
  uint16_t layer_word;
  uint8_t tm;  // $15 in scene 70, $17 elsewhere
  uint8_t cgadsub, hdma;
  uint16_t width0, width1, height0, height1;  // $0692, $0694, $0696, $0698
};
// TS and CGWSEL of every row.
struct QelActorFieldCommon {
  uint8_t ts, cgwsel;
};
extern const QelActorFieldCommon kQelActorFieldCommon;
extern const std::span<const QelActorFieldRow> kQelActorFields;

// ---- mosaic: the exact layouts (BGMODE 9, MOSAIC low nibble 3) ----

struct QelMosaicRow {
  uint16_t scene;
  QelMatch layer_word;
  uint32_t windows;
  uint8_t tm, ts;
  QelMatch cgwsel, cgadsub, hdma;
  uint16_t width0;
  QelMatch width1;
  uint16_t height0, height1;
};
extern const std::span<const QelMosaicRow> kQelMosaics;

// ---- mosaic: the room tests (BGMODE 9, MOSAIC low nibble 3, windows 0) ----

enum class QelRoomTest : uint8_t { HomeTownHouse, Haven, AdriftCoast, MansionAndArmBoss };

struct QelRoomRow {
  QelRoomTest test;
  uint16_t scene;
  uint16_t layer_word;
  QelMatch bg1sc, bg2sc;
  uint8_t tm, ts, cgwsel, cgadsub, hdma;
  uint16_t width0, width1, height0, height1;
  uint8_t further_count;
  QelWordCheck further[6];
};
extern const std::span<const QelRoomRow> kQelRooms;

// The rooms between which the game fades through a mosaic; TM $17 in all.
struct QelRoomTransitionRow {
  uint16_t scene;
  uint16_t layer_word;
  uint8_t bg1sc, bg2sc, ts, cgwsel, cgadsub, hdma;
  uint16_t width0, width1, height0, height1;
  QelMatch word_0642;
};
constexpr uint8_t kQelRoomTransitionTm = 0x17;
extern const std::span<const QelRoomTransitionRow> kQelRoomTransitions;

// ---- scenes drawn with world layer 1 absent ----

struct QelPyramidRow {
  uint16_t scene;
  uint16_t width, height;  // $0692 x $0696
};
extern const std::span<const QelPyramidRow> kQelPyramidScenes;

// ---- scenes the visual objects cannot draw (inside 1..246) ----

struct QelSceneRange {
  uint16_t first, last;
};
constexpr uint16_t kQelSupportedFirst = 1, kQelSupportedLast = 246;
// A surveyed scene must lie below this.
constexpr uint16_t kQelSurveyLimit = 240;
extern const std::span<const QelSceneRange> kQelUnsupportedScenes;

// ==== rooms, backdrops and waves ====

// An inclusive run of scene ids.
struct QelSceneRun {
  uint16_t first, last;
};

// Scenes whose picture a room rectangle bounds.
extern const QelSceneRun kQelBoundedRoomScenes[];
extern const size_t kQelBoundedRoomSceneCount;

// A bounded room's stock map size on one axis; scenes not listed have 256.
struct QelRoomMapSize {
  uint16_t scene;
  uint16_t pixels;
};
constexpr uint16_t kQelRoomDefaultMapSize = 256;
extern const QelRoomMapSize kQelRoomMapWidths[];
extern const size_t kQelRoomMapWidthCount;
extern const QelRoomMapSize kQelRoomMapHeights[];
extern const size_t kQelRoomMapHeightCount;

// How a bounded room's rectangle is found.
enum class QelRoomWindowKind : uint8_t {
  // The authored window as it stands.
  Authored,
  // The native view, with both layer-1 map sizes 512.
  NativeLayer1At512,
  // The native view, with no further condition.
  NativeView,
  // The native view, with both layer-1 map sizes 256, or layer 0 on BG1 and
  // neither BG1 nor BG2 in colour math.
  NativeLayer1At256OrPlain,
  // A 256 x 256 window at the camera's top, with camera x 0 and layer word
  // 5, shows its first 224 rows; any other authored window as it stands.
  AuthoredCutAtCameraTop,
  // Needs a 256 x 256 window and shows its first 224 rows.
  Square256Cut,
  // Needs camera 0, layer word 5 and the window 0, 0, 256, 256; shows its
  // first 224 rows.
  OriginSquareCut,
};

struct QelRoomWindowRule {
  QelSceneRun scenes;
  QelRoomWindowKind kind;
};
// Bounded scenes not listed take `Authored`.
extern const QelRoomWindowRule kQelRoomWindowRules[];
extern const size_t kQelRoomWindowRuleCount;

// One room of the room-transition wave: 10 bytes as the game's layout shows
// them.
struct QelRoomTransitionRoom {
  uint8_t scene;
  uint8_t layer_word;
  uint8_t tm, ts, cgwsel, cgadsub;
  uint16_t width, height;
};
extern const QelRoomTransitionRoom kQelRoomTransitionRooms[];
extern const size_t kQelRoomTransitionRoomCount;

// The game's horizontal wave: the HDMA channels it sets up per kind (the
// last HDMA enable value) and the indirect table they read.
struct QelWaveChannel {
  uint8_t kind;
  uint8_t channel;
  uint8_t b_address;
  // The channel's table start; a second one when the kind allows two.
  uint16_t table, alternate_table;
};
extern const QelWaveChannel kQelWaveChannels[];
extern const size_t kQelWaveChannelCount;
constexpr uint8_t kQelWaveKindSingle = 0xC0;
constexpr uint8_t kQelWaveKindDouble = 0xC2;
constexpr uint8_t kQelWaveHdmaMode = 2;
constexpr uint8_t kQelWaveBank = 0x7E;
constexpr uint16_t kQelWaveIndirectTable = 0x8800;
constexpr uint16_t kQelWaveSecondTable = 0x8A00;
// The indirect table's own bytes: a 127-line run, a 96-line run, the end.
constexpr uint8_t kQelWaveFirstRun = 0xFF;
constexpr uint8_t kQelWaveSecondRun = 0xE0;
constexpr uint16_t kQelWaveSecondRunOffset = 254;
// Where the scroll words may start.
constexpr uint8_t kQelWavePointerHighAbove = 0x88;
constexpr uint16_t kQelWavePointerLast = 0x8B42;
// The last line with its own table word; later lines repeat it.
constexpr int kQelWaveLastWordLine = 222;
// A single-kind wave never strays further from the camera than this.
constexpr int kQelWaveCameraReach = 64;
// In this scene the second table may leave BG2 alone on the last lines.
constexpr uint16_t kQelWaveLooseTailScene = 245;
constexpr int kQelWaveLooseTailLine = 223;

// A scene whose BG2 keeps its raster-anchored rows. Sizes of 0 are not
// tested; `quarter_ratios` needs both parallax ratios at a quarter.
struct QelRasterAnchoredScene {
  uint16_t scene;
  uint16_t width0, height0, width1, height1;
  uint8_t quarter_ratios;
};
constexpr uint16_t kQelQuarterRatio = 0x0401;
extern const QelRasterAnchoredScene kQelRasterAnchoredScenes[];
extern const size_t kQelRasterAnchoredSceneCount;

// The stock colour-math pairing of a finite room's backdrop.
struct QelColourMath {
  uint8_t cgadsub, cgwsel;
};

// A finite room whose backdrop is one stock colour.
struct QelFiniteRoomBackdrop {
  uint16_t scene;
  uint8_t tm;
  // From this line on TM may also read `late_tm` (0: no such line).
  int late_line;
  uint8_t late_tm;
  uint16_t width0, width1, height0, height1;
  uint16_t colour0;
  // Needs the authored window left 0, top on a 256 boundary, right 256 and
  // bottom 256.
  uint8_t needs_window;
  QelColourMath math[2];
  uint8_t math_count;
};
// What every finite room shows besides its own row.
constexpr uint16_t kQelFiniteRoomLayerWord = 5;
constexpr uint8_t kQelFiniteRoomBgmode = 0x09;
constexpr uint8_t kQelFiniteRoomMosaic = 0x00;
constexpr uint8_t kQelFiniteRoomBg1sc = 0x11;
constexpr uint8_t kQelFiniteRoomBg2sc = 0x19;
constexpr uint8_t kQelFiniteRoomTs = 0x00;
extern const QelFiniteRoomBackdrop kQelFiniteRoomBackdrops[];
extern const size_t kQelFiniteRoomBackdropCount;

// The angel entrance with its storage tail.
struct QelLayerSize {
  uint16_t width, height;
};
struct QelAngelEntrance {
  uint16_t scene;
  uint16_t width0, height0;
  QelLayerSize layer1[3];
  uint8_t layer1_count;
  uint16_t byte_map0, metatiles0, layer_word;
  uint16_t window_left, window_top, window_right, window_bottom;
};
extern const QelAngelEntrance kQelAngelEntrance;

// ==== the wide redraw: camera offsets and raster effects ====

// A scene whose layer-0 scroll registers stand a fixed step from the
// published camera in its stock layout.
struct QelCameraOffsetLayout {
  uint16_t scene;
  int16_t dx, dy;  // register minus camera
  uint16_t layer_word, width0, width1, height0, height1;
  uint8_t tm, ts, bg1sc, bg2sc, cgwsel, cgadsub, hdma;
};
extern const std::span<const QelCameraOffsetLayout> kQelCameraOffsets;
// Any other scene may stand this far off on either axis.
constexpr int kQelCameraSlack = 16;

// The stock raster effects the redraw recognises, in the order their
// reason words rank.
enum class QelEffect : uint8_t {
  AuthoredWindowPan,
  TownWave,
  CliffMist,
  WaterWave,
  DesertHeat,
  VillageHeat,
  StockTransitionWave,
  TowerVictorySetup,
  MansionFog,
  HavenStarfield,
  CometStarfield,
  TowerStarfield,
  BandPlane,
};
constexpr int kQelEffectCount = 13;
extern const char *const kQelEffectReasons[kQelEffectCount];

// One stock layout of an effect: a run of scenes, the work-RAM words and
// line 0's registers. `windows` is W12SEL, W34SEL and WOBJSEL, low first,
// compared under `windows_mask`.
struct QelEffectLayout {
  QelEffect effect;
  uint16_t first_scene, last_scene;
  QelMatch layer_word, width0, width1, height0, height1;
  QelMatch bgmode, mosaic, bg1sc, bg2sc, tm, ts, cgwsel, cgadsub;
  uint32_t windows_mask, windows;
  QelMatch hdma;
};
extern const std::span<const QelEffectLayout> kQelEffectLayouts;

// The periods of the effects whose rows outside the native picture repeat
// the captured lines.
constexpr int kQelWaterWavePeriod = 8, kQelCliffMistPeriod = 16, kQelVillageHeatPeriod = 32;
constexpr int kQelHeatPeriod = 64;
// The village heat's camera may stand this far from the layer's scroll.
constexpr int kQelVillageHeatSlack = 6;
// Ratio word of a layer that moves with the camera (257 = 1/1).
constexpr uint16_t kQelRatioOne = 0x0101;

// The tower victory setup: the second wave table as the published work RAM
// holds it, four entries of a count byte and a pointer.
struct QelVictoryTable {
  uint16_t address;
  uint8_t count;
  uint16_t pointer;
  uint8_t entries;
};
extern const QelVictoryTable kQelVictoryTable;

// Scenes whose far layer scrolls by its own rule: at a quarter, fixed,
// fixed horizontally only, or 1:1.
enum class QelFarLayerRule : uint8_t { Quarter, Fixed, FixedHorizontally, Follows };
struct QelFarLayerScene {
  uint16_t scene;
  QelFarLayerRule rule;
};
extern const std::span<const QelFarLayerScene> kQelFarLayerScenes;

// The classroom: its map, and the metatile byte that shows no picture.
struct QelClassroomLayout {
  uint16_t scene, width0, height0, width1, height1, byte_map, metatiles;
  uint16_t tile_words_at, tile_word;
  uint8_t tile_word_count;
  uint8_t blank_cell;
};
extern const QelClassroomLayout kQelClassroom;

// Scenes the redraw refuses unless their stock layout holds.
constexpr uint16_t kQelStorySkyScene = 88;
constexpr uint16_t kQelAdriftOceanScene = 47;
constexpr uint16_t kQelTowerFirst = 242, kQelTowerLast = 246;
// Scenes whose raster effect needs no recogniser: they keep "ready".
extern const std::span<const uint16_t> kQelPlainRasterScenes;
// Scenes whose rows take the finite room's backdrop colour.
extern const std::span<const uint16_t> kQelBackdropColourScenes;
// Scenes whose window 1 follows the chunk on every row.
struct QelShiftedWindowScene {
  uint16_t scene;
  QelMatch layer_word;
  uint16_t width0, height0, width1, height1;
  uint32_t windows_mask, windows;
  QelMatch cgwsel;
};
extern const std::span<const QelShiftedWindowScene> kQelShiftedWindowScenes;
