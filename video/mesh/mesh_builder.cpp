// Assembles a mesh blob in memory. Growth failures are remembered rather than
// reported at once so that a long run of add calls needs no checks; finish
// reports the fault once.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "runtime/common/le.h"
#include "video/mesh/mesh_blob.h"

namespace {

// Gathers textures, materials, triangles, display lists, limbs and poses in separate pools, then
// serialises them into one contiguous buffer. The add calls return indices that later calls take
// as references, so textures come before the materials that use them, and materials and a begun
// display list come before triangles. Texels and pose rotations sit in two shared flat pools, and
// records hold only a start index into them. Finish checks what could not be checked during the
// adds, computes the section offsets and writes the sections in that order.
struct TextureRec {
  uint16_t width, height;
  uint8_t wrap_s, wrap_t, mask_s, mask_t;
  uint32_t first;
};
// Texture is -1 when flag bit 0 is clear, which is also the value the loader accepts as no
// texture.
struct MaterialRec {
  uint32_t flags;
  int32_t texture;
  uint8_t a[4], b[4];
};
struct TriangleRec {
  uint32_t material;
  HostMeshVertex v[3];
};
// A list owns the contiguous triangles from first to first + count - 1; this holds because
// triangles are only ever appended to the newest list.
struct DisplayListRec {
  char name[kMeshNameSize];
  uint32_t first, count;
};
struct LimbRec {
  int32_t parent, display_list;
  float t[3], r[3];
};
// Only the start index in pose_floats is kept. The length follows from where the next pose starts,
// so poses must stay in the order they were added.
struct PoseRec {
  char name[kMeshNameSize];
  float values[3];
  uint32_t first;
};

// Growable array of trivially copyable records: 16 on first use, doubling.
template <typename T> struct Pool {
  T *items = nullptr;
  size_t count = 0, cap = 0;
  // Makes room for need items without changing count. A need of 20 on an empty pool gives 16, then
  // 32. If realloc fails, items and cap still describe the old block, so the pool stays usable and
  // can be released.
  bool reserve(size_t need) {
    if (need <= cap) return true;
    size_t c = cap ? cap : 16;
    while (c < need) c *= 2;
    void *p = std::realloc(items, c * sizeof(T));
    if (!p) return false;
    items = static_cast<T *>(p);
    cap = c;
    return true;
  }
  // There is no destructor, so the owner has to call this exactly once for each pool.
  void release() { std::free(items); }
};

// Once failed is set, later writes do nothing, so the writer can run to its end and test the flag
// once. Data still holds the last good block then and has to be freed.
struct OutBuf {
  uint8_t *data = nullptr;
  size_t size = 0, cap = 0;
  bool failed = false;
};

void out_bytes(OutBuf &o, const void *src, size_t n) {
  if (o.failed) return;
  if (o.size + n > o.cap) {
    size_t c = o.cap ? o.cap : 4096;
    while (c < o.size + n) c *= 2;
    void *p = std::realloc(o.data, c);
    if (!p) {
      o.failed = true;
      return;
    }
    o.data = static_cast<uint8_t *>(p);
    o.cap = c;
  }
  // The length test keeps memcpy away from a zero-length copy, whose pointers could be null.
  if (n) std::memcpy(o.data + o.size, src, n);
  o.size += n;
}

// Goes through le_store32 so the bytes are little-endian whatever the host order is.
void out_u32(OutBuf &o, uint32_t v) {
  uint8_t b[4];
  le_store32(b, v);
  out_bytes(o, b, 4);
}

void out_f32(OutBuf &o, float f) {
  uint32_t v;
  // Copies the bit pattern, since a cast would convert the value to an integer.
  std::memcpy(&v, &f, 4);
  out_u32(o, v);
}

void out_name(OutBuf &o, const char *name) { out_bytes(o, name, kMeshNameSize); }

// Clearing all 32 bytes first means no stale memory reaches the blob, because out_name writes the
// whole field. At most 31 characters are kept, so the last byte remains a terminator.
void copy_name(char dst[kMeshNameSize], const char *src) {
  std::memset(dst, 0, kMeshNameSize);
  std::strncpy(dst, src, kMeshNameSize - 1);
}

} // namespace

struct HostMeshBuilder {
  Pool<TextureRec> textures;
  Pool<MaterialRec> materials;
  Pool<TriangleRec> triangles;
  Pool<DisplayListRec> lists;
  Pool<LimbRec> limbs;
  Pool<PoseRec> poses;
  Pool<uint32_t> texels;
  Pool<float> pose_floats;
  // Index of the list that receives triangles; -1 until the first list is begun, and add_triangle
  // refuses to work until then.
  int current_list = -1;
  float scale = 1.0f;
  // Set by grow and not cleared again: after one failed allocation finish rejects the builder,
  // even if later adds succeed.
  bool failed = false;
};

