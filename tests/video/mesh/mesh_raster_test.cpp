// Drawing loaded meshes into small targets with an orthographic projection
// (screen x, y = view x, y), so every covered pixel can be worked out from
// pixel centres by hand.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "video/mesh/mesh.h"

namespace {

void ortho(void *, float x, float y, float, float *sx, float *sy) {
  *sx = x;
  *sy = y;
}

HostMeshVertex vtx(float x, float y, float z, const uint8_t rgba[4] = nullptr, float s = 0, float t = 0) {
  HostMeshVertex v{};
  v.pos[0] = x;
  v.pos[1] = y;
  v.pos[2] = z;
  v.st[0] = s;
  v.st[1] = t;
  for (int i = 0; i < 4; i++) v.color[i] = rgba ? rgba[i] : 255;
  return v;
}

// Builds a one-list, one-root-limb mesh; `fill` adds textures, materials and
// triangles after the list "l" is begun.
HostMesh *make_mesh(const std::function<void(HostMeshBuilder *)> &fill) {
  HostMeshBuilder *b = host_mesh_builder_create();
  host_mesh_builder_begin_display_list(b, "l");
  fill(b);
  const float z[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, z, z);
  uint8_t *data = nullptr;
  size_t size = 0;
  const char *msg = nullptr;
  EXPECT_EQ(host_mesh_builder_finish(b, &data, &size, &msg), 1) << (msg ? msg : "");
  host_mesh_builder_destroy(b);
  HostMesh *m = host_mesh_load(data, size, &msg);
  EXPECT_NE(m, nullptr) << (msg ? msg : "");
  std::free(data);
  return m;
}

struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  HostMeshDrawStats stats{};
  HostMeshDrawParams p{};
  Canvas(const HostMesh *m, int w_, int h_, uint32_t fill) : w(w_), h(h_), px(size_t(w_) * h_, fill) {
    host_mesh_draw_params_init(&p);
    p.mesh = m;
    p.project = ortho;
    p.pixels = px.data();
    p.pitch = uint64_t(w) * 4;
    p.width = w;
    p.height = h;
    p.stats = &stats;
  }
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  int draw() { return host_mesh_draw(&p); }
};

const uint8_t kRed[4] = {255, 0, 0, 255};
const uint8_t kGreen[4] = {0, 255, 0, 255};

TEST(MeshRaster, FlatTriangleCoversThePixelCentresInsideIt) {
  HostMesh *m = make_mesh([](HostMeshBuilder *b) {
    host_mesh_builder_add_material(b, 0x2, -1, nullptr, nullptr);
    const HostMeshVertex v[3] = {vtx(0, 0, 5, kRed), vtx(4, 0, 5, kRed), vtx(0, 4, 5, kRed)};
    host_mesh_builder_add_triangle(b, 0, v);
  });
  Canvas c(m, 8, 8, 0xFF202020);
  // Centres (x + 0.5, y + 0.5) inside x + y <= 4: the 10 pixels with x + y <= 3
  // (those with x + y = 3 sit on the long edge, which counts as inside).
  EXPECT_EQ(c.draw(), 10);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(c.at(x, y), x + y <= 3 ? 0xFFFF0000u : 0xFF202020u) << x << "," << y;
  const HostMeshDrawStats want{1, 1, 1, 10, 0, 0, 3, 3};
  EXPECT_EQ(std::memcmp(&c.stats, &want, sizeof want), 0);
  host_mesh_free(m);
}

