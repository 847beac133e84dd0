/*
 * Sets up the GL objects of the HD mode-7 renderer, picks the output size and runs a frame from
 * request to finished texture. SnesHdGpuRender sizes its own texture, binds it as the draw target
 * and calls SnesHdGpuDrawLayers, which hands the frame to HdDrawSamples either directly or through
 * a larger intermediate target that is then averaged down. Each stage draws into whatever draw
 * framebuffer is bound, so the stages nest: each saves the GL state on entry and puts it back
 * before returning. SnesHdGpu owns the programs, textures, caches, timer queries and statistics
 * that pass from one frame to the next.
 */
#include "video/hdm7/hd_m7_gpu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/switches/switches.h"
#include "snes/hd/snes_hd_frame.h"
#include "video/gl/gl_api.h"
#include "video/gl/opengl_programs.h"
#include "video/gl/sdl_gl_context.h"
#include "video/hdm7/hd_m7_gpu_state.h"
#include "video/hdm7/hd_m7_size.h"

namespace {

// Compiles the shared vertex shader with one fragment body and returns the linked program, or 0
// after logging. The prefix goes in front of the body, which is how one sample body yields the
// register, single-precision and double-precision variants.
GLuint build(const char *prefix, const char *body, const char *name) {
  char log[2048];
  const GLuint vs = CompileStage(GL_VERTEX_SHADER, "", kHdVertexShader, log, sizeof log);
  // The fragment stage is skipped when the vertex stage failed, so the log still holds the vertex
  // error when it is printed.
  const GLuint fs = vs ? CompileStage(GL_FRAGMENT_SHADER, prefix, body, log, sizeof log) : 0;
  if (!fs) {
    fprintf(stderr, "SNES HD GPU shader: %s\n", log);
    if (vs) gl.DeleteShader(vs);
    return 0;
  }
  const GLuint program = LinkProgram(vs, fs, log, sizeof log);
  // A linked program stays usable without its shader objects, so both go whether or not the link
  // succeeded.
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  if (!program) fprintf(stderr, "SNES HD GPU %s program link: %s\n", name, log);
  return program;
}

// Zeroing the name matters as much as the delete: SnesHdGpuCreate tests for 0 afterwards to decide
// on the single-precision fallback.
void delete_program(GLuint *p) {
  if (*p) gl.DeleteProgram(*p);
  *p = 0;
}

// Allocates the layers without filling them; their texels are undefined until a layer is uploaded.
// The caller must have selected the texture unit. Nearest filters are required, because integer
// textures are incomplete with linear ones.
void make_texture_array(GLuint texture, GLint internal_format, GLenum format, GLenum type, uint32_t w, uint32_t h,
                        uint32_t layers) {
  gl.BindTexture(GL_TEXTURE_2D_ARRAY, texture);
  gl.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, internal_format, GLsizei(w), GLsizei(h), GLsizei(layers), 0, format, type,
                nullptr);
}

