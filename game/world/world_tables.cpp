// The stock layouts, one row per layout the game shows. Hexadecimal where
// the game writes registers, decimal for map sizes in pixels.
#include "game/world/world_tables.h"

#include <iterator>

namespace {

// Holds, as constant rows, the register values, work-RAM words, map sizes and scene numbers by
// which the stock layouts are told apart. A field with several accepted values is a QelMatch,
// which QelMatches accepts when one alternative fits under its mask, or when it has no
// alternatives, as kAny. The rows are positional aggregates, so each column must keep the place
// its struct in world_tables.h gives it. Row arrays in the unnamed namespaces leave as spans; the
// others are exported as an array with a separate element count.
constexpr QelMatch kAny = QelAny();
// The field masked keeps only its set bits clear.
constexpr QelMatch NoBitOf(uint16_t mask) { return {1, {{mask, 0}}}; }

// ---- plates ----

constexpr const char *kModal = "ready_stock_modal_plate";
constexpr const char *kEnding = "ready_stock_ending_plate";
constexpr const char *kOpening = "ready_stock_opening_plate";

// Windows are packed low byte first: 0x00228800 is W12SEL 00, W34SEL 88, WOBJSEL 22. In scene 253
// a MOSAIC of 73 passes, since 73 & 0F is 03, while 71 and 70 fail; scene 255 takes only the exact
// 00 or 03. NoBitOf(0xFD) lets TS be 00 or 02. Scene 142 cannot be folded into one row with
// two-valued fields, because the fields match independently and 82 with 81 would then pass.
constexpr QelPlateRow kPlateRows[] = {
    // reason, scene, $06EE, MOSAIC, BG1SC, BG2SC, BG3SC, windows, TM, TS, CGWSEL, CGADSUB, HDMA
    {kModal, 255, 0x0085, QelIs(0x00, 0x03), QelIs(0x00, 0x04), QelIs(0x0C), QelIs(0x78), 0, QelIs(0x17),
     QelIs(0x00), QelIs(0x80), QelIs(0x00), QelIs(0x06)},
    // MOSAIC 00, or any size over BG1 and BG2.
    {kModal, 253, 0x0085, {2, {{0xFF, 0x00}, {0x0F, 0x03}}}, QelIs(0x08), QelIs(0x0C), QelIs(0x78), 0, QelIs(0x13),
     QelIs(0x11), QelIs(0x82), QelIs(0x02), QelIs(0x02)},
    {kEnding, 247, 0x0401, QelIs(0x00), QelIs(0x11), QelIs(0x18), QelIs(0x78, 0x79, 0x7A), 0x33, NoBitOf(0xE8),
     NoBitOf(0xFD), QelIs(0x02), QelIs(0x01, 0x41, 0x83), kAny},
    {kEnding, 144, 0x0001, QelIs(0x00), QelIs(0x11), QelIs(0x18), QelIs(0x78), 0, QelIs(0x17), QelIs(0x02),
     QelIs(0x02), QelIs(0x41), kAny},
    {kEnding, 137, 0x0005, QelIs(0x00), QelIs(0x11), QelIs(0x19), QelIs(0x78), 0, QelIs(0x11), QelIs(0x04),
     QelIs(0x82), QelIs(0x01), kAny},
    {kOpening, 251, 0x0085, QelIs(0x00), QelIs(0x19), QelIs(0x11), QelIs(0x78), 0, QelIs(0x10), QelIs(0x00),
     QelIs(0x80), QelIs(0x00), kAny},
    {kOpening, 250, 0x0005, QelIs(0x00), QelIs(0x11), QelIs(0x19), QelIs(0x78), 0x00228800, QelIs(0x01),
     QelIs(0x04), QelIs(0x82), QelIs(0x41), QelIs(0x0E)},
    {kOpening, 252, 0x0080, QelIs(0x00), QelIs(0x18), QelIs(0x10), QelIs(0x78), 0, QelIs(0x10, 0x16), QelIs(0x00),
     QelIs(0x80), QelIs(0x03), kAny},
    {kOpening, 143, 0x1005, QelIs(0x00), QelIs(0x11), QelIs(0x19), QelIs(0x78), 0, QelIs(0x11), QelIs(0x01),
     QelIs(0x82), QelIs(0x10), kAny},
    // Scene 142 pairs its colour-math select with its blend: two rows.
    {kOpening, 142, 0x1005, QelIs(0x00), QelIs(0x11), QelIs(0x19), QelIs(0x78), 0, QelIs(0x13), QelIs(0x03),
     QelIs(0x82), QelIs(0x10), kAny},
    {kOpening, 142, 0x1005, QelIs(0x00), QelIs(0x11), QelIs(0x19), QelIs(0x78), 0, QelIs(0x13), QelIs(0x03),
     QelIs(0x80), QelIs(0x81), kAny},
};

// ---- stock actor field ----

constexpr QelActorFieldRow kActorFieldRows[] = {
    // scene, $06EE, TM, CGADSUB, HDMA, $0692, $0694, $0696, $0698
    {223, 0x0001, 0x17, 0xA3, 0x06, 2048, 256, 512, 1024},
    {70, 0x0005, 0x15, 0xA1, 0x00, 512, 256, 512, 256},
    {11, 0x0185, 0x17, 0x83, 0x00, 512, 512, 768, 768},
};

// ---- mosaic, exact layouts ----

constexpr QelMosaicRow kMosaicRows[] = {
    // scene, $06EE, windows, TM, TS, CGWSEL, CGADSUB, HDMA, $0692, $0694, $0696, $0698
    {195, QelIs(0x0485), 0x02, 0x17, 0x12, QelIs(0x82), QelIs(0x41), QelIs(0x06), 768, QelIs(512), 512, 512},
    {191, kAny, 0, 0x15, 0x00, kAny, kAny, kAny, 512, QelIs(256, 768), 512, 1024},
    {233, QelIs(0x0485), 0, 0x15, 0x16, QelIs(0x02), QelIs(0x21), QelIs(0x02), 1024, QelIs(512), 1024, 256},
    {234, QelIs(0x0485), 0, 0x15, 0x16, QelIs(0x02), QelIs(0x21), QelIs(0x02), 256, QelIs(512), 256, 256},
    {227, QelIs(0x0001), 0, 0x17, 0x00, QelIs(0x80), QelIs(0xA3), QelIs(0x06), 1024, QelIs(256), 1024, 1024},
    {246, QelIs(0x0405), 0, 0x15, 0x02, QelIs(0x02), QelIs(0x31), QelIs(0x02), 512, QelIs(512), 512, 512},
};

// ---- mosaic, room tests ----

using T = QelRoomTest;
// `further` is the number of address and value pairs that follow: six for the town house, which
// fills the array, and 0 for the others. The unused pairs are zero-filled, so reading past the
// count would test that word 0 holds 0.
constexpr QelRoomRow kRoomRows[] = {
    // test, scene, $06EE, BG1SC, BG2SC, TM, TS, CGWSEL, CGADSUB, HDMA, $0692, $0694, $0696, $0698, further
    {T::HomeTownHouse, 6, 0x0005, kAny, kAny, 0x17, 0x00, 0x80, 0xA3, 0x02, 256, 512, 1280, 512, 6,
     {{0x068A, 0}, {0x068E, 0}, {0x06D6, 0}, {0x06D8, 0}, {0x06DA, 256}, {0x06DE, 256}}},
    {T::Haven, 230, 0x0405, QelIs(0x11), QelIs(0x19), 0x15, 0x02, 0x02, 0x31, 0x02, 256, 512, 512, 512, 0, {}},
    {T::AdriftCoast, 47, 0x0005, QelIs(0x11), QelIs(0x19), 0x17, 0x00, 0x80, 0x22, 0x06, 256, 512, 256, 512, 0, {}},
    {T::AdriftCoast, 49, 0x0005, QelIs(0x11), QelIs(0x19), 0x17, 0x00, 0x80, 0xA3, 0x02, 256, 512, 256, 512, 0, {}},
    // The sizes are those of the exact mosaic rows of the same scenes.
    {T::MansionAndArmBoss, 233, 0x0485, kAny, kAny, 0x15, 0x16, 0x02, 0x21, 0x02, 1024, 512, 1024, 256, 0, {}},
    {T::MansionAndArmBoss, 234, 0x0485, kAny, kAny, 0x15, 0x16, 0x02, 0x21, 0x02, 256, 512, 256, 256, 0, {}},
};

// Both widths come before both heights: scene 50 has a layer 0 of 1280 x 1024 and a layer 1 of 256
// x 256. TM has no column because kQelRoomTransitionTm covers all rows. The scenes are not sorted
// (176, 169, 160 at the end), so a lookup has to walk the rows.
constexpr QelRoomTransitionRow kRoomTransitionRows[] = {
    // scene, $06EE, BG1SC, BG2SC, TS, CGWSEL, CGADSUB, HDMA, $0692, $0694, $0696, $0698, $0642
    {1, 0x0005, 0x11, 0x19, 0x02, 0x82, 0x01, 0x00, 768, 768, 1024, 1024, kAny},
    {50, 0x0484, 0x18, 0x11, 0x16, 0x82, 0x01, 0x02, 1280, 256, 1024, 256, kAny},
    {90, 0x0005, 0x11, 0x19, 0x00, 0x80, 0xA2, 0x06, 1024, 768, 1536, 512, kAny},
    {107, 0x0085, 0x19, 0x11, 0x12, 0x82, 0x01, 0x02, 1024, 1024, 1024, 768, kAny},
    {121, 0x0005, 0x11, 0x19, 0x00, 0x80, 0xA3, 0x02, 256, 256, 256, 256, kAny},
    {123, 0x0005, 0x11, 0x19, 0x00, 0x80, 0xA3, 0x02, 512, 512, 256, 256, kAny},
    {125, 0x0005, 0x11, 0x19, 0x00, 0x80, 0xA3, 0x02, 256, 256, 256, 256, kAny},
    {155, 0x0005, 0x11, 0x19, 0x00, 0x80, 0xA3, 0x02, 256, 256, 256, 256, kAny},
    {176, 0x0005, 0x11, 0x19, 0x02, 0x82, 0x41, 0x00, 1024, 1024, 1280, 1280, kAny},
    // Only while $0642 holds 160.
    {169, 0x0005, 0x11, 0x19, 0x02, 0x12, 0x21, 0x00, 512, 512, 1024, 512, QelIs(160)},
    {160, 0x0005, 0x11, 0x19, 0x02, 0x12, 0x21, 0x00, 768, 512, 512, 512, kAny},
};

// ---- single-layer scenes ----

constexpr QelPyramidRow kPyramidRows[] = {
    {204, 1024, 1024}, {206, 1536, 1024}, {207, 1536, 1024}, {208, 1536, 1280}, {209, 1280, 1536}, {210, 1536, 1024},
    {211, 2048, 768},  {212, 1280, 1280}, {213, 1280, 1280}, {216, 1280, 1280}, {218, 1536, 256},
};

// ---- scenes without visual objects ----

constexpr QelSceneRange kUnsupportedRows[] = {
    {9, 9},     {20, 20},   {72, 72},   {74, 74},   {87, 87},   {89, 89},   {118, 119}, {128, 129},
    {132, 132}, {137, 137}, {140, 144}, {158, 159}, {170, 171}, {175, 175}, {192, 194}, {202, 203},
    {235, 239}, {241, 241},
};

}  // namespace

