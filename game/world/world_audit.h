// What the world renderer tells about itself: the JSON-lines audit stream
// and the change log, written at every frame end, and the single-frame
// picture dumps and source packets (the raw inputs of one wide redraw),
// written after a frame was put into the host's output.
#pragma once
#include <cstdint>
#include <cstdio>

struct QelWorldState;

// The change log: a text file in "diagnostics" beside the executable, kept
// only when "diagnostics/on.txt" is there, with one line whenever the
// scene, the width, the reason or the host's diagnostic mark moves.
struct QelWorldPlayLog {
  FILE *file;
  uint8_t asked;  // "diagnostics/on.txt" was looked for
  uint8_t logged;  // a line was written, so the memos below are real
  const char *last_reason;
  uint32_t last_mark;
  int32_t last_width;
  uint32_t last_scene;
};

// The diagnostics' memory for the run.
struct QelWorldDiagnostics {
  QelWorldPlayLog log;
  // A single-frame dump was written; it is not written again.
  uint8_t dump_written;
};
QelWorldDiagnostics *QelWorldDiagnosticsRecord();

// The frame end's part (after ready, reason and size are final): the audit
// records while the stream is open, then the change log.
void QelWorldAuditFrameEnd(uint32_t resume_pc, int line_count, int irqs_run);

// One frame end of the change log. The first call looks for
// `folder` + "diagnostics/on.txt" (folder null: none) and, when it opens,
// creates `folder` + "diagnostics/renderer-<seconds>.txt"; later calls never
// look again. `folder` ends with its separator; `wram` is 128 KiB or null.
void QelWorldPlayLogFrameEnd(QelWorldPlayLog *log, const char *folder, long long seconds, uint32_t mark,
                             const QelWorldState *w, const uint8_t *wram);

// After QelWorldDraw composed `width` x `height` pixels into `out`: the
// picture dumps QEL_WORLD_OUTPUT and QEL_WORLD_OUTPUT_FRAME ask for, with
// their source packets when QEL_WORLD_SOURCE_PACKET is "1".
void QelWorldDrawDiagnostics(const uint32_t *out, int out_pitch, const uint32_t *native, int width, int height);

// Writes the frame's source packet, files named `stem` + their suffix;
// true when every file of the frame's kind was written. `native` is the
// 256 x 224 frame.
bool ExportSourcePacket(const char *stem, const uint32_t *native);

// Writes `width` x `height` pixels at a pitch of `pitch` bytes as a binary
// PPM; false when the file could not be written whole.
bool QelWorldWritePpm(const char *path, const uint32_t *pixels, int pitch, int width, int height);
