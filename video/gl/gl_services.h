// What the game's presentation hooks ask of the OpenGL presenter.
#pragma once

// True once the OpenGL presenter failed to draw an HD frame; stays true.
bool kestrune_opengl_hd_refused();
void kestrune_opengl_mark_hd_refused();
// True once the presenter found the GPU HD mode-7 renderer too slow on this
// machine; it refuses HD frames from then on (the refusal above is set with
// it), and the frame drawing turns to the CPU's hi-res mode 7 instead. Stays
// true.
bool kestrune_opengl_hd_fallback();
void kestrune_opengl_mark_hd_fallback();
