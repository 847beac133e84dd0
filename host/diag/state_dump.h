// The machine-state dump: the picture, the memories, the picture unit's
// registers and DMA channels, the frame's register writes, the audio port
// tables and the sound unit's state, each in a file named by a folder, the
// dump name and a suffix.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

// Sound-unit state stream buffer size.
constexpr size_t kStateDumpApuBytes = 116400;

// 0 when the picture, memory, audio-table and sound-unit files were all
// written. `pitch` is in bytes; `side` is the pixel offset of the 256 dumped
// columns in each row; `rows` of 0 (or no pixels) skips the picture files.
int snes_state_dump(const char *dir, const char *name, const uint32_t *pixels, int pitch, int side, int rows,
                    uint32_t frame);
// One binary file "dir/name+suffix" (or "name+suffix" with an empty folder);
// 0, or -1 when it cannot be created or was written short.
int write_blob(const char *dir, const char *name, const char *suffix, const void *data, size_t size);
// The memory stream's transfer over the fixed sound-unit buffer: appends, or
// marks the stream failed and writes nothing when the data would not fit.
void copy_apu_state(SaveLoadStream *stream, void *data, size_t size);
// A 24-bit bottom-up BMP header (54 bytes) of a 256-wide picture.
void StateDumpBmpHeader24(uint8_t *out54, int rows);
// A dump name a script may use: no "/" and no "..", so files stay inside
// the dump folder.
bool StateDumpNameSafe(const char *name);
