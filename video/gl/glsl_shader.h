// A loaded shader chain: one to twenty GLSL passes read from a preset (or
// one ".glsl" file), with look-up textures, tunable parameters and a ring of
// previous frames. The preset reader fills the record without GL; loading
// compiles it, and rendering runs it once per presented frame.
#pragma once
#include <cstdint>

#include "video/gl/gl_api.h"

struct ByteArray;

constexpr int kGlslMaxPasses = 20;
constexpr int kGlslMaxLuts = 10;
constexpr int kGlslHistory = 8;
// The largest pass scale a preset may give (a multiple, or pixels for the
// absolute type): larger ones are refused with a message.
constexpr int kGlslMaxScale = 16384;

enum GlslScaleType : uint8_t { kScaleDefault = 0, kScaleSource = 1, kScaleViewport = 2, kScaleAbsolute = 3 };

// Uniform and attribute locations of one prefix ("", "Orig", "Prev", ...).
struct GlslTextureUniforms {
  int texture, input_size, texture_size, tex_coord;
};

struct GlslPass {
  char *path;
  uint8_t scale_type_x, scale_type_y;
  bool float_framebuffer, srgb_framebuffer, mipmap_input;
  float scale_x, scale_y;
  uint32_t wrap_mode, filter;  // GL enums; filter 0 = default
  uint32_t frame_count_mod;
  uint32_t program, fbo, texture;
  uint16_t width, height;
  GlslTextureUniforms input, orig, prev[7], pass[kGlslMaxPasses], pass_prev[kGlslMaxPasses];
  int mvp_matrix, output_size, frame_count, frame_direction, lut_tex_coord, vertex_coord;
  int lut[kGlslMaxLuts];
};

struct GlslParameter {
  char *identifier;
  bool has_value;
  float value, min, max;
  int uniform[kGlslMaxPasses + 1];  // per pass entry
};

struct GlslLut {
  char *name, *path;
  uint32_t filter, wrap_mode;
  bool mipmap;
  uint32_t texture;
};

struct GlslShader {
  uint32_t n_pass;
  GlslPass *pass;  // n_pass + 1 entries; entry 0 is the frame entering the chain
  GlslParameter *param;
  int n_param;
  GlslLut lut[kGlslMaxLuts];
  int n_lut;
  uint32_t buffer;  // texture coordinates, sets A and B
  uint32_t frame_count;
  int history_depth;
  GlTextureRecord history[kGlslHistory];
  // Chain-owned pictures of previous frames (the ring's textures): the
  // presenter keeps its own texture; a copy of it is what enters the ring.
  uint32_t history_texture[kGlslHistory];
  uint32_t copy_fbo, vao;
  int max_units;  // texture units the context offers
  int max_texture_size;  // the context's largest texture side
};

// Selects the OpenGL ES rules for what is loaded and rendered afterwards.
void GlslShader_SetGles(bool gles);
bool GlslShader_Gles();

// Preset reading, no GL involved.
bool GlslShader_ReadPresetFileAt(GlslShader *shader, const char *path, int depth);
GlslPass *ParseConfigKeyPass(GlslShader *shader, const char *key, const char *name);
void ParseTextures(GlslShader *shader, char *value);
void ParseParameters(GlslShader *shader, char *value);
bool ParseTextureKeyValue(GlslShader *shader, const char *key, const char *value);
bool ParseParameterKeyValue(GlslShader *shader, const char *key, const char *value);
// The parameter of that identifier, appended (without a value) when new.
GlslParameter *GlslShader_GetParam(GlslShader *shader, const char *identifier);
// Appends one shader file's text: "#include" lines replaced by the files
// they name, "#pragma parameter" lines taken into the parameter list. False
// (with one message and nothing appended) when the includes nest more than
// kGlslIncludeDepth deep, take in too many files or too much text.
constexpr int kGlslIncludeDepth = 16;
bool GlslShader_ReadShaderFile(GlslShader *shader, const char *path, ByteArray *out);
// Discards all passes and makes `count` fresh ones with the defaults (scale
// 1, clamp to border).
void GlslShader_SetPassCount(GlslShader *shader, uint32_t count);
// Frees what the reader allocated (paths, names, lists); no GL.
void GlslShader_FreeRecord(GlslShader *shader);

// Loading and running, with a current GL context.
GlslShader *GlslShader_CreateFromFile(const char *path);
bool GlslPass_Compile(GlslPass *pass, uint32_t stage, const char *source, int length);
void GlslShader_Render(GlslShader *shader, GlTextureRecord *frame, int x, int y, int w, int h);
// One side of a pass's output: from the previous entry's side, the
// viewport's, or the scale alone, by the scale type (the last pass of the
// default type takes the viewport's). A result that does not fit 1 ..
// `max_side` is held to it.
uint16_t GlslPass_OutputSize(uint8_t type, float scale, uint16_t previous, int viewport, bool last, int max_side);
void GlslShader_Destroy(GlslShader *shader);
