// Loading mesh blobs: a builder blob decodes back to what went in, and each
// kind of damage is reported by its own message, the first fault winning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/common/le.h"
#include "video/mesh/mesh.h"

namespace {

void put_f32(std::vector<uint8_t> &b, size_t off, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  le_store32(b.data() + off, v);
}
void put_u32(std::vector<uint8_t> &b, size_t off, uint32_t v) { le_store32(b.data() + off, v); }
uint32_t at(const std::vector<uint8_t> &b, size_t off) { return le_load32(b.data() + off); }

// A 2 x 2 texture, a textured material, one triangle in list "body", limb 0
// (root, carries "body", moved to (10, 20, 30) and turned 90 degrees about z)
// and limb 1 (child of 0, no list), one pose "wave".
std::vector<uint8_t> sample_blob() {
  HostMeshBuilder *b = host_mesh_builder_create();
  const uint32_t tex[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  host_mesh_builder_add_texture(b, 2, 2, 1, 2, 0, 3, tex);
  const uint8_t ca[4] = {1, 2, 3, 4}, cb[4] = {5, 6, 7, 8};
  host_mesh_builder_add_material(b, 0x0101, 0, ca, cb);
  host_mesh_builder_begin_display_list(b, "body");
  const HostMeshVertex v[3] = {{{0, 0, 0}, {0.5f, 1.5f}, {0, 0, 127}, 0, {9, 8, 7, 6}},
                               {{1, 0, 0}, {1, 0}, {0, 0, 127}, 0, {255, 255, 255, 255}},
                               {{0, 2, 0}, {0, 1}, {-127, 0, 0}, 0, {0, 0, 0, 0}}};
  host_mesh_builder_add_triangle(b, 0, v);
  const float t0[3] = {10, 20, 30}, r0[3] = {0, 0, 90}, t1[3] = {0, 5, 0}, r1[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, t0, r0);
  host_mesh_builder_add_limb(b, 0, -1, t1, r1);
  const float values[3] = {1, 2, 3}, rot[6] = {10, 20, 30, 40, 50, 60};
  host_mesh_builder_add_pose(b, "wave", values, rot, 2);
  host_mesh_builder_set_model_scale(b, 0.5f);
  uint8_t *data = nullptr;
  size_t size = 0;
  EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, nullptr), 1);
  host_mesh_builder_destroy(b);
  std::vector<uint8_t> out(data, data + size);
  std::free(data);
  return out;
}

TEST(MeshLoader, BuilderBlobRoundTrips) {
  const std::vector<uint8_t> blob = sample_blob();
  const char *msg = "unset";
  HostMesh *m = host_mesh_load(blob.data(), blob.size(), &msg);
  ASSERT_NE(m, nullptr) << msg;
  EXPECT_EQ(msg, nullptr);
  EXPECT_EQ(m->texture_count, 1u);
  EXPECT_EQ(m->limb_count, 2u);
  EXPECT_EQ(m->pose_count, 1u);
  EXPECT_EQ(m->model_scale, 0.5f);
  const HostMeshTexture &t = m->textures[0];
  EXPECT_EQ(t.width, 2);
  EXPECT_EQ(t.wrap_s, 1);
  EXPECT_EQ(t.wrap_t, 2);
  EXPECT_EQ(t.mask_t, 3);
  EXPECT_EQ(t.texels[3], 0xFFA0B0C0u);
  EXPECT_EQ(m->materials[0].flags, 0x0101u);
  EXPECT_EQ(m->materials[0].texture, 0);
  EXPECT_EQ(m->materials[0].color_b[3], 8);
  const HostMeshVertex &v0 = m->triangles[0].v[0];
  EXPECT_EQ(v0.st[1], 1.5f);
  EXPECT_EQ(v0.normal[2], 127);
  EXPECT_EQ(m->triangles[0].v[2].normal[0], -127);
  EXPECT_EQ(v0.color[0], 9);
  EXPECT_EQ(host_mesh_find_display_list(m, "body"), 0);
  EXPECT_EQ(host_mesh_find_display_list(m, "bod"), -1);
  EXPECT_EQ(host_mesh_find_display_list(m, nullptr), -1);
  EXPECT_EQ(host_mesh_find_pose(m, "wave"), 0);
  EXPECT_EQ(host_mesh_find_pose(m, "body"), -1);
  EXPECT_EQ(m->poses[0].values[2], 3.0f);
  EXPECT_EQ(m->poses[0].rotations[4], 50.0f);
  EXPECT_EQ(m->limbs[1].parent, 0);
  EXPECT_EQ(m->limbs[0].rotation[2], 90.0f);
  EXPECT_EQ(m->limb_order, (std::vector<int32_t>{0, 1}));
  // Model-space box of the list, then the rest-pose box: turned 90 degrees
  // about z, (1, 0, 0) goes to (0, 1, 0) and (0, 2, 0) to (-2, 0, 0), then
  // moved by (10, 20, 30).
  float lo[3], hi[3];
  ASSERT_EQ(host_mesh_display_list_bounds(m, 0, lo, hi), 1);
  EXPECT_EQ(lo[0], 0.0f);
  EXPECT_EQ(hi[0], 1.0f);
  EXPECT_EQ(hi[1], 2.0f);
  EXPECT_EQ(host_mesh_display_list_bounds(m, 1, lo, hi), 0);
  EXPECT_EQ(host_mesh_display_list_bounds(m, 0, nullptr, nullptr), 1);
  const float want_lo[3] = {8, 20, 30}, want_hi[3] = {10, 21, 30};
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(m->bounds_min[i], want_lo[i], 1e-4) << i;
    EXPECT_NEAR(m->bounds_max[i], want_hi[i], 1e-4) << i;
  }
  host_mesh_free(m);
  host_mesh_free(nullptr);
}

