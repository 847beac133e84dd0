// One sealed HD frame of samples: the line records become small integer
// planes, VRAM pictures and tile maps stay cached in texture arrays, and one
// full-screen triangle runs the sample program.
#include <cstdio>
#include <cstring>
#include <vector>

#include "snes/hd/snes_hd_frame.h"
#include "video/gl/gl_api.h"
#include "video/hdm7/hd_m7_gpu_state.h"
#include "video/hdm7/hd_m7_reference.h"
#include "video/hdm7/hd_m7_size.h"

namespace {

// The 6-texel width passed to hd_image and the order of values in fill_line depend on this count,
// so they must change together.
constexpr int kMetaInts = 24;  // six RGBA32I texels per line

// Lines of these kinds need a transform per output row; one of them is enough to switch the whole
// frame to the affine program.
bool is_affine(uint8_t kind) { return kind == kSnesHdLineAffine || kind == kSnesHdLineMode7; }

// The sample row of output row k.
uint32_t sample_row(uint32_t k, uint32_t sampling, uint32_t requested_h, uint32_t out_h) {
  // The clamp keeps the result inside the raster, so that dividing it by the scale gives an
  // existing line.
  const uint32_t p = hd_m7_sample_of(k, sampling, requested_h, out_h);
  return p < requested_h ? p : requested_h - 1;
}

// Resizes the CPU-side planes only when the frame or output size changes. The row transforms have
// their own test because the output height can change while the frame size stays the same.
bool size_planes(SnesHdGpu *gpu, uint32_t W, uint32_t L, uint32_t h) {
  try {
    if (gpu->plane_w != W || gpu->plane_l != L) {
      gpu->native.assign(size_t(W) * L, 0);
      gpu->overlay.assign(size_t(W) * L, 0);
      gpu->object.assign(size_t(W) * L * 4, 0);
      gpu->palette.assign(size_t(L) * 256, 0);
      gpu->metadata.assign(size_t(L) * kMetaInts, 0);
      gpu->plane_w = W;
      gpu->plane_l = L;
    }
    if (gpu->rows_h != h) {
      gpu->affine_rows.assign(size_t(h) * 4, 0.0);
      gpu->rows_h = h;
    }
  } catch (const std::bad_alloc &) {
    // Some planes may already have the new size and others not. Zeroing the recorded sizes forces
    // a full reallocation on the next frame.
    gpu->plane_w = gpu->plane_l = gpu->rows_h = 0;
    return false;
  }
  return true;
}

// The pitch is in bytes, so the step is made on a byte pointer, with a 64-bit product that cannot
// wrap.
const uint32_t *caller_row(const uint32_t *pixels, uint32_t pitch, uint32_t y) {
  return reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + uint64_t(y) * pitch);
}

// Writes line y into each of the per-line planes. The cache must have assigned its layers already,
// because the metadata stores layer numbers rather than picture indices.
void fill_line(SnesHdGpu *gpu, const SnesHdView &view, uint32_t y, const std::vector<uint32_t> &picture_layers,
               const std::vector<uint32_t> &map_layers, uint32_t scale, const uint32_t *native,
               uint32_t native_pitch, const uint32_t *overlay, uint32_t overlay_pitch) {
  const uint32_t W = view.width;
  const SnesHdLine &l = view.lines[y];
  const uint32_t *nrow = native ? caller_row(native, native_pitch, y) : l.native;
  const uint32_t *orow = overlay ? caller_row(overlay, overlay_pitch, y) : l.overlay;
  // Only W pixels are copied, so padding in a caller's pitch is dropped and the planes stay
  // tightly packed, as the upload expects.
  std::memcpy(&gpu->native[size_t(y) * W], nrow, size_t(W) * 4);
  std::memcpy(&gpu->overlay[size_t(y) * W], orow, size_t(W) * 4);
  uint16_t *obj = &gpu->object[size_t(y) * W * 4];
  // Four 16-bit values per pixel, matching the RGBA16UI texture; the flags are reduced to 0 or 1.
  for (uint32_t x = 0; x < W; ++x) {
    obj[4 * x] = l.sprite_pixels[x];
    obj[4 * x + 1] = l.sprite_colors[x];
    obj[4 * x + 2] = l.layer_mask[x];
    obj[4 * x + 3] = l.native_flags[x] != 0;
  }
  std::memcpy(&gpu->palette[size_t(y) * 256], l.palette, 512);
  uint32_t map_slot = 0, map_w = 0, map_h = 0;
  // Tile map numbers count from 1, with 0 for none, and a number past the count is treated as
  // none. The stored slot is shifted the same way: tilemap 2 with map_layers[1] = 5 is stored as
  // 6, so that 0 can mean no map.
  if (l.kind != kSnesHdLineNative && l.tilemap != 0 && l.tilemap <= view.tilemap_count) {
    map_slot = map_layers[l.tilemap - 1] + 1;
    map_w = view.tilemaps[l.tilemap - 1]->width;
    map_h = view.tilemaps[l.tilemap - 1]->height;
  }
  const bool served = hd_m7_served_by_rows(l, scale);
  // The order is a contract with the shaders, which see the line as six texels of four integers.
  // Native lines store layer 0, since their picture index is never checked and must not be used as
  // an index.
  const int32_t m[kMetaInts] = {
      l.kind, l.kind == kSnesHdLineNative ? 0 : int32_t(picture_layers[l.picture]), l.m7sel, l.brightness,
      l.fixed[0], l.fixed[1], l.fixed[2], l.fixed[3],
      l.fixed[4], l.fixed[5], l.x_offset, l.area_start,
      l.area_end, l.fixed_color, l.cgwsel, l.cgadsub,
      int32_t(map_slot), int32_t(map_w), int32_t(map_h), served && gpu->affine_program ? 1 : 0,
      l.tilemap_origin[0], l.tilemap_origin[1], l.mode_flags & 3, 0};  // no outside colour in the records
  std::memcpy(&gpu->metadata[size_t(y) * kMetaInts], m, sizeof m);
}

