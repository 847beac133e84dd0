// A loaded, validated mesh blob and the software rasterizer that draws it,
// posed, lit and textured, into a caller's 0xAARRGGBB pixel buffer. The
// caller owns the projection: a callback maps view-space points to pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/mesh/mesh_blob.h"

struct HostMeshTexture {
  int width, height;
  uint8_t wrap_s, wrap_t, mask_s, mask_t;
  const uint32_t *texels; // first texel, row-major
};

struct HostMeshMaterial {
  uint32_t flags;
  int32_t texture;
  uint8_t color_a[4], color_b[4]; // red, green, blue, alpha
};

struct HostMeshTriangle {
  uint32_t material;
  HostMeshVertex v[3];
};

struct HostMeshDisplayList {
  char name[kMeshNameSize];
  uint32_t first, count;
};

struct HostMeshLimb {
  int32_t parent, display_list;
  float translation[3], rotation[3];
};

struct HostMeshPose {
  char name[kMeshNameSize];
  float values[3];
  const float *rotations; // limb count x (x, y, z) degrees
};

struct HostMesh {
  uint32_t texture_count = 0, material_count = 0, triangle_count = 0, display_list_count = 0, limb_count = 0,
           pose_count = 0;
  std::vector<HostMeshTexture> textures;
  std::vector<HostMeshMaterial> materials;
  std::vector<HostMeshTriangle> triangles;
  std::vector<HostMeshDisplayList> display_lists;
  std::vector<HostMeshLimb> limbs;
  std::vector<HostMeshPose> poses;
  std::vector<uint32_t> texel_data;
  std::vector<float> pose_data;
  std::vector<int32_t> limb_order; // every limb after its parent
  float model_scale = 1.0f;
  float bounds_min[3] = {0, 0, 0}, bounds_max[3] = {0, 0, 0}; // rest pose
  std::vector<uint8_t> blob;
};

using HostMeshProjectFn = void (*)(void *user, float x, float y, float z, float *screen_x, float *screen_y);
// May change the display list, translation and rotation; returns 0 to hide.
using HostMeshLimbHookFn = int (*)(void *user, int limb, int *display_list, float translation[3], float rotation[3]);

struct HostMeshExtraDraw {
  int32_t display_list;
  float model_view[12];
  float alpha;
};

struct HostMeshDrawStats {
  int32_t limbs_drawn;
  int32_t triangles_submitted;
  int32_t triangles_rasterized;
  int32_t pixels_written;
  int32_t min_x, min_y, max_x, max_y;
};

struct HostMeshDrawParams {
  const HostMesh *mesh;
  int32_t pose;
  float model_view[12];
  HostMeshProjectFn project;
  void *project_user;
  float near;
  HostMeshLimbHookFn limb_hook;
  void *limb_hook_user;
  uint32_t *pixels;
  uint64_t pitch;
  int32_t width, height;
  int32_t scissor[4];
  int32_t supersample;
  int32_t flip_winding;
  float light[3];
  float ambient;
  float diffuse;
  float tint[4];
  int32_t fill_empty;
  const HostMeshExtraDraw *extra;
  int32_t extra_count;
  HostMeshDrawStats *stats;
};

HostMesh *host_mesh_load(const uint8_t *data, size_t size, const char **message);
void host_mesh_free(HostMesh *mesh);
int host_mesh_find_display_list(const HostMesh *mesh, const char *name);
int host_mesh_find_pose(const HostMesh *mesh, const char *name);
int host_mesh_display_list_bounds(const HostMesh *mesh, int index, float out_min[3], float out_max[3]);
void host_mesh_matrix_compose(float out[12], const float rotation[9], float scale, const float translation[3]);
void host_mesh_draw_params_init(HostMeshDrawParams *params);
int host_mesh_limb_origin(const HostMeshDrawParams *params, int limb, float out_xyz[3]);
int host_mesh_draw(const HostMeshDrawParams *params);

// Shared by the loader (rest-pose box) and the rasterizer.
struct HostMeshLimbPlacement {
  float matrix[12];
  int32_t display_list;
  int32_t visible;
};
void host_mesh_place_limbs(const HostMeshDrawParams &params, std::vector<HostMeshLimbPlacement> &out);
void host_mesh_internal_bind_bounds(HostMesh &mesh);
void host_mesh_transform_point(const float m[12], const float p[3], float out[3]);
