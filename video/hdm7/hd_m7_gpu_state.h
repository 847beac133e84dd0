// The GPU HD mode-7 renderer's record and the pieces its two halves (the
// renderer object and the sample drawing) share.
#pragma once
#include <GL/glcorearb.h>

#include <cstdint>
#include <vector>

#include "video/hdm7/hd_m7_cache.h"
#include "video/hdm7/hd_m7_gpu.h"

struct SnesHdFrame;

constexpr int kHdUnits = 9;
enum HdUnit { kHdNative, kHdObject, kHdPalette, kHdMetadata, kHdPicture, kHdTilemaps, kHdAffine, kHdOverlay,
              kHdCoordinates };
constexpr uint32_t kHdTilemapSlots = 16;
constexpr uint32_t kHdTilemapLayerW = 1024, kHdTilemapLayerH = 512;

struct SnesHdGpu {
  GLuint register_program = 0, affine_program = 0, coordinate_program = 0;
  bool fp64 = false;
  GLuint vertex_array = 0;
  GLuint textures[kHdUnits] = {};
  uint32_t unit_w[kHdUnits] = {}, unit_h[kHdUnits] = {};
  uint32_t max_texture = 0, layers = 0;

  GLuint output_texture = 0, output_fbo = 0;
  uint32_t raster_w = 0, raster_h = 0;  // output storage size
  uint32_t logged_w = 0, logged_h = 0, logged_scale = 0;
  int logged_mode = -1;

  GLuint resolve_program = 0, resolve_texture = 0, resolve_fbo = 0;
  uint32_t resolve_w = 0, resolve_h = 0;
  GLuint coordinate_fbo = 0;

  bool failed = false;

  // Timestamps: 4 slots of (upload start, upload end, draw end).
  bool timing = false;
  GLuint queries[12] = {};
  int awaiting = -1;
  uint64_t slot_frame[4] = {};
  PFNGLQUERYCOUNTERPROC query_counter = nullptr;
  PFNGLGETQUERYOBJECTUI64VPROC query_result = nullptr;
  SnesHdGpuStats stats = {};

  // CPU planes, sized for width x lines, and the rows for the output height.
  uint32_t plane_w = 0, plane_l = 0, rows_h = 0;
  std::vector<uint32_t> native, overlay;
  std::vector<uint16_t> object, palette;
  std::vector<int32_t> metadata;
  std::vector<double> affine_rows;
  std::vector<float> float_rows;
  std::vector<int32_t> coordinates;

  HdM7Cache pictures, tilemaps;
};

// The caller's GL state around one step.
struct HdGlState {
  GLint program, vertex_array, active_texture, viewport[4], scissor[4];
  GLboolean color_mask[4];
  GLint unpack_alignment, unpack_row_length, unpack_buffer, draw_framebuffer;
  GLboolean blend, depth, cull, scissor_test, srgb;
  GLint tex2d[kHdUnits], tex_array[kHdUnits];
};
void hd_save_state(HdGlState *s);
void hd_restore_state(const HdGlState &s);
// Scissor, blending, depth, culling and sRGB writes off; all channels written.
void hd_plain_raster_state();
// Binds the unit's texture (an array for the picture and tile-map units) with
// nearest filters, and specifies storage when its size changed, else updates
// it in place.
void hd_image(SnesHdGpu *gpu, int unit, GLint internal_format, uint32_t width, uint32_t height, GLenum format,
              GLenum type, const void *data);

// One frame of samples at `scale` (requested x sampling) into the bound draw
// framebuffer; false refuses the frame.
bool HdDrawSamples(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t scale, uint32_t out_width,
                   uint32_t out_height, const uint32_t *native, uint32_t native_pitch, const uint32_t *overlay,
                   uint32_t overlay_pitch, uint32_t sampling);
// Coordinate rows and float affine rows on the CPU, for the single-precision
// affine program.
bool hd_cpu_planes(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t out_height, uint32_t scale,
                   uint32_t sampling);

// Program sources.
extern const char kHdVertexShader[];
extern const char kHdRegisterPrefix[], kHdAffinePrefix[], kHdDoublePrefix[];
extern const char kHdSampleBody[], kHdCoordinateBody[], kHdResolveShader[];