// Replaces one layer and leaves its neighbours alone. The active unit and its binding stay
// changed, which is why the caller binds the units again before drawing.
void upload_layer(GLenum unit, GLuint texture, uint32_t layer, uint32_t w, uint32_t h, GLenum type,
                  const void *data) {
  gl.ActiveTexture(unit);
  gl.BindTexture(GL_TEXTURE_2D_ARRAY, texture);
  gl.TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, GLint(layer), GLsizei(w), GLsizei(h), 1, GL_RED_INTEGER, type,
                   data);
}

// The slot comes from frames_drawn, which does not move until the frame has succeeded, so the
// three stamps of a frame land together. Frame 6 uses slot 2 and queries 6, 7 and 8.
void timestamp(SnesHdGpu *gpu, int which) {
  if (gpu->timing) gpu->query_counter(gpu->queries[gpu->stats.frames_drawn % 4 * 3 + which], GL_TIMESTAMP);
}

// Needs the program to be in use. A name the program lacks gives location -1, which GL ignores, so
// the variants can share one list of uniforms.
void set_int(GLuint program, const char *name, int v) { gl.Uniform1i(gl.GetUniformLocation(program, name), v); }

// The coordinate rows by the double-precision program; false when its
// framebuffer is incomplete.
bool draw_coordinates(SnesHdGpu *gpu, uint32_t W, uint32_t L, uint32_t h, uint32_t scale, uint32_t sampling,
                      GLuint caller_fbo) {
  gl.ActiveTexture(GL_TEXTURE0 + kHdCoordinates);
  gl.BindTexture(GL_TEXTURE_2D, gpu->textures[kHdCoordinates]);
  // There is one column more than the frame has pixels, for positions 0 to W. hd_image shares
  // these size records for the same unit, so the format here must match the one used for the
  // CPU-made plane.
  if (gpu->unit_w[kHdCoordinates] != W + 1 || gpu->unit_h[kHdCoordinates] != h) {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32I, GLsizei(W + 1), GLsizei(h), 0, GL_RGBA_INTEGER, GL_INT, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gpu->unit_w[kHdCoordinates] = W + 1;
    gpu->unit_h[kHdCoordinates] = h;
  }
  gl.BindTexture(GL_TEXTURE_2D, 0);  // not sampled while it is the target
  if (!gpu->coordinate_fbo) gl.GenFramebuffers(1, &gpu->coordinate_fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, gpu->coordinate_fbo);
  gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gpu->textures[kHdCoordinates],
                          0);
  // Returns with this framebuffer still bound; HdDrawSamples then skips its draw and restores the
  // caller's state.
  if (gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  const GLuint p = gpu->coordinate_program;
  gl.UseProgram(p);
  gl.ActiveTexture(GL_TEXTURE0 + kHdMetadata);
  gl.BindTexture(GL_TEXTURE_2D, gpu->textures[kHdMetadata]);
  gl.ActiveTexture(GL_TEXTURE0 + kHdAffine);
  gl.BindTexture(GL_TEXTURE_2D, gpu->textures[kHdAffine]);
  set_int(p, "metadata", kHdMetadata);
  set_int(p, "affine_plane", kHdAffine);
  set_int(p, "requested_height", int(L * scale));
  set_int(p, "output_height", int(h));
  set_int(p, "scale", int(scale));
  set_int(p, "sampling", int(sampling));
  gl.Viewport(0, 0, GLsizei(W + 1), GLsizei(h));
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  // The sample pass that follows must land in the caller's target. The viewport is left at W + 1
  // by h and is set again there.
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, caller_fbo);
  return true;
}

} // namespace