TEST(MeshRaster, CullBitsFollowTheScreenOrientation) {
  const struct { uint32_t flags; int flip; int written; } cases[] = {
      {0x200, 0, 0}, {0x400, 0, 10}, {0x200, 1, 10}, {0x400, 1, 0}, {0x600, 0, 0}};
  for (const auto &k : cases) {
    HostMesh *m = make_mesh([&](HostMeshBuilder *b) {
      host_mesh_builder_add_material(b, k.flags, -1, nullptr, nullptr);
      const HostMeshVertex v[3] = {vtx(0, 0, 5), vtx(4, 0, 5), vtx(0, 4, 5)};  // positive area
      host_mesh_builder_add_triangle(b, 0, v);
    });
    Canvas c(m, 8, 8, 0xFF000000);
    c.p.flip_winding = k.flip;
    EXPECT_EQ(c.draw(), k.written) << k.flags << " flip " << k.flip;
    if (!k.written) {
      // Nothing written: the box stays empty.
      const HostMeshDrawStats want{1, 1, 0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN};
      EXPECT_EQ(std::memcmp(&c.stats, &want, sizeof want), 0);
    }
    host_mesh_free(m);
  }
}

TEST(MeshRaster, HalfCoveredPixelMovesHalfwayUnderSupersampling) {
  // A strip x 0 .. 0.4: with 2 x 2 samples per pixel, column 0's left samples
  // (centres at 0.25) are inside and its right ones (0.75) are not.
  HostMesh *m = make_mesh([](HostMeshBuilder *b) {
    host_mesh_builder_add_material(b, 0x2, -1, nullptr, nullptr);
    const HostMeshVertex v[3] = {vtx(0, 0, 5, kRed), vtx(0.4f, 0, 5, kRed), vtx(0.4f, 4, 5, kRed)};
    const HostMeshVertex w[3] = {vtx(0, 0, 5, kRed), vtx(0.4f, 4, 5, kRed), vtx(0, 4, 5, kRed)};
    host_mesh_builder_add_triangle(b, 0, v);
    host_mesh_builder_add_triangle(b, 0, w);
  });
  Canvas c(m, 4, 6, 0xFF1F4060);
  c.p.supersample = 2;
  EXPECT_EQ(c.draw(), 4);
  // (31, 64, 96) halfway to (255, 0, 0): (143, 32, 48).
  for (int y = 0; y < 4; y++) {
    EXPECT_EQ(c.at(0, y), 0xFF8F2030u) << y;
    EXPECT_EQ(c.at(1, y), 0xFF1F4060u) << y;
  }
  EXPECT_EQ(c.at(0, 4), 0xFF1F4060u);

  // An empty target takes the colour unblended at half coverage...
  Canvas e(m, 4, 6, 0);
  e.p.supersample = 2;
  e.p.fill_empty = 1;
  EXPECT_EQ(e.draw(), 4);
  EXPECT_EQ(e.at(0, 0), 0xFFFF0000u);
  // ...but not below it: with 3 x 3 samples (centres 1/6, 1/2, 5/6) one third
  // of column 0 is covered.
  Canvas t(m, 4, 6, 0);
  t.p.supersample = 3;
  t.p.fill_empty = 1;
  EXPECT_EQ(t.draw(), 0);
  EXPECT_EQ(t.at(0, 0), 0u);
  host_mesh_free(m);
}

