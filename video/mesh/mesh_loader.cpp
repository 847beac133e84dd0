// Validates a mesh blob and decodes it into a HostMesh. The checks run in a
// fixed order and the first one that fails names the fault, so a broken blob
// always reports the same message.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "runtime/common/le.h"
#include "video/mesh/mesh.h"

namespace {

// Checks a blob's header, section bounds and records, and copies everything into a heap-allocated
// HostMesh that does not depend on the caller's buffer. Loading runs decode inside an exception
// guard, and decode ends by computing the bounds of the rest pose through the same limb placement
// that drawing uses. Texture and pose records point into the mesh's own texel_data and pose_data,
// so those vectors must not be resized after decoding. The find and bounds queries then work on
// the finished mesh.
constexpr uint64_t kMaxBlob = 64ull << 20;
// Applied to each section count before any vector is sized from it.
constexpr uint32_t kMaxCount = 1u << 20;

float f32(const uint8_t *p) {
  const uint32_t v = le_load32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Forces a terminator in the last byte, so a stored name that fills all 32 bytes cannot be read
// past its end.
void read_name(char dst[kMeshNameSize], const uint8_t *src) {
  std::memcpy(dst, src, kMeshNameSize - 1);
  dst[kMeshNameSize - 1] = 0;
}

// The magnitude limit is stricter than finiteness alone and applies to positions and texture
// coordinates alike.
bool vertex_float_ok(float f) { return std::isfinite(f) && std::fabs(f) <= 1000000.0f; }

// Returns null on success or a literal naming the fault. The mesh may be partly filled on failure,
// and vector growth may throw, so the caller must handle both.
const char *decode(HostMesh &m, const uint8_t *d, size_t size) {
  // The minimum size comes first because the header reads below use fixed offsets up to byte 83.
  if (!d || size < kMeshHeaderSize || size > kMaxBlob) return "host_mesh: blob missing or implausible size";
  if (std::memcmp(d, kMeshMagic, 8) != 0) return "host_mesh: bad magic";
  if (le_load32(d + 8) != kMeshVersion) return "host_mesh: unsupported version";
  uint32_t counts[6];
  for (int i = 0; i < 6; i++) {
    counts[i] = le_load32(d + 12 + 4 * i);
    if (counts[i] > kMaxCount) return "host_mesh: count out of range";
  }
  // An exact match is demanded, so both a truncated blob and one with trailing bytes are refused.
  if (le_load32(d + 80) != size) return "host_mesh: total_size mismatch";
  const float scale = f32(d + 36);
  if (!std::isfinite(scale) || !(scale > 0.0f)) return "host_mesh: bad model_scale";

  // Same order as the counts and offsets in the header; all three arrays are walked with one
  // index.
  static const uint64_t kRecord[6] = {kMeshTextureSize, kMeshMaterialSize, kMeshTriangleSize,
                                      kMeshDisplayListSize, kMeshLimbSize, kMeshPoseSize};
  uint64_t off[6];
  for (int i = 0; i < 6; i++) {
    off[i] = le_load32(d + 40 + 4 * i);
    // The sum is done in 64 bits, so a large offset cannot wrap round and pass. This check also
    // comes before the resizes below, which keeps the record counts in proportion to the blob's
    // real size.
    if (off[i] % 4 || off[i] + counts[i] * kRecord[i] > size) return "host_mesh: section out of bounds";
  }
  const uint64_t texel_off = le_load32(d + 64), texel_size = le_load32(d + 68);
  const uint64_t pose_off = le_load32(d + 72), pose_size = le_load32(d + 76);
  if (texel_off % 4 || texel_size % 4 || pose_off % 4 || pose_size % 4 || texel_off + texel_size > size ||
      pose_off + pose_size > size)
    return "host_mesh: section out of bounds";
  const auto [ntex, nmat, ntri, ndl, nlimb, npose] = counts;
  if (!nmat || !nlimb || !ndl || !ntri) return "host_mesh: empty mesh";

  m.texture_count = ntex;
  m.material_count = nmat;
  m.triangle_count = ntri;
  m.display_list_count = ndl;
  m.limb_count = nlimb;
  m.pose_count = npose;
  m.model_scale = scale;
  // Records are read from this copy from here on, no longer from the caller's memory.
  m.blob.assign(d, d + size);
  const uint8_t *b = m.blob.data();
  m.texel_data.resize(texel_size / 4);
  for (size_t i = 0; i < m.texel_data.size(); i++) m.texel_data[i] = le_load32(b + texel_off + 4 * i);
  m.pose_data.resize(pose_size / 4);
  for (size_t i = 0; i < m.pose_data.size(); i++) m.pose_data[i] = f32(b + pose_off + 4 * i);

  m.textures.resize(ntex);
  for (uint32_t i = 0; i < ntex; i++) {
    const uint8_t *r = b + off[0] + kMeshTextureSize * i;
    HostMeshTexture &t = m.textures[i];
    t.width = le_load16(r);
    t.height = le_load16(r + 2);
    t.wrap_s = r[4];
    t.wrap_t = r[5];
    t.mask_s = r[6];
    t.mask_t = r[7];
    const uint64_t first = le_load32(r + 8);
    // The range is counted in texels: a 32 by 32 texture starting at 100 needs at least 1124
    // entries in texel_data.
    if (t.width < 1 || t.width > 1024 || t.height < 1 || t.height > 1024 || t.wrap_s > 2 || t.wrap_t > 2 ||
        t.mask_s > 10 || t.mask_t > 10 || first + uint64_t(t.width) * uint64_t(t.height) > m.texel_data.size())
      return "host_mesh: invalid texture record";
    t.texels = m.texel_data.data() + first;
  }
  m.materials.resize(nmat);
  for (uint32_t i = 0; i < nmat; i++) {
    const uint8_t *r = b + off[1] + kMeshMaterialSize * i;
    HostMeshMaterial &mt = m.materials[i];
    mt.flags = le_load32(r);
    mt.texture = int32_t(le_load32(r + 4));
    std::memcpy(mt.color_a, r + 8, 4);
    std::memcpy(mt.color_b, r + 12, 4);
    // The stored 0xFFFFFFFF turns into -1, meaning no texture, which is refused if flag bit 0 asks
    // for one. The rasterizer indexes textures by this value without a test of its own.
    if (mt.texture < -1 || mt.texture >= int64_t(ntex) || ((mt.flags & 1) && mt.texture == -1))
      return "host_mesh: invalid material texture";
  }
  m.triangles.resize(ntri);
  for (uint32_t i = 0; i < ntri; i++) {
    const uint8_t *r = b + off[2] + kMeshTriangleSize * i;
    HostMeshTriangle &t = m.triangles[i];
    t.material = le_load32(r);
    if (t.material >= nmat) return "host_mesh: triangle material out of range";
    for (int k = 0; k < 3; k++) {
      const uint8_t *v = r + 4 + kMeshVertexSize * k;
      HostMeshVertex &out = t.v[k];
      for (int j = 0; j < 3; j++) out.pos[j] = f32(v + 4 * j);
      for (int j = 0; j < 2; j++) out.st[j] = f32(v + 12 + 4 * j);
      for (int j = 0; j < 3; j++) out.normal[j] = int8_t(v[20 + j]);
      out.pad = 0;
      std::memcpy(out.color, v + 24, 4);
      for (float f : {out.pos[0], out.pos[1], out.pos[2], out.st[0], out.st[1]})
        if (!vertex_float_ok(f)) return "host_mesh: non-finite vertex";
    }
  }
  m.display_lists.resize(ndl);
  for (uint32_t i = 0; i < ndl; i++) {
    const uint8_t *r = b + off[3] + kMeshDisplayListSize * i;
    HostMeshDisplayList &l = m.display_lists[i];
    read_name(l.name, r);
    l.first = le_load32(r + 32);
    l.count = le_load32(r + 36);
    // Widened before adding so that first + count cannot wrap. Lists may overlap or leave
    // triangles unused.
    if (uint64_t(l.first) + l.count > ntri) return "host_mesh: display list range out of bounds";
  }
  m.limbs.resize(nlimb);
  for (uint32_t i = 0; i < nlimb; i++) {
    const uint8_t *r = b + off[4] + kMeshLimbSize * i;
    HostMeshLimb &l = m.limbs[i];
    l.parent = int32_t(le_load32(r));
    l.display_list = int32_t(le_load32(r + 4));
    // The range check must precede the ordering pass, which uses parent as an index into taken.
    bool ok = l.parent != int32_t(i) && l.parent >= -1 && l.parent < int64_t(nlimb) && l.display_list >= -1 &&
              l.display_list < int64_t(ndl);
    for (int j = 0; j < 3; j++) {
      l.translation[j] = f32(r + 8 + 4 * j);
      l.rotation[j] = f32(r + 20 + 4 * j);
      ok = ok && std::isfinite(l.translation[j]) && std::isfinite(l.rotation[j]);
    }
    if (!ok) return "host_mesh: invalid limb record";
  }
  std::vector<uint8_t> taken(nlimb, 0);
  m.limb_order.reserve(nlimb);
  // Repeated sweeps take each limb whose parent is already taken, so parents come before children
  // in limb_order. With parents {1, -1} the first sweep takes limb 1, the second takes limb 0, and
  // the third finds nothing and stops.
  for (bool progress = true; progress;) {
    progress = false;
    for (uint32_t i = 0; i < nlimb; i++) {
      const int32_t p = m.limbs[i].parent;
      if (!taken[i] && (p == -1 || taken[p])) {
        taken[i] = 1;
        m.limb_order.push_back(int32_t(i));
        progress = true;
      }
    }
  }
  // Limbs in a cycle, and those hanging below one, are never taken, so the order comes out short.
  if (m.limb_order.size() != nlimb) return "host_mesh: limb parent cycle";
  m.poses.resize(npose);
  for (uint32_t i = 0; i < npose; i++) {
    const uint8_t *r = b + off[5] + kMeshPoseSize * i;
    HostMeshPose &p = m.poses[i];
    read_name(p.name, r);
    bool ok = true;
    for (int j = 0; j < 3; j++) {
      p.values[j] = f32(r + 32 + 4 * j);
      ok = ok && std::isfinite(p.values[j]);
    }
    const uint64_t first = le_load32(r + 44);
    // A pose must start on a whole triple and have one for each limb. With 2 limbs and first at 6,
    // pose_data needs at least 12 floats.
    if (!ok || first % 3 || first + uint64_t(nlimb) * 3 > m.pose_data.size()) return "host_mesh: invalid pose record";
    p.rotations = m.pose_data.data() + first;
    for (uint64_t j = 0; j < uint64_t(nlimb) * 3; j++)
      if (!std::isfinite(p.rotations[j])) return "host_mesh: non-finite pose rotation";
  }
  // Has to come last, since it walks the limb order, the lists and the triangles filled in above.
  host_mesh_internal_bind_bounds(m);
  return nullptr;
}

bool name_equal(const char *stored, const char *name) { return std::strncmp(stored, name, kMeshNameSize) == 0; }

} // namespace

// Returns a mesh to be released with host_mesh_free, or null with a static text in message. The
// fault starts as out of memory to cover a failed allocation of the mesh itself.
HostMesh *host_mesh_load(const uint8_t *data, size_t size, const char **message) {
  if (message) *message = nullptr;
  HostMesh *m = new (std::nothrow) HostMesh();
  const char *fault = "host_mesh: out of memory";
  if (m) {
    try {
      fault = decode(*m, data, size);
    } catch (const std::bad_alloc &) {
      fault = "host_mesh: out of memory";
    }
  }
  if (!fault) return m;
  delete m;
  if (message) *message = fault;
  return nullptr;
}

void host_mesh_free(HostMesh *mesh) { delete mesh; }

// Returns the lowest matching index, so with duplicate names the first one wins, and -1 when there
// is none.
int host_mesh_find_display_list(const HostMesh *mesh, const char *name) {
  if (!mesh || !name) return -1;
  for (size_t i = 0; i < mesh->display_lists.size(); i++)
    if (name_equal(mesh->display_lists[i].name, name)) return int(i);
  return -1;
}

int host_mesh_find_pose(const HostMesh *mesh, const char *name) {
  if (!mesh || !name) return -1;
  for (size_t i = 0; i < mesh->poses.size(); i++)
    if (name_equal(mesh->poses[i].name, name)) return int(i);
  return -1;
}

// Gives the box of the raw vertex positions, without any limb matrix. Returns 0 for a bad index or
// an empty list and leaves the outputs alone; either output may be null.
int host_mesh_display_list_bounds(const HostMesh *mesh, int index, float out_min[3], float out_max[3]) {
  if (!mesh || index < 0 || size_t(index) >= mesh->display_lists.size()) return 0;
  const HostMeshDisplayList &l = mesh->display_lists[index];
  if (!l.count) return 0;
  float lo[3], hi[3];
  // Seeding from the first vertex avoids pulling the origin into the box.
  for (int j = 0; j < 3; j++) lo[j] = hi[j] = mesh->triangles[l.first].v[0].pos[j];
  for (uint32_t t = l.first; t < l.first + l.count; t++)
    for (const HostMeshVertex &v : mesh->triangles[t].v)
      for (int j = 0; j < 3; j++) {
        lo[j] = std::fmin(lo[j], v.pos[j]);
        hi[j] = std::fmax(hi[j], v.pos[j]);
      }
  if (out_min) std::memcpy(out_min, lo, sizeof lo);
  if (out_max) std::memcpy(out_max, hi, sizeof hi);
  return 1;
}

// Places the skeleton with default parameters, an identity view and no pose or hook, so the box is
// that of the limbs at rest in model space. The mesh's model_scale is not applied.
void host_mesh_internal_bind_bounds(HostMesh &mesh) {
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = &mesh;
  std::vector<HostMeshLimbPlacement> placed;
  host_mesh_place_limbs(p, placed);
  bool any = false;
  // These zeros survive only if no placed limb has a triangle; otherwise the first vertex replaces
  // them through the any flag.
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (const HostMeshLimbPlacement &l : placed) {
    if (!l.visible || l.display_list < 0) continue;
    const HostMeshDisplayList &dl = mesh.display_lists[l.display_list];
    for (uint32_t t = dl.first; t < dl.first + dl.count; t++)
      for (const HostMeshVertex &v : mesh.triangles[t].v) {
        float w[3];
        host_mesh_transform_point(l.matrix, v.pos, w);
        for (int j = 0; j < 3; j++) {
          lo[j] = any ? std::fmin(lo[j], w[j]) : w[j];
          hi[j] = any ? std::fmax(hi[j], w[j]) : w[j];
        }
        any = true;
      }
  }
  std::memcpy(mesh.bounds_min, lo, sizeof lo);
  std::memcpy(mesh.bounds_max, hi, sizeof hi);
}