// Computes the coordinate plane in doubles on the CPU, for contexts without the double-precision
// programs. Relies on affine_rows being filled for this frame. Returns false when memory runs out.
bool hd_cpu_planes(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t out_height, uint32_t scale,
                   uint32_t sampling) {
  SnesHdView view{};
  if (!SnesHdFrameView(frame, &view)) return false;
  const uint32_t W = view.width, L = view.line_count, h = out_height;
  try {
    // This buffer only grows; the upload reads just the first (W + 1) * h cells, so a longer tail
    // does no harm.
    if (gpu->coordinates.size() < size_t(W + 1) * h * 4) gpu->coordinates.resize(size_t(W + 1) * h * 4);
    // Eight floats take the same 32 bytes as four doubles, so either kind of row fits the two
    // RGBA32UI texels of the affine plane. The last four stay zero.
    gpu->float_rows.assign(size_t(h) * 8, 0.0f);
  } catch (const std::bad_alloc &) {
    return false;
  }
  for (uint32_t r = 0; r < h; ++r) {
    const double *row = &gpu->affine_rows[size_t(r) * 4];
    for (int k = 0; k < 4; ++k) gpu->float_rows[size_t(r) * 8 + k] = float(row[k]);
    const uint32_t line = sample_row(r, sampling, L * scale, h) / scale;
    const int32_t x0 = line < L ? view.lines[line].x_offset : 0;
    int32_t *cells = &gpu->coordinates[size_t(r) * (W + 1) * 4];
    for (uint32_t c = 0; c <= W; ++c) {
      // Positions start at the line's own offset: with x_offset -8, column 10 stands for x = 2.
      const double x = double(x0) + c;
      const HdM7AxisCell ax = hd_m7_axis_cell(row[0], row[2], x), ay = hd_m7_axis_cell(row[1], row[3], x);
      // Each cell holds the whole parts of both axes first and then their fractions, the order the
      // shader has to read.
      cells[4 * c] = int32_t(ax.whole);
      cells[4 * c + 1] = int32_t(ay.whole);
      cells[4 * c + 2] = int32_t(ax.frac);
      cells[4 * c + 3] = int32_t(ay.frac);
    }
  }
  return true;
}

