// What the launcher's views need from Dear ImGui that version 1.86 does not
// have: children that take their content's height, text links, a navigation
// cursor that stays visible, and a hover delay.
#pragma once

#include <imgui.h>

// A child window `width` wide (0: the available width, as BeginChild) whose
// height follows its content. The height is measured at the end and kept per
// id, so a child whose content changes settles within one frame. Always
// pair with compat_end_child_auto, whatever this returns.
bool compat_begin_child_auto(const char *id, float width, bool border = true);
void compat_end_child_auto();

// Text in the link colour, underlined while hovered, with a hand cursor;
// true when clicked or activated by navigation. Text after "##" is only id.
bool compat_link(const char *label);
// The link colour (the style has no slot for it here); the style set-up
// gives it the theme's accent.
void compat_set_link_color(const ImVec4 &color);
ImVec4 compat_link_color();

// Keeps the keyboard/gamepad navigation cursor drawn even after the mouse
// moves. Needs a current context; takes effect from the next frame.
void compat_nav_cursor_always_visible(bool on);

// True when the last item has been hovered without a break for at least
// `seconds`.
bool compat_hovered_for(float seconds);
