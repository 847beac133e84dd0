// The scene classification of a drawn frame: the game's known scenes,
// plates and raster effects, read from work RAM and the picture unit's
// registers. Each test is true only for a layout the stock game shows.
#pragma once
#include <cstdint>

struct Ppu;
struct QelSceneSource;

// The last mode-7 line of the world map's split frame (0: not the world
// map's HDMA split). Reads the machine's DMA unit and the last HDMA enable.
int WorldMapMode7Lines();
bool Mode7PlaneLayout(const Ppu *ppu, uint16_t scene);
bool StorySkyLayout(const uint8_t *wram);
bool StorySkyFieldLayout(const Ppu *ppu, const uint8_t *wram);
// Both read the world record's published (stock) or captured (restored)
// work RAM and its last-ready memo.
bool StockActorFieldLayout(const Ppu *ppu, const uint8_t *wram);
bool RestoredActorFieldLayout(const Ppu *ppu, const uint8_t *wram);
bool StockMosaicLayout(const Ppu *ppu, const uint8_t *wram);
bool ActiveWorldWindow(const Ppu *ppu);
bool KnownWorldWindow(const Ppu *ppu, const uint8_t *wram);
bool DreamWorldWindow(const Ppu *ppu, const uint8_t *wram);
bool MansionAndArmBossMosaic(const Ppu *ppu, const uint8_t *wram);
bool HomeTownHouseMosaic(const Ppu *ppu, const uint8_t *wram);
bool HavenMosaic(const Ppu *ppu, const uint8_t *wram);
bool AdriftCoastMosaic(const Ppu *ppu, const uint8_t *wram);
bool RoomTransitionMosaic(const Ppu *ppu, const uint8_t *wram);
bool QelSceneViewAbsentPyramidSecondary(const uint8_t *wram, const Ppu *ppu);

// The plate's reason word when the frame is a stock plate, else null.
const char *QelWorldPlate(const Ppu *ppu, const uint8_t *wram);

// Scenes the world renderer (and its visual objects) support.
bool QelVisualObjectsSupportsScene(uint16_t scene);

// The scene source, in world mode (the renderer's) or not (the preview's).
// With `flag` only the scene is judged. True when the source got as far as
// asked: a known layout (support 4), or with `flag` a supported scene.
bool QelSceneViewReadWorldSource(const uint8_t *wram, uint32_t size, const Ppu *ppu, bool flag, QelSceneSource *out);