// Draws the frame into the bound draw framebuffer at out_width x out_height. Refusals up to the GL
// section come before any drawing, so the target is then untouched. The scale already includes the
// sampling factor when the caller supersamples.
bool HdDrawSamples(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t scale, uint32_t out_width,
                   uint32_t out_height, const uint32_t *native, uint32_t native_pitch, const uint32_t *overlay,
                   uint32_t overlay_pitch, uint32_t sampling) {
  SnesHdView view{};
  if (!gpu || gpu->failed || !frame || !SnesHdFrameView(frame, &view)) return false;
  const uint32_t W = view.width, L = view.line_count, h = out_height;
  if (out_width == 0 || h == 0 || out_width > gpu->max_texture || h > gpu->max_texture || scale < 1 ||
      scale > 256 || view.picture_count > gpu->layers)
    return false;
  // A pitch shorter than a row of 4-byte pixels would make neighbouring rows overlap.
  if ((native && native_pitch < W * 4) || (overlay && overlay_pitch < W * 4)) return false;
  bool affine = false;
  for (uint32_t y = 0; y < L; ++y) {
    const SnesHdLine &l = view.lines[y];
    if (l.kind < kSnesHdLineNative || l.kind > kSnesHdLineMode7) return false;
    // Later code indexes picture_layers with this value without another check.
    if (l.kind != kSnesHdLineNative && l.picture >= view.picture_count) return false;
    affine = affine || is_affine(l.kind);
  }
  if (affine && !gpu->affine_program) return false;
  if (!size_planes(gpu, W, L, h)) return false;

  const uint32_t RH = L * scale;
  for (uint32_t k = 0; k < h; ++k) {
    double *row = &gpu->affine_rows[size_t(k) * 4];
    row[0] = row[1] = row[2] = row[3] = 0.0;
    const uint32_t n = sample_row(k, sampling, RH, h);
    SnesHdTransform t{};
    if (is_affine(view.lines[n / scale].kind) &&
        SnesHdFrameTransform(frame, n / scale, double(n % scale) / double(scale), &t))
      std::memcpy(row, t.v, sizeof t.v);
  }

  SnesHdGpuStats polled;
  // Collects the previous timings now if they are ready, because this frame will take over
  // awaiting. Timings still unfinished at that point are given up rather than waited for.
  SnesHdGpuReadStats(gpu, false, &polled);
  hd_m7_cache_begin_frame(&gpu->pictures);
  hd_m7_cache_begin_frame(&gpu->tilemaps);
  std::vector<HdM7Blob> pics(view.picture_count), maps(view.tilemap_count);
  for (uint32_t i = 0; i < view.picture_count; ++i)
    pics[i] = HdM7Blob{view.pictures[i]->hash, 0, 0, reinterpret_cast<const uint8_t *>(view.pictures[i]->vram),
                       kSnesHdVramWords * 2};
  for (uint32_t i = 0; i < view.tilemap_count; ++i) {
    const SnesHdTilemap *m = view.tilemaps[i];
    // The product is taken in 64 bits, so huge dimensions cannot wrap to a small value and pass.
    // After this test the 32-bit product below is exact.
    if (uint64_t(m->width) * m->height > kSnesHdTilemapBytes) return false;
    maps[i] = HdM7Blob{m->hash, m->width, m->height, m->tiles, m->width * m->height};
  }
  std::vector<uint32_t> picture_layers, picture_uploads, map_layers, map_uploads;
  try {
    // Turns each picture and map into a layer number, and lists separately the layers whose texels
    // have to be uploaded for this frame.
    if (!hd_m7_cache_assign(&gpu->pictures, pics.data(), view.picture_count, &picture_layers, &picture_uploads) ||
        !hd_m7_cache_assign(&gpu->tilemaps, maps.data(), view.tilemap_count, &map_layers, &map_uploads))
      return false;
  } catch (const std::bad_alloc &) {
    return false;
  }
  for (uint32_t y = 0; y < L; ++y)
    fill_line(gpu, view, y, picture_layers, map_layers, scale, native, native_pitch, overlay, overlay_pitch);
  // True when affine lines are present but the GPU cannot compute their coordinates in doubles.
  const bool cpu_rows = affine && !gpu->fp64;
  if (cpu_rows && !hd_cpu_planes(gpu, frame, h, scale, sampling)) return false;

  HdGlState saved;
  hd_save_state(&saved);
  // The uploads pass client memory with tightly packed rows. A bound unpack buffer or a leftover
  // row length would make GL read from the wrong place.
  gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  timestamp(gpu, 0);
  uint64_t uploaded = 0;
  for (uint32_t layer : picture_uploads) {
    upload_layer(GL_TEXTURE0 + kHdPicture, gpu->textures[kHdPicture], layer, 256, 128, GL_UNSIGNED_SHORT,
                 gpu->pictures.entries[layer].bytes.data());
    uploaded += 65536;
  }
  for (uint32_t slot : map_uploads) {
    const HdM7CacheEntry &e = gpu->tilemaps.entries[slot];
    const uint32_t n = e.width * e.height;
    const uint32_t w = n < kHdTilemapLayerW ? n : kHdTilemapLayerW;
    // An empty map is skipped, since its width would be 0 and n / w a division by zero. A map
    // smaller than one layer row goes up as a single row.
    if (n) upload_layer(GL_TEXTURE0 + kHdTilemaps, gpu->textures[kHdTilemaps], slot, w, n / w, GL_UNSIGNED_BYTE,
                        e.bytes.data());
    uploaded += n;
  }
  hd_image(gpu, kHdNative, GL_R32UI, W, L, GL_RED_INTEGER, GL_UNSIGNED_INT, gpu->native.data());
  hd_image(gpu, kHdObject, GL_RGBA16UI, W, L, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, gpu->object.data());
  hd_image(gpu, kHdPalette, GL_R16UI, 256, L, GL_RED_INTEGER, GL_UNSIGNED_SHORT, gpu->palette.data());
  hd_image(gpu, kHdMetadata, GL_RGBA32I, 6, L, GL_RGBA_INTEGER, GL_INT, gpu->metadata.data());
  // Both kinds of row go up as raw 32-bit words, so GL converts nothing and the shader has to
  // reassemble the values itself.
  const void *rows = cpu_rows ? static_cast<const void *>(gpu->float_rows.data()) : gpu->affine_rows.data();
  hd_image(gpu, kHdAffine, GL_RGBA32UI, 2, h, GL_RGBA_INTEGER, GL_UNSIGNED_INT, rows);
  hd_image(gpu, kHdOverlay, GL_R32UI, W, L, GL_RED_INTEGER, GL_UNSIGNED_INT, gpu->overlay.data());
  timestamp(gpu, 1);
  hd_plain_raster_state();
  // The triangle reads no vertex buffers, but core profile contexts refuse to draw without a
  // vertex array bound.
  gl.BindVertexArray(gpu->vertex_array);

  bool ok = true;
  if (affine && gpu->fp64) {
    ok = draw_coordinates(gpu, W, L, h, scale, sampling, GLuint(saved.draw_framebuffer));
  } else if (cpu_rows) {
    hd_image(gpu, kHdCoordinates, GL_RGBA32I, W + 1, h, GL_RGBA_INTEGER, GL_INT, gpu->coordinates.data());
    uploaded += 16ull * (W + 1) * h;
  }
  if (ok) {
    const GLuint p = affine ? gpu->affine_program : gpu->register_program;
    gl.UseProgram(p);
    static const char *const kSamplers[kHdUnits] = {"native_plane", "object_plane", "palette_plane",
                                                    "metadata",     "picture",      "tilemaps",
                                                    "affine_plane", "overlay_plane", "coordinate_plane"};
    // Binds the whole set again, because the uploads and the coordinate pass leave units changed;
    // the coordinate texture in particular was unbound while it was the render target.
    for (int u = 0; u < kHdUnits; ++u) {
      gl.ActiveTexture(GLenum(GL_TEXTURE0 + u));
      gl.BindTexture(u == kHdPicture || u == kHdTilemaps ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, gpu->textures[u]);
      set_int(p, kSamplers[u], u);
    }
    gl.Uniform2i(gl.GetUniformLocation(p, "requested"), GLint(W * scale), GLint(RH));
    gl.Uniform2i(gl.GetUniformLocation(p, "output_size"), GLint(out_width), GLint(h));
    set_int(p, "scale", int(scale));
    set_int(p, "sampling", int(sampling));
    gl.Viewport(0, 0, GLsizei(out_width), GLsizei(h));
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    timestamp(gpu, 2);
    if (gpu->timing) {
      // Remembers which slot to read and which frame it measured, as frames_drawn will have moved
      // on by the time the results arrive.
      gpu->awaiting = int(gpu->stats.frames_drawn % 4);
      gpu->slot_frame[gpu->awaiting] = gpu->stats.frames_drawn;
    }
  }
  const GLenum error = gl.GetError();
  hd_restore_state(saved);
  if (error != GL_NO_ERROR) {
    fprintf(stderr, "[snes-hd] SNES HD GPU error0x%x; native fallback\n", unsigned(error));
    // Lasting: the check at the top refuses later frames at once, so a broken context is not tried
    // again and the message is not repeated.
    gpu->failed = true;
    return false;
  }
  if (!ok) return false;
  SnesHdGpuStats &st = gpu->stats;
  // Counted only after success, so a refused frame leaves the number, and with it the query slot,
  // for the next one.
  ++st.frames_drawn;
  // Per output row, 32 bytes of transform; per line, 512 of palette plus 96 of metadata; per
  // pixel, 4 native, 4 overlay and 8 object bytes. A 256 x 224 frame adds 136192 for its lines and
  // 917504 for its pixels.
  st.bytes_uploaded = uploaded + 32ull * h + 608ull * L + 16ull * W * L;
  st.raster_width = W * scale;
  st.raster_height = RH;
  st.output_width = out_width;
  st.output_height = h;
  st.output_bytes = uint64_t(out_width) * h * 4;
  return true;
}