// A namespace-scope const is local to its file unless declared extern. The header's declaration
// already gives these names external linkage, so the definitions further down link without
// repeating the word.
extern const QelPlateCommon kQelPlateCommon = {0x09, 0x22, 0x06};
// The span points at an array of static storage and is built by a constant expression, so it never
// dangles and is ready before any dynamic initialiser runs.
extern const std::span<const QelPlateRow> kQelPlates = kPlateRows;
extern const QelActorFieldCommon kQelActorFieldCommon = {0x00, 0x80};
extern const std::span<const QelActorFieldRow> kQelActorFields = kActorFieldRows;
// Scene 191 leaves $06EE, CGWSEL, CGADSUB and HDMA open and takes a layer-1 width of 256 or 768;
// its match rests on the windows, TM, TS and the other sizes.
extern const std::span<const QelMosaicRow> kQelMosaics = kMosaicRows;
extern const std::span<const QelRoomRow> kQelRooms = kRoomRows;
extern const std::span<const QelRoomTransitionRow> kQelRoomTransitions = kRoomTransitionRows;
// The rows skip 205, 214, 215 and 217, so a plain range 204 to 218 cannot stand in for them.
extern const std::span<const QelPyramidRow> kQelPyramidScenes = kPyramidRows;
// Both ends of a range are included, and a single scene has first equal to last. Scenes beyond 246
// are not listed: 250 is in no row, so the limits kQelSupportedFirst and kQelSupportedLast must be
// tested as well.
extern const std::span<const QelSceneRange> kQelUnsupportedScenes = kUnsupportedRows;