// An RGBA8 render target of w x h with nearest filters and clamped edges.
void specify_target(GLuint texture, uint32_t w, uint32_t h) {
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Creates the framebuffer on first use and leaves it bound for drawing, also when it is
// incomplete, so the caller has to restore its binding either way.
bool attach(GLuint *fbo, GLuint texture) {
  if (!*fbo) gl.GenFramebuffers(1, fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, *fbo);
  gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  return gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool frame_view(const SnesHdFrame *frame, SnesHdView *view) { return frame && SnesHdFrameView(frame, view); }

// The supersampled path: the samples of an s-times raster into the resolve
// source, then the rounded mean of each s x s block into the caller's target.
bool draw_sampled(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t requested, uint32_t w, uint32_t h,
                  uint32_t s, const uint32_t *native, uint32_t native_pitch, const uint32_t *overlay,
                  uint32_t overlay_pitch) {
  // Dividing the limit instead of multiplying the size keeps w * s from overflowing. With s = 2
  // and a limit of 16384, w may be at most 8192.
  if (w == 0 || h == 0 || w > gpu->max_texture / s || h > gpu->max_texture / s) return false;
  HdGlState saved;
  hd_save_state(&saved);
  // Built on the first supersampled frame, so a program that never supersamples does not pay for
  // it. A failed build leaves 0 and is tried again on the next such frame.
  if (!gpu->resolve_program) gpu->resolve_program = build("", kHdResolveShader, "resolve");
  bool ok = gpu->resolve_program != 0;
  if (ok) {
    if (!gpu->resolve_texture) gl.GenTextures(1, &gpu->resolve_texture);
    if (gpu->resolve_w != w * s || gpu->resolve_h != h * s) {
      specify_target(gpu->resolve_texture, w * s, h * s);
      gpu->resolve_w = w * s;
      gpu->resolve_h = h * s;
    }
    ok = attach(&gpu->resolve_fbo, gpu->resolve_texture);
  }
  // The scale grows along with the target: requested 4 with s = 2 draws at scale 8. HdDrawSamples
  // refuses scales above 256, so requested 64 works only up to s = 4.
  ok = ok && HdDrawSamples(gpu, frame, requested * s, w * s, h * s, native, native_pitch, overlay, overlay_pitch, s);
  if (ok) {
    // HdDrawSamples restored the state it found, which has resolve_fbo bound. The averaging pass
    // must go to the caller's target instead, and reading resolve_texture while drawing into it
    // would be undefined.
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(saved.draw_framebuffer));
    hd_plain_raster_state();
    gl.UseProgram(gpu->resolve_program);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, gpu->resolve_texture);
    gl.Uniform1i(gl.GetUniformLocation(gpu->resolve_program, "source"), 0);
    gl.Uniform1i(gl.GetUniformLocation(gpu->resolve_program, "sampling"), GLint(s));
    gl.BindVertexArray(gpu->vertex_array);
    gl.Viewport(0, 0, GLsizei(w), GLsizei(h));
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    // HdDrawSamples has already counted this frame, so minus one finds its query slot again.
    // Stamping the third query a second time makes the draw time include the averaging. For a
    // frame numbered 5 the count is now 6, the slot is 5 % 4 = 1 and the query is 1 * 3 + 2 = 5.
    if (gpu->timing) gpu->query_counter(gpu->queries[(gpu->stats.frames_drawn - 1) % 4 * 3 + 2], GL_TIMESTAMP);
    // HdDrawSamples recorded the enlarged raster; these lines bring the figures back to what was
    // asked for. The byte count keeps the sample target and adds the final one: 512 x 448 with s =
    // 2 gives 3670016 + 917504 = 4587520.
    gpu->stats.raster_width /= s;
    gpu->stats.raster_height /= s;
    gpu->stats.output_width = w;
    gpu->stats.output_height = h;
    gpu->stats.output_bytes += uint64_t(w) * h * 4;
  }
  hd_restore_state(saved);
  return ok && gl.GetError() == GL_NO_ERROR;
}

} // namespace

// Records just the state this renderer changes. A step that touches anything further, such as
// another texture target or the read framebuffer, needs a field here and a line in
// hd_restore_state.
void hd_save_state(HdGlState *s) {
  gl.GetIntegerv(GL_CURRENT_PROGRAM, &s->program);
  gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->vertex_array);
  gl.GetIntegerv(GL_ACTIVE_TEXTURE, &s->active_texture);
  gl.GetIntegerv(GL_VIEWPORT, s->viewport);
  gl.GetIntegerv(GL_SCISSOR_BOX, s->scissor);
  gl.GetBooleanv(GL_COLOR_WRITEMASK, s->color_mask);
  gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &s->unpack_alignment);
  gl.GetIntegerv(GL_UNPACK_ROW_LENGTH, &s->unpack_row_length);
  gl.GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s->unpack_buffer);
  gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s->draw_framebuffer);
  s->blend = gl.IsEnabled(GL_BLEND);
  s->depth = gl.IsEnabled(GL_DEPTH_TEST);
  s->cull = gl.IsEnabled(GL_CULL_FACE);
  s->scissor_test = gl.IsEnabled(GL_SCISSOR_TEST);
  s->srgb = gl.IsEnabled(GL_FRAMEBUFFER_SRGB);
  // Texture bindings belong to a unit and can only be read for the active one, so the loop walks
  // the units. The active unit was read before this loop and is selected again after it.
  for (int u = 0; u < kHdUnits; ++u) {
    gl.ActiveTexture(GLenum(GL_TEXTURE0 + u));
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &s->tex2d[u]);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &s->tex_array[u]);
  }
  gl.ActiveTexture(GLenum(s->active_texture));
}

