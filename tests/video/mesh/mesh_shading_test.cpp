// Colour combining, lighting, filtering, extra draws and poses of the mesh
// rasterizer. Expected bytes are worked from the channel arithmetic:
// (value x 255 + 0.5) truncated, over a black target at full coverage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "video/mesh/mesh.h"

namespace {

// Depth plays no part in this projection, so view x and y are pixel coordinates. The tests follow
// one path: builder calls, finish to bytes, load, then parameters pointed at a pixel vector for a
// draw or a limb query, whose results are compared with values worked out by hand.
void ortho(void *, float x, float y, float, float *sx, float *sy) {
  *sx = x;
  *sy = y;
}

// The normal parameters run z first, then x; the y part stays 0 from the value initialisation.
// rgba must point to four bytes, as there is no default colour here.
HostMeshVertex vtx(float x, float y, float z, const uint8_t rgba[4], float s = 0, float t = 0,
                   int8_t nz = 0, int8_t nx = 0) {
  HostMeshVertex v{};
  v.pos[0] = x;
  v.pos[1] = y;
  v.pos[2] = z;
  v.st[0] = s;
  v.st[1] = t;
  v.normal[0] = nx;
  v.normal[2] = nz;
  for (int i = 0; i < 4; i++) v.color[i] = rgba[i];
  return v;
}

// One list "l"; `limb_list` is what the single root limb carries.
HostMesh *make_mesh(const std::function<void(HostMeshBuilder *)> &fill, int limb_list = 0) {
  HostMeshBuilder *b = host_mesh_builder_create();
  host_mesh_builder_begin_display_list(b, "l");
  fill(b);
  const float z[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, -1, limb_list, z, z);
  uint8_t *data = nullptr;
  size_t size = 0;
  // EXPECT, not ASSERT: the ASSERT macros return without a value, which a function returning a
  // pointer does not allow. After a failure the code runs on and the caller may receive null.
  EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, nullptr), 1);
  host_mesh_builder_destroy(b);
  HostMesh *m = host_mesh_load(data, size, nullptr);
  // The tests draw from the mesh after this free, so they rely on the loaded mesh not pointing
  // into data.
  std::free(data);
  EXPECT_NE(m, nullptr);
  return m;
}

// The parameters borrow px's storage: the vector must outlive every draw and must not be resized
// in between. The pitch is in bytes, 4 per pixel. Tests change fields only after this call, since
// it resets the whole structure first.
void init(HostMeshDrawParams &p, const HostMesh *m, std::vector<uint32_t> &px, int w, int h) {
  host_mesh_draw_params_init(&p);
  p.mesh = m;
  p.project = ortho;
  p.pixels = px.data();
  p.pitch = uint64_t(w) * 4;
  p.width = w;
  p.height = h;
}

const uint8_t kA[4] = {200, 100, 50, 128};
const uint8_t kB[4] = {10, 20, 30, 255};
// Full, half and zero channels show both ends and the middle of a blend: in the "between B and A"
// case red gives A's 200, blue gives B's 30 and green lands between them.
const uint8_t kV[4] = {255, 128, 0, 255};