namespace {
// Every pool growth in the add calls goes through here so that no allocation failure is missed by
// finish. Growth may move the items, so take pointers into a pool only afterwards.
template <typename T> bool grow(HostMeshBuilder *b, Pool<T> &p, size_t need) {
  if (p.reserve(need)) return true;
  b->failed = true;
  return false;
}
} // namespace

HostMeshBuilder *host_mesh_builder_create() {
  // Returns null when memory runs out. The other functions test for a null builder, so a caller
  // may pass the result on unchecked.
  return new (std::nothrow) HostMeshBuilder();
}

void host_mesh_builder_destroy(HostMeshBuilder *b) {
  if (!b) return;
  // A pool added to the builder needs its own release line here, as delete does not free the
  // items.
  b->textures.release();
  b->materials.release();
  b->triangles.release();
  b->lists.release();
  b->limbs.release();
  b->poses.release();
  b->texels.release();
  b->pose_floats.release();
  delete b;
}

// Returns the index of an identical texture if there is one, otherwise appends. Sizes must be 1 to
// 1024 on each axis, and texels must hold width * height values.
int host_mesh_builder_add_texture(HostMeshBuilder *b, int width, int height, int wrap_s, int wrap_t, int mask_s,
                                  int mask_t, const uint32_t *texels) {
  if (!b || !texels || width < 1 || width > 1024 || height < 1 || height > 1024) return -1;
  const size_t n = size_t(width) * size_t(height);
  TextureRec rec{uint16_t(width), uint16_t(height), uint8_t(wrap_s), uint8_t(wrap_t), uint8_t(mask_s),
                 uint8_t(mask_t), 0};
  for (size_t i = 0; i < b->textures.count; i++) {
    const TextureRec &t = b->textures.items[i];
    // The sizes are compared before memcmp, which guarantees that the stored texture also has n
    // texels to read.
    if (t.width == rec.width && t.height == rec.height && t.wrap_s == rec.wrap_s && t.wrap_t == rec.wrap_t &&
        t.mask_s == rec.mask_s && t.mask_t == rec.mask_t &&
        std::memcmp(b->texels.items + t.first, texels, n * 4) == 0)
      return int(i);
  }
  // Both pools are grown before either count changes, so a failure in the second leaves no
  // half-added texture behind.
  if (!grow(b, b->texels, b->texels.count + n) || !grow(b, b->textures, b->textures.count + 1)) return -1;
  // Counted in texels, not bytes: after a single 8 by 8 texture the next one starts at 64.
  rec.first = uint32_t(b->texels.count);
  std::memcpy(b->texels.items + b->texels.count, texels, n * 4);
  b->texels.count += n;
  b->textures.items[b->textures.count] = rec;
  return int(b->textures.count++);
}

int host_mesh_builder_add_material(HostMeshBuilder *b, uint32_t flags, int texture, const uint8_t *color_a,
                                   const uint8_t *color_b) {
  if (!b) return -1;
  MaterialRec rec{};
  rec.flags = flags;
  // Bit 0 says the material is textured, and only then must the index be valid. Otherwise the
  // argument is ignored and stored as -1, so untextured materials that differ only in that
  // argument still merge.
  if (flags & 1) {
    if (texture < 0 || size_t(texture) >= b->textures.count) return -1;
    rec.texture = texture;
  } else {
    rec.texture = -1;
  }
  static const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(rec.a, color_a ? color_a : white, 4);
  std::memcpy(rec.b, color_b ? color_b : white, 4);
  for (size_t i = 0; i < b->materials.count; i++) {
    const MaterialRec &m = b->materials.items[i];
    if (m.flags == rec.flags && m.texture == rec.texture && !std::memcmp(m.a, rec.a, 4) &&
        !std::memcmp(m.b, rec.b, 4))
      return int(i);
  }
  if (!grow(b, b->materials, b->materials.count + 1)) return -1;
  b->materials.items[b->materials.count] = rec;
  return int(b->materials.count++);
}

// Closes the previous list by moving current_list on; an earlier list cannot be reopened. A null,
// empty or already used name gives -1 and leaves the current list as it was, so following
// triangles still go there.
int host_mesh_builder_begin_display_list(HostMeshBuilder *b, const char *name) {
  if (!b || !name || !name[0]) return -1;
  for (size_t i = 0; i < b->lists.count; i++)
    if (std::strncmp(b->lists.items[i].name, name, kMeshNameSize) == 0) return -1;
  if (!grow(b, b->lists, b->lists.count + 1)) return -1;
  DisplayListRec &d = b->lists.items[b->lists.count];
  copy_name(d.name, name);
  d.first = uint32_t(b->triangles.count);
  d.count = 0;
  b->current_list = int(b->lists.count++);
  return b->current_list;
}