void hd_restore_state(const HdGlState &s) {
  for (int u = 0; u < kHdUnits; ++u) {
    gl.ActiveTexture(GLenum(GL_TEXTURE0 + u));
    gl.BindTexture(GL_TEXTURE_2D, GLuint(s.tex2d[u]));
    gl.BindTexture(GL_TEXTURE_2D_ARRAY, GLuint(s.tex_array[u]));
  }
  // Must follow the loop above, which leaves the last unit active.
  gl.ActiveTexture(GLenum(s.active_texture));
  gl.UseProgram(GLuint(s.program));
  gl.BindVertexArray(GLuint(s.vertex_array));
  gl.Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  gl.Scissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
  gl.ColorMask(s.color_mask[0], s.color_mask[1], s.color_mask[2], s.color_mask[3]);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, s.unpack_alignment);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, s.unpack_row_length);
  gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(s.unpack_buffer));
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(s.draw_framebuffer));
  auto set = [](GLenum cap, GLboolean on) { on ? gl.Enable(cap) : gl.Disable(cap); };
  set(GL_BLEND, s.blend);
  set(GL_DEPTH_TEST, s.depth);
  set(GL_CULL_FACE, s.cull);
  set(GL_SCISSOR_TEST, s.scissor_test);
  set(GL_FRAMEBUFFER_SRGB, s.srgb);
}

// Gives a full-screen pass pixels that land exactly as the shader wrote them. Leftover blending,
// scissoring or a colour mask would alter or drop some, and sRGB encoding would change the values
// on an sRGB target.
void hd_plain_raster_state() {
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_CULL_FACE);
  gl.Disable(GL_FRAMEBUFFER_SRGB);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Binds the unit's texture and fills it from data, leaving that unit active. Rows are read with
// the current unpack settings, so the caller has to set alignment, row length and unpack buffer
// first.
void hd_image(SnesHdGpu *gpu, int unit, GLint internal_format, uint32_t width, uint32_t height, GLenum format,
              GLenum type, const void *data) {
  const bool array = unit == kHdPicture || unit == kHdTilemaps;
  const GLenum target = array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  gl.ActiveTexture(GLenum(GL_TEXTURE0 + unit));
  gl.BindTexture(target, gpu->textures[unit]);
  gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  if (array) return;  // arrays keep the storage made at creation; layers are updated one by one
  // Storage is respecified only when the size changes; otherwise the texels are overwritten in
  // place. The format is not compared, so a unit has to keep the same internal format in every
  // call.
  if (gpu->unit_w[unit] != width || gpu->unit_h[unit] != height) {
    gl.TexImage2D(GL_TEXTURE_2D, 0, internal_format, GLsizei(width), GLsizei(height), 0, format, type, data);
    gpu->unit_w[unit] = width;
    gpu->unit_h[unit] = height;
  } else {
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), format, type, data);
  }
}

