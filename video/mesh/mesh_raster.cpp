// Software rasterizer for loaded meshes: skeleton placement, vertex shading,
// near-plane clipping, perspective-correct filling into a supersampled work
// area sized to what the model covers, then one blend into the target.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "video/mesh/mesh.h"

namespace {

// Draws a mesh into a 32-bit pixel buffer. Limbs are first placed parent before child, giving one
// view-space matrix each, and the visible lists plus the caller's extra draws are projected once
// to find the screen area they need. Sample, depth and coverage buffers of that size are then
// shared by all the lists while triangles are shaded, clipped at the near plane, projected and
// filled. A last pass averages the samples of each pixel and mixes the result into the target,
// which is untouched until then.
constexpr float kDegToRad = 0.017453292f;
// Extra draws beyond the first eight are ignored.
constexpr int kMaxExtra = 8;

// Multiplies 3 by 4 row-major matrices with an implied bottom row of 0 0 0 1, which is why the
// translation of a is added only in column 3. The result is b applied first, then a.
void affine_mul(const float a[12], const float b[12], float out[12]) {
  // The temporary lets out be the same array as a or b.
  float r[12];
  for (int row = 0; row < 3; row++) {
    for (int c = 0; c < 4; c++) {
      float v = a[row * 4 + 0] * b[0 * 4 + c] + a[row * 4 + 1] * b[1 * 4 + c] + a[row * 4 + 2] * b[2 * 4 + c];
      if (c == 3) v += a[row * 4 + 3];
      r[row * 4 + c] = v;
    }
  }
  std::memcpy(out, r, sizeof r);
}

// Rotates about x, then y, then z, with angles in degrees, and then translates.
void local_matrix(const float t[3], const float deg[3], float m[12]) {
  const float rx = deg[0] * kDegToRad, ry = deg[1] * kDegToRad, rz = deg[2] * kDegToRad;
  const float cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry), cz = std::cos(rz),
              sz = std::sin(rz);
  const float out[12] = {cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx, t[0],
                         sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx, t[1],
                         -sy,     cy * sx,                cy * cx,                t[2]};
  std::memcpy(m, out, sizeof out);
}

// View-space vertex after shading: position, texture coordinates, shade.
struct ClipVertex {
  float v[9]; // x, y, z, s, t, red, green, blue, alpha
};

// Sample-space vertex ready for filling: attributes pre-divided by z.
struct RasterVertex {
  float x, y, inv_z;
  float attr[6]; // s, t, red, green, blue, alpha, each / z
};

// A sample's colour means something only where covered is 1. Depth starts at infinity, so the
// first surface passes the test.
struct Target {
  uint32_t *samples; // 0xAARRGGBB per sample
  float *depth;
  uint8_t *covered;
  int w, h; // in samples
};

// Walks the edges in order, keeping vertices at or beyond near and adding a point where an edge
// crosses it. The output keeps the winding and has 0, 3 or 4 vertices. With near 1 and depths 0,
// 2, 2, two vertices stay and two are added, giving 4.
int clip_near(const ClipVertex in[3], float near, ClipVertex out[4]) {
  int n = 0;
  for (int e = 0; e < 3; e++) {
    const ClipVertex &a = in[e], &b = in[(e + 1) % 3];
    const bool ain = a.v[2] >= near, bin = b.v[2] >= near;
    if (ain) out[n++] = a;
    if (ain != bin) {
      // One end is inside and the other is not, so the depths differ and the divisor is not zero.
      // All nine values are mixed linearly, which is right only here, before the perspective
      // divide.
      const float f = (near - a.v[2]) / (b.v[2] - a.v[2]);
      ClipVertex &c = out[n++];
      for (int k = 0; k < 9; k++) c.v[k] = a.v[k] + (b.v[k] - a.v[k]) * f;
    }
  }
  return n;
}