// Returns 1 or 0 rather than an index. Growing comes before both counts are raised, which keeps
// the sum of the list counts equal to the triangle count.
int host_mesh_builder_add_triangle(HostMeshBuilder *b, int material, const HostMeshVertex vertices[3]) {
  if (!b || !vertices || b->current_list < 0 || material < 0 || size_t(material) >= b->materials.count) return 0;
  if (!grow(b, b->triangles, b->triangles.count + 1)) return 0;
  TriangleRec &t = b->triangles.items[b->triangles.count++];
  t.material = uint32_t(material);
  std::memcpy(t.v, vertices, sizeof t.v);
  b->lists.items[b->current_list].count++;
  return 1;
}

// The display list must already exist, or be -1 for a limb that draws nothing. The parent is
// stored unchecked because it may name a limb added later; finish checks its range.
int host_mesh_builder_add_limb(HostMeshBuilder *b, int parent, int display_list, const float translation[3],
                               const float rotation[3]) {
  if (!b || !translation || !rotation) return -1;
  if (display_list < -1 || (display_list >= 0 && size_t(display_list) >= b->lists.count)) return -1;
  if (!grow(b, b->limbs, b->limbs.count + 1)) return -1;
  LimbRec &l = b->limbs.items[b->limbs.count];
  l.parent = parent;
  l.display_list = display_list;
  std::memcpy(l.t, translation, sizeof l.t);
  std::memcpy(l.r, rotation, sizeof l.r);
  return int(b->limbs.count++);
}

// Takes count rotation triples, one per limb in limb order. Limbs may still be added afterwards,
// so count is compared with the limb total only in finish. Null values become zeros.
int host_mesh_builder_add_pose(HostMeshBuilder *b, const char *name, const float values[3], const float *rotations,
                               int count) {
  if (!b || !name || !rotations || count <= 0) return -1;
  for (size_t i = 0; i < b->poses.count; i++)
    if (std::strncmp(b->poses.items[i].name, name, kMeshNameSize) == 0) return -1;
  const size_t n = size_t(count) * 3;
  if (!grow(b, b->pose_floats, b->pose_floats.count + n) || !grow(b, b->poses, b->poses.count + 1)) return -1;
  PoseRec &p = b->poses.items[b->poses.count];
  copy_name(p.name, name);
  for (int i = 0; i < 3; i++) p.values[i] = values ? values[i] : 0.0f;
  p.first = uint32_t(b->pose_floats.count);
  std::memcpy(b->pose_floats.items + b->pose_floats.count, rotations, n * sizeof(float));
  b->pose_floats.count += n;
  return int(b->poses.count++);
}

void host_mesh_builder_set_model_scale(HostMeshBuilder *b, float scale) {
  // Zero, negative numbers and NaN fail the comparison and leave the earlier scale in place.
  if (b && scale > 0.0f) b->scale = scale;
}

int host_mesh_builder_texture_count(const HostMeshBuilder *b) { return b ? int(b->textures.count) : 0; }
int host_mesh_builder_material_count(const HostMeshBuilder *b) { return b ? int(b->materials.count) : 0; }
int host_mesh_builder_triangle_count(const HostMeshBuilder *b) { return b ? int(b->triangles.count) : 0; }
int host_mesh_builder_display_list_count(const HostMeshBuilder *b) { return b ? int(b->lists.count) : 0; }
int host_mesh_builder_limb_count(const HostMeshBuilder *b) { return b ? int(b->limbs.count) : 0; }

