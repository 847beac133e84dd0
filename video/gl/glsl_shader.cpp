// Loading and running a shader chain on the current GL context.
#include "video/gl/glsl_shader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/bps/bps.h"
#include "host/config/config.h"
#include "platform/posix/platform_file.h"
#include "video/gl/glsl_lut_image.h"
#include "video/gl/sdl_gl_context.h"

namespace {

constexpr uint32_t kGlClamp = 0x2900;

// The length test comes first so that `s + n - m` never points before the start of a short string.
bool EndsWith(const char *s, const char *tail) {
  const size_t n = strlen(s), m = strlen(tail);
  return n >= m && strcmp(s + n - m, tail) == 0;
}

// Clamping modes GL ES lacks, and the old clamp that core contexts refuse,
// become clamp to edge.
GLint WrapFor(uint32_t mode) {
  if (mode == kGlClamp) return GL_CLAMP_TO_EDGE;
  if (GlslShader_Gles() && mode == GL_CLAMP_TO_BORDER) return GL_CLAMP_TO_EDGE;
  return GLint(mode);
}

// Only a minifying filter may name mipmap levels, so the plain filter picks its mipmapped partner
// here. Without mipmaps the plain filter must stay, or the texture would be incomplete.
GLint MinFilterFor(uint32_t mag, bool mipmap) {
  if (!mipmap) return GLint(mag);
  return mag == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// A name the linked program does not use yields -1. The render code tests for that before touching
// a location, so shaders may leave out what they don't need.
void LookUpPrefix(GLuint program, const char *prefix, GlslTextureUniforms *u) {
  const std::string p(prefix);
  u->texture = gl.GetUniformLocation(program, (p + "Texture").c_str());
  u->input_size = gl.GetUniformLocation(program, (p + "InputSize").c_str());
  u->texture_size = gl.GetUniformLocation(program, (p + "TextureSize").c_str());
  u->tex_coord = gl.GetAttribLocation(program, (p + "TexCoord").c_str());
}

// Needs a linked program, and a parameter list that no longer grows: reading a later pass's file
// can append parameters. That is why it runs only after LoadPasses has finished the whole chain.
void LookUpLocations(GlslShader *s, int index) {
  GlslPass *p = &s->pass[index];
  const GLuint prog = p->program;
  LookUpPrefix(prog, "", &p->input);
  LookUpPrefix(prog, "Orig", &p->orig);
  // The newest previous frame has no digit: k = 0 looks up "PrevTexture", k = 1 "Prev1Texture", up
  // to "Prev6Texture".
  for (int k = 0; k < 7; k++) LookUpPrefix(prog, k == 0 ? "Prev" : ("Prev" + std::to_string(k)).c_str(), &p->prev[k]);
  for (uint32_t k = 0; k < s->n_pass && k < kGlslMaxPasses; k++) {
    LookUpPrefix(prog, ("Pass" + std::to_string(k)).c_str(), &p->pass[k]);
    LookUpPrefix(prog, ("PassPrev" + std::to_string(k)).c_str(), &p->pass_prev[k]);
  }
  p->mvp_matrix = gl.GetUniformLocation(prog, "MVPMatrix");
  p->output_size = gl.GetUniformLocation(prog, "OutputSize");
  p->frame_count = gl.GetUniformLocation(prog, "FrameCount");
  p->frame_direction = gl.GetUniformLocation(prog, "FrameDirection");
  p->lut_tex_coord = gl.GetAttribLocation(prog, "LUTTexCoord");
  p->vertex_coord = gl.GetAttribLocation(prog, "VertexCoord");
  for (int i = 0; i < s->n_lut; i++) p->lut[i] = gl.GetUniformLocation(prog, s->lut[i].name);
  // A parameter belongs to the whole chain but has one location per program, so it is stored under
  // the pass entry's index.
  for (int i = 0; i < s->n_param; i++) s->param[i].uniform[index] = gl.GetUniformLocation(prog, s->param[i].identifier);
}

// Expects both compiled shaders to be attached already. The log is printed after a successful link
// too, since drivers put warnings there; only the link status decides the result.
bool LinkPass(GlslPass *p) {
  gl.LinkProgram(p->program);
  GLint ok = 0;
  gl.GetProgramiv(p->program, GL_LINK_STATUS, &ok);
  char log[256] = "";
  gl.GetProgramInfoLog(p->program, sizeof log, nullptr, log);
  if (!ok || log[0]) fprintf(stderr, "%s linking shader in file '%s':\n%s\n", ok ? "While" : "Error", p->path, log);
  return ok != 0;
}

// A picture that cannot be read is reported but does not stop the chain from loading; the texture
// name then exists without an image.
void LoadLut(GlslLut *lut) {
  gl.GenTextures(1, &lut->texture);
  gl.BindTexture(GL_TEXTURE_2D, lut->texture);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapFor(lut->wrap_mode));
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapFor(lut->wrap_mode));
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(lut->filter));
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilterFor(lut->filter, lut->mipmap));
  if (lut->path) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string why;
    if (!DecodePngRgba(lut->path, &rgba, &w, &h, &why)) {
      fprintf(stderr, "Unable to read PNG '%s'%s%s\n", lut->path, why.empty() ? "" : ": ", why.c_str());
    } else {
      // Pixel store state is global to the context, so it is set before the upload. RGBA rows are
      // multiples of 4 bytes (3 pixels take 12), so alignment 4 adds no padding.
      gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
      gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
  }
  // Has to follow the upload, because the smaller levels are computed from level 0.
  if (lut->mipmap) gl.GenerateMipmap(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, 0);
}

