// Filling a frame from other frames and from host pixel rows: the line and
// row copies (with their pictures and tilemaps carried over), the overlay and
// the native pixels.
#include <cstdlib>
#include <cstring>

#include "snes/hd/snes_hd_frame.h"

namespace {

// Fills the lines of a frame still being built, from sealed frames or from rows of host pixels.
// The line copies first add the needed pictures and tilemaps to the destination, then copy the
// line record and rewrite its indices, because an index only has meaning inside its own frame. The
// pixel setters touch one array per line and leave the rest of the record alone. Every entry point
// returns false on a bad argument before it writes any line.
bool open_for_writing(const SnesHdFrame *frame) { return frame && !frame->sealed && !frame->overflowed; }

// A source must be sealed and a destination unsealed, so the two are never the same frame and the
// memcpy of a line record cannot overlap.
bool readable(const SnesHdFrame *source) { return source && source->sealed && !source->overflowed; }

// For the other kinds, 0 and 1, the picture index is neither checked nor translated.
inline bool uses_picture(uint8_t kind) { return kind >= kSnesHdLineFixedAffine && kind <= kSnesHdLineMode7; }

// The destination's index of one of the source's tilemaps (+1), or -1.
int carry_tilemap(SnesHdFrame *frame, const SnesHdFrame *source, uint16_t tilemap) {
  // Zero stands for the picture's own map and needs no store entry. Other values are one above the
  // index, so 3 names tilemaps[2].
  if (tilemap == 0) return 0;
  if (tilemap > source->tilemap_count) return -1;
  const SnesHdTilemap *m = source->tilemaps[tilemap - 1];
  const int index = SnesHdFrameAddTilemap(frame, m->tiles, m->width, m->height);
  return index < 0 ? -1 : index + 1;
}

// Source and target overlap whenever by is less than count, hence memmove. Entries from count on
// keep their old contents.
template <typename T>
void shift_left(T *values, uint32_t by, uint32_t count) {
  std::memmove(values, values + by, size_t(count) * sizeof(T));
}

}  // namespace

bool SnesHdFrameCopyLine(SnesHdFrame *frame, uint32_t index, const SnesHdFrame *source, uint32_t source_line,
                         uint32_t first_column) {
  if (!open_for_writing(frame) || !readable(source)) return false;
  if (index >= frame->line_count || source_line >= source->line_count) return false;
  // The sum is taken in 64 bits so that a huge first_column cannot wrap past the test. A 256-wide
  // crop of a 512-wide source accepts columns 0 to 256.
  if (uint64_t(first_column) + frame->width > source->width) return false;
  const SnesHdLine &from = source->lines[source_line];
  int picture = from.picture;
  if (uses_picture(from.kind)) {
    if (from.picture >= source->picture_count) return false;
    // Both stores are filled before the line is written, so a failure leaves the line as it was,
    // though a picture already added stays in the frame.
    picture = SnesHdFrameAddPicture(frame, source->pictures[from.picture]->vram);
    if (picture < 0) return false;
  }
  const int tilemap = carry_tilemap(frame, source, from.tilemap);
  if (tilemap < 0) return false;
  SnesHdLine *line = &frame->lines[index];
  std::memcpy(line, &from, sizeof *line);
  const uint32_t n = frame->width;
  shift_left(line->native, first_column, n);
  shift_left(line->overlay, first_column, n);
  shift_left(line->sprite_pixels, first_column, n);
  shift_left(line->sprite_colors, first_column, n);
  shift_left(line->layer_mask, first_column, n);
  shift_left(line->native_flags, first_column, n);
  // The area bounds are screen columns and stay valid after the crop; only the column of the first
  // stored pixel moves. An offset of -8 cropped at column 8 becomes 0.
  line->x_offset = int16_t(line->x_offset + int32_t(first_column));
  line->picture = uint16_t(picture);
  line->tilemap = uint16_t(tilemap);
  return true;
}

bool SnesHdFrameCopyRows(SnesHdFrame *frame, uint32_t first_index, const SnesHdFrame *source) {
  if (!open_for_writing(frame) || !readable(source) || frame->width != source->width) return false;
  if (uint64_t(first_index) + source->line_count > frame->line_count) return false;
  int pictures[kSnesHdMaxPictures];
  // Entry 0 stays 0, so lines without a tilemap go through the same lookup as the others.
  int tilemaps[kSnesHdMaxTilemaps + 1] = {0};
  for (uint32_t i = 0; i < source->picture_count; i++) {
    pictures[i] = SnesHdFrameAddPicture(frame, source->pictures[i]->vram);
    if (pictures[i] < 0) return false;
  }
  for (uint32_t i = 0; i < source->tilemap_count; i++) {
    tilemaps[i + 1] = carry_tilemap(frame, source, uint16_t(i + 1));
    if (tilemaps[i + 1] < 0) return false;
  }
  // All indices are checked before the first row is written, so a bad one cannot leave the rows
  // half copied or read an unset entry of pictures.
  for (uint32_t i = 0; i < source->line_count; i++) {
    const SnesHdLine &from = source->lines[i];
    if (uses_picture(from.kind) && from.picture >= source->picture_count) return false;
    if (from.tilemap > source->tilemap_count) return false;
  }
  for (uint32_t i = 0; i < source->line_count; i++) {
    const SnesHdLine &from = source->lines[i];
    SnesHdLine *line = &frame->lines[first_index + i];
    std::memcpy(line, &from, sizeof *line);
    if (uses_picture(from.kind)) line->picture = uint16_t(pictures[from.picture]);
    line->tilemap = uint16_t(tilemaps[from.tilemap]);
  }
  return true;
}

bool SnesHdFrameSetOverlay(SnesHdFrame *frame, const uint32_t *pixels, uint32_t pitch) {
  // The pitch counts bytes, so a 256-pixel row needs at least 1024.
  if (!open_for_writing(frame) || !pixels || pitch < 4 * frame->width) return false;
  const uint8_t *row = reinterpret_cast<const uint8_t *>(pixels);
  for (uint32_t i = 0; i < frame->line_count; i++, row += pitch)
    std::memcpy(frame->lines[i].overlay, row, size_t(frame->width) * 4);
  return true;
}

bool SnesHdFrameSetNative(SnesHdFrame *frame, const uint32_t *pixels, uint32_t pitch, const uint8_t *flags,
                          uint32_t flags_pitch) {
  if (!open_for_writing(frame) || !pixels || pitch < 4 * frame->width) return false;
  if (flags && flags_pitch < frame->width) return false;
  const uint8_t *row = reinterpret_cast<const uint8_t *>(pixels);
  for (uint32_t i = 0; i < frame->line_count; i++, row += pitch) {
    std::memcpy(frame->lines[i].native, row, size_t(frame->width) * 4);
    // Without flags the lines keep the native flags they already have.
    if (flags) std::memcpy(frame->lines[i].native_flags, flags + size_t(i) * flags_pitch, frame->width);
  }
  return true;
}