TEST(MeshRaster, TexelAddressingModes) {
  const uint32_t texels[4] = {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040};
  // A one-row strip over pixels 0..7 whose s at pixel x's centre is
  // x + offset + 0.5, so nearest sampling reads texel column x + offset.
  const struct { int mode, mask; float offset; int want[8]; } cases[] = {
      {1, 0, 4, {3, 2, 1, 0, 0, 1, 2, 3}},   // mirror: 4..7 read backwards, 8.. forwards again
      {2, 0, -3, {0, 0, 0, 0, 1, 2, 3, 3}},  // clamp at both ends
      {0, 0, -3, {1, 2, 3, 0, 1, 2, 3, 0}},  // repeat, negative s wraps
      {0, 1, 0, {0, 1, 0, 1, 0, 1, 0, 1}},   // repeat with a period of 2
      {1, 1, 0, {0, 1, 1, 0, 0, 1, 1, 0}},   // mirror with a period of 2
      {0, 3, 0, {0, 1, 2, 3, 3, 3, 3, 3}},   // a period of 8 beyond the width stops at the last texel
  };
  for (const auto &k : cases) {
    HostMesh *m = make_mesh([&](HostMeshBuilder *b) {
      host_mesh_builder_add_texture(b, 4, 1, k.mode, 0, k.mask, 0, texels);
      host_mesh_builder_add_material(b, 0x1, 0, nullptr, nullptr);
      const float o = k.offset;
      const HostMeshVertex v[3] = {vtx(0, 0, 5, nullptr, o, 0.5f), vtx(8, 0, 5, nullptr, 8 + o, 0.5f),
                                   vtx(8, 1, 5, nullptr, 8 + o, 0.5f)};
      const HostMeshVertex w[3] = {vtx(0, 0, 5, nullptr, o, 0.5f), vtx(8, 1, 5, nullptr, 8 + o, 0.5f),
                                   vtx(0, 1, 5, nullptr, o, 0.5f)};
      host_mesh_builder_add_triangle(b, 0, v);
      host_mesh_builder_add_triangle(b, 0, w);
    });
    Canvas c(m, 8, 2, 0xFF000000);
    EXPECT_EQ(c.draw(), 8);
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(c.at(x, 0), texels[k.want[x]]) << "mode " << k.mode << " mask " << k.mask << " x " << x;
    EXPECT_EQ(c.at(0, 1), 0xFF000000u);
    host_mesh_free(m);
  }
}

TEST(MeshRaster, DepthTestLetsEqualDepthsThrough) {
  // Red first at z 5, then green over the same pixels at `second_z`.
  const struct { float second_z; uint32_t first_flags, second_flags, want; } cases[] = {
      {5, 0x2, 0x2, 0xFF00FF00},           // equal depth: the later fragment wins
      {6, 0x2, 0x2, 0xFFFF0000},           // behind: rejected
      {4, 0x2, 0x2, 0xFF00FF00},           // in front
      {6, 0x2, 0x2 | 0x2000, 0xFF00FF00},  // no depth test
      {6, 0x2 | 0x1000, 0x2, 0xFF00FF00},  // the first wrote no depth
  };
  for (const auto &k : cases) {
    HostMesh *m = make_mesh([&](HostMeshBuilder *b) {
      host_mesh_builder_add_material(b, k.first_flags, -1, nullptr, nullptr);
      const int second = host_mesh_builder_add_material(b, k.second_flags, -1, nullptr, nullptr);
      const HostMeshVertex r[3] = {vtx(0, 0, 5, kRed), vtx(4, 0, 5, kRed), vtx(0, 4, 5, kRed)};
      const float z = k.second_z;
      const HostMeshVertex g[3] = {vtx(0, 0, z, kGreen), vtx(4, 0, z, kGreen), vtx(0, 4, z, kGreen)};
      host_mesh_builder_add_triangle(b, 0, r);
      host_mesh_builder_add_triangle(b, second, g);
    });
    Canvas c(m, 6, 6, 0xFF000000);
    EXPECT_EQ(c.draw(), 10);
    EXPECT_EQ(c.at(1, 1), k.want) << k.second_z << " " << k.first_flags << " " << k.second_flags;
    host_mesh_free(m);
  }
}