// ==== rooms, backdrops and waves ====

const QelSceneRun kQelBoundedRoomScenes[] = {
    {2, 6}, {22, 24}, {42, 42}, {49, 49}, {73, 73}, {133, 133}, {205, 205}, {218, 218}, {228, 232}, {240, 240},
};
// The header declares the array without a bound, so other files cannot take its size themselves.
// Taking the count here makes it follow the initialiser when a run is added or removed.
const size_t kQelBoundedRoomSceneCount = std::size(kQelBoundedRoomScenes);

// Widths and heights are looked up separately, and a scene may be in just one list: 230 has no
// width here and so takes 256, with a height of 512 from the next table.
const QelRoomMapSize kQelRoomMapWidths[] = {
    {228, 512}, {4, 512}, {218, 1536}, {133, 2048},
};
const size_t kQelRoomMapWidthCount = std::size(kQelRoomMapWidths);

// Scene 218 is absent here and gets 1536 x 256, the size its pyramid row also gives. Scene 6 gets
// 256 x 1280, as in its town house row; a change to one table must be carried to the other.
const QelRoomMapSize kQelRoomMapHeights[] = {
    {6, 1280}, {42, 1280}, {228, 512}, {230, 512}, {232, 512}, {3, 512}, {4, 512}, {133, 768},
};
const size_t kQelRoomMapHeightCount = std::size(kQelRoomMapHeights);

