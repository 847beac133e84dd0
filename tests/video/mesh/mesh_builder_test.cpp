// The mesh blob builder: what it shares, what it refuses, and the blob bytes
// it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/common/le.h"
#include "video/mesh/mesh_blob.h"

namespace {

struct BuilderFixture : ::testing::Test {
  HostMeshBuilder *b = host_mesh_builder_create();
  void TearDown() override { host_mesh_builder_destroy(b); }

  std::vector<uint8_t> finish_ok() {
    uint8_t *data = nullptr;
    size_t size = 0;
    const char *msg = "unset";
    EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, &msg), 1) << (msg ? msg : "");
    EXPECT_EQ(msg, nullptr);
    std::vector<uint8_t> out(data, data + size);
    std::free(data);
    return out;
  }
  std::string finish_fail() {
    uint8_t *data = nullptr;
    size_t size = 0;
    const char *msg = nullptr;
    EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, &msg), 0);
    return msg ? msg : "";
  }
  // One material, one list with one triangle, one root limb.
  void minimal_model() {
    const HostMeshVertex v[3] = {};
    ASSERT_EQ(host_mesh_builder_add_material(b, 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(host_mesh_builder_begin_display_list(b, "body"), 0);
    ASSERT_EQ(host_mesh_builder_add_triangle(b, 0, v), 1);
    const float zero[3] = {0, 0, 0};
    ASSERT_EQ(host_mesh_builder_add_limb(b, -1, 0, zero, zero), 0);
  }
};

float f32_at(const std::vector<uint8_t> &blob, size_t off) {
  const uint32_t v = le_load32(blob.data() + off);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

TEST_F(BuilderFixture, TexturesAreSharedOnlyWhenSizeModesAndTexelsAllMatch) {
  const uint32_t t1[4] = {1, 2, 3, 4};
  const uint32_t t2[4] = {1, 2, 3, 5};
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, t1), 0);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, t1), 0);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 1, 0, 0, 0, t1), 1);  // other horizontal mode
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 1, t1), 2);  // other vertical mask
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, t2), 3);  // one texel differs
  EXPECT_EQ(host_mesh_builder_add_texture(b, 4, 1, 0, 0, 0, 0, t1), 4);  // same texels, other shape
  EXPECT_EQ(host_mesh_builder_texture_count(b), 5);
  minimal_model();
  const std::vector<uint8_t> blob = finish_ok();
  // Five textures of four texels each: the repeated one shares its texels.
  EXPECT_EQ(le_load32(blob.data() + 68), 5u * 4 * 4);
}

TEST_F(BuilderFixture, RefusedTexturesLeaveNothingBehind) {
  const uint32_t tex[4] = {};
  const struct { int w, h; const uint32_t *texels; } cases[] = {
      {0, 1, tex}, {1, 0, tex}, {1025, 1, tex}, {1, 1025, tex}, {-1, 1, tex}, {1, 1, nullptr}};
  for (const auto &c : cases) EXPECT_EQ(host_mesh_builder_add_texture(b, c.w, c.h, 0, 0, 0, 0, c.texels), -1);
  EXPECT_EQ(host_mesh_builder_texture_count(b), 0);
  // Modes and masks are the loader's business.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1, 1, 7, 9, 15, 15, tex), 0);
}

TEST_F(BuilderFixture, MaterialsStoreNoTextureWhenUntexturedAndAreReused) {
  const uint32_t tex[1] = {0xFF00FF00};
  ASSERT_EQ(host_mesh_builder_add_texture(b, 1, 1, 0, 0, 0, 0, tex), 0);
  const uint8_t red[4] = {255, 0, 0, 255};
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x8, 5, red, nullptr), 0);   // untextured: any index
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x8, -7, red, nullptr), 0);  // same record after storing -1
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x1, 1, nullptr, nullptr), -1);  // no texture 1
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x1, -1, nullptr, nullptr), -1);
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x1, 0, nullptr, nullptr), 1);
  const uint8_t white[4] = {255, 255, 255, 255};
  EXPECT_EQ(host_mesh_builder_add_material(b, 0x1, 0, white, white), 1);  // null is opaque white
  EXPECT_EQ(host_mesh_builder_material_count(b), 2);
  ASSERT_EQ(host_mesh_builder_begin_display_list(b, "a"), 0);
  const HostMeshVertex v[3] = {};
  ASSERT_EQ(host_mesh_builder_add_triangle(b, 1, v), 1);
  const float z[3] = {0, 0, 0};
  ASSERT_EQ(host_mesh_builder_add_limb(b, -1, 0, z, z), 0);
  const std::vector<uint8_t> blob = finish_ok();
  const size_t mat = le_load32(blob.data() + 44);
  EXPECT_EQ(le_load32(blob.data() + mat + 0), 0x8u);
  EXPECT_EQ(int32_t(le_load32(blob.data() + mat + 4)), -1);
  EXPECT_EQ(le_load32(blob.data() + mat + 8), 0xFF0000FFu);  // bytes 255, 0, 0, 255
  EXPECT_EQ(le_load32(blob.data() + mat + 12), 0xFFFFFFFFu);
  EXPECT_EQ(int32_t(le_load32(blob.data() + mat + 16 + 4)), 0);
}