TEST(MeshRaster, NearPlaneClipping) {
  // near = 1. One vertex behind: the edges cross z = 1 at 0.4 and 0.6 of the
  // way, giving the quad (0,0) (8,0) (4.8,3.2) (0,3.2), drawn as two
  // triangles. Two behind: the triangle (0,0) (3.2,0) (0,3.2).
  const struct { float zb, zc; int rasterized; int x, y; bool inside; } cases[] = {
      {5, -5, 2, 1, 1, true}, {5, -5, 2, 5, 1, true},   {5, -5, 2, 7, 2, false}, {5, -5, 2, 1, 4, false},
      {-5, -5, 1, 1, 1, true}, {-5, -5, 1, 2, 1, false}, {-0.5f, -0.5f, 0, 0, 0, false},
  };
  for (const auto &k : cases) {
    const float za = k.rasterized ? 5.0f : 0.5f;  // last case: wholly behind
    HostMesh *m = make_mesh([&](HostMeshBuilder *b) {
      host_mesh_builder_add_material(b, 0x2, -1, nullptr, nullptr);
      const HostMeshVertex v[3] = {vtx(0, 0, za, kRed), vtx(8, 0, k.zb, kRed), vtx(0, 8, k.zc, kRed)};
      host_mesh_builder_add_triangle(b, 0, v);
    });
    Canvas c(m, 10, 10, 0xFF000000);
    c.draw();
    EXPECT_EQ(c.stats.triangles_submitted, 1);
    EXPECT_EQ(c.stats.triangles_rasterized, k.rasterized) << k.zb << " " << k.zc;
    EXPECT_EQ(c.at(k.x, k.y), k.inside ? 0xFFFF0000u : 0xFF000000u) << k.x << "," << k.y << " zb " << k.zb;
    if (!k.rasterized) EXPECT_EQ(c.stats.pixels_written, 0);
    host_mesh_free(m);
  }
}

TEST(MeshRaster, AlphaTestDiscardsBeforeBlending) {
  const uint8_t faint[4] = {255, 0, 0, 102};  // alpha 0.4
  const struct { uint32_t flags; uint32_t want; } cases[] = {
      {0x2 | 0x80 | 0x100, 0xFF000000},  // tested away
      {0x2 | 0x80, 0xFF660000},          // blended: 0.4 of the way to red
  };
  for (const auto &k : cases) {
    HostMesh *m = make_mesh([&](HostMeshBuilder *b) {
      host_mesh_builder_add_material(b, k.flags, -1, nullptr, nullptr);
      const HostMeshVertex v[3] = {vtx(0, 0, 5, faint), vtx(4, 0, 5, faint), vtx(0, 4, 5, faint)};
      host_mesh_builder_add_triangle(b, 0, v);
    });
    Canvas c(m, 6, 6, 0xFF000000);
    c.draw();
    EXPECT_EQ(c.at(1, 1), k.want) << k.flags;
    host_mesh_free(m);
  }
}

int hide_limb_zero(void *, int limb, int *, float *, float rotation[3]) {
  if (limb != 0) return 1;
  rotation[2] = 90.0f;
  return 0;
}