// Needs a current GL context. Returns null when the functions, the limits, the register program or
// the storage cannot be had; a missing affine program is tolerated.
SnesHdGpu *SnesHdGpuCreate() {
  const char *missing = nullptr;
  if (!GlApiLoad(SdlGlProcAddress, &missing)) return nullptr;
  GLint major = 0, minor = 0, max_texture = 0, max_layers = 0, units = 0;
  gl.GetIntegerv(GL_MAJOR_VERSION, &major);
  gl.GetIntegerv(GL_MINOR_VERSION, &minor);
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
  gl.GetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &max_layers);
  gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  // Requires GL 3.3 and at least nine texture units, since the sample program reads nine samplers.
  if (major < 3 || (major == 3 && minor < 3) || max_texture < 1024 || max_layers < 16 || units <= 8) return nullptr;

  auto *gpu = new SnesHdGpu;
  gpu->max_texture = uint32_t(max_texture);
  // Caps the picture cache at 256 layers of 65536 bytes, which is 16 MiB, however many the driver
  // offers.
  gpu->layers = uint32_t(max_layers < 256 ? max_layers : 256);
  // This program draws frames without affine lines and is the one the renderer cannot do without.
  // No other GL object exists yet, so a plain delete is enough on failure.
  gpu->register_program = build(kHdRegisterPrefix, kHdSampleBody, "register");
  if (!gpu->register_program) {
    delete gpu;
    return nullptr;
  }
  // Shader doubles are core from GL 4.0 on, hence the check on the major version; the switch
  // forces the fallback.
  const bool want_fp64 = major >= 4 && !switch_on(SwitchId::HdNoFp64);
  if (want_fp64) {
    gpu->affine_program = build(kHdDoublePrefix, kHdSampleBody, "affine");
    if (gpu->affine_program) gpu->coordinate_program = build(kHdDoublePrefix, kHdCoordinateBody, "affine");
    // The two double-precision programs are kept as a pair, because the sample program reads
    // coordinates that the coordinate program draws. If either fails, both are dropped and the
    // single-precision variant is built below.
    if (!gpu->affine_program || !gpu->coordinate_program) {
      delete_program(&gpu->affine_program);
      delete_program(&gpu->coordinate_program);
    }
    gpu->fp64 = gpu->affine_program != 0;
  }
  // If this build fails too, affine_program stays 0: frames with affine lines are then refused,
  // while others still draw.
  if (!gpu->affine_program) gpu->affine_program = build(kHdAffinePrefix, kHdSampleBody, "affine");

  HdGlState saved;
  hd_save_state(&saved);
  // With a pixel unpack buffer bound, the null data pointer of TexImage3D would be taken as an
  // offset into that buffer rather than as no data.
  gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.GenTextures(kHdUnits, gpu->textures);
  gl.GenVertexArrays(1, &gpu->vertex_array);
  gl.ActiveTexture(GL_TEXTURE0 + kHdPicture);
  make_texture_array(gpu->textures[kHdPicture], GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 256, 128, gpu->layers);
  gl.ActiveTexture(GL_TEXTURE0 + kHdTilemaps);
  make_texture_array(gpu->textures[kHdTilemaps], GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, kHdTilemapLayerW,
                     kHdTilemapLayerH, kHdTilemapSlots);
  hd_m7_cache_init(&gpu->pictures, gpu->layers);
  hd_m7_cache_init(&gpu->tilemaps, kHdTilemapSlots);

  // Timer functions are optional and are looked up apart from the main table. Without them timing
  // stays false, no stamps are issued and frames draw as usual.
  gpu->query_counter = reinterpret_cast<PFNGLQUERYCOUNTERPROC>(SdlGlProcAddress("glQueryCounter"));
  gpu->query_result = reinterpret_cast<PFNGLGETQUERYOBJECTUI64VPROC>(SdlGlProcAddress("glGetQueryObjectui64v"));
  if (gpu->query_counter && gpu->query_result) {
    GLint bits = 0;
    gl.GetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
    gl.GetError();  // a context without timestamps reports the query itself as an error
    if (bits > 0) {
      // Four frame slots of three stamps each: before the uploads, after them, and after the draw.
      gl.GenQueries(12, gpu->queries);
      gpu->timing = true;
    }
  }
  gpu->stats.timing_available = gpu->timing;
  // A picture layer takes 256 * 128 * 2 = 65536 bytes. With 256 layers the total is 16777216 +
  // 8388608 = 25165824.
  gpu->stats.texture_memory = uint64_t(gpu->layers) * 65536 + 8388608;
  // Read before the state is restored, so that an error from the allocations above, such as
  // running out of memory, turns into a null result.
  const GLenum error = gl.GetError();
  hd_restore_state(saved);
  if (error != GL_NO_ERROR) {
    SnesHdGpuDestroy(gpu);
    return nullptr;
  }
  const char *renderer = reinterpret_cast<const char *>(gl.GetString(GL_RENDERER));
  fprintf(stderr, "[snes-hd] SNES HD GPU available: %s, max texture%u, source layers%u, affine %s\n",
          renderer ? renderer : "?", gpu->max_texture, gpu->layers,
          gpu->fp64 ? "double" : gpu->affine_program ? "single + CPU plane" : "off");
  return gpu;
}

