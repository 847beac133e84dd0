// The Screenshot command: what a key press asks of the presentation.
#pragma once

// Takes a screenshot at the next presented frame when the OpenGL back end
// presents; a second request within half a second is ignored. With
// "diagnostics/on.txt" beside the program it also saves the machine to
// "diagnostics/mark-N.sav" there and keeps N in g_kestrune_diag_mark.
void RequestScreenshot();
// Key-map commands that bring-up serves (the screenshot); others are left
// alone.
void HostScreenshotCommand(int command);