// Only reads the builder, so it still has to be destroyed afterwards. On failure it returns 0 and
// leaves *data and *size untouched; message then points to a string literal that must not be
// freed.
int host_mesh_builder_finish(HostMeshBuilder *b, uint8_t **data, size_t *size, const char **message) {
  auto fail = [&](const char *m) {
    if (message) *message = m;
    return 0;
  };
  if (message) *message = nullptr;
  if (!b || !data || !size) return fail("builder: bad arguments");
  if (b->failed) return fail("builder: out of memory during construction");
  // Textures and poses are optional, whereas the loader rejects a blob that lacks any of these
  // four.
  if (!b->triangles.count || !b->lists.count || !b->limbs.count || !b->materials.count)
    return fail("builder: empty mesh");
  const int64_t nlimbs = int64_t(b->limbs.count);
  for (size_t i = 0; i < b->limbs.count; i++) {
    const int32_t p = b->limbs.items[i].parent;
    // Catches a limb that is its own parent and indices outside -1 to nlimbs - 1. The loader looks
    // for longer cycles.
    if (p == int32_t(i) || p < -1 || p >= nlimbs) return fail("builder: limb parent out of range");
  }
  for (size_t i = 0; i < b->poses.count; i++) {
    // The last pose ends where the float pool ends. With 4 limbs and two poses the starts are 0
    // and 12 and the pool holds 24, so both lengths are 12, which is 4 * 3.
    const size_t end = (i + 1 < b->poses.count) ? b->poses.items[i + 1].first : b->pose_floats.count;
    if (end - b->poses.items[i].first != b->limbs.count * 3) return fail("builder: pose limb count mismatch");
  }

  // Offsets are worked out ahead because the header precedes the sections. With one texture, one
  // material and one triangle they run 84, 96, 112, then 200 for the display lists.
  const size_t off_tex = kMeshHeaderSize;
  const size_t off_mat = off_tex + kMeshTextureSize * b->textures.count;
  const size_t off_tri = off_mat + kMeshMaterialSize * b->materials.count;
  const size_t off_dl = off_tri + kMeshTriangleSize * b->triangles.count;
  const size_t off_limb = off_dl + kMeshDisplayListSize * b->lists.count;
  const size_t off_pose = off_limb + kMeshLimbSize * b->limbs.count;
  const size_t off_texel = off_pose + kMeshPoseSize * b->poses.count;
  const size_t off_pdata = off_texel + 4 * b->texels.count;
  const size_t total = off_pdata + 4 * b->pose_floats.count;

  OutBuf o;
  out_bytes(o, kMeshMagic, 8);
  for (uint32_t v : {kMeshVersion, uint32_t(b->textures.count), uint32_t(b->materials.count),
                     uint32_t(b->triangles.count), uint32_t(b->lists.count), uint32_t(b->limbs.count),
                     uint32_t(b->poses.count)})
    out_u32(o, v);
  out_f32(o, b->scale);
  // The loader reads these by fixed position from byte 40 on, so the order here must match it.
  // Texel and pose data carry a byte size after their offset, where the other sections rely on the
  // counts.
  for (size_t v : {off_tex, off_mat, off_tri, off_dl, off_limb, off_pose, off_texel, 4 * b->texels.count, off_pdata,
                   4 * b->pose_floats.count, total})
    out_u32(o, uint32_t(v));

  for (size_t i = 0; i < b->textures.count; i++) {
    const TextureRec &t = b->textures.items[i];
    const uint8_t head[8] = {uint8_t(t.width),  uint8_t(t.width >> 8), uint8_t(t.height), uint8_t(t.height >> 8),
                             t.wrap_s,          t.wrap_t,              t.mask_s,          t.mask_t};
    out_bytes(o, head, 8);
    out_u32(o, t.first);
  }
  for (size_t i = 0; i < b->materials.count; i++) {
    const MaterialRec &m = b->materials.items[i];
    out_u32(o, m.flags);
    out_u32(o, uint32_t(m.texture));
    out_bytes(o, m.a, 4);
    out_bytes(o, m.b, 4);
  }
  for (size_t i = 0; i < b->triangles.count; i++) {
    const TriangleRec &t = b->triangles.items[i];
    out_u32(o, t.material);
    for (const HostMeshVertex &v : t.v) {
      for (float f : v.pos) out_f32(o, f);
      for (float f : v.st) out_f32(o, f);
      // The padding byte is written as 0 whatever the caller left in pad, so equal meshes give
      // equal blobs.
      const uint8_t tail[8] = {uint8_t(v.normal[0]), uint8_t(v.normal[1]), uint8_t(v.normal[2]), 0,
                               v.color[0],           v.color[1],           v.color[2],           v.color[3]};
      out_bytes(o, tail, 8);
    }
  }
  for (size_t i = 0; i < b->lists.count; i++) {
    out_name(o, b->lists.items[i].name);
    out_u32(o, b->lists.items[i].first);
    out_u32(o, b->lists.items[i].count);
  }
  for (size_t i = 0; i < b->limbs.count; i++) {
    const LimbRec &l = b->limbs.items[i];
    out_u32(o, uint32_t(l.parent));
    out_u32(o, uint32_t(l.display_list));
    for (float f : l.t) out_f32(o, f);
    for (float f : l.r) out_f32(o, f);
  }
  for (size_t i = 0; i < b->poses.count; i++) {
    const PoseRec &p = b->poses.items[i];
    out_name(o, p.name);
    for (float f : p.values) out_f32(o, f);
    out_u32(o, p.first);
  }
  for (size_t i = 0; i < b->texels.count; i++) out_u32(o, b->texels.items[i]);
  for (size_t i = 0; i < b->pose_floats.count; i++) out_f32(o, b->pose_floats.items[i]);

  if (o.failed) {
    std::free(o.data);
    return fail("builder: out of memory");
  }
  // Cross-checks the record size constants against what the loops wrote. Changing a record in only
  // one of the two places ends here instead of producing wrong offsets.
  if (o.size != total) {
    std::free(o.data);
    return fail("builder: size");
  }
  *data = o.data;
  *size = o.size;
  return 1;
}