// Stops at the first pass that fails and leaves the objects made so far in the record; the caller
// releases them with GlslShader_Destroy.
bool LoadPasses(GlslShader *s) {
  for (uint32_t i = 1; i <= s->n_pass; i++) {
    GlslPass *p = &s->pass[i];
    if (!p->path) {
      // Presets count shaders from 0 while entry 0 here is the incoming frame, so entry 1 is
      // reported as "shader0".
      fprintf(stderr, "shader%d attribute missing\n", int(i - 1));
      return false;
    }
    ByteArray source = {};
    if (!GlslShader_ReadShaderFile(s, p->path, &source)) {
      ByteArray_Destroy(&source);
      return false;
    }
    if (source.size == 0) {
      fprintf(stderr, "Couldn't read shader in file '%s'\n", p->path);
      ByteArray_Destroy(&source);
      return false;
    }
    // The program must exist before compiling, since GlslPass_Compile attaches each shader to it.
    p->program = gl.CreateProgram();
    const char *text = reinterpret_cast<const char *>(source.data);
    // One text serves both stages; a define added by GlslPass_Compile selects the half to build.
    // The chain of && skips linking when either stage failed.
    const bool ok = GlslPass_Compile(p, GL_VERTEX_SHADER, text, int(source.size)) &&
                    GlslPass_Compile(p, GL_FRAGMENT_SHADER, text, int(source.size)) && LinkPass(p);
    // Released before the result is tested, so success and failure both free the text.
    ByteArray_Destroy(&source);
    if (!ok) return false;
    // Only names are made here. GlslShader_Render gives the texture its storage, because the size
    // depends on the frame and the viewport.
    gl.GenFramebuffers(1, &p->fbo);
    gl.GenTextures(1, &p->texture);
  }
  return true;
}

// The swizzle of the presenter's frame texture, which a copied history
// picture must sample through too.
void SetFrameSwizzle() {
  // A framebuffer copy takes the stored channels and ignores the source's swizzle, so the copy
  // needs the same swizzle or red and blue would trade places on ES.
  const bool es = GlslShader_Gles();
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, es ? GL_BLUE : GL_RED);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, es ? GL_RED : GL_BLUE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
}

// Copies the frame into the ring's own texture of `slot`.
void StoreHistory(GlslShader *s, int slot, const GlTextureRecord &frame) {
  // Only the read binding is changed and put back; the draw framebuffer stays as it was.
  GLint read_fbo = 0;
  gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s->copy_fbo);
  gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame.name, 0);
  gl.BindTexture(GL_TEXTURE_2D, s->history_texture[slot]);
  // Allocates the slot again at the frame's size, so frames of changing size need no other
  // handling.
  gl.CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, frame.width, frame.height, 0);
  SetFrameSwizzle();
  // Sampled as the presenter samples its frame (and complete without mipmaps).
  const GLint filter = g_config.linear_filtering ? GL_LINEAR : GL_NEAREST;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  // Detached so that the copy framebuffer does not hold on to a texture the presenter may delete.
  gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo));
  // A nonzero width marks the slot as filled; the render loop skips slots of width 0.
  s->history[slot] = {s->history_texture[slot], frame.width, frame.height};
}

