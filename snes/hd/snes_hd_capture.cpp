// HD capture of the PPU's mode-7 lines: the capture record bound to one Ppu,
// the per-line feed that starts a frame at the first mode-7 line and seals it
// after the last line, and the line capture that turns a drawn PPU line into
// an HD frame line record.
#include "snes/hd/snes_hd_capture.h"

#include <cstdlib>
#include <cstring>

#include "snes/ppu/ppu_internal.h"

namespace {

// Moves bit 12 into the top bit of 16, then shifts back arithmetically, so bits 13 to 15 of the
// input are ignored. 0x1FFF becomes 0xFFF8, which is -8, and then -1.
inline int32_t sign13(uint16_t v) { return int32_t(int16_t(uint16_t(v << 3))) >> 3; }
// Keeps the low ten bits and takes the sign from bit 13; bits 10 to 12 are lost. So -1 stays -1,
// while 1024 becomes 0.
inline int32_t clip11(int32_t d) { return (d & 0x3FF) - ((d & 0x2000) ? 1024 : 0); }

inline const uint32_t *row_of(const Ppu *ppu, int n) {
  return reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(ppu->pixels) +
                                            size_t(n - 1) * ppu->pitch);
}

// Uses the largest side margin, not the current one, so the width stays put while side_left and
// side_right vary from line to line.
inline int frame_width(const Ppu *ppu) { return 256 + 2 * int(ppu->side_max); }

// Frees the published frame as well, so a pointer obtained from SnesHdCaptureFrame is dead after
// this. The binding, line count, width and sampling survive.
void drop_frames(SnesHdCapture *capture) {
  SnesHdFrameDestroy(capture->frame);
  SnesHdFrameDestroy(capture->last);
  capture->frame = nullptr;
  capture->last = nullptr;
  capture->last_line = 0;
  capture->failed = 0;
}

// Writes through capture->ppu, so the record must still be alive here. The back pointer is cleared
// only if it names this capture.
void unbind_record(SnesHdCapture *capture) {
  if (capture->ppu && capture->ppu->hd_capture == capture) capture->ppu->hd_capture = nullptr;
  capture->ppu = nullptr;
}

// Whether a bound overlay surface captures line n (the layer is drawn by the
// host there, so the line cannot be resampled).
bool overlay_captures_line(const Ppu *ppu, int n, int rectangle_mode) {
  for (int i = 0; i < 5; i++) {
    if (rectangle_mode && i != 0 && i != 2 && i != 3) continue;
    if (!ppu->overlay_pixels[i] || !ppu->overlay_pitch[i]) continue;
    const PpuOverlayCapture &c = ppu->overlay_captures[i];
    if (c.x0 < c.x1 && c.y0 < n && n <= c.y1) return true;
  }
  return false;
}

// Decides whether the line keeps its drawn pixels instead of a transform: any mode but 7, forced
// blank, interlace or pseudo-hires, an effective mosaic, the line enhancer, a HUD split or an
// overlay is enough.
bool stays_native(const Ppu *ppu, int n, int rectangle_mode) {
  const PpuRegisterBlock &r = ppu->r;
  if ((r.bgmode & 7) != 7 || (r.inidisp & 0x80) || (r.setini & 0x09)) return true;
  // A mosaic size of zero means one-pixel blocks, which change nothing, so the enable bits count
  // only with a larger size. The BG2 bit further needs EXTBG, since BG2 exists in mode 7 only
  // then.
  const bool mosaic_size = (r.mosaic >> 4) != 0;
  if ((r.mosaic & 1) && mosaic_size) return true;
  if ((r.setini & 0x40) && (r.mosaic & 2) && mosaic_size) return true;
  if (ppu->line_enhancer || (ppu->hud_split & 0x80)) return true;
  return overlay_captures_line(ppu, n, rectangle_mode);
}

// A layer's drawable spans on one screen: its window when enabled, else the cleared form.
void layer_spans(PpuWindowSpans *spans, const Ppu *ppu, int layer, int n, bool sub) {
  const uint8_t windowed = sub ? ppu->r.tsw : ppu->r.tmw;
  if ((windowed >> layer) & 1)
    PpuWindows_CalcWithExtra(spans, ppu, layer, n, ppu->side_left, ppu->side_right);
  else
    PpuWindows_Clear(spans, ppu, layer, n);
}

