// What the game's presentation hooks ask of the OpenGL presenter.
#pragma once

// True once the OpenGL presenter failed to draw an HD frame; stays true.
bool kestrune_opengl_hd_refused();
void kestrune_opengl_mark_hd_refused();
