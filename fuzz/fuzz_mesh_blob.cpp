// Hostile mesh blobs. Half the inputs get a believable head (magic, version
// and the real total size) so that most runs reach the record checks rather
// than stopping at the first bytes. Every blob that loads is drawn into a
// small target with parameters taken from its first byte.
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/common/le.h"
#include "video/mesh/mesh.h"

namespace {

void ortho(void *, float x, float y, float, float *sx, float *sy) {
  *sx = x * 4 + 8;
  *sy = y * 4 + 8;
}

int hook(void *, int limb, int *display_list, float *, float rotation[3]) {
  if (limb & 1) *display_list += 1;
  rotation[0] += 30.0f;
  return limb % 3 != 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> blob(data, data + size);
  const uint8_t knobs = size > 84 ? data[84] : 0;
  if (size >= kMeshHeaderSize && (data[0] & 1)) {
    std::memcpy(blob.data(), kMeshMagic, 8);
    le_store32(blob.data() + 8, kMeshVersion);
    le_store32(blob.data() + 80, uint32_t(size));
  }
  const char *message = nullptr;
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), &message);
  if (!mesh) {
    if (!message) __builtin_trap();
    return 0;
  }
  if (message) __builtin_trap();
  std::vector<uint32_t> pixels(16 * 16, (knobs & 0x40) ? 0u : 0xFF336699u);
  HostMeshDrawStats stats;
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = mesh;
  p.pose = (knobs & 1) ? 0 : -1;
  p.project = ortho;
  p.near = 0.5f;
  p.limb_hook = (knobs & 2) ? hook : nullptr;
  p.pixels = pixels.data();
  p.pitch = 16 * 4;
  p.width = p.height = 16;
  p.supersample = 1 + (knobs >> 2 & 3);
  p.flip_winding = knobs >> 4 & 1;
  p.diffuse = 0.5f;
  p.fill_empty = knobs >> 6 & 1;
  p.model_view[11] = 4.0f;
  HostMeshExtraDraw extra{};
  extra.display_list = knobs >> 5 & 1;
  extra.model_view[0] = extra.model_view[5] = extra.model_view[10] = 1.0f;
  extra.model_view[11] = 3.0f;
  extra.alpha = 0.5f;
  p.extra = &extra;
  p.extra_count = knobs >> 7;
  p.stats = &stats;
  const int written = host_mesh_draw(&p);
  if (written != stats.pixels_written || written > 16 * 16) __builtin_trap();
  for (uint32_t i = 0; i < mesh->limb_count; i++) {
    float o[3];
    host_mesh_limb_origin(&p, int(i), o);
  }
  host_mesh_display_list_bounds(mesh, 0, nullptr, nullptr);
  host_mesh_free(mesh);
  return 0;
}