// Layer mask bytes by screen column (index column + 544).
void build_layer_mask(const Ppu *ppu, int n, uint8_t *mask) {
  std::memset(mask, 0, kPpuLineEntries);
  const PpuRegisterBlock &r = ppu->r;
  struct Part {
    int layer;
    bool sub;
    uint8_t bit;
  };
  static const Part kParts[] = {
      {0, false, kSnesHdMaskBg1Main}, {0, true, kSnesHdMaskBg1Sub}, {4, false, kSnesHdMaskObjMain},
      {4, true, kSnesHdMaskObjSub},   {1, false, kSnesHdMaskBg2Main}, {1, true, kSnesHdMaskBg2Sub},
  };
  const bool extbg = (r.setini & 0x40) != 0;
  PpuWindowSpans spans;
  for (const Part &p : kParts) {
    if (p.layer == 1 && !extbg) continue;
    // A layer must be designated on the screen in question and also be let through by the debug
    // mask, so a layer hidden for debugging disappears from the HD mask too.
    const uint8_t designated = uint8_t((p.sub ? r.ts : r.tm) & g_snes_ppu_dbg_layer_mask);
    if (!((designated >> p.layer) & 1)) continue;
    layer_spans(&spans, ppu, p.layer, n, p.sub);
    // For layers the unmasked spans are marked, so a set bit means the layer may draw in that
    // column.
    PpuHdMarkWindow(mask, &spans, p.bit, false);
  }
  // The colour window is the other way round: its masked spans are marked, and this happens
  // whichever layers are designated.
  PpuWindows_CalcWithExtra(&spans, ppu, 5, n, ppu->side_left, ppu->side_right);
  PpuHdMarkWindow(mask, &spans, kSnesHdMaskColorWindow, true);
}

}  // namespace

SnesHdCapture *SnesHdCaptureCreate() { return static_cast<SnesHdCapture *>(std::calloc(1, sizeof(SnesHdCapture))); }

// An out-of-range value is ignored and the old one stays. A frame copies the setting when it is
// created, so a change reaches the next frame and not the one in progress.
void SnesHdCaptureSetSampling(SnesHdCapture *capture, uint32_t sampling) {
  if (capture && sampling >= 1 && sampling <= 4) capture->sampling = sampling;
}

// Both records point at each other while bound. The checks come before any change, so a refused
// call leaves the earlier binding and its frames intact.
bool SnesHdCaptureBind(SnesHdCapture *capture, Ppu *ppu, uint32_t lines) {
  if (!capture) return false;
  if (!ppu) {
    unbind_record(capture);
    capture->line_count = 0;
    drop_frames(capture);
    return true;
  }
  if (lines < 1 || lines > 240) return false;
  // A record serves one capture at a time; it has to be released by the other capture first.
  if (ppu->hd_capture && ppu->hd_capture != capture) return false;
  // Binding the same record with the same line count again is harmless and keeps both frames. A
  // new record or count makes the old frames meaningless, so they go.
  if (capture->ppu != ppu || capture->line_count != lines) {
    unbind_record(capture);
    drop_frames(capture);
  }
  capture->ppu = ppu;
  capture->line_count = lines;
  ppu->hd_capture = capture;
  return true;
}

void SnesHdCaptureDestroy(SnesHdCapture *capture) {
  if (!capture) return;
  unbind_record(capture);
  drop_frames(capture);
  std::free(capture);
}

// The pointer is borrowed. It lasts until the next final line, a reset, a changed binding or
// destruction, and it is null after a picture that produced no sealed frame.
const SnesHdFrame *SnesHdCaptureFrame(const SnesHdCapture *capture) { return capture ? capture->last : nullptr; }

void SnesHdCaptureReset(SnesHdCapture *capture) {
  if (capture) drop_frames(capture);
}

void SnesHdCaptureLine(SnesHdCapture *capture, Ppu *ppu, int n) {
  if (!capture || !ppu || n < 1 || ppu != capture->ppu || uint32_t(n) > capture->line_count) return;
  const int w = frame_width(ppu);
  if (n == 1 || uint32_t(n) <= capture->last_line || uint32_t(w) != capture->width) {
    SnesHdFrameDestroy(capture->frame);
    capture->frame = nullptr;
    capture->failed = 0;
    capture->width = uint32_t(w);
  }
  capture->last_line = uint32_t(n);
  // A failure sticks until the next restart, so a picture with one bad line is not published. The
  // largest accepted margin, 384, gives 1024 pixels and needs a pitch of 4096 bytes.
  if (ppu->side_max > 384 || !ppu->pixels || ppu->pitch < uint32_t(4 * w)) capture->failed = 1;

  if (capture->frame && !capture->failed) {
    if (!SnesHdFrameCaptureLine(capture->frame, uint32_t(n - 1), ppu, n, 0, 0)) capture->failed = 1;
  } else if (!capture->frame && !capture->failed && (ppu->r.bgmode & 7) == 7) {
    // The frame starts at the picture's first mode-7 line; the lines drawn
    // before it are kept as they are.
    SnesHdFrame *frame = SnesHdFrameCreate(uint32_t(w), capture->line_count);
    if (!frame) {
      capture->failed = 1;
    } else {
      capture->frame = frame;
      SnesHdFrameSetSampling(frame, capture->sampling ? capture->sampling : 1);
      SnesHdLine *line = static_cast<SnesHdLine *>(std::calloc(1, sizeof(SnesHdLine)));
      bool ok = line != nullptr;
      for (int i = 1; ok && i < n; i++) {
        std::memset(line, 0, sizeof *line);
        std::memcpy(line->native, row_of(ppu, i), size_t(w) * 4);
        line->kind = kSnesHdLineNative;
        ok = SnesHdFrameSetLine(frame, uint32_t(i - 1), line);
      }
      std::free(line);
      if (!ok || !SnesHdFrameCaptureLine(frame, uint32_t(n - 1), ppu, n, 0, 0)) capture->failed = 1;
    }
  }

  // The old published frame goes first, even when nothing replaces it. A frame whose lines all
  // stayed native holds no picture and is dropped; otherwise ownership moves from frame to last
  // once sealing succeeds.
  if (uint32_t(n) == capture->line_count) {
    SnesHdFrameDestroy(capture->last);
    capture->last = nullptr;
    SnesHdFrame *frame = capture->frame;
    capture->frame = nullptr;
    if (frame && !capture->failed && frame->picture_count >= 1 && SnesHdFrameSeal(frame))
      capture->last = frame;
    else
      SnesHdFrameDestroy(frame);
  }
}