// Maps any texel coordinate to 0 to n - 1. Mode 2 clamps, mode 1 mirrors, and other modes repeat;
// a nonzero mask makes the period 2^mask instead of n.
int axis_index(int64_t s, int n, int mode, int mask) {
  const int64_t p = mask ? (int64_t(1) << mask) : n;
  if (mode == 2) return s < 0 ? 0 : (s >= n ? n - 1 : int(s));
  if (mode == 1) {
    int64_t u = s % (2 * p);
    if (u < 0) u += 2 * p;
    // The second half of the double period runs backwards. With a period of 4, coordinate 5
    // becomes 2 and -1 becomes 0.
    u = u < p ? u : 2 * p - 1 - u;
    return int(std::min<int64_t>(u, n - 1));
  }
  int64_t u = s % p;
  // The remainder takes the sign of s in C++, so -1 with a period of 4 gives -1 and is lifted to
  // 3.
  if (u < 0) u += p;
  // A mask period may exceed the texture: with n 4 and mask 3, coordinate 6 stays 6 and is held at
  // 3, the last texel.
  return int(std::min<int64_t>(u, n - 1));
}

// Converting NaN or a huge float to an integer is undefined, so both are held at the limits first;
// NaN fails the comparison and takes the lower one. The limits leave room for the + 1 in bilinear
// sampling.
int64_t floor_to_int(float f) {
  const double d = std::floor(double(f));
  if (!(d > -1e15)) return int64_t(-1e15);
  if (d > 1e15) return int64_t(1e15);
  return int64_t(d);
}

uint32_t texel(const HostMeshTexture &tex, int64_t s, int64_t t) {
  const int x = axis_index(s, tex.width, tex.wrap_s, tex.mask_s);
  const int y = axis_index(t, tex.height, tex.wrap_t, tex.mask_t);
  return tex.texels[size_t(tex.width) * size_t(y) + size_t(x)];
}

// Gives red, green, blue, alpha in the range 0 to 255, not 0 to 1; callers divide.
void unpack(uint32_t c, float out[4]) {
  out[0] = float((c >> 16) & 255);
  out[1] = float((c >> 8) & 255);
  out[2] = float(c & 255);
  out[3] = float(c >> 24);
}