TEST(MeshLoader, LimbsAreOrderedAfterTheirParents) {
  std::vector<uint8_t> blob = sample_blob();
  // Limb 0 becomes the child of limb 1, which becomes the root.
  const size_t limbs = at(blob, 56);
  put_u32(blob, limbs, 1);
  put_u32(blob, limbs + 32, uint32_t(-1));
  HostMesh *m = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->limb_order, (std::vector<int32_t>{1, 0}));
  host_mesh_free(m);
}

struct Damage {
  const char *what;
  std::function<void(std::vector<uint8_t> &)> apply;
  const char *message;
};

TEST(MeshLoader, DamagedBlobsNameTheirFirstFault) {
  using B = std::vector<uint8_t>;
  // Offsets of sections in the sample: read from its header so the table
  // follows the layout rather than restating it.
  const B base = sample_blob();
  const size_t tex = at(base, 40), mat = at(base, 44), tri = at(base, 48), dl = at(base, 52), limb = at(base, 56),
               pose = at(base, 60);
  const Damage cases[] = {
      {"shorter than a header", [](B &b) { b.resize(83); }, "host_mesh: blob missing or implausible size"},
      {"magic", [](B &b) { b[7] = 'C'; }, "host_mesh: bad magic"},
      {"version", [](B &b) { put_u32(b, 8, 2); }, "host_mesh: unsupported version"},
      {"version before total size", [](B &b) { put_u32(b, 8, 0); b.push_back(0); }, "host_mesh: unsupported version"},
      {"count", [](B &b) { put_u32(b, 32, (1u << 20) + 1); }, "host_mesh: count out of range"},
      {"total one more", [](B &b) { put_u32(b, 80, uint32_t(b.size() + 1)); }, "host_mesh: total_size mismatch"},
      {"total one less", [](B &b) { put_u32(b, 80, uint32_t(b.size() - 1)); }, "host_mesh: total_size mismatch"},
      {"one byte cut", [](B &b) { b.pop_back(); }, "host_mesh: total_size mismatch"},
      {"scale 0", [](B &b) { put_f32(b, 36, 0.0f); }, "host_mesh: bad model_scale"},
      {"scale NaN", [](B &b) { put_f32(b, 36, NAN); }, "host_mesh: bad model_scale"},
      {"scale inf", [](B &b) { put_f32(b, 36, INFINITY); }, "host_mesh: bad model_scale"},
      {"unaligned table", [](B &b) { put_u32(b, 44, at(b, 44) + 2); }, "host_mesh: section out of bounds"},
      {"table past end", [](B &b) { put_u32(b, 60, uint32_t(b.size() - 44)); }, "host_mesh: section out of bounds"},
      {"texel size odd", [](B &b) { put_u32(b, 68, 6); }, "host_mesh: section out of bounds"},
      {"pose data past end", [](B &b) { put_u32(b, 76, at(b, 76) + 4); }, "host_mesh: section out of bounds"},
      {"no triangles", [](B &b) { put_u32(b, 20, 0); }, "host_mesh: empty mesh"},
      {"no materials", [](B &b) { put_u32(b, 16, 0); }, "host_mesh: empty mesh"},
      {"texture width 0", [=](B &b) { b[tex] = 0; }, "host_mesh: invalid texture record"},
      {"texture width 1025", [=](B &b) { b[tex] = 1; b[tex + 1] = 4; }, "host_mesh: invalid texture record"},
      {"texture mode 3", [=](B &b) { b[tex + 5] = 3; }, "host_mesh: invalid texture record"},
      {"texture mask 11", [=](B &b) { b[tex + 6] = 11; }, "host_mesh: invalid texture record"},
      {"texels past pool", [=](B &b) { put_u32(b, tex + 8, 1); }, "host_mesh: invalid texture record"},
      {"material texture 1", [=](B &b) { put_u32(b, mat + 4, 1); }, "host_mesh: invalid material texture"},
      {"textured without texture", [=](B &b) { put_u32(b, mat + 4, uint32_t(-1)); },
       "host_mesh: invalid material texture"},
      {"material texture -2", [=](B &b) { put_u32(b, mat, 0); put_u32(b, mat + 4, uint32_t(-2)); },
       "host_mesh: invalid material texture"},
      {"triangle material", [=](B &b) { put_u32(b, tri, 1); }, "host_mesh: triangle material out of range"},
      {"vertex inf", [=](B &b) { put_f32(b, tri + 4 + 28 + 8, INFINITY); }, "host_mesh: non-finite vertex"},
      {"texcoord too large", [=](B &b) { put_f32(b, tri + 4 + 56 + 16, -1000001.0f); },
       "host_mesh: non-finite vertex"},
      {"list range", [=](B &b) { put_u32(b, dl + 32, 1); }, "host_mesh: display list range out of bounds"},
      {"list count", [=](B &b) { put_u32(b, dl + 36, 2); }, "host_mesh: display list range out of bounds"},
      {"limb own parent", [=](B &b) { put_u32(b, limb + 32, 1); }, "host_mesh: invalid limb record"},
      {"limb parent 2", [=](B &b) { put_u32(b, limb + 32, 2); }, "host_mesh: invalid limb record"},
      {"limb parent -2", [=](B &b) { put_u32(b, limb, uint32_t(-2)); }, "host_mesh: invalid limb record"},
      {"limb list 1", [=](B &b) { put_u32(b, limb + 4, 1); }, "host_mesh: invalid limb record"},
      {"limb rotation NaN", [=](B &b) { put_f32(b, limb + 32 + 28, NAN); }, "host_mesh: invalid limb record"},
      {"limb cycle", [=](B &b) { put_u32(b, limb, 1); }, "host_mesh: limb parent cycle"},
      {"pose value NaN", [=](B &b) { put_f32(b, pose + 36, NAN); }, "host_mesh: invalid pose record"},
      {"pose start not a triple", [=](B &b) { put_u32(b, pose + 44, 1); }, "host_mesh: invalid pose record"},
      {"pose past data", [=](B &b) { put_u32(b, pose + 44, 3); }, "host_mesh: invalid pose record"},
      {"pose rotation inf", [](B &b) { put_f32(b, at(b, 72) + 20, -INFINITY); },
       "host_mesh: non-finite pose rotation"},
      // Earlier checks win over later ones.
      {"cycle and bad pose", [=](B &b) { put_u32(b, limb, 1); put_u32(b, pose + 44, 1); },
       "host_mesh: limb parent cycle"},
      {"bad material and bad list", [=](B &b) { put_u32(b, mat + 4, 1); put_u32(b, dl + 36, 2); },
       "host_mesh: invalid material texture"},
  };
  for (const Damage &c : cases) {
    B blob = base;
    c.apply(blob);
    const char *msg = nullptr;
    HostMesh *m = host_mesh_load(blob.data(), blob.size(), &msg);
    EXPECT_EQ(m, nullptr) << c.what;
    EXPECT_STREQ(msg ? msg : "", c.message) << c.what;
    host_mesh_free(m);
  }
  const char *msg = nullptr;
  EXPECT_EQ(host_mesh_load(nullptr, 100, &msg), nullptr);
  EXPECT_STREQ(msg, "host_mesh: blob missing or implausible size");
  // A pose-free, texture-free blob is fine.
  B plain = base;
  put_u32(plain, 12, 0);
  put_u32(plain, 32, 0);
  put_u32(plain, mat, 0);
  put_u32(plain, mat + 4, uint32_t(-1));
  HostMesh *m = host_mesh_load(plain.data(), plain.size(), &msg);
  EXPECT_NE(m, nullptr) << (msg ? msg : "");
  host_mesh_free(m);
}

} // namespace
