// "N64MESHB" model blobs: textured, vertex-coloured triangles grouped in named
// display lists, a skeleton of limbs that each carry one list, and named
// poses. The record layouts below are the on-disk ones; the builder writes
// them little-endian in section order without gaps.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr char kMeshMagic[8] = {'N', '6', '4', 'M', 'E', 'S', 'H', 'B'};
inline constexpr uint32_t kMeshVersion = 1;
inline constexpr size_t kMeshHeaderSize = 84;
inline constexpr size_t kMeshTextureSize = 12;
inline constexpr size_t kMeshMaterialSize = 16;
inline constexpr size_t kMeshVertexSize = 28;
inline constexpr size_t kMeshTriangleSize = 4 + 3 * kMeshVertexSize;
inline constexpr size_t kMeshDisplayListSize = 40;
inline constexpr size_t kMeshLimbSize = 32;
inline constexpr size_t kMeshPoseSize = 48;
inline constexpr size_t kMeshNameSize = 32;

// One vertex as it sits in a triangle record (host order; written LE).
struct HostMeshVertex {
  float pos[3];
  float st[2];      // texture coordinates in texels
  int8_t normal[3]; // value / 127
  uint8_t pad;
  uint8_t color[4]; // red, green, blue, alpha
};
static_assert(sizeof(HostMeshVertex) == kMeshVertexSize);

struct HostMeshBuilder;

HostMeshBuilder *host_mesh_builder_create();
void host_mesh_builder_destroy(HostMeshBuilder *b);
int host_mesh_builder_add_texture(HostMeshBuilder *b, int width, int height, int wrap_s, int wrap_t, int mask_s,
                                  int mask_t, const uint32_t *texels);
// Colours are four bytes red, green, blue, alpha; null means opaque white.
int host_mesh_builder_add_material(HostMeshBuilder *b, uint32_t flags, int texture, const uint8_t *color_a,
                                   const uint8_t *color_b);
int host_mesh_builder_begin_display_list(HostMeshBuilder *b, const char *name);
int host_mesh_builder_add_triangle(HostMeshBuilder *b, int material, const HostMeshVertex vertices[3]);
int host_mesh_builder_add_limb(HostMeshBuilder *b, int parent, int display_list, const float translation[3],
                               const float rotation[3]);
int host_mesh_builder_add_pose(HostMeshBuilder *b, const char *name, const float values[3], const float *rotations,
                               int count);
void host_mesh_builder_set_model_scale(HostMeshBuilder *b, float scale);
// On success *data is a malloc'd buffer owned by the caller (free()).
int host_mesh_builder_finish(HostMeshBuilder *b, uint8_t **data, size_t *size, const char **message);
int host_mesh_builder_texture_count(const HostMeshBuilder *b);
int host_mesh_builder_material_count(const HostMeshBuilder *b);
int host_mesh_builder_triangle_count(const HostMeshBuilder *b);
int host_mesh_builder_display_list_count(const HostMeshBuilder *b);
int host_mesh_builder_limb_count(const HostMeshBuilder *b);