void sample_texture(const HostMeshTexture &tex, bool bilinear, float s, float t, float out[4]) {
  if (!bilinear) {
    unpack(texel(tex, floor_to_int(s), floor_to_int(t)), out);
  } else {
    // Texel centres lie at half coordinates. At s = 2.5 the result is texel 2 alone; at s = 2.25
    // it is a quarter of texel 1 and three quarters of texel 2.
    const float ss = s - 0.5f, tt = t - 0.5f;
    const int64_t s0 = floor_to_int(ss), t0 = floor_to_int(tt);
    const float fs = ss - std::floor(ss), ft = tt - std::floor(tt);
    float c00[4], c10[4], c01[4], c11[4];
    unpack(texel(tex, s0, t0), c00);
    unpack(texel(tex, s0 + 1, t0), c10);
    unpack(texel(tex, s0, t0 + 1), c01);
    unpack(texel(tex, s0 + 1, t0 + 1), c11);
    for (int k = 0; k < 4; k++) {
      const float top = c00[k] + (c10[k] - c00[k]) * fs;
      const float bottom = c01[k] + (c11[k] - c01[k]) * fs;
      out[k] = top + (bottom - top) * ft;
    }
  }
  for (int k = 0; k < 4; k++) out[k] /= 255.0f;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
uint32_t to_byte(float v) { return uint32_t(clamp01(v) * 255.0f + 0.5f); }

// Alpha comes from the vertex in both cases. With flag 0x4 the vertex colour is replaced by one
// grey light intensity.
void vertex_shade(const HostMeshDrawParams &p, const HostMeshMaterial &mat, const float m[12],
                  const HostMeshVertex &v, float out[4]) {
  out[3] = v.color[3] / 255.0f;
  if (mat.flags & 0x4) {
    float n[3];
    for (int r = 0; r < 3; r++)
      n[r] = m[r * 4 + 0] * (v.normal[0] / 127.0f) + m[r * 4 + 1] * (v.normal[1] / 127.0f) +
             m[r * 4 + 2] * (v.normal[2] / 127.0f);
    // Dividing by the length cancels any scale in the limb matrix. A normal of nearly zero length
    // gets no diffuse part and keeps the ambient one. The light vector points towards the light
    // and is expected at unit length, which host_mesh_draw sees to.
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const float d = len > 1e-6f ? (n[0] * p.light[0] + n[1] * p.light[1] + n[2] * p.light[2]) / len : 0.0f;
    float i = std::min(1.0f, std::max(0.0f, d) * p.diffuse + p.ambient);
    if (i < 0.0f) i = 0.0f;
    out[0] = out[1] = out[2] = i;
  } else {
    for (int k = 0; k < 3; k++) out[k] = v.color[k] / 255.0f;
  }
}

// Fills one triangle given in sample space. Tests run from cheap to costly: area, culling,
// bounding box, then for each sample coverage, depth, colour and alpha.
void raster_triangle(const HostMeshDrawParams &p, const HostMeshMaterial &mat, const RasterVertex in[3],
                     Target &tg, HostMeshDrawStats &stats) {
  RasterVertex v[3] = {in[0], in[1], in[2]};
  // Twice the signed area; its sign is the winding. Zero would break the division by a below, and
  // a non-finite projected point is caught here too.
  const float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
  if (area == 0.0f || !std::isfinite(area)) return;
  bool positive = area > 0.0f;
  if (p.flip_winding) positive = !positive;
  // Flag 0x200 drops positive windings and 0x400 the others, so both together drop everything.
  if ((mat.flags & 0x200) && positive) return;
  if ((mat.flags & 0x400) && !positive) return;
  float a = area;
  if (area < 0.0f) {
    // Done after culling, which needs the original sign. Swapping two vertices makes all three
    // edge functions positive inside the triangle.
    std::swap(v[1], v[2]);
    a = -area;
  }
  // Clamps as double before converting to int, since far-off coordinates would overflow. The
  // return value tells a box that misses the target from one that was merely clamped to its
  // border.
  const auto box = [](float lo, float hi, int size, int &b0, int &b1) {
    b0 = int(std::max(0.0, std::min(double(size - 1), std::floor(double(lo)))));
    b1 = int(std::max(0.0, std::min(double(size - 1), std::ceil(double(hi)))));
    return std::isfinite(lo) && std::isfinite(hi) && std::ceil(double(hi)) >= 0 && std::floor(double(lo)) <= size - 1;
  };
  int x0, x1, y0, y1;
  if (!box(std::min({v[0].x, v[1].x, v[2].x}), std::max({v[0].x, v[1].x, v[2].x}), tg.w, x0, x1) ||
      !box(std::min({v[0].y, v[1].y, v[2].y}), std::max({v[0].y, v[1].y, v[2].y}), tg.h, y0, y1) || x0 > x1 ||
      y0 > y1)
    return;
  stats.triangles_rasterized++;
  const HostMeshTexture *tex = (mat.flags & 1) ? &p.mesh->textures[mat.texture] : nullptr;
  const auto edge = [](const RasterVertex &s, const RasterVertex &e, float px, float py) {
    return (e.x - s.x) * (py - s.y) - (e.y - s.y) * (px - s.x);
  };
  float ca[4], cb[4];
  for (int k = 0; k < 4; k++) {
    ca[k] = mat.color_a[k] / 255.0f;
    cb[k] = mat.color_b[k] / 255.0f;
  }
  for (int y = y0; y <= y1; y++) {
    for (int x = x0; x <= x1; x++) {
      const float px = x + 0.5f, py = y + 0.5f;
      // Each weight is the share of the vertex opposite its edge: w0 is 1 at v[0] and 0 along v[1]
      // to v[2]. Samples are tested at their centres.
      const float w0 = edge(v[1], v[2], px, py) / a, w1 = edge(v[2], v[0], px, py) / a,
                  w2 = edge(v[0], v[1], px, py) / a;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      const float inv_z = w0 * v[0].inv_z + w1 * v[1].inv_z + w2 * v[2].inv_z;
      if (!(inv_z > 0.0f)) continue;
      const float z = 1.0f / inv_z;
      const size_t idx = size_t(y) * size_t(tg.w) + size_t(x);
      // Equal depth passes, so of two surfaces at the same depth the later one is drawn. Flag
      // 0x2000 turns the test off.
      if (!(mat.flags & 0x2000) && tg.depth[idx] < z) continue;
      float at[6];
      // Values divided by z are linear on screen, so they are mixed there and multiplied back.
      // Halfway between s = 0 at depth 1 and s = 6 at depth 3, 1/z is 2/3 and s/z is 1, which
      // gives s = 1.5 instead of 3.
      for (int k = 0; k < 6; k++) at[k] = (w0 * v[0].attr[k] + w1 * v[1].attr[k] + w2 * v[2].attr[k]) * z;
      float c[4] = {1, 1, 1, 1};
      if (tex) sample_texture(*tex, (mat.flags & 0x800) != 0, at[0], at[1], c);
      if (mat.flags & 0x2)
        for (int k = 0; k < 4; k++) c[k] *= at[2 + k];
      // The colour so far selects between the two material colours: 0 gives color_b and 1 gives
      // color_a. The multiplying flags 0x8 and 0x20 are ignored in this mode, but the alpha flags
      // below still apply.
      if (mat.flags & 0x8000) {
        for (int k = 0; k < 3; k++) c[k] = cb[k] + (ca[k] - cb[k]) * c[k];
      } else {
        if (mat.flags & 0x8)
          for (int k = 0; k < 3; k++) c[k] *= ca[k];
        if (mat.flags & 0x20)
          for (int k = 0; k < 3; k++) c[k] *= cb[k];
      }
      if (mat.flags & 0x10) c[3] *= ca[3];
      if (mat.flags & 0x40) c[3] *= cb[3];
      for (int k = 0; k < 4; k++) c[k] *= p.tint[k];
      c[3] = clamp01(c[3]);
      // Tested after the tint, so fading a model out can make its cut-out parts vanish at once.
      if ((mat.flags & 0x100) && c[3] < 0.5f) continue;
      const bool blend = (mat.flags & (0x80 | 0x4000)) != 0;
      // Without blending a sample is either dropped at zero alpha or stored fully opaque; an alpha
      // of 0.3 is drawn solid.
      if (!blend && c[3] <= 0.0f) continue;
      for (int k = 0; k < 3; k++) c[k] = clamp01(c[k]);
      bool write = true;
      uint32_t alpha = 255;
      if (blend && tg.covered[idx]) {
        float d[4];
        unpack(tg.samples[idx], d);
        for (int k = 0; k < 3; k++) {
          d[k] /= 255.0f;
          // With colour 0.5, alpha 0.5 and 0.25 already there, additive flag 0x4000 gives 0.5 and
          // ordinary mixing gives 0.375.
          c[k] = (mat.flags & 0x4000) ? clamp01(c[k] * c[3] + d[k]) : clamp01(d[k] + (c[k] - d[k]) * c[3]);
        }
      } else if (blend) {
        // Nothing has been drawn here yet, so the alpha is stored with the colour and the final
        // pass mixes it with the target pixel.
        alpha = uint32_t(c[3] * 255.0f + 0.5f);
        write = alpha != 0;
      }
      if (write) {
        tg.samples[idx] = alpha << 24 | to_byte(c[0]) << 16 | to_byte(c[1]) << 8 | to_byte(c[2]);
        tg.covered[idx] = 1;
      }
      // Flag 0x1000 leaves the depth alone, so surfaces drawn later behind this one still show.
      if (!(mat.flags & 0x1000)) tg.depth[idx] = z;
    }
  }
}

// The matrix is borrowed from the placement vector or from the caller's extra draw, so both must
// stay put while the lists are in use.
struct DrawnList {
  int32_t list;
  const float *matrix;
  float alpha; // extra draws scale the tint alpha
};

} // namespace

