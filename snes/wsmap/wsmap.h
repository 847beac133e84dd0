// Widescreen shadow tile map: for BG1 and BG2 a large world grid of tilemap
// entries (x 0..4095, y 0..1023 in tiles), learned from the tilemap window
// the game shows each frame, from the game's VRAM tilemap writes and from
// tiles the widescreen logic fills in or forces. The background drawers ask
// it for tiles outside the console's 256 pixels. Every function takes the
// layer (0 BG1, 1 BG2) first; other layers are ignored.
#pragma once
#include <cstdint>

struct Ppu;

// World provider: answer for tile (tile_x, tile_y): 0 nothing, 1 force
// *entry into the grid, 2 use *entry, 3 use *entry only outside the screen.
using WsShadowProviderFn = int (*)(void *data, int tile_x, int tile_y, uint16_t *entry);
// Filtered VRAM: the entry to draw for an off-screen tile.
using WsShadowFilterFn = uint16_t (*)(void *data, uint16_t word, uint16_t entry, int hscroll);

// Margin statistics per layer, in this order.
enum WsShadowStat {
  kWsLeftHits, kWsLeftMisses, kWsRightHits, kWsRightMisses, kWsPrefills, kWsPrefillReplaced,
  kWsLeftFolds, kWsRightFolds, kWsLeftBlanks, kWsRightBlanks, kWsLeftFallThroughs, kWsRightFallThroughs,
  kWsStatCount
};

void WsShadowReset();
void WsShadowSetWorld(int layer, int32_t origin_x, int32_t origin_y);
void WsShadowSetScroll(int layer, int32_t x, int32_t y);
void WsShadowSetBlankTile(int layer, uint32_t entry);
void WsShadowSetRetainHistory(int layer, int flag);
void WsShadowSetCaptureCols(int layer, int value);
void WsShadowSetWestKeep(int layer, int value);
void WsShadowSetEastKeep(int layer, int value);
void WsShadowSetRespectGameWrites(int layer, int frames);
void WsShadowSetRejectEastEcho(int layer, int flag);
void WsShadowSetPeriodicFold(int layer);
void WsShadowSetWorldProvider(int layer, WsShadowProviderFn fn, void *data, int enable);
void WsShadowUseVram(int layer);
void WsShadowUseFilteredVram(int layer, const Ppu *ppu, WsShadowFilterFn fn, void *data);
int WsShadowFrame(const Ppu *ppu, int value);
void WsShadowOnVramWrite(uint16_t word_address, uint16_t word);
void WsShadowPrefillTile(int layer, int x, int y, uint16_t entry);
void WsShadowForceTile(int layer, int x, int y, uint16_t entry);
void WsShadowForceWestViewportTile(int layer, int x, int y, uint16_t entry);
void WsShadowPrefillWestViewportTile(int layer, int x, int y, uint16_t entry);
void WsShadowInvalidateTile(int layer, int x, int y);
bool WsShadowLookupWorldTile(int layer, int x, int y, uint16_t *entry);
int WsShadowDebugCell(int layer, int x, int y, uint16_t *entry);
// The entry to draw for the tile whose first pixel is at screen column x.
uint16_t WsShadowTile(int layer, int x, int line, int hscroll, uint16_t word, uint16_t entry);
bool WsShadowLayerActive(int layer);
int32_t WsShadowWorldX(int layer);
int32_t WsShadowWorldY(int layer);
int32_t WsShadowScrollX(int layer);
int32_t WsShadowScrollY(int layer);
int32_t WsShadowPresentWorldY(int layer);
void WsShadowGetMarginStats(int layer, uint64_t out[kWsStatCount]);
void WsShadowExtendEdges();
void WsShadowExtendSolidEdges();
void WsShadowContinueSeam();