// Drops only the record of what the layers hold; the textures keep their storage. The failed flag
// is not cleared, so a renderer that hit a GL error goes on refusing frames.
void SnesHdGpuReset(SnesHdGpu *gpu) {
  if (!gpu) return;
  hd_m7_cache_reset(&gpu->pictures);
  hd_m7_cache_reset(&gpu->tilemaps);
}

// Needs the context that created the objects to be current. Also serves SnesHdGpuCreate when its
// allocations fail, so objects that are made later may still be 0 here.
void SnesHdGpuDestroy(SnesHdGpu *gpu) {
  if (!gpu) return;
  SnesHdGpuReset(gpu);
  // The names were generated in one call, so the first one stands for the whole set.
  if (gpu->textures[0]) gl.DeleteTextures(kHdUnits, gpu->textures);
  if (gpu->vertex_array) gl.DeleteVertexArrays(1, &gpu->vertex_array);
  delete_program(&gpu->register_program);
  delete_program(&gpu->affine_program);
  delete_program(&gpu->coordinate_program);
  delete_program(&gpu->resolve_program);
  for (GLuint *fbo : {&gpu->coordinate_fbo, &gpu->resolve_fbo, &gpu->output_fbo})
    if (*fbo) gl.DeleteFramebuffers(1, fbo);
  for (GLuint *tex : {&gpu->resolve_texture, &gpu->output_texture})
    if (*tex) gl.DeleteTextures(1, tex);
  if (gpu->timing) gl.DeleteQueries(12, gpu->queries);
  delete gpu;
}

bool SnesHdGpuRender(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t requested, uint32_t target_width,
                     uint32_t target_height, bool visible_samples, uint64_t budget, const uint32_t *native,
                     uint32_t native_pitch, const uint32_t *overlay, uint32_t overlay_pitch, SnesHdGpuOutput *out) {
  SnesHdView view{};
  // One RGBA8 pixel takes 4 bytes, so a budget of 3 or less cannot hold any output.
  if (!gpu || !out || !frame_view(frame, &view) || budget <= 3) return false;
  uint32_t w = 0, h = 0;
  if (!hd_m7_output_size(view.width, view.line_count, view.sampling, requested, visible_samples, target_width,
                         target_height, gpu->max_texture, budget, &w, &h))
    return false;
  HdGlState saved;
  hd_save_state(&saved);
  if (!gpu->output_texture) gl.GenTextures(1, &gpu->output_texture);
  // The texture keeps its storage while the size is unchanged. Its name is the same from call to
  // call, so a caller still holding an earlier output sees it overwritten by the next frame.
  if (w != gpu->raster_w || h != gpu->raster_h) {
    specify_target(gpu->output_texture, w, h);
    gpu->raster_w = w;
    gpu->raster_h = h;
  }
  if (!attach(&gpu->output_fbo, gpu->output_texture) || gl.GetError() != GL_NO_ERROR) {
    hd_restore_state(saved);
    return false;
  }
  // The output framebuffer is bound at this point, and the inner calls treat it as their caller's
  // target.
  const bool drawn =
      SnesHdGpuDrawLayers(gpu, frame, requested, w, h, native, native_pitch, overlay, overlay_pitch);
  hd_restore_state(saved);
  if (!drawn) return false;
  const uint32_t rw = requested * view.width, rh = requested * view.line_count;
  const int mode = visible_samples ? 1 : 0;
  // Logs only when the raster, scale or mode changes, as a line per frame would flood the output.
  // A change of target size alone is not logged.
  if (rw != gpu->logged_w || rh != gpu->logged_h || requested != gpu->logged_scale || mode != gpu->logged_mode) {
    fprintf(stderr, "[snes-hd] mode=%s requested=%ux raster=%ux%u target=%ux%u bytes=%llu\n",
            visible_samples ? "visible-samples" : "full-target", requested, rw, rh, w, h,
            static_cast<unsigned long long>(uint64_t(w) * h * 4));
    gpu->logged_w = rw;
    gpu->logged_h = rh;
    gpu->logged_scale = requested;
    gpu->logged_mode = mode;
  }
  *out = SnesHdGpuOutput{gpu->output_texture, w, h, visible_samples};
  return true;
}