TEST_F(BuilderFixture, DisplayListNamesAndTheCurrentList) {
  const HostMeshVertex v[3] = {};
  ASSERT_EQ(host_mesh_builder_add_material(b, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 0);  // no list begun yet
  EXPECT_EQ(host_mesh_builder_triangle_count(b), 0);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, nullptr), -1);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, ""), -1);
  const std::string long_a = std::string(32, 'x') + "A";
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "first"), 0);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, long_a.c_str()), 1);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "first"), -1);
  // The refusals left list 1 current: the triangle goes there.
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 0, v), 1);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, 1, v), 0);  // no material 1
  EXPECT_EQ(host_mesh_builder_display_list_count(b), 2);
  const float z[3] = {0, 0, 0};
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 2, z, z), -1);
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, -2, z, z), -1);
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 1, nullptr, z), -1);
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 1, z, z), 0);
  const std::vector<uint8_t> blob = finish_ok();
  const size_t dl = le_load32(blob.data() + 52);
  EXPECT_EQ(le_load32(blob.data() + dl + 32), 0u);  // "first": no triangles
  EXPECT_EQ(le_load32(blob.data() + dl + 36), 0u);
  EXPECT_EQ(le_load32(blob.data() + dl + 40 + 32), 0u);
  EXPECT_EQ(le_load32(blob.data() + dl + 40 + 36), 1u);
  // The long name is cut to 31 characters and NUL-padded.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(blob.data() + dl + 40)), std::string(31, 'x'));
}

TEST_F(BuilderFixture, FinishFailures) {
  EXPECT_EQ(finish_fail(), "builder: empty mesh");
  minimal_model();
  const float z[3] = {0, 0, 0};
  ASSERT_EQ(host_mesh_builder_add_limb(b, 1, -1, z, z), 1);  // its own parent
  EXPECT_EQ(finish_fail(), "builder: limb parent out of range");

  uint8_t *data = nullptr;
  size_t size = 0;
  const char *msg = nullptr;
  EXPECT_EQ(host_mesh_builder_finish(nullptr, &data, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: bad arguments");
  EXPECT_EQ(host_mesh_builder_finish(b, nullptr, &size, &msg), 0);
  EXPECT_STREQ(msg, "builder: bad arguments");
  EXPECT_EQ(host_mesh_builder_finish(nullptr, &data, &size, nullptr), 0);
}

TEST_F(BuilderFixture, ParentsOutsideTheTableAndShortPosesFail) {
  minimal_model();
  const float z[3] = {0, 0, 0};
  ASSERT_EQ(host_mesh_builder_add_limb(b, 2, -1, z, z), 1);  // only limbs 0 and 1 exist
  EXPECT_EQ(finish_fail(), "builder: limb parent out of range");
  host_mesh_builder_destroy(b);
  b = host_mesh_builder_create();
  minimal_model();
  ASSERT_EQ(host_mesh_builder_add_limb(b, 0, -1, z, z), 1);
  const float rot[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(host_mesh_builder_add_pose(b, "p", nullptr, rot, 0), -1);
  EXPECT_EQ(host_mesh_builder_add_pose(b, nullptr, nullptr, rot, 2), -1);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "p", nullptr, nullptr, 2), -1);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "p", nullptr, rot, 2), 0);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "p", nullptr, rot, 2), -1);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "q", nullptr, rot, 1), 1);  // one limb of two
  EXPECT_EQ(finish_fail(), "builder: pose limb count mismatch");
}

