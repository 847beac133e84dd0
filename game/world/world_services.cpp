#include "game/world/world_services.h"

namespace {
int s_centred_hud;
}

void QelSceneViewInit(QelSceneView *view, const char *text) {
  *view = QelSceneView{};
  view->mode = (text && text[0] == '1' && text[1] == 0) ? 1 : 0;
  view->initialised = true;
}

void QelSceneViewReset(QelSceneView *view) {
  int mode = view->mode;
  uint64_t generation = view->generation + 1;
  *view = QelSceneView{};
  view->mode = mode;
  view->generation = generation;
  view->initialised = true;
}

bool QelSceneViewPrepare(QelSceneView *, const QelSceneSource *, int, int, int, int, QelScenePrepareResult *) {
  return false;
}
void QelSceneViewBeginFrame(QelSceneView *) {}
void QelSceneViewEndFrame(QelSceneView *, uint32_t) {}
int QelSceneViewDraw(QelSceneView *, uint32_t *, int, const uint32_t *, int, int, int) { return 0; }

void QelWidescreenSetPreviewCenteredHud(int flag) { s_centred_hud = flag; }
void QelWidescreenBeginFrame() {}
void QelWidescreenBeforeFrame() {}
void QelWidescreenBeforeDraw() {}
void QelWidescreenBeforeLine(int) {}