bool SnesHdGpuDrawLayers(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t requested, uint32_t width,
                         uint32_t height, const uint32_t *native, uint32_t native_pitch, const uint32_t *overlay,
                         uint32_t overlay_pitch) {
  SnesHdView view{};
  // The range of requested is checked before it is multiplied by the sampling factor.
  if (requested < 1 || requested > 64 || !gpu || !frame_view(frame, &view)) return false;
  const uint32_t s = view.sampling;
  if (s <= 1)
    return HdDrawSamples(gpu, frame, requested, width, height, native, native_pitch, overlay, overlay_pitch, 1);
  return draw_sampled(gpu, frame, requested, width, height, s, native, native_pitch, overlay, overlay_pitch);
}

// Null planes make fill_line take the native and overlay pixels from the frame's own line records.
bool SnesHdGpuDraw(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t requested, uint32_t width, uint32_t height) {
  return SnesHdGpuDrawLayers(gpu, frame, requested, width, height, nullptr, 0, nullptr, 0);
}

bool SnesHdGpuAdmit(SnesHdGpu *gpu, uint32_t width, uint32_t lines, uint32_t scale, uint64_t budget, uint32_t *w,
                    uint32_t *h) {
  return gpu && w && h && hd_m7_admit(width, lines, scale, gpu->max_texture, budget, w, h);
}

// True with either precision; SnesHdGpuAffineExact tells whether the coordinates are computed in
// doubles on the GPU.
bool SnesHdGpuSupportsAffine(const SnesHdGpu *gpu) { return gpu && gpu->affine_program; }
bool SnesHdGpuAffineExact(const SnesHdGpu *gpu) { return gpu && gpu->fp64; }

// Copies the statistics and first takes in pending timings if they are ready. When they are not,
// the times are those of an earlier frame, which timing_frame identifies. False is returned only
// for null arguments.
bool SnesHdGpuReadStats(SnesHdGpu *gpu, bool wait, SnesHdGpuStats *stats) {
  if (!gpu || !stats) return false;
  if (gpu->timing && gpu->awaiting >= 0) {
    const GLuint *q = gpu->queries + gpu->awaiting * 3;
    GLuint ready = 0;
    // The last stamp is issued after the other two, so its availability covers all three. With
    // wait set this test is skipped and reading the results blocks.
    if (!wait) gl.GetQueryObjectuiv(q[2], GL_QUERY_RESULT_AVAILABLE, &ready);
    if (wait || ready) {
      GLuint64 t[3] = {};
      for (int i = 0; i < 3; ++i) gpu->query_result(q[i], GL_QUERY_RESULT, &t[i]);
      // Stamps are in nanoseconds: 1000, 1400 and 3400 give 400 for uploading and 2000 for
      // drawing.
      gpu->stats.upload_ns = t[1] - t[0];
      gpu->stats.draw_ns = t[2] - t[1];
      gpu->stats.timing_frame = gpu->slot_frame[gpu->awaiting];
      gpu->awaiting = -1;
    }
  }
  *stats = gpu->stats;
  return true;
}