TEST(MeshRaster, HiddenLimbStillPlacesItsChildren) {
  // Limb 0 at (2, 0), limb 1 its child 3 below; both carry the triangle
  // (0,0) (2.2,0) (0,2.2), which keeps every pixel centre off its edges. The
  // hook hides limb 0 and turns it 90 degrees about z, so limb 1 lands at (2, 0) + Rz(90) (0, 3) = (-1, 0).
  HostMeshBuilder *b = host_mesh_builder_create();
  host_mesh_builder_begin_display_list(b, "l");
  host_mesh_builder_add_material(b, 0x2, -1, nullptr, nullptr);
  const HostMeshVertex v[3] = {vtx(0, 0, 0, kRed), vtx(2.2f, 0, 0, kRed), vtx(0, 2.2f, 0, kRed)};
  host_mesh_builder_add_triangle(b, 0, v);
  const float t0[3] = {2, 0, 0}, t1[3] = {0, 3, 0}, r[3] = {0, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, t0, r);
  host_mesh_builder_add_limb(b, 0, 0, t1, r);
  uint8_t *data = nullptr;
  size_t size = 0;
  ASSERT_EQ(host_mesh_builder_finish(b, &data, &size, nullptr), 1);
  host_mesh_builder_destroy(b);
  HostMesh *m = host_mesh_load(data, size, nullptr);
  std::free(data);
  ASSERT_NE(m, nullptr);

  Canvas plain(m, 8, 8, 0xFF000000);
  plain.p.model_view[11] = 5;  // push the model 5 units in front
  float o[3];
  ASSERT_EQ(host_mesh_limb_origin(&plain.p, 1, o), 1);
  EXPECT_NEAR(o[0], 2, 1e-5);
  EXPECT_NEAR(o[1], 3, 1e-5);
  EXPECT_NEAR(o[2], 5, 1e-5);
  // Both drawn: limb 0 covers (2,0) (3,0) (2,1); limb 1 covers (2,3) (3,3) (2,4).
  EXPECT_EQ(plain.draw(), 6);
  EXPECT_EQ(plain.stats.limbs_drawn, 2);
  EXPECT_EQ(plain.at(2, 0), 0xFFFF0000u);
  EXPECT_EQ(plain.at(2, 3), 0xFFFF0000u);

  Canvas hooked(m, 8, 8, 0xFF000000);
  hooked.p.model_view[11] = 5;
  hooked.p.model_view[3] = 2;  // and 2 to the right, so the turned child is on screen
  hooked.p.limb_hook = hide_limb_zero;
  ASSERT_EQ(host_mesh_limb_origin(&hooked.p, 1, o), 1);
  EXPECT_NEAR(o[0], 1, 1e-5);
  EXPECT_NEAR(o[1], 0, 1e-5);
  // Only limb 1, at (1, 0) and turned with its parent: the triangle
  // (1,0) (1,2.2) (-1.2,0), which holds the centres of pixels (0,0) and (0,1).
  EXPECT_EQ(hooked.draw(), 2);
  EXPECT_EQ(hooked.stats.limbs_drawn, 1);
  EXPECT_EQ(hooked.stats.triangles_submitted, 1);
  EXPECT_EQ(hooked.at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(hooked.at(0, 1), 0xFFFF0000u);
  EXPECT_EQ(hooked.at(1, 1), 0xFF000000u);
  EXPECT_EQ(hooked.at(4, 0), 0xFF000000u);  // where limb 0 would be
  EXPECT_EQ(hooked.at(4, 3), 0xFF000000u);  // where the unturned child would be
  EXPECT_EQ(host_mesh_limb_origin(&hooked.p, 2, o), 0);
  host_mesh_free(m);
}

TEST(MeshRaster, RefusedDrawRequests) {
  HostMesh *m = make_mesh([](HostMeshBuilder *b) {
    host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    const HostMeshVertex v[3] = {vtx(0, 0, 5), vtx(4, 0, 5), vtx(0, 4, 5)};
    host_mesh_builder_add_triangle(b, 0, v);
  });
  const std::function<void(HostMeshDrawParams &)> breaks[] = {
      [](HostMeshDrawParams &p) { p.mesh = nullptr; },     [](HostMeshDrawParams &p) { p.pixels = nullptr; },
      [](HostMeshDrawParams &p) { p.project = nullptr; },  [](HostMeshDrawParams &p) { p.width = 0; },
      [](HostMeshDrawParams &p) { p.height = -1; },        [](HostMeshDrawParams &p) { p.pitch = 4 * 8 - 1; },
      // A scissor off the target leaves an empty window.
      [](HostMeshDrawParams &p) { p.scissor[0] = 20; p.scissor[2] = 4; p.scissor[3] = 4; },
  };
  for (const auto &brk : breaks) {
    Canvas c(m, 8, 8, 0xFF000000);
    brk(c.p);
    EXPECT_EQ(c.draw(), 0);
    EXPECT_EQ(c.at(0, 0), 0xFF000000u);
  }
  // A scissor on the target keeps drawing inside it: rows 0..3 of column 1 only.
  Canvas s(m, 8, 8, 0xFF000000);
  s.p.scissor[0] = 1;
  s.p.scissor[1] = 0;
  s.p.scissor[2] = 1;
  s.p.scissor[3] = 8;
  EXPECT_EQ(s.draw(), 3);  // (1,0) (1,1) (1,2)
  EXPECT_EQ(s.at(0, 0), 0xFF000000u);
  EXPECT_EQ(s.at(1, 2), 0xFFFFFFFFu);
  host_mesh_free(m);
}

} // namespace
