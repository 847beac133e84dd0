// World renderer, scene-view preview and widescreen logic as the game's
// frame driver, drawing hook and host hooks call them.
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
// Puts the frame into the host's output: the wide picture when the frame
// end made it ready, else the console's picture centred on black. 1 when it
// drew; 0 (output untouched) when the renderer is off or the arguments are
// refused (256..2048 x 224..512, both buffers, a pitch of at least width x 4,
// alpha finite and at most 1).
int QelWorldDraw(uint32_t *dst, int dst_pitch, const uint32_t *native, int width, int height, double alpha);
struct QelWorldHdLine;
// Output line `line` of a width x height HD frame of the mode-7 map; true
// when `out` was filled (an invalid line stays empty but counts).
bool QelWorldHdQuery(int line, int width, int height, QelWorldHdLine *out);
// The horizon haze colour (0xRRGGBB) at picture column x, at brightness
// `level` (15 and above: full).
uint32_t QelWorldHdHaze(int x, int level);
void QelWorldGeometry(int win_w, int win_h, int *out_w, int *out_h);
// The size QelWorldGeometry gives a window at `view_units` units of 56 lines.
void QelWorldWideSize(int view_units, int win_w, int win_h, int *out_w, int *out_h);
void QelWorldSetMapGpu(int samples);
void QelWorldSetMapEnhanced(uint8_t flag);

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
  int side, widened;
};

// The geometry a finished frame was drawn at, and the scene it showed.
struct QelSceneViewSnapshot {
  int width, height, side;
  uint8_t widened, centred_hud;
  QelSceneSource source;
};

// The scene-view preview: on only for the finite preview switch. Each new
// scene, layout or width starts a generation; `ready` says the frame now
// finished was drawn at the prepared geometry.
struct QelSceneView {
  uint8_t enabled, prepared, ready;
  uint64_t generation;  // 1 after initialisation
  QelSceneSource source;
  int width, height, side;  // width = 256 + 2 x side; height 224
  uint8_t widened, centred_hud;
  QelSceneViewSnapshot snapshot;
};

void QelSceneViewInit(QelSceneView *view, const char *text);
void QelSceneViewReset(QelSceneView *view);
bool QelSceneViewReadSource(const uint8_t *wram, uint32_t wram_size, const Ppu *ppu, bool randomizer,
                            QelSceneSource *out);
bool QelSceneViewPrepare(QelSceneView *view, const QelSceneSource *src, int avail_w, int avail_h, int aspect,
                         int widescreen, QelScenePrepareResult *out);
void QelSceneViewBeginFrame(QelSceneView *view);
void QelSceneViewEndFrame(QelSceneView *view, uint32_t frame);
void QelSceneViewGetSnapshot(const QelSceneView *view, QelSceneViewSnapshot *out);
// Copies the native frame into the output when the view is on, its frame is
// ready and the frame has the prepared geometry: 1 when it drew; 0 (output
// untouched) otherwise, or for a pitch below width x 4 or an alpha not finite
// or above 1.
int QelSceneViewDraw(const QelSceneView *view, uint32_t *dst, int pitch, const uint32_t *native, int width, int height,
                     double alpha);

void QelWidescreenSetPreviewCenteredHud(int flag);
void QelWidescreenBeginFrame();
void QelWidescreenBeforeFrame();
void QelWidescreenBeforeDraw();
void QelWidescreenBeforeLine(int line);