// The record only borrows the frame, so the caller keeps ownership and must detach it with null
// before freeing it. A frame that can take no more lines is refused.
bool PpuSetHdFrameCapture(Ppu *ppu, SnesHdFrame *frame) {
  if (!ppu || (frame && (frame->sealed || frame->overflowed))) return false;
  ppu->hd_frame = frame;
  return true;
}

// Span k runs from edge k up to but not including edge k + 1, and is marked when its masked bit
// equals wanted. Bits are only added, so the caller clears the mask first.
void PpuHdMarkWindow(uint8_t *mask, const PpuWindowSpans *spans, uint8_t bit, bool wanted) {
  if (!mask || !spans) return;
  for (int k = 0; k < spans->count && k < 7; k++) {
    if ((((spans->masked >> k) & 1) != 0) != wanted) continue;
    int a = spans->edge[k] + kPpuLineOrigin, e = spans->edge[k + 1] + kPpuLineOrigin;
    // Edges are screen columns and may lie beyond the line buffer; clamping keeps the writes
    // within kPpuLineEntries.
    if (a < 0) a = 0;
    if (e > kPpuLineEntries) e = kPpuLineEntries;
    for (int i = a; i < e; i++) mask[i] |= bit;
  }
}

void SnesMode7HdMakeTransform(SnesMode7HdTransform *out, const PpuRegisterBlock *regs, uint8_t m7sel, int n) {
  if (!out || !regs) return;
  const double a = regs->m7a, b = regs->m7b, c = regs->m7c, d = regs->m7d;
  const int32_t x0 = sign13(regs->m7x), y0 = sign13(regs->m7y);
  const int32_t hs = clip11(sign13(regs->m7h) - x0), vs = clip11(sign13(regs->m7v) - y0);
  const double w = vs + ((m7sel & 2) ? 255 - n : n);
  out->start_x = (hs * a + w * b) / 256.0 + x0;
  out->start_y = (hs * c + w * d) / 256.0 + y0;
  out->step_x = a / 256.0;
  out->step_y = c / 256.0;
  out->line_x = b / 256.0;
  out->line_y = d / 256.0;
  out->flags = m7sel;
  // A horizontal flip starts at pixel 255 and walks back. With start 128 and step 1, the flipped
  // line starts at 383 with step -1.
  if (m7sel & 1) {
    out->start_x += 255 * out->step_x;
    out->start_y += 255 * out->step_y;
    out->step_x = -out->step_x;
    out->step_y = -out->step_y;
  }
  if (m7sel & 2) {
    out->line_x = -out->line_x;
    out->line_y = -out->line_y;
  }
}

