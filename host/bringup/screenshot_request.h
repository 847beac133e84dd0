// The Screenshot command: what a key press asks of the presentation.
#pragma once

// Takes a screenshot at the next presented frame when the OpenGL back end
// presents; a second request within half a second is ignored.
void RequestScreenshot();
// Key-map commands that bring-up serves (the screenshot); others are left
// alone.
void HostScreenshotCommand(int command);
