// The files the OpenGL presenter writes of its window: the screenshot key's
// 32-bit BMP and the PPM picture asked for through the environment. Plain
// data in, no GL: the presenter reads the pixels and hands them over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp" from a local time;
// null stands for an unavailable time (1900-01-00 00:00:00).
void ScreenshotBmpName(const struct tm *local, char *out, size_t size);
// The BMP's bytes: header and the w x h BGRA pixels as given (bottom row
// first, as GL reads them).
size_t ScreenshotBmpSize(int w, int h);
void ScreenshotBmpHeader(int w, int h, uint8_t out[54]);
// Writes "screenshots/<name>" below the working folder: creates the folder
// when missing, refuses a folder or file that is a symbolic link, and never
// replaces an existing file. False when the file could not be created.
bool ScreenshotWriteBmp(const char *path, const uint8_t *bgra, int w, int h);
// A P6 PPM of w x h RGBA rows read bottom-up (GL order): written top row
// first. The rows are packed to RGB in place. A link at `path` is not
// followed. False when the file could not be created.
bool ScreenshotWritePpmFromGl(const char *path, uint8_t *rgba, int w, int h);