TEST(MeshShading, MaterialColourTerms) {
  // The lit rows also set 0x2 and carry the coloured kV, yet expect pure grey: with 0x4 the light
  // level takes the place of the vertex colour.
  const struct { const char *what; uint32_t flags; float ambient, diffuse; int8_t nz, nx; float tint[4]; uint32_t want; }
      cases[] = {
          {"vertex shade", 0x2, 1, 0, 0, 0, {1, 1, 1, 1}, 0xFFFF8000},
          {"times A", 0x8, 1, 0, 0, 0, {1, 1, 1, 1}, 0xFFC86432},
          // 200 x 10 / 255 = 7.8, 100 x 20 / 255 = 7.8, 50 x 30 / 255 = 5.9
          {"times A and B", 0x28, 1, 0, 0, 0, {1, 1, 1, 1}, 0xFF080806},
          // B + (A - B) x shade: 200; 20 + 80 x 128/255 = 60.2; 30 + 20 x 0 = 30
          {"between B and A", 0x8000 | 0x2 | 0x8 | 0x20, 1, 0, 0, 0, {1, 1, 1, 1}, 0xFFC83C1E},
          // alpha 128/255 blended over black
          {"alpha from A", 0x10 | 0x80, 1, 0, 0, 0, {1, 1, 1, 1}, 0xFF808080},
          {"alpha from B", 0x40 | 0x80, 1, 0, 0, 0, {1, 1, 1, 1}, 0xFFFFFFFF},
          {"tint", 0x0, 1, 0, 0, 0, {0.5f, 1, 0.25f, 1}, 0xFF80FF40},
          // facing the light (0, 0, -1): 0.25 + 0.5 = 0.75 -> 191
          {"lit, facing", 0x4 | 0x2, 0.25f, 0.5f, -127, 0, {1, 1, 1, 1}, 0xFFBFBFBF},
          // side-on and facing away: ambient only, 0.25 -> 64
          {"lit, side-on", 0x4 | 0x2, 0.25f, 0.5f, 0, 127, {1, 1, 1, 1}, 0xFF404040},
          {"lit, away", 0x4 | 0x2, 0.25f, 0.5f, 127, 0, {1, 1, 1, 1}, 0xFF404040},
          {"lit, capped at 1", 0x4 | 0x2, 0.75f, 0.5f, -127, 0, {1, 1, 1, 1}, 0xFFFFFFFF},
      };
  for (const auto &k : cases) {
    HostMesh *m = make_mesh([&](HostMeshBuilder *b) {
      host_mesh_builder_add_material(b, k.flags, -1, kA, kB);
      const HostMeshVertex v[3] = {vtx(0, 0, 5, kV, 0, 0, k.nz, k.nx), vtx(4, 0, 5, kV, 0, 0, k.nz, k.nx),
                                   vtx(0, 4, 5, kV, 0, 0, k.nz, k.nx)};
      host_mesh_builder_add_triangle(b, 0, v);
    });
    std::vector<uint32_t> px(36, 0xFF000000);
    HostMeshDrawParams p;
    init(p, m, px, 6, 6);
    p.ambient = k.ambient;
    p.diffuse = k.diffuse;
    for (int i = 0; i < 4; i++) p.tint[i] = k.tint[i];
    // The triangle covers the pixels with x + y <= 3, 4 + 3 + 2 + 1 = 10, whatever the shading.
    // Index 6 + 1 is pixel (1, 1) of the 6-wide target, well inside it.
    EXPECT_EQ(host_mesh_draw(&p), 10) << k.what;
    EXPECT_EQ(px[6 + 1], k.want) << k.what;
    host_mesh_free(m);
  }
}

TEST(MeshShading, AdditiveBlendAddsOverTheEarlierFragment) {
  const uint8_t red[4] = {255, 0, 0, 255}, half_green[4] = {0, 255, 0, 128};
  HostMesh *m = make_mesh([&](HostMeshBuilder *b) {
    host_mesh_builder_add_material(b, 0x2, -1, nullptr, nullptr);
    host_mesh_builder_add_material(b, 0x2 | 0x4000, -1, nullptr, nullptr);
    const HostMeshVertex r[3] = {vtx(0, 0, 5, red), vtx(4, 0, 5, red), vtx(0, 4, 5, red)};
    const HostMeshVertex g[3] = {vtx(0, 0, 5, half_green), vtx(4, 0, 5, half_green), vtx(0, 4, 5, half_green)};
    host_mesh_builder_add_triangle(b, 0, r);
    // Both triangles lie at z 5, so the second is drawn only because equal depths pass the depth
    // test. An ordinary half blend would pull red down to 127; adding keeps it at 255.
    host_mesh_builder_add_triangle(b, 1, g);
  });
  std::vector<uint32_t> px(36, 0xFF000000);
  HostMeshDrawParams p;
  init(p, m, px, 6, 6);
  host_mesh_draw(&p);
  // green x 128/255 added to red.
  EXPECT_EQ(px[6 + 1], 0xFFFF8000u);
  host_mesh_free(m);
}

TEST(MeshShading, BilinearFilteringBlendsNeighbouringTexels) {
  const uint32_t texels[2] = {0xFF000000, 0xFF0000FF};
  const uint8_t white[4] = {255, 255, 255, 255};
  HostMesh *m = make_mesh([&](HostMeshBuilder *b) {
    // Mode 2 clamps. With repeat, pixel 1 would mix a quarter of black texel 0 into its blue and
    // give 191 instead of 255.
    host_mesh_builder_add_texture(b, 2, 1, 2, 2, 0, 0, texels);
    host_mesh_builder_add_material(b, 0x1 | 0x800, 0, nullptr, nullptr);
    // s = x + 0.25: pixel 0 samples at 0.75 - 0.5 = 0.25 between texels 0
    // and 1 (blue 64); pixel 1 at 1.25, clamped to texel 1 on both sides.
    const HostMeshVertex v[3] = {vtx(0, 0, 5, white, 0.25f, 0.5f), vtx(4, 0, 5, white, 4.25f, 0.5f),
                                 vtx(4, 1, 5, white, 4.25f, 0.5f)};
    // The shared diagonal crosses the row of centres (y = 0.5) at x = 2, so this triangle supplies
    // pixels 0 and 1, the two checked below, and the first one supplies pixels 2 and 3.
    const HostMeshVertex w[3] = {vtx(0, 0, 5, white, 0.25f, 0.5f), vtx(4, 1, 5, white, 4.25f, 0.5f),
                                 vtx(0, 1, 5, white, 0.25f, 0.5f)};
    host_mesh_builder_add_triangle(b, 0, v);
    host_mesh_builder_add_triangle(b, 0, w);
  });
  std::vector<uint32_t> px(8, 0xFF000000);
  HostMeshDrawParams p;
  init(p, m, px, 4, 2);
  EXPECT_EQ(host_mesh_draw(&p), 4);
  EXPECT_EQ(px[0], 0xFF000040u);
  EXPECT_EQ(px[1], 0xFF0000FFu);
  host_mesh_free(m);
}

