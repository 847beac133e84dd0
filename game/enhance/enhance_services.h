// The game enhancements' hooks that the entry point, the host hooks and the
// frame driver call. The enhancements are not part of this build yet: each
// reports itself inactive and draws nothing.
#pragma once
#include <cstdint>

// kGameHost stores this and the hooks down to QelLumeraiLive as function pointers, so their
// signatures must keep matching the descriptor's fields.
void QelSettingsInstall();
int QelLumeraiOpen();
int QelLumeraiInput(uint32_t buttons);
void QelLumeraiNav(uint32_t buttons, uint32_t now_ms);
void QelLumeraiKey(uint32_t key, int repeat);
void QelLumeraiPointer(int x, int y, int down);
int QelLumeraiImage(uint32_t **pixels, int *width, int *height);
int QelLumeraiLive(uint32_t **pixels, int *w, int *h);

void QelAchievementAuditStart(int argc, char **argv);
void QelAchievementAuditShutdown();
void QelAchievementAuditBind();
void QelAchievementAuditInvalidate();
void QelAchievementAuditFrame(uint32_t frame);
// QelAfterRunFrame passes frame 0 when the host gives no report, and ms from the platform's
// monotonic clock.
void QelAchievementUiFrame(uint32_t frame, uint64_t ms, bool toasts_allowed);
struct QelRect {
  int x, y, w, h;
};
bool QelAchievementUiToastRect(int w, int h, QelRect *out);
// QelDrawSceneView passes pitch in bytes, not pixels: a row 342 pixels wide needs at least 1368.
void QelAchievementUiToast(uint32_t *pixels, int pitch, int w, int h);
void QelAchievementUiShutdown();

void QelMapHostReset();
void QelMapHostShutdown();
void QelMapHostFrame(bool enabled, const char *rom_sha256_hex);
void QelMapHostRadarToggle();
void QelMapHostDrawRadar(uint32_t *pixels, int pitch, int w, int h);

void QelWalkableWorldInitialize();
// GameRunOneFrame calls this before the NMI handler and the main program's slices.
void QelWalkableWorldTick();
bool QelWalkableWorldActive();
bool QelWalkableWorldEnhanced();
// Null means there is no location to name; QelDrawSceneView then asks QelWalkableWorldDirection
// for a label instead.
const char *QelWalkableWorldLocation();
// size is the whole buffer, 64 bytes in QelDrawSceneView, and buf is used as a label only on true.
bool QelWalkableWorldDirection(char *buf, int size);
void QelWalkableWorldDrawOverlay(uint32_t *pixels, int pitch, int w, int h);

uint16_t QelHoldAdvanceStateSave();
uint16_t QelHoldAdvanceHeldSave();
void QelHoldAdvanceStateLoad(uint16_t state, uint16_t held);
void QelHoldAdvanceTimelineJump();

void QelLumeraiGrabMenu();
void QelInventoryOverlay();
void QelSparkleNative();
bool QelLumeraiAchievementQuiet();
void QelLumeraiAfterFrame();
bool QelRandomizerActive();
bool QelEdgeHudGet();
void QelSparkleDraw(uint32_t *pixels, int pitch, int width, int height, int view_x, int view_y);
void QelMinimalHudBeginDraw();
void QelMinimalHudEndDraw();
