// The game's host descriptor and the host hooks it names.
#pragma once
#include <cstdint>

#include "runtime/rtl/game_host_descriptor.h"

extern const GameHostDescriptor kGameHost;
extern const GameInfo kGameInfo;

SnesHdFrame *QelWorldHdFrame();
void QelResetSceneView();
void QelBeforeRunFrame();
void QelAfterRunFrame(const HostFrameReport *report);
void QelPrepareFrame(int avail_w, int avail_h, int *out_w, int *out_h);
void QelBeginSimFrame(uint32_t frame);
void QelEndSimFrame(const uint32_t *pixels, uint32_t frame);
int QelDrawSceneView(uint32_t *out, int pitch, const uint32_t *picture, int w, int h, int pass);
void QelViewport(int pic_w, int pic_h, int win_w, int win_h, GameViewportRect *out);
void SnesDisplayAspect_FitViewport(GameViewportRect *out, double aspect, int width, int height);
void QelPresentationGeometry(int win_w, int win_h, int *out_w, int *out_h);
void QelShutdown();

// For tests: the GPU map sample count chosen by the last presentation set-up,
// and a count to stand for it (the set-up's conditions need an OpenGL host).
int QelMapGpuSamples();
void QelSetMapGpuSamples(int samples);
