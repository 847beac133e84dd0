// The simulated frame's picture: drawn into the host frame buffer after the
// frame ran (with the game's hooks around it) and presented from there; in
// capture mode the presented picture is read back for the capture.
#pragma once
#include <cstdint>

// Drawing frame `frame` into the host frame buffer is the frame drawing's
// CaptureSimulationFrame.
#include "host/video/frame_draw.h"
// The draw a frame whose picture is skipped still runs, into no buffer.
void SkipSimulationFrame(uint32_t frame);
// Draws frame `frame`'s picture again from the machine as it stands (after a
// state load while paused) and puts the machine back exactly as it was: the
// drawing runs guest code (the frame's interrupt handlers) and the HDMA
// writes. False, with nothing drawn, when the machine cannot be put back.
bool RedrawFramePicture(uint32_t frame);
// Presents the last drawn picture; with `capture` the presented target is
// read back and handed to headless capture as frame `frame`.
void PresentFramePicture(bool capture, uint32_t frame);
