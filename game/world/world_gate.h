// The stock-ROM gate: the wide view redraws only the supported image.
#pragma once

// The SHA-256 of the supported image as 64 lower-case hexadecimal digits;
// an empty text when the program knows none, which fails every image.
const char *QelWorldStockSha256();
// The same image's CRC-32 as 8 lower-case hexadecimal digits; empty when the
// program knows none. It comes from the same seam as the SHA-256, so the
// two always name one image.
const char *QelWorldStockCrc32();

struct QelWorldState;
// Clears what one drawn frame decided and captured: ready, capture armed,
// the epochs, the split line, the world view, the plate and every
// classification byte. Raster start and the idle state both begin so.
void QelWorldClearFrame(QelWorldState *w);

// Run-ahead's speculation must leave the true timeline as a plain run would:
// a rollback save stashes the capture, pairing and cull state, and the
// rollback load after it puts them back (a load with no stash since the last
// reset resets). Neither allocates; the stash lives in the state record.
void QelWorldRollbackSave();
void QelWorldRollbackLoad();