// The output must not be the input array, because p is read again after out[0] is written.
void host_mesh_transform_point(const float m[12], const float p[3], float out[3]) {
  for (int r = 0; r < 3; r++) out[r] = m[r * 4] * p[0] + m[r * 4 + 1] * p[1] + m[r * 4 + 2] * p[2] + m[r * 4 + 3];
}

// Scale affects the rotation part only: a scale of 2 with translation 5 still gives an offset of
// 5. A null translation counts as zero.
void host_mesh_matrix_compose(float out[12], const float rotation[9], float scale, const float translation[3]) {
  if (!out || !rotation) return;
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) out[r * 4 + c] = rotation[r * 3 + c] * scale;
    out[r * 4 + 3] = translation ? translation[r] : 0.0f;
  }
}

void host_mesh_draw_params_init(HostMeshDrawParams *params) {
  if (!params) return;
  // Zeroing leaves the hook, extra draws, scissor and diffuse light off. The mesh, pixels, project
  // callback and sizes are zero as well, and drawing returns 0 until they are set.
  std::memset(params, 0, sizeof *params);
  params->pose = -1;
  params->model_view[0] = params->model_view[5] = params->model_view[10] = 1.0f;
  params->near = 1.0f;
  params->supersample = 1;
  params->light[2] = -1.0f;
  params->ambient = 1.0f;
  for (float &t : params->tint) t = 1.0f;
}

