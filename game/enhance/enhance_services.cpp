/*
 * Gives every enhancement hook a body, so its callers link and run without testing whether an
 * enhancement exists. Hooks that return something answer with a constant 0, false, null or true,
 * and leave their out parameters unwritten, so a caller must test the answer before reading them.
 * The only state is the hold-to-advance pair, which the load function sets and the two save
 * functions return.
 */
#include "game/enhance/enhance_services.h"

namespace {
// Both start at zero, so a save made before any load yields 0 and 0.
uint16_t s_hold_state, s_hold_held;
}

void QelSettingsInstall() {}
int QelLumeraiOpen() { return 0; }
int QelLumeraiInput(uint32_t) { return 0; }
void QelLumeraiNav(uint32_t, uint32_t) {}
void QelLumeraiKey(uint32_t, int) {}
void QelLumeraiPointer(int, int, int) {}
int QelLumeraiImage(uint32_t **, int *, int *) { return 0; }
int QelLumeraiLive(uint32_t **, int *, int *) { return 0; }

void QelAchievementAuditStart(int, char **) {}
void QelAchievementAuditShutdown() {}
void QelAchievementAuditBind() {}
void QelAchievementAuditInvalidate() {}
void QelAchievementAuditFrame(uint32_t) {}
void QelAchievementUiFrame(uint32_t, uint64_t, bool) {}
bool QelAchievementUiToastRect(int, int, QelRect *) { return false; }
void QelAchievementUiToast(uint32_t *, int, int, int) {}
void QelAchievementUiShutdown() {}

void QelMapHostReset() {}
void QelMapHostShutdown() {}
void QelMapHostFrame(bool, const char *) {}
void QelMapHostRadarToggle() {}
void QelMapHostDrawRadar(uint32_t *, int, int, int) {}

void QelWalkableWorldInitialize() {}
void QelWalkableWorldTick() {}
bool QelWalkableWorldActive() { return false; }
// While this is false, QelPresentationGeometry keeps its GPU sample count at 0.
bool QelWalkableWorldEnhanced() { return false; }
const char *QelWalkableWorldLocation() { return nullptr; }
bool QelWalkableWorldDirection(char *, int) { return false; }
void QelWalkableWorldDrawOverlay(uint32_t *, int, int, int) {}

// Hold-to-advance keeps its two values so that the state chunk round-trips.
uint16_t QelHoldAdvanceStateSave() { return s_hold_state; }
uint16_t QelHoldAdvanceHeldSave() { return s_hold_held; }
void QelHoldAdvanceStateLoad(uint16_t state, uint16_t held) {
  s_hold_state = state;
  s_hold_held = held;
}
void QelHoldAdvanceTimelineJump() {}

void QelLumeraiGrabMenu() {}
void QelInventoryOverlay() {}
void QelSparkleNative() {}
// True here lets QelAfterRunFrame pass toasts_allowed as true, since QelWalkableWorldActive is
// false.
bool QelLumeraiAchievementQuiet() { return true; }
void QelLumeraiAfterFrame() {}
bool QelRandomizerActive() { return false; }
bool QelEdgeHudGet() { return false; }
void QelSparkleDraw(uint32_t *, int, int, int, int, int) {}
void QelMinimalHudBeginDraw() {}
void QelMinimalHudEndDraw() {}