bool SnesHdFrameCaptureLine(SnesHdFrame *frame, uint32_t index, Ppu *ppu, int n, int x, int rectangle_mode) {
  if (!frame || frame->sealed || frame->overflowed || !ppu) return false;
  if (n < 1 || n > 240 || index >= frame->line_count || !ppu->pixels) return false;
  const int w = frame_width(ppu);
  // The frame may be narrower than the row: with 384 pixels drawn and a 256-pixel frame, x may run
  // from 0 to 128.
  if (x < 0 || x > w || w - x < int(frame->width) || ppu->pitch < uint32_t(4 * w)) return false;

  SnesHdLine *line = &frame->lines[index];
  std::memset(line, 0, sizeof *line);
  // The native pixels are stored first, so the record is already a complete native line if the
  // function returns early below.
  std::memcpy(line->native, row_of(ppu, n) + x, size_t(frame->width) * 4);
  line->kind = kSnesHdLineNative;
  if (stays_native(ppu, n, rectangle_mode)) return true;

  const uint16_t *vram = ppu_vram_of(ppu);
  int picture;
  // Skips hashing all of VRAM while its generation is unchanged. The generation speaks only for
  // the record's own VRAM, so any other source goes through SnesHdFrameAddPicture, which still
  // finds duplicates.
  if (vram == ppu->vram && frame->last_vram_source == vram && frame->last_vram_gen == ppu->vram_gen &&
      frame->last_picture >= 0 && uint32_t(frame->last_picture) < frame->picture_count) {
    picture = frame->last_picture;
  } else {
    picture = SnesHdFrameAddPicture(frame, vram);
    if (picture < 0) return false;
  }
  frame->last_vram_source = vram;
  frame->last_vram_gen = ppu->vram_gen;
  frame->last_picture = picture;

  const PpuRegisterBlock &r = ppu->r;
  SnesMode7HdTransform t;
  SnesMode7HdMakeTransform(&t, &r, r.m7sel, n);
  const double values[6] = {t.start_x, t.start_y, t.step_x, t.step_y, t.line_x, t.line_y};
  // Stored in 1/256 texel, truncated towards zero: a step of 0.5 becomes 128.
  for (int i = 0; i < 6; i++) line->fixed[i] = int32_t(values[i] * 256.0);
  // Screen column of the record's pixel 0. With extent_left 64 and x 0 it is -64, so pixel 64 is
  // column 0.
  const int offset = x - int(ppu->extent_left);
  line->x_offset = int16_t(offset);
  line->area_start = int16_t(-int(ppu->side_left));
  line->area_end = int16_t(256 + ppu->side_right);
  line->picture = uint16_t(picture);
  line->fixed_color = r.coldata;
  line->m7sel = r.m7sel;
  line->brightness = r.inidisp & 15;
  line->cgwsel = r.cgwsel;
  line->cgadsub = r.cgadsub;
  std::memcpy(line->palette, ppu->cgram, sizeof line->palette);

  static thread_local uint8_t mask[kPpuLineEntries];
  build_layer_mask(ppu, n, mask);
  const bool extras = ppu->extra_objects != nullptr;
  for (uint32_t i = 0; i < frame->width; i++) {
    const int at = int(i) + offset + kPpuLineOrigin;
    if (at < 0 || at >= kPpuLineEntries) continue;
    line->layer_mask[i] = mask[at];
    const uint16_t e = ppu->obj_line[at];
    line->sprite_pixels[i] = e;
    const uint16_t extra = ppu->extra_color_line[at];
    // An extra object colour counts only if its bit 15 is set, and that bit is stripped. Otherwise
    // the low byte of the sprite entry picks a palette colour.
    line->sprite_colors[i] = (extras && (extra & 0x8000)) ? uint16_t(extra & 0x7FFF) : ppu->cgram[e & 0xFF];
  }
  line->matrix[0] = r.m7a;
  line->matrix[1] = r.m7b;
  line->matrix[2] = r.m7c;
  line->matrix[3] = r.m7d;
  line->matrix[4] = sign13(r.m7x);
  line->matrix[5] = sign13(r.m7y);
  line->matrix[6] = sign13(r.m7h);
  line->matrix[7] = sign13(r.m7v);
  line->line_number = uint16_t(n);
  line->mode_flags = uint8_t(((r.setini & 0x40) ? 2 : 0) | (r.cgwsel & 1));
  // Set last, so the record stays native until every mode-7 field is filled.
  line->kind = kSnesHdLineMode7;
  return true;
}

void PpuHdCaptureAfterLine(Ppu *ppu, int n, bool live, bool detached) {
  if (!ppu || detached) return;
  // An attached frame is fed by non-live lines too, and a refused line is simply skipped. The
  // bound capture takes live lines outside a guest scope only.
  if (ppu->hd_frame) SnesHdFrameCaptureLine(ppu->hd_frame, uint32_t(n - 1), ppu, n, 0, 0);
  if (live && ppu->hd_capture && !ppu_guestScope()) SnesHdCaptureLine(ppu->hd_capture, ppu, n);
}

void SnesHdCaptureOnPpuReset(Ppu *ppu) {
  if (ppu && ppu->hd_capture && ppu->hd_capture->ppu == ppu) SnesHdCaptureReset(ppu->hd_capture);
}

// Must run while the record's memory is still valid, because unbinding writes its hd_capture
// field.
void SnesHdCaptureOnPpuFree(Ppu *ppu) {
  if (ppu && ppu->hd_capture && ppu->hd_capture->ppu == ppu) SnesHdCaptureBind(ppu->hd_capture, nullptr, 0);
}