// Gives a pass the sizes of one texture, and binds it on the next free unit
// when the pass samples it.
struct UnitBinder {
  int next = 0, limit;
  // Sets uniforms of the program in use, so gl.UseProgram must come first. The sizes are given
  // even when the texture itself is not sampled or no unit is left.
  void Bind(const GlslTextureUniforms &u, GLuint texture, uint16_t w, uint16_t h) {
    if (u.input_size >= 0) gl.Uniform2f(u.input_size, float(w), float(h));
    if (u.texture_size >= 0) gl.Uniform2f(u.texture_size, float(w), float(h));
    if (u.texture < 0 || next >= limit) return;
    gl.ActiveTexture(GL_TEXTURE0 + next);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    // The unit number advances only when a texture was really bound, so the units used stay
    // contiguous from 0.
    gl.Uniform1i(u.texture, next++);
  }
};

// Works on the texture bound at the time and allocates without filling it. When a pass asks for
// both sRGB and float, sRGB wins.
void SpecifyOutput(const GlslPass *p) {
  const bool es = GlslShader_Gles();
  if (p->srgb_framebuffer)
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, p->width, p->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  else if (p->float_framebuffer)
    gl.TexImage2D(GL_TEXTURE_2D, 0, es ? GL_RGBA16F : GL_RGBA32F, p->width, p->height, 0, GL_RGBA,
                  es ? GL_HALF_FLOAT : GL_FLOAT, nullptr);
  else if (es)
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p->width, p->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  else
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p->width, p->height, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
}

void Attribute(int location, int offset) {
  if (location < 0) return;
  gl.EnableVertexAttribArray(GLuint(location));
  // The last argument is a byte offset into the buffer bound to GL_ARRAY_BUFFER, so that buffer
  // must be bound. Stride 0 means tightly packed pairs of floats.
  gl.VertexAttribPointer(GLuint(location), 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void *>(intptr_t(offset)));
}

// The passes share one vertex array object but their programs may place attributes differently, so
// an array left enabled would carry over into the next pass.
void Unattribute(int location) {
  if (location >= 0) gl.DisableVertexAttribArray(GLuint(location));
}

}  // namespace

// With source scale 2, a previous side of 256 gives 512; with viewport scale 0.5, a viewport of
// 1080 gives 540; an absolute scale of 320 gives 320 whatever came before.
uint16_t GlslPass_OutputSize(uint8_t type, float scale, uint16_t previous, int viewport, bool last, int max_side) {
  float side;
  switch (type) {
    case kScaleSource: side = float(previous) * scale; break;
    case kScaleViewport: side = scale * float(viewport); break;
    case kScaleAbsolute: side = scale; break;
    default: side = last ? float(viewport) : float(previous) * scale; break;
  }
  // A float past the 16-bit range has no defined conversion, and a texture
  // past the context's limit is never made.
  const float top = float(max_side < 1 ? 1 : max_side > 65535 ? 65535 : max_side);
  // Written as a negation so that NaN is caught along with zero, negative and fractional sides
  // below 1.
  if (!(side >= 1.0f)) return 1;
  // The fraction is cut off, not rounded: 225 * 1.5 = 337.5 becomes 337.
  return side >= top ? uint16_t(top) : uint16_t(side);
}

