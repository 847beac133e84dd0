// World renderer, scene-view preview and widescreen logic as the game's
// frame driver, drawing hook and host hooks call them. The switch, the stock
// gate, the geometry and the compose capture with its pairing are real; the
// raster capture, redraw and the preview are not part of this build yet and
// draw nothing, so the callers take their plain paths.
#pragma once
#include <cstdint>

struct CpuState;
struct Ppu;

bool QelWorldEnabled();
void QelWorldSimulationTick();
void QelWorldInitialize();
bool QelWorldStockVerified();
void QelWorldReset();
void QelWorldBeforeNmi();
void QelWorldAfterNmi();
void QelWorldCaptureAtCompose(CpuState *cpu);
void QelWorldCaptureAfterCompose(CpuState *cpu);
void QelWorldBeginRaster();
void QelWorldCaptureLine(int line);
void QelWorldEndRaster(uint32_t resume_pc, int line_count, int irqs_run);
int QelWorldDraw(uint32_t *out, int pitch, const uint32_t *picture, int w, int h, int pass);
void QelWorldGeometry(int win_w, int win_h, int *out_w, int *out_h);
// The size QelWorldGeometry gives a window at `view_units` units of 56 lines.
void QelWorldWideSize(int view_units, int win_w, int win_h, int *out_w, int *out_h);
void QelWorldSetMapGpu(int samples);
void QelWorldSetMapEnhanced(uint8_t flag);

struct QelSceneView {
  int mode;            // 1 = finite preview
  uint64_t generation;
  bool initialised;
};

// What the scene-view code knows of the scene on screen. `support`: 1 the
// scene is read, 2 it is a supported scene, 3 its picture-unit mode fits,
// 4 its layers have a known layout (and `layout_key` names it).
struct QelSceneSource {
  uint16_t scene_id;
  uint16_t scene_word2;  // $0AD4
  int16_t camera_x, camera_y;
  uint16_t map_w, map_h;
  uint32_t layout_key;
  int32_t support;
  uint8_t secondary_absent;
};

struct QelScenePrepareResult {
  int width, height;
  int centred_hud;
};

void QelSceneViewInit(QelSceneView *view, const char *text);
void QelSceneViewReset(QelSceneView *view);
bool QelSceneViewReadSource(const uint8_t *wram, uint32_t wram_size, const Ppu *ppu, bool randomizer,
                            QelSceneSource *out);
bool QelSceneViewPrepare(QelSceneView *view, const QelSceneSource *src, int avail_w, int avail_h, int aspect,
                         int widescreen, QelScenePrepareResult *out);
void QelSceneViewBeginFrame(QelSceneView *view);
void QelSceneViewEndFrame(QelSceneView *view, uint32_t frame);
int QelSceneViewDraw(QelSceneView *view, uint32_t *out, int pitch, const uint32_t *picture, int w, int h, int pass);

void QelWidescreenSetPreviewCenteredHud(int flag);
void QelWidescreenBeginFrame();
void QelWidescreenBeforeFrame();
void QelWidescreenBeforeDraw();
void QelWidescreenBeforeLine(int line);