// Gives each limb a matrix from its own space to view space. The mesh must not be null. A pose
// index out of range falls back to the limbs' own rotations.
void host_mesh_place_limbs(const HostMeshDrawParams &params, std::vector<HostMeshLimbPlacement> &out) {
  const HostMesh &m = *params.mesh;
  out.assign(m.limbs.size(), HostMeshLimbPlacement{});
  const bool posed = params.pose >= 0 && uint32_t(params.pose) < m.pose_count;
  // This order guarantees that the parent's matrix is ready. Results are stored by limb index, and
  // the vector was sized above, so the parent pointer stays valid.
  for (int32_t idx : m.limb_order) {
    const HostMeshLimb &limb = m.limbs[idx];
    float t[3], r[3];
    std::memcpy(t, limb.translation, sizeof t);
    // A pose replaces rotations only; translations still come from the limb.
    std::memcpy(r, posed ? m.poses[params.pose].rotations + 3 * size_t(idx) : limb.rotation, sizeof r);
    int dl = limb.display_list;
    int visible = 1;
    // The hook may change the list, translation and rotation before the matrix is built, so its
    // changes carry on to child limbs. Returning 0 hides this limb's own list, while its children
    // are still placed and drawn.
    if (params.limb_hook) visible = params.limb_hook(params.limb_hook_user, idx, &dl, t, r);
    // Repeats the loader's range check, as the hook may have stored any number.
    if (dl < -1 || dl >= int64_t(m.display_list_count)) dl = -1;
    float local[12];
    local_matrix(t, r, local);
    const float *parent = limb.parent >= 0 ? out[limb.parent].matrix : params.model_view;
    HostMeshLimbPlacement &pl = out[idx];
    affine_mul(parent, local, pl.matrix);
    pl.display_list = dl;
    pl.visible = visible != 0;
  }
}

// Places the whole skeleton to read one translation column, so the hook is called for every limb.
// The point is in view space.
int host_mesh_limb_origin(const HostMeshDrawParams *params, int limb, float out_xyz[3]) {
  if (!params || !params->mesh || limb < 0 || uint32_t(limb) >= params->mesh->limb_count) return 0;
  std::vector<HostMeshLimbPlacement> placed;
  host_mesh_place_limbs(*params, placed);
  if (out_xyz)
    for (int r = 0; r < 3; r++) out_xyz[r] = placed[limb].matrix[r * 4 + 3];
  return 1;
}