TEST(MeshShading, ExtraDrawsUseTheirOwnMatrixAndAlpha) {
  const uint8_t white[4] = {255, 255, 255, 255};
  // The limb carries no list: only the extra draws put anything down.
  HostMesh *m = make_mesh(
      [&](HostMeshBuilder *b) {
        // The blend flag 0x80 is what lets the extra draw's alpha of 0.5 show; the vertices
        // themselves are opaque.
        host_mesh_builder_add_material(b, 0x80, -1, nullptr, nullptr);
        const HostMeshVertex v[3] = {vtx(0, 0, 0, white), vtx(2, 0, 0, white), vtx(0, 2, 0, white)};
        host_mesh_builder_add_triangle(b, 0, v);
      },
      -1);
  std::vector<uint32_t> px(64, 0xFF000000);
  HostMeshDrawParams p;
  init(p, m, px, 8, 8);
  HostMeshExtraDraw extra[2] = {};
  extra[0].display_list = 0;
  // The array starts as all zeros, so the diagonal must be set or every vertex would collapse onto
  // one point. The matrix is 3 rows of 4, with the translation in elements 3, 7 and 11.
  extra[0].model_view[0] = extra[0].model_view[5] = extra[0].model_view[10] = 1;
  extra[0].model_view[3] = 4;
  // The model lies at z 0, so it has to be moved in front of the near plane to be drawn at all.
  extra[0].model_view[11] = 5;
  extra[0].alpha = 0.5f;
  extra[1] = extra[0];
  extra[1].display_list = 1;  // no such list: ignored
  p.extra = extra;
  p.extra_count = 2;
  HostMeshDrawStats stats;
  p.stats = &stats;
  // (4,0) (6,0) (4,2): pixels (4,0) (5,0) (4,1), each half way to white:
  // alpha 0.5 -> 128 -> 128/255 of white.
  EXPECT_EQ(host_mesh_draw(&p), 3);
  EXPECT_EQ(px[4], 0xFF808080u);
  EXPECT_EQ(px[8 + 4], 0xFF808080u);
  EXPECT_EQ(px[0], 0xFF000000u);
  // Extra draws do not count as limbs, but their triangles do count as submitted. The single
  // triangle also shows that extra[1] added nothing.
  EXPECT_EQ(stats.limbs_drawn, 0);
  EXPECT_EQ(stats.triangles_submitted, 1);
  EXPECT_EQ(stats.min_x, 4);
  // The box is inclusive: its maximum is the last pixel written, not one past it.
  EXPECT_EQ(stats.max_x, 5);
  EXPECT_EQ(stats.max_y, 1);
  host_mesh_free(m);
}

