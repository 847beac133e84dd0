// The room, backdrop and wave layouts the wide redraw knows: which rooms a
// picture rectangle bounds and where it lies, how the view pans inside a
// room and down a staircase, which captured lines show a stock wave, and
// the backdrops of a few rooms. Each test is false for anything but the
// stock layout. They read an epoch's work-RAM copy (and its VRAM and CGRAM
// for the tile tests), the frame's line blocks and the redraw's picture
// unit, all in the world record.
#pragma once
#include <cstdint>

struct Ppu;
struct QelWorldEpoch;
struct QelWorldRect;
struct PpuRegisterBlock;

bool BoundedRoomScene(uint16_t scene);
bool RoomPictureBounds(const QelWorldEpoch *epoch, int32_t camera_x, int32_t camera_y, QelWorldRect *out);
bool AuthoredWindow(const QelWorldEpoch *epoch, QelWorldRect *out);
// Stores the room's world view; false when it had to be centred.
bool RoomPictureView(int32_t camera_x, int32_t camera_y, const QelWorldRect *rect);
// The map-bottom limit of the redraw: the largest value unless the game's
// map-bottom override ($06EC against the limit word $06EA) is usable.
int32_t QelWorldMapBottomLimit(const uint8_t *wram, int32_t camera_y);
bool StairPan(uint16_t scene, const uint8_t *wram, int32_t camera_x, int32_t camera_y, const QelWorldRect *rect,
              bool view_fitted);
// A copy of the machine's picture unit, bound to nothing of the host's:
// no HD hooks, overlays, extra objects, side space or HUD split.
void QelWorldUnbindPpu(Ppu *ppu);
void Detach();
uint32_t StockHorizontalWave(const QelWorldEpoch *epoch, uint16_t camera, uint8_t kind, bool *held);
bool CapturedHorizontalWave(int layer, int period, bool strict);
bool CapturedHeldScroll();
bool BackdropFlatHead(const QelWorldEpoch *epoch);
bool HorizonFlatTail(const QelWorldEpoch *epoch);
bool RasterAnchoredBackdrop(uint16_t scene, const uint8_t *wram, const uint16_t ratios[2]);
uint32_t FiniteRoomBackdrop(const QelWorldEpoch *epoch, uint16_t scene, int line);
bool AngelEntranceHasStorageTail(const QelWorldEpoch *epoch);
// Whether the work RAM's scene, layer word and layer-0 map size and the
// registers' TM, TS, CGWSEL and CGADSUB are one room of the room-transition
// wave.
bool RoomTransitionWaveRoom(const uint8_t *wram, const PpuRegisterBlock *regs);