// Returns null on failure, with everything made so far released. On success the caller owns the
// record and ends it with GlslShader_Destroy. The GL context must be current throughout.
GlslShader *GlslShader_CreateFromFile(const char *path) {
  std::string chosen = path;
  // A path under the shader assets is tried beside the base path first; if no regular file opens
  // there, the path is used as given.
  if (strncmp(path, "assets/shaders/", 15) == 0) {
    if (char *base = SdlGlBasePath()) {
      const std::string beside = std::string(base) + path;
      free(base);
      if (FILE *f = platform_open_regular_file(beside.c_str(), SIZE_MAX, nullptr)) {
        fclose(f);
        chosen = beside;
      }
    }
  }
  // Zeroed memory matters: GlslShader_Destroy takes an object name of 0 as "never created", which
  // lets it clean up a half-loaded chain.
  GlslShader *s = static_cast<GlslShader *>(calloc(1, sizeof(GlslShader)));
  if (!s) return nullptr;
  if (EndsWith(chosen.c_str(), ".glsl")) {
    GlslShader_SetPassCount(s, 1);
    // The path is duplicated because GlslShader_FreeRecord frees it.
    s->pass[1].path = strdup(chosen.c_str());
  } else if (!GlslShader_ReadPresetFileAt(s, chosen.c_str(), 0)) {
    // The reader has said what was wrong, with the file and line.
    GlslShader_FreeRecord(s);
    // No GL object exists yet, so freeing the record's contents and then the record is enough
    // here.
    free(s);
    return nullptr;
  }
  if (!LoadPasses(s)) {
    GlslShader_Destroy(s);
    return nullptr;
  }
  for (int i = 0; i < s->n_lut; i++) LoadLut(&s->lut[i]);
  for (int i = 0; i < s->n_param; i++) {
    GlslParameter &p = s->param[i];
    // A range that is empty or reversed is taken as no range, and the value stays. With range 0 to
    // 1, a value of 1.5 becomes 1. This waits for LoadPasses because shader files can add
    // parameters.
    if (p.min < p.max) p.value = p.value < p.min ? p.min : p.value > p.max ? p.max : p.value;
  }
  // Stored by columns: x and y become 2x - 1 and 2y - 1, so the unit square of kCoords fills the
  // clip space from -1 to 1.
  static const float kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
  for (uint32_t i = 1; i <= s->n_pass; i++) {
    gl.UseProgram(s->pass[i].program);
    LookUpLocations(s, int(i));
    // Uniform values stay with their program, so the matrix is set once and not per frame.
    if (s->pass[i].mvp_matrix >= 0) gl.UniformMatrix4fv(s->pass[i].mvp_matrix, 1, GL_FALSE, kMvp);
    // The depth is the highest previous frame that any pass samples, plus one: a chain that
    // samples only Prev2 gets depth 3. It stays 0 when no history is needed.
    for (int k = 0; k < 7; k++)
      if (s->pass[i].prev[k].texture >= 0 && k + 1 > s->history_depth) s->history_depth = k + 1;
  }
  gl.UseProgram(0);
  if (s->history_depth) {
    // The ring keeps copies in textures of its own: the presenter's texture
    // is overwritten by the next frame and deleted by the presenter.
    gl.GenTextures(kGlslHistory, s->history_texture);
    // All slots get a texture whatever the depth, because the frame counter walks through the
    // whole ring.
    gl.GenFramebuffers(1, &s->copy_fbo);
  }
  GLint units = 0;
  gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  s->max_units = units > 0 ? units : 16;
  GLint side = 0;
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  s->max_texture_size = side > 0 ? side : 4096;
  // Two sets of four corners, 32 bytes each. The second has its vertical coordinate flipped; the
  // first also serves as the vertex positions.
  static const float kCoords[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
  gl.GenBuffers(1, &s->buffer);
  gl.BindBuffer(GL_ARRAY_BUFFER, s->buffer);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof kCoords, kCoords, GL_STATIC_DRAW);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.GenVertexArrays(1, &s->vao);
  return s;
}

// GLSL wants "#version" ahead of all other statements, so that line is cut out and the defines are
// put after it. "// a\n#version 130\nvoid main..." is sent as the version line, the defines, "//
// a\n", then the rest.
bool GlslPass_Compile(GlslPass *pass, uint32_t stage, const char *source, int length) {
  const std::string src(source, size_t(length));
  size_t at = std::string::npos;
  if (src.compare(0, 8, "#version") == 0) {
    at = 0;
  } else {
    // Searching with the newline finds the directive only at the start of a line; adding 1 then
    // steps over that newline.
    const size_t found = src.find("\n#version");
    if (found != std::string::npos) at = found + 1;
  }
  std::string version, before = src, after;
  if (at != std::string::npos) {
    const size_t end = src.find('\n', at);
    version = end == std::string::npos ? src.substr(at) + "\n" : src.substr(at, end + 1 - at);
    before = src.substr(0, at);
    after = end == std::string::npos ? "" : src.substr(end + 1);
  }
  const char *define = stage == GL_VERTEX_SHADER ? "#define VERTEX\n#define PARAMETER_UNIFORM\n"
                                                  : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
  std::string head;
  // On ES the file's own version line is dropped for a fixed one. Elsewhere it is kept, and a
  // default is used only when the file has none.
  if (GlslShader_Gles())
    head = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
  else
    head = (version.empty() ? std::string("#version 330\n") : version) +
           "#ifdef GL_ARB_shading_language_420pack\n#extension GL_ARB_shading_language_420pack : enable\n#endif\n";
  const char *parts[4] = {head.c_str(), define, before.c_str(), after.c_str()};
  const GLuint shader = gl.CreateShader(stage);
  gl.ShaderSource(shader, 4, parts, nullptr);
  gl.CompileShader(shader);
  GLint ok = 0;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char log[256] = "";
  gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
  if (!ok || log[0])
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error",
            stage == GL_VERTEX_SHADER ? "vertex" : "fragment", pass->path, log);
  if (ok) gl.AttachShader(pass->program, shader);
  // An attached shader lives on until its program lets go of it, so this is right after success
  // and frees the shader at once after failure.
  gl.DeleteShader(shader);
  return ok != 0;
}