// The runs do not overlap, so their order does not matter. Of the bounded scenes, 2 to 5, 49 and
// 133 have no rule and fall to `Authored`.
const QelRoomWindowRule kQelRoomWindowRules[] = {
    {{42, 42}, QelRoomWindowKind::NativeLayer1At512},
    {{228, 228}, QelRoomWindowKind::NativeLayer1At512},
    {{229, 232}, QelRoomWindowKind::NativeView},
    {{240, 240}, QelRoomWindowKind::NativeLayer1At256OrPlain},
    {{6, 6}, QelRoomWindowKind::AuthoredCutAtCameraTop},
    {{22, 24}, QelRoomWindowKind::AuthoredCutAtCameraTop},
    {{73, 73}, QelRoomWindowKind::Square256Cut},
    {{218, 218}, QelRoomWindowKind::Square256Cut},
    {{205, 205}, QelRoomWindowKind::OriginSquareCut},
};
const size_t kQelRoomWindowRuleCount = std::size(kQelRoomWindowRules);

// Six single bytes and two 16-bit sizes make the 10 bytes without padding. `layer_word` is one
// byte here, so 0x85 can stand only for the low half of $06EE. Scenes that also have a pyramid row
// (204, 207, 209, 211, 212, 213, 216) repeat its size and must stay equal to it.
const QelRoomTransitionRoom kQelRoomTransitionRooms[] = {
    {102, 0x05, 0x15, 0x00, 0x80, 0xA1, 768, 512},   {120, 0x85, 0x17, 0x12, 0x82, 0x41, 1280, 1024},
    {204, 0x05, 0x15, 0x00, 0x80, 0xA1, 1024, 1024}, {207, 0x05, 0x15, 0x00, 0x80, 0xA1, 1536, 1024},
    {209, 0x05, 0x15, 0x00, 0x80, 0xA1, 1280, 1536}, {211, 0x05, 0x15, 0x00, 0x80, 0xA1, 2048, 768},
    {212, 0x05, 0x15, 0x00, 0x80, 0xA1, 1280, 1280}, {213, 0x05, 0x15, 0x00, 0x80, 0xA1, 1280, 1280},
    {215, 0x05, 0x17, 0x00, 0x80, 0xA3, 1024, 1536}, {216, 0x05, 0x15, 0x00, 0x80, 0xA1, 1280, 1280},
    {219, 0x85, 0x17, 0x00, 0x80, 0xA3, 2048, 512},  {221, 0x05, 0x15, 0x00, 0x80, 0xA1, 512, 512},
};
const size_t kQelRoomTransitionRoomCount = std::size(kQelRoomTransitionRooms);