// Returns the number of target pixels written, which is 0 for refused arguments, nothing visible
// or lack of memory. Statistics are reset only once the arguments pass; if no pixel is written,
// min stays INT_MAX and max INT_MIN.
int host_mesh_draw(const HostMeshDrawParams *in) {
  if (!in || !in->mesh || !in->pixels || !in->project || in->width <= 0 || in->height <= 0 ||
      in->pitch < uint64_t(in->width) * 4)
    return 0;
  const HostMesh &mesh = *in->mesh;
  const int s = std::clamp(in->supersample, 1, 4);
  HostMeshDrawStats local_stats;
  HostMeshDrawStats &stats = in->stats ? *in->stats : local_stats;
  stats = HostMeshDrawStats{0, 0, 0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  try {
    std::vector<HostMeshLimbPlacement> placed;
    host_mesh_place_limbs(*in, placed);
    HostMeshDrawParams p = *in;
    const float llen = std::sqrt(p.light[0] * p.light[0] + p.light[1] * p.light[1] + p.light[2] * p.light[2]);
    if (llen > 1e-6f)
      for (float &l : p.light) l /= llen;
    // Keeps near above zero because 1 / z is taken of clipped vertices; NaN also ends up at 0.001.
    const float near = p.near >= 0.001f ? p.near : 0.001f;

    int wx0 = 0, wy0 = 0, wx1 = p.width, wy1 = p.height;
    // The scissor is x, y, width, height, and a width or height of zero or less means no scissor.
    // The 64-bit sums keep a huge width from overflowing.
    if (p.scissor[2] > 0 && p.scissor[3] > 0) {
      wx0 = std::max(wx0, p.scissor[0]);
      wy0 = std::max(wy0, p.scissor[1]);
      wx1 = int(std::min<int64_t>(wx1, int64_t(p.scissor[0]) + p.scissor[2]));
      wy1 = int(std::min<int64_t>(wy1, int64_t(p.scissor[1]) + p.scissor[3]));
    }
    if (wx0 >= wx1 || wy0 >= wy1) return 0;

    std::vector<DrawnList> lists;
    for (size_t i = 0; i < placed.size(); i++)
      if (placed[i].visible && placed[i].display_list >= 0) lists.push_back({placed[i].display_list, placed[i].matrix, 1.0f});
    // Lists below this index belong to limbs and the rest are extra draws; the two are counted and
    // tinted differently later.
    const size_t limb_lists = lists.size();
    if (p.extra)
      for (int i = 0; i < std::min(p.extra_count, kMaxExtra); i++) {
        const HostMeshExtraDraw &e = p.extra[i];
        if (e.display_list >= 0 && uint32_t(e.display_list) < mesh.display_list_count)
          lists.push_back({e.display_list, e.model_view, e.alpha});
      }

    float bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
    for (const DrawnList &d : lists) {
      const HostMeshDisplayList &dl = mesh.display_lists[d.list];
      stats.triangles_submitted += int32_t(dl.count);
      for (uint32_t t = dl.first; t < dl.first + dl.count; t++)
        for (const HostMeshVertex &v : mesh.triangles[t].v) {
          float w[3], sx = NAN, sy = NAN;
          host_mesh_transform_point(d.matrix, v.pos, w);
          // No clipping has happened yet, so vertices nearer than near, or behind the viewer, are
          // projected at that depth.
          p.project(p.project_user, w[0], w[1], std::max(w[2], near), &sx, &sy);
          if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
          bx0 = std::min(bx0, sx);
          by0 = std::min(by0, sy);
          bx1 = std::max(bx1, sx);
          by1 = std::max(by1, sy);
        }
    }
    // If no vertex projected to a finite point, the bounds are still inverted infinities and fail
    // these comparisons.
    if (lists.empty() || !(bx0 <= bx1) || !(by0 <= by1)) return 0;
    // Kept inside the window on both sides: a model far off screen must not
    // overflow the integer area.
    const auto fit = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); };
    // Leaves a margin round the model, and the upper ends are exclusive. Bounds of 10.3 to 20.6
    // give columns 9 to 22, before the window limits them.
    const int ax0 = fit(std::floor(double(bx0)) - 1, wx0, wx1), ay0 = fit(std::floor(double(by0)) - 1, wy0, wy1);
    const int ax1 = fit(std::ceil(double(bx1)) + 2, wx0, wx1), ay1 = fit(std::ceil(double(by1)) + 2, wy0, wy1);
    if (ax0 >= ax1 || ay0 >= ay1) return 0;
    const int aw = ax1 - ax0, ah = ay1 - ay0;
    // There are s * s samples per pixel, so an area of 100 by 50 at s = 2 needs 20000.
    const size_t n = size_t(aw) * s * size_t(ah) * s;
    std::vector<uint32_t> samples(n, 0);
    std::vector<float> depth(n, INFINITY);
    std::vector<uint8_t> covered(n, 0);
    Target tg{samples.data(), depth.data(), covered.data(), aw * s, ah * s};

    for (size_t li = 0; li < lists.size(); li++) {
      const DrawnList &d = lists[li];
      // A copy for each list, so that scaling the tint alpha of one extra draw does not carry over
      // to the next.
      HostMeshDrawParams lp = p;
      if (li < limb_lists)
        stats.limbs_drawn++;
      else
        lp.tint[3] *= d.alpha;
      const HostMeshDisplayList &dl = mesh.display_lists[d.list];
      for (uint32_t t = dl.first; t < dl.first + dl.count; t++) {
        const HostMeshTriangle &tri = mesh.triangles[t];
        const HostMeshMaterial &mat = mesh.materials[tri.material];
        ClipVertex cv[3];
        for (int k = 0; k < 3; k++) {
          host_mesh_transform_point(d.matrix, tri.v[k].pos, cv[k].v);
          cv[k].v[3] = tri.v[k].st[0];
          cv[k].v[4] = tri.v[k].st[1];
          vertex_shade(lp, mat, d.matrix, tri.v[k], cv[k].v + 5);
        }
        ClipVertex clipped[4];
        const int nv = clip_near(cv, near, clipped);
        if (nv < 3) continue;
        RasterVertex rv[4];
        for (int k = 0; k < nv; k++) {
          const float *c = clipped[k].v;
          float sx = NAN, sy = NAN;
          p.project(p.project_user, c[0], c[1], c[2], &sx, &sy);
          // Moves from target pixels to samples relative to the area: a projected 12.5 with ax0 =
          // 9 and s = 2 lands at 7.
          rv[k].x = (sx - ax0) * s;
          rv[k].y = (sy - ay0) * s;
          rv[k].inv_z = 1.0f / c[2];
          for (int j = 0; j < 6; j++) rv[k].attr[j] = c[3 + j] * rv[k].inv_z;
        }
        raster_triangle(lp, mat, rv, tg, stats);
        // Clipping kept the winding, so the quad splits into 0 1 2 and 0 2 3, and culling treats
        // both halves alike.
        if (nv == 4) {
          const RasterVertex second[3] = {rv[0], rv[2], rv[3]};
          raster_triangle(lp, mat, second, tg, stats);
        }
      }
    }

    const float cells = float(s * s);
    for (int y = 0; y < ah; y++) {
      // The pitch is in bytes, so rows are stepped through a byte pointer.
      uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(p.pixels) + p.pitch * size_t(ay0 + y));
      for (int x = 0; x < aw; x++) {
        float sw = 0, sum[3] = {0, 0, 0};
        for (int sy = 0; sy < s; sy++)
          for (int sx = 0; sx < s; sx++) {
            const size_t idx = size_t(y * s + sy) * size_t(tg.w) + size_t(x * s + sx);
            if (!covered[idx]) continue;
            float c[4];
            unpack(samples[idx], c);
            // Colours are weighted by alpha, so faint samples count less, and dividing by sw later
            // gives back the unweighted colour.
            const float w = c[3] / 255.0f;
            sw += w;
            for (int k = 0; k < 3; k++) sum[k] += w * c[k] / 255.0f;
          }
        if (sw <= 0.0f) continue;
        // Combines coverage and opacity: at s = 2, two opaque samples out of four give 0.5.
        const float m = sw / cells;
        uint32_t &dst = row[ax0 + x];
        float out[3];
        // An all-zero pixel counts as empty here, and mixing with it would darken the model's
        // edge. It gets the full colour if at least half covered and otherwise stays empty.
        if (p.fill_empty && dst == 0) {
          if (m < 0.5f) continue;
          for (int k = 0; k < 3; k++) out[k] = sum[k] / sw;
        } else {
          float d[4];
          unpack(dst, d);
          // With 0.2 in the target, a model colour of 1 and m = 0.5, the result is 0.6.
          for (int k = 0; k < 3; k++) out[k] = d[k] / 255.0f + (sum[k] / sw - d[k] / 255.0f) * m;
        }
        dst = 0xFF000000u | to_byte(out[0]) << 16 | to_byte(out[1]) << 8 | to_byte(out[2]);
        stats.pixels_written++;
        stats.min_x = std::min(stats.min_x, ax0 + x);
        stats.min_y = std::min(stats.min_y, ay0 + y);
        stats.max_x = std::max(stats.max_x, ax0 + x);
        stats.max_y = std::max(stats.max_y, ay0 + y);
      }
    }
    return stats.pixels_written;
  } catch (const std::bad_alloc &) {
    // All buffers are allocated before the first pixel is written, so the target is unchanged
    // here.
    return 0;
  }
}
