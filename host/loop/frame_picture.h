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
// Presents the last drawn picture; with `capture` the presented target is
// read back and handed to headless capture as frame `frame`.
void PresentFramePicture(bool capture, uint32_t frame);