// The kind is the HDMA enable mask, one bit per channel: 0xC0 is channels 6 and 7, and 0xC2 adds
// channel 1. Target 0D is BG1's horizontal scroll and 0F is BG2's. Only channel 1 has a real
// second choice of table; the other rows repeat the first address, so testing both changes
// nothing.
const QelWaveChannel kQelWaveChannels[] = {
    {kQelWaveKindSingle, 6, 0x0D, kQelWaveIndirectTable, kQelWaveIndirectTable},
    {kQelWaveKindSingle, 7, 0x0F, kQelWaveIndirectTable, kQelWaveIndirectTable},
    {kQelWaveKindDouble, 6, 0x0D, kQelWaveIndirectTable, kQelWaveIndirectTable},
    {kQelWaveKindDouble, 7, 0x0F, kQelWaveIndirectTable, kQelWaveIndirectTable},
    {kQelWaveKindDouble, 1, 0x0F, kQelWaveIndirectTable, kQelWaveSecondTable},
};
const size_t kQelWaveChannelCount = std::size(kQelWaveChannels);

// The sizes here run width0, height0, width1, height1, unlike the tables that put both widths
// first: scene 67 is 1536 x 1024 over 1024 x 768. Scenes with zero layer-0 sizes are held by the
// layer-1 size and the quarter ratios instead.
const QelRasterAnchoredScene kQelRasterAnchoredScenes[] = {
    {67, 1536, 1024, 1024, 768, 0}, {76, 0, 0, 512, 512, 1}, {77, 0, 0, 512, 512, 1}, {79, 0, 0, 512, 512, 1},
    {81, 0, 0, 512, 512, 1},        {83, 0, 0, 512, 512, 1}, {85, 512, 512, 512, 512, 0},
};
const size_t kQelRasterAnchoredSceneCount = std::size(kQelRasterAnchoredScenes);

const QelFiniteRoomBackdrop kQelFiniteRoomBackdrops[] = {
    {71, 0x15, 0, 0x15, 256, 256, 768, 256, 0x0842, 0, {{0xA1, 0x80}, {0xA1, 0x80}}, 1},
    {116, 0x15, 223, 0x00, 768, 768, 256, 1024, 0x1062, 1, {{0xA1, 0x80}, {0x21, 0x00}}, 2},
};
const size_t kQelFiniteRoomBackdropCount = std::size(kQelFiniteRoomBackdrops);

// The three sizes are alternatives for layer 1, and the 3 after them is their count. The window 0,
// 0, 768, 256 spans the whole layer-0 map.
const QelAngelEntrance kQelAngelEntrance = {
    105, 768, 256, {{1280, 1024}, {512, 256}, {512, 512}}, 3, 0xA000, 0x2000, 5, 0, 0, 768, 256,
};

// ==== the wide redraw ====

