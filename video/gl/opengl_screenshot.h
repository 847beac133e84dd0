// The files the OpenGL presenter writes of its window: the screenshot key's
// 32-bit BMP and the PPM picture asked for through the environment. Plain
// data in, no GL: the presenter reads the pixels and hands them over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp" from a local time;
// null stands for an unavailable time (1900-01-00 00:00:00). Numbers from 2
// on name further pictures of the same second: "..._%02d%02d%02d_2.bmp".
void ScreenshotBmpName(const struct tm *local, char *out, size_t size, int number = 1);
// Pictures one second can name before the key is refused.
constexpr int kScreenshotNamesPerSecond = 99;
// The BMP's bytes: header and the w x h BGRA pixels as given (bottom row
// first, as GL reads them).
size_t ScreenshotBmpSize(int w, int h);
void ScreenshotBmpHeader(int w, int h, uint8_t out[54]);
// The picture writers put the whole file under "<path>.tmp", commit it to
// the disk and only then give it its name, so a full disk or a kill never
// leaves a cut picture. On failure `*failure` (optional) says which step
// failed and why, e.g. "couldn't write 'x.bmp': No space left on device".
//
// Writes "screenshots/<name>" below the working folder: creates the folder
// when missing, refuses a folder or file that is a symbolic link, and never
// replaces an existing file.
bool ScreenshotWriteBmp(const char *path, const uint8_t *bgra, int w, int h, std::string *failure = nullptr);
// The screenshot key's picture: the first free name of the second `local`
// (ScreenshotBmpName with numbers 1, 2, ...), written there; the name used
// (or last tried) is left in `name`.
bool ScreenshotSaveBmp(const struct tm *local, const uint8_t *bgra, int w, int h, char *name, size_t size,
                       std::string *failure = nullptr);
// A P6 PPM of w x h RGBA rows read bottom-up (GL order): written top row
// first. The rows are packed to RGB in place. An existing file is replaced;
// a link at `path` is not followed but refused.
bool ScreenshotWritePpmFromGl(const char *path, uint8_t *rgba, int w, int h, std::string *failure = nullptr);