// Runs the passes in order, each reading the previous entry's texture, then stores the frame for
// later Prev lookups. Afterwards the framebuffer binding is restored, while program, vertex array
// and array buffer are left at 0.
void GlslShader_Render(GlslShader *s, GlTextureRecord *frame, int x, int y, int w, int h) {
  const bool es = GlslShader_Gles();
  // Entry 0 only borrows the presenter's texture, so the first pass can treat it like any previous
  // output.
  s->pass[0].texture = frame->name;
  s->pass[0].width = frame->width;
  s->pass[0].height = frame->height;
  // Whatever framebuffer the caller has bound is the target of the last pass.
  GLint saved_fbo = 0;
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_fbo);
  gl.BindVertexArray(s->vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s->buffer);
  for (uint32_t e = 1; e <= s->n_pass; e++) {
    GlslPass *p = &s->pass[e];
    const GlslPass *prev = &s->pass[e - 1];
    const bool last = e == s->n_pass;
    // The last pass draws into the window, not into a texture of its own.
    const int side = last ? 65535 : s->max_texture_size;
    p->width = GlslPass_OutputSize(p->scale_type_x, p->scale_x, prev->width, w, last, side);
    p->height = GlslPass_OutputSize(p->scale_type_y, p->scale_y, prev->height, h, last, side);
    if (last) {
      gl.BindFramebuffer(GL_FRAMEBUFFER, GLuint(saved_fbo));
      gl.Viewport(x, y, w, h);
    } else {
      gl.BindTexture(GL_TEXTURE_2D, p->texture);
      // Storage is made anew on each frame, since a new frame size or viewport can change any
      // pass's size.
      SpecifyOutput(p);
      gl.Viewport(0, 0, p->width, p->height);
      gl.BindFramebuffer(GL_FRAMEBUFFER, p->fbo);
      gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p->texture, 0);
    }
    // Desktop GL encodes to sRGB on writing only while this is enabled; ES has no such switch in
    // its core and converts for sRGB targets by itself.
    if (!es && p->srgb_framebuffer) gl.Enable(GL_FRAMEBUFFER_SRGB);

    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, prev->texture);
    // The preset's filter comes first. Without one, only the last pass follows the user's setting
    // and the others sample nearest.
    const uint32_t mag = p->filter ? p->filter : (last && g_config.linear_filtering) ? GL_LINEAR : GL_NEAREST;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(mag));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilterFor(mag, p->mipmap_input));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapFor(p->wrap_mode));
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapFor(p->wrap_mode));
    // Made again each time, because the previous entry's picture has just changed.
    if (p->mipmap_input) gl.GenerateMipmap(GL_TEXTURE_2D);

    gl.UseProgram(p->program);
    // Units beyond what the context offers stay unbound.
    UnitBinder units{0, s->max_units};
    units.Bind(p->input, prev->texture, prev->width, prev->height);
    units.Bind(p->orig, s->pass[0].texture, s->pass[0].width, s->pass[0].height);
    for (int k = 0; k < 7; k++) {
      // The current frame is stored only after the passes, so Prev is frame_count - 1. At count
      // 10, k = 0 gives 25 % 8 = 1, the slot of frame 9. The added two ring lengths keep the index
      // from going below zero in the first frames.
      const GlTextureRecord &hist = s->history[(s->frame_count + 2 * kGlslHistory - 1 - k) % kGlslHistory];
      if (hist.width) units.Bind(p->prev[k], hist.name, hist.width, hist.height);
    }
    for (int i = 0; i < s->n_lut; i++) {
      if (p->lut[i] < 0 || units.next >= units.limit) continue;
      gl.ActiveTexture(GL_TEXTURE0 + units.next);
      gl.BindTexture(GL_TEXTURE_2D, s->lut[i].texture);
      gl.Uniform1i(p->lut[i], units.next++);
    }
    // Pass numbers count from the start of the chain and PassPrev numbers count back from the
    // current pass: in pass 4, Pass1 is entry 1 and PassPrev1 is entry 3. Stopping before e keeps
    // a pass from sampling the texture it draws into.
    for (uint32_t k = 1; k < e; k++) units.Bind(p->pass[k], s->pass[k].texture, s->pass[k].width, s->pass[k].height);
    for (uint32_t k = 1; k < e; k++)
      units.Bind(p->pass_prev[k], s->pass[e - k].texture, s->pass[e - k].width, s->pass[e - k].height);

    if (p->output_size >= 0) gl.Uniform2f(p->output_size, float(p->width), float(p->height));
    if (p->frame_count >= 0)
      gl.Uniform1i(p->frame_count, int(p->frame_count_mod ? s->frame_count % p->frame_count_mod : s->frame_count));
    if (p->frame_direction >= 0) gl.Uniform1i(p->frame_direction, 1);
    for (int i = 0; i < s->n_param; i++)
      if (s->param[i].uniform[e] >= 0) gl.Uniform1f(s->param[i].uniform[e], s->param[i].value);

    // The last pass uses the flipped set: its bottom corners sample at 1, so the texture's first
    // row lands at the top of the window. Earlier passes keep the row order.
    const int coords = last ? 32 : 0;
    const GlslTextureUniforms *all[] = {&p->input, &p->orig};
    for (const GlslTextureUniforms *u : all) Attribute(u->tex_coord, coords);
    for (auto &u : p->prev) Attribute(u.tex_coord, coords);
    // Stops at n_pass because LookUpLocations filled the entries only up to there.
    for (uint32_t k = 0; k < s->n_pass; k++) {
      Attribute(p->pass[k].tex_coord, coords);
      Attribute(p->pass_prev[k].tex_coord, coords);
    }
    Attribute(p->lut_tex_coord, coords);
    // Positions come from the first set in every pass; only the sampling is flipped.
    Attribute(p->vertex_coord, 0);

    gl.ActiveTexture(GL_TEXTURE0);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    for (const GlslTextureUniforms *u : all) Unattribute(u->tex_coord);
    for (auto &u : p->prev) Unattribute(u.tex_coord);
    for (uint32_t k = 0; k < s->n_pass; k++) {
      Unattribute(p->pass[k].tex_coord);
      Unattribute(p->pass_prev[k].tex_coord);
    }
    Unattribute(p->lut_tex_coord);
    Unattribute(p->vertex_coord);
    if (!es && p->srgb_framebuffer) gl.Disable(GL_FRAMEBUFFER_SRGB);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, GLuint(saved_fbo));
  gl.UseProgram(0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.BindVertexArray(0);
  if (s->history_depth) {
    // Uses the counter before it advances, to match the lookup above. Clearing the expired slot
    // matters when an empty frame is not stored: the slot was emptied before its reuse, so no
    // picture from eight frames back shows up. With depth 3 at count 10, frame 7 is cleared, as
    // the next render reads 10, 9 and 8.
    const int slot = int(s->frame_count % kGlslHistory);
    if (frame->name && frame->width && frame->height) StoreHistory(s, slot, *frame);
    // The oldest picture no pass reads any more.
    s->history[(s->frame_count + kGlslHistory - uint32_t(s->history_depth)) % kGlslHistory].width = 0;
  }
  s->frame_count++;
}

// Accepts null and partly loaded chains, and needs the GL context current. Entry 0 is passed over
// because its texture belongs to the presenter.
void GlslShader_Destroy(GlslShader *s) {
  if (!s) return;
  for (uint32_t i = 1; s->pass && i <= s->n_pass; i++) {
    GlslPass &p = s->pass[i];
    if (p.program) gl.DeleteProgram(p.program);
    if (p.texture) gl.DeleteTextures(1, &p.texture);
    if (p.fbo) gl.DeleteFramebuffers(1, &p.fbo);
  }
  for (int i = 0; i < s->n_lut; i++)
    if (s->lut[i].texture) gl.DeleteTextures(1, &s->lut[i].texture);
  if (s->history_depth) gl.DeleteTextures(kGlslHistory, s->history_texture);
  if (s->copy_fbo) gl.DeleteFramebuffers(1, &s->copy_fbo);
  if (s->buffer) gl.DeleteBuffers(1, &s->buffer);
  if (s->vao) gl.DeleteVertexArrays(1, &s->vao);
  // Must come after the GL deletions, since the object names are read from the pass list that this
  // frees.
  GlslShader_FreeRecord(s);
  free(s);
}