namespace {

// The step is added to the camera to get the register: in scene 21 a camera x of 100 goes with a
// scroll of 84, and in scene 120 a camera y of 40 goes with 41.
constexpr QelCameraOffsetLayout kCameraOffsetRows[] = {
    // scene, dx, dy, $06EE, $0692, $0694, $0696, $0698, TM, TS, BG1SC, BG2SC, CGWSEL, CGADSUB, HDMA
    {21, -16, 0, 0x0005, 1280, 512, 1024, 256, 0x17, 0x03, 0x11, 0x19, 0x82, 0x00, 0x02},
    {120, 0, 1, 0x0085, 1280, 1280, 1024, 1024, 0x17, 0x12, 0x19, 0x11, 0x82, 0x41, 0x00},
};

// Tests one bit and ignores the rest: 0x0085 and 0x0485 pass, 0x0005 fails. kNoBit7 accepts
// exactly the values this one refuses.
constexpr QelMatch kBit7 = {1, {{0x80, 0x80}}};
constexpr QelMatch kNoBit7 = {1, {{0x80, 0x00}}};
constexpr QelMatch kNoBit(uint16_t bit) { return {1, {{bit, 0}}}; }
// `v` must be 0 to 3, since a larger value could never equal the masked field. In BGnSC these two
// bits are the tilemap size, so kLow2(1) takes both 0x11 and 0x19 whatever the map's address.
constexpr QelMatch kLow2(uint16_t v) { return {1, {{0x03, v}}}; }

// A windows mask of 0 with value 0 passes any setting; 0xFF with 0x02 looks at W12SEL alone;
// 0xFFFFFF with 0 needs all three registers clear. Scene 245 lies in two rows: with $06EE at
// 0x0405 it can fit the victory setup, which also needs HDMA 02, and the tower starfield, which
// needs bit 10 set and bit 7 clear. AuthoredWindowPan, StockTransitionWave and BandPlane have no
// row here.
constexpr QelEffectLayout kEffectRows[] = {
    // effect, scenes, $06EE, $0692, $0694, $0696, $0698,
    // BGMODE, MOSAIC, BG1SC, BG2SC, TM, TS, CGWSEL, CGADSUB, windows mask and value, HDMA
    {QelEffect::TownWave, 50, 50, kBit7, kAny, QelIs(256), kAny, QelIs(256), kNoBit(0x10), kAny, kLow2(0), kAny,
     kAny, kAny, kAny, kAny, 0, 0, kAny},
    {QelEffect::CliffMist, 29, 29, QelIs(0x85), QelIs(768), QelIs(512), QelIs(1536), QelIs(1536), QelIs(0x09), kAny,
     QelIs(0x19), QelIs(0x11), QelIs(0x17), QelIs(0x12), QelIs(0x82), QelIs(0x41), 0, 0, kAny},
    {QelEffect::WaterWave, 95, 98, kBit7, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny, 0,
     0, kAny},
    {QelEffect::WaterWave, 100, 101, kBit7, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny,
     0, 0, kAny},
    {QelEffect::WaterWave, 90, 90, kNoBit7, QelIs(1024), QelIs(768), QelIs(1536), QelIs(512), kAny, kAny, kAny, kAny,
     kAny, kAny, kAny, kAny, 0, 0, kAny},
    {QelEffect::WaterWave, 91, 91, kNoBit7, QelIs(256), QelIs(768), QelIs(1024), QelIs(512), kAny, kAny, kAny, kAny,
     kAny, kAny, kAny, kAny, 0, 0, kAny},
    {QelEffect::WaterWave, 92, 92, kNoBit7, QelIs(1024), QelIs(768), QelIs(1024), QelIs(512), kAny, kAny, kAny, kAny,
     kAny, kAny, kAny, kAny, 0, 0, kAny},
    {QelEffect::DesertHeat, 195, 195, kBit7, QelIs(768), QelIs(512), QelIs(512), QelIs(512), kAny, kAny, kAny, kAny,
     kAny, kAny, kAny, kAny, 0xFF, 0x02, kAny},
    {QelEffect::VillageHeat, 172, 172, kAny, QelIs(512), QelIs(512), QelIs(512), QelIs(512), kAny, kAny, kAny, kAny,
     kAny, kAny, kAny, kAny, 0, 0, kAny},
    {QelEffect::TowerVictorySetup, 245, 245, QelIs(0x0405), kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny, kAny,
     kAny, kAny, kAny, 0, 0, QelIs(0x02)},
    {QelEffect::MansionFog, 233, 233, kBit7, QelIs(1024), QelIs(512), QelIs(1024), QelIs(256), kNoBit(0x10), kAny,
     kLow2(1), kAny, kAny, kAny, QelIs(0x02), QelIs(0x21), 0, 0, kAny},
    {QelEffect::HavenStarfield, 230, 230, QelIs(0x0405), QelIs(256), QelIs(512), QelIs(512), QelIs(512), kAny, kAny,
     QelIs(0x11), QelIs(0x19), QelIs(0x15), QelIs(0x02), QelIs(0x02), QelIs(0x31), 0xFFFFFF, 0, QelIs(0x00, 0x02)},
    {QelEffect::CometStarfield, 231, 231, QelIs(0x0405), QelIs(256), kAny, QelIs(256), kAny, QelIs(0x09),
     QelIs(0x00), QelIs(0x11), kAny, QelIs(0x15), QelIs(0x00), QelIs(0x02), QelIs(0x31), 0xFFFFFF, 0, QelIs(0x02)},
    {QelEffect::TowerStarfield, 242, 246, {1, {{0x480, 0x400}}}, kAny, QelIs(512), kAny, QelIs(512), kNoBit(0x20),
     kAny, kAny, kLow2(1), kAny, kAny, QelIs(0x02), QelIs(0x31), 0, 0, kAny},
};

constexpr QelFarLayerScene kFarLayerRows[] = {
    {79, QelFarLayerRule::Quarter},
    {85, QelFarLayerRule::Fixed},
    {133, QelFarLayerRule::FixedHorizontally},
    {204, QelFarLayerRule::Fixed},
    {234, QelFarLayerRule::Follows},
};

// These are the same five scenes as in kFarLayerRows.
constexpr uint16_t kPlainRasterRows[] = {79, 85, 133, 204, 234};
// Both scenes have a row in kQelFiniteRoomBackdrops, which holds their colour.
constexpr uint16_t kBackdropColourRows[] = {116, 71};

// Sizes run width0, height0, width1, height1. Scene 42 needs W12SEL 33, W34SEL 00 and WOBJSEL 03;
// scene 195 repeats the sizes and window test of its DesertHeat row.
constexpr QelShiftedWindowScene kShiftedWindowRows[] = {
    {42, kAny, 256, 1280, 512, 512, 0xFFFFFF, 0x030033, QelIs(0x80)},
    {195, kBit7, 768, 512, 512, 512, 0xFF, 0x02, kAny},
};

}  // namespace

