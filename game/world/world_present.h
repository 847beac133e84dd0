// The pieces of the frame end and the presentation that are worth reaching
// on their own: the HUD capture's colour-math correction, the cull
// rectangle, and the three drawing helpers of QelWorldDraw.
#pragma once
#include <cstdint>

struct QelWorldState;

// Applies the fixed-colour math the console did to BG3 after the capture
// took it, row by row, to the record's HUD capture (row r from line block
// r + 1). A row whose registers do not describe a plain fixed-colour add or
// subtract on the whole screen is left as captured.
void QelWorldCorrectHudColourMath(QelWorldState *w);

// The frame end's cull rectangle from the record's view, size and
// classification (`ready` as the frame end decided it).
void QelWorldComputeCullRect(QelWorldState *w);

// rows_out output rows of `width` pixels, each cleared, then g pixels from
// column (width - g) / 2 taken from rows_in rows of the 256-wide `src`.
void DrawCenteredField(uint32_t *dst, int dst_pitch, const uint32_t *src, int width, int g, int rows_in,
                       int rows_out);

// Whether native rows start..223 of the frame show the world map's
// destination panel, drawn by BG3 alone.
bool Mode7DestinationPanel(const uint32_t *native, int start);

// The HUD over a ready frame: drawn into the output, or posted to the
// host's frame layer when the presenter composes one.
void PresentHud(uint32_t *dst, int dst_pitch);