TEST_F(BuilderFixture, SmallestBlobWithATextureIs288BytesLaidOutInOrder) {
  const uint32_t tex[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  ASSERT_EQ(host_mesh_builder_add_texture(b, 2, 2, 1, 2, 3, 4, tex), 0);
  const HostMeshVertex v[3] = {{{1.5f, -2, 3}, {0.25f, 8}, {127, -127, 0}, 0, {10, 20, 30, 40}}, {}, {}};
  ASSERT_EQ(host_mesh_builder_add_material(b, 1, 0, nullptr, nullptr), 0);
  ASSERT_EQ(host_mesh_builder_begin_display_list(b, "body"), 0);
  ASSERT_EQ(host_mesh_builder_add_triangle(b, 0, v), 1);
  const float t[3] = {1, 2, 3}, r[3] = {90, 0, -45};
  ASSERT_EQ(host_mesh_builder_add_limb(b, -1, 0, t, r), 0);
  host_mesh_builder_set_model_scale(b, 0.0f);
  host_mesh_builder_set_model_scale(b, -2.0f);
  host_mesh_builder_set_model_scale(b, std::nanf(""));
  const std::vector<uint8_t> blob = finish_ok();
  ASSERT_EQ(blob.size(), 288u);
  EXPECT_EQ(std::memcmp(blob.data(), "N64MESHB", 8), 0);
  const uint32_t head[] = {1, 1, 1, 1, 1, 1, 0};  // version, then the six counts
  for (size_t i = 0; i < 7; i++) EXPECT_EQ(le_load32(blob.data() + 8 + 4 * i), head[i]) << i;
  EXPECT_EQ(f32_at(blob, 36), 1.0f);
  // Offsets: textures, materials, triangles, lists, limbs, poses, texels (size), pose data (size), total.
  const uint32_t offs[] = {84, 96, 112, 200, 240, 272, 272, 16, 288, 0, 288};
  for (size_t i = 0; i < 11; i++) EXPECT_EQ(le_load32(blob.data() + 40 + 4 * i), offs[i]) << i;
  const uint8_t texrec[12] = {2, 0, 2, 0, 1, 2, 3, 4, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(blob.data() + 84, texrec, 12), 0);
  EXPECT_EQ(le_load32(blob.data() + 112), 0u);  // triangle material
  EXPECT_EQ(f32_at(blob, 116), 1.5f);
  EXPECT_EQ(f32_at(blob, 120), -2.0f);
  EXPECT_EQ(f32_at(blob, 128), 0.25f);
  const uint8_t vtail[8] = {127, 0x81, 0, 0, 10, 20, 30, 40};
  EXPECT_EQ(std::memcmp(blob.data() + 136, vtail, 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(blob.data() + 200)), "body");
  EXPECT_EQ(int32_t(le_load32(blob.data() + 240)), -1);
  EXPECT_EQ(f32_at(blob, 248), 1.0f);
  EXPECT_EQ(f32_at(blob, 260), 90.0f);
  EXPECT_EQ(f32_at(blob, 268), -45.0f);
  EXPECT_EQ(le_load32(blob.data() + 272), 0x11223344u);
  EXPECT_EQ(le_load32(blob.data() + 284), 0xDDEEFF00u);

  host_mesh_builder_set_model_scale(b, 2.5f);
  EXPECT_EQ(f32_at(finish_ok(), 36), 2.5f);
}

TEST(MeshBuilderNull, EveryCallToleratesANullBuilder) {
  const uint32_t tex[1] = {};
  const float z[3] = {};
  const HostMeshVertex v[3] = {};
  EXPECT_EQ(host_mesh_builder_add_texture(nullptr, 1, 1, 0, 0, 0, 0, tex), -1);
  EXPECT_EQ(host_mesh_builder_add_material(nullptr, 0, -1, nullptr, nullptr), -1);
  EXPECT_EQ(host_mesh_builder_begin_display_list(nullptr, "a"), -1);
  EXPECT_EQ(host_mesh_builder_add_triangle(nullptr, 0, v), 0);
  EXPECT_EQ(host_mesh_builder_add_limb(nullptr, -1, -1, z, z), -1);
  EXPECT_EQ(host_mesh_builder_add_pose(nullptr, "p", z, z, 1), -1);
  host_mesh_builder_set_model_scale(nullptr, 2);
  EXPECT_EQ(host_mesh_builder_limb_count(nullptr), 0);
  host_mesh_builder_destroy(nullptr);
}

} // namespace