const std::span<const QelCameraOffsetLayout> kQelCameraOffsets(kCameraOffsetRows);

// Indexed by QelEffect, so the strings must keep the enum's order: WaterWave is 3 and gives
// "ready_water_wave". A missing string would still compile and leave a null pointer at the end.
const char *const kQelEffectReasons[kQelEffectCount] = {
    "ready_authored_window_pan", "ready_town_wave",        "ready_cliff_mist",
    "ready_water_wave",          "ready_desert_heat",      "ready_village_heat",
    "ready_stock_transition_wave", "ready_tower_victory_setup", "ready_mansion_fog",
    "ready_haven_starfield",     "ready_comet_starfield",  "ready_tower_starfield",
    "ready_band_plane",
};

const std::span<const QelEffectLayout> kQelEffectLayouts(kEffectRows);

// In an HDMA table 0xC0 means repeat mode for 64 lines, so four entries cover 256 lines, more than
// the 224 shown. At three bytes each they fill 0x8A00 to 0x8A0B.
const QelVictoryTable kQelVictoryTable = {0x8A00, 0xC0, 0x8B00, 4};

const std::span<const QelFarLayerScene> kQelFarLayerScenes(kFarLayerRows);

// The tile-word address follows from the blank cell: a metatile is four 2-byte words, so cell 110
// starts at 0x2000 + 110 * 8 = 0x2370. Changing the cell or the metatile base means changing that
// address too.
const QelClassroomLayout kQelClassroom = {8, 512, 256, 512, 512, 0xA000, 0x2000, 0x2370, 0x1C01, 4, 110};

const std::span<const uint16_t> kQelPlainRasterScenes(kPlainRasterRows);
const std::span<const uint16_t> kQelBackdropColourScenes(kBackdropColourRows);
const std::span<const QelShiftedWindowScene> kQelShiftedWindowScenes(kShiftedWindowRows);