TEST(MeshShading, PosesTurnLimbsAndMatricesCompose) {
  HostMeshBuilder *b = host_mesh_builder_create();
  host_mesh_builder_begin_display_list(b, "l");
  const uint8_t white[4] = {255, 255, 255, 255};
  host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  const HostMeshVertex v[3] = {vtx(0, 0, 0, white), vtx(1, 0, 0, white), vtx(0, 1, 0, white)};
  host_mesh_builder_add_triangle(b, 0, v);
  const float zero[3] = {0, 0, 0}, down[3] = {0, 3, 0};
  host_mesh_builder_add_limb(b, -1, 0, zero, zero);
  host_mesh_builder_add_limb(b, 0, -1, down, zero);
  // Three angles in degrees for each of the two limbs: limb 0 turns 90 about z, limb 1 not at all.
  // Limb 1 still moves, because its offset is turned by its parent.
  const float turn[6] = {0, 0, 90, 0, 0, 0};
  host_mesh_builder_add_pose(b, "turn", nullptr, turn, 2);
  uint8_t *data = nullptr;
  size_t size = 0;
  ASSERT_EQ(host_mesh_builder_finish(b, &data, &size, nullptr), 1);
  host_mesh_builder_destroy(b);
  HostMesh *m = host_mesh_load(data, size, nullptr);
  std::free(data);
  ASSERT_NE(m, nullptr);
  // One pixel is enough, as this test only asks for limb origins and never draws.
  std::vector<uint32_t> px(1, 0);
  HostMeshDrawParams p;
  init(p, m, px, 1, 1);
  // Rest pose, a pose index past the table, then the pose: Rz(90) (0, 3) = (-3, 0).
  const struct { int pose; float x, y; } cases[] = {{-1, 0, 3}, {1, 0, 3}, {0, -3, 0}};
  for (const auto &k : cases) {
    p.pose = k.pose;
    float o[3];
    ASSERT_EQ(host_mesh_limb_origin(&p, 1, o), 1);
    EXPECT_NEAR(o[0], k.x, 1e-5) << k.pose;
    EXPECT_NEAR(o[1], k.y, 1e-5) << k.pose;
  }
  // The model view scales and moves everything: scale 2, then (1, 2, 3).
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, move[3] = {1, 2, 3};
  // The scale applies to the rotation part only, so the move arrives unscaled: element 3 is 1, not
  // 2. All the values are exact in float, which allows the plain equality below.
  host_mesh_matrix_compose(p.model_view, identity, 2.0f, move);
  const float want[12] = {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3};
  for (int i = 0; i < 12; i++) EXPECT_EQ(p.model_view[i], want[i]) << i;
  p.pose = -1;
  float o[3];
  ASSERT_EQ(host_mesh_limb_origin(&p, 1, o), 1);
  EXPECT_NEAR(o[0], 1, 1e-5);
  // Limb 1 rests at (0, 3, 0); scaled by 2 and then moved by (1, 2, 3) it lands at (1, 8, 3).
  EXPECT_NEAR(o[1], 2 + 6, 1e-5);
  EXPECT_NEAR(o[2], 3, 1e-5);
  // A null move means no translation, and it must overwrite the 1 left in element 3 by the call
  // above.
  host_mesh_matrix_compose(p.model_view, identity, 1.0f, nullptr);
  EXPECT_EQ(p.model_view[3], 0.0f);
  host_mesh_free(m);
}

// Divides by z, so z must not be 0; the triangle below keeps it between 1 and 2. For example, (4,
// 0, 2) lands at (4, 0) and (0, 4, 1) at (0, 8).
void perspective(void *, float x, float y, float z, float *sx, float *sy) {
  *sx = 2 * x / z;
  *sy = 2 * y / z;
}

TEST(MeshShading, TextureCoordinatesArePerspectiveCorrect) {
  // View-space triangle (0,0,1) (4,0,2) (0,4,1) with s = x, seen through
  // screen = 2 (x, y) / z: the screen triangle (0,0) (4,0) (0,8). On its
  // plane z = 1 + x / 4, so screen x maps back to x = 4 sx / (8 - sx): the
  // centres 0.5, 1.5, 2.5, 3.5 of row 0 land at x = 0.27, 0.92, 1.82, 3.11
  // (straight screen-space interpolation would read 0, 1, 2, 3).
  const uint32_t texels[4] = {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040};
  const uint8_t white[4] = {255, 255, 255, 255};
  HostMesh *m = make_mesh([&](HostMeshBuilder *b) {
    host_mesh_builder_add_texture(b, 4, 1, 2, 2, 0, 0, texels);
    host_mesh_builder_add_material(b, 0x1, 0, nullptr, nullptr);
    const HostMeshVertex v[3] = {vtx(0, 0, 1, white, 0, 0.5f), vtx(4, 0, 2, white, 4, 0.5f),
                                 vtx(0, 4, 1, white, 0, 0.5f)};
    host_mesh_builder_add_triangle(b, 0, v);
  });
  std::vector<uint32_t> px(8 * 10, 0xFF000000);
  HostMeshDrawParams p;
  init(p, m, px, 8, 10);
  // Must follow init, which installs ortho.
  p.project = perspective;
  host_mesh_draw(&p);
  // Rounding the four x values down gives texels 0, 0, 1 and 3. At y = 0.5 the slanted edge is at
  // x = 3.75, so centre 3.5 is inside and centre 4.5 keeps the background.
  const uint32_t want[5] = {texels[0], texels[0], texels[1], texels[3], 0xFF000000};
  for (int x = 0; x < 5; x++) EXPECT_EQ(px[x], want[x]) << x;
  host_mesh_free(m);
}

} // namespace
