// Sources of the HD mode-7 programs. The sample program follows the integer
// rules of hd_m7_draw_reference step by step, so that both give the same
// bytes; double-precision expressions are `precise` so that no multiply-add
// is fused where the CPU rounds twice.
#include "video/hdm7/hd_m7_gpu_state.h"

// Three vertex IDs give p = (0,0), (2,0), (0,2), so the positions are (-1,-1), (3,-1), (-1,3): one
// triangle that covers the whole viewport. It reads no vertex attributes, so a draw needs just
// three vertices starting at ID 0. Everything outside the viewport is clipped, which leaves one
// fragment per target pixel and lets the fragment programs work from gl_FragCoord alone.
const char kHdVertexShader[] =
    "#version 330 core\nvoid main(){vec2 p=vec2((gl_VertexID<<1)&2,gl_VertexID&2);"
    "gl_Position=vec4(p*2.0-1.0,0.0,1.0);}\n";

// Goes in front of a body, because #version has to come before all other code. With neither macro
// defined, the sample body contains no affine code: a line whose kind is not 2 and which is not
// copied from the native plane would take texel (0,0).
const char kHdRegisterPrefix[] = "#version 330 core\n";
// Single-precision affine variant. On served lines the result of plane_axis is used even when it
// reports a near edge, since sure_x and sure_y are read only under HD_FP64. Unserved lines
// evaluate origin + at * step in floats, from one texel of affine_plane per output row.
const char kHdAffinePrefix[] = "#version 330 core\n#define HD_AFFINE 1\n";
// Version 400 is needed for double, packDouble2x32 and `precise`. An axis that plane_axis rejects,
// or a line that is not served, is evaluated again from the row's doubles. kHdCoordinateBody needs
// this prefix too, because it calls at256 and affine_row, which exist only under HD_FP64.
const char kHdDoublePrefix[] = "#version 400 core\n#define HD_AFFINE 1\n#define HD_FP64 1\n";

// A macro, so that it joins the neighbouring literals of both bodies. floor_div needs b > 0 and
// divides only non-negative numbers: floor_div(-1, 256) is -((1 + 255) / 256) = -1. sample_of
// splits b by cells to keep products small: i = 3, s = 1, r = 1000, o = 400 gives a = 7, cells =
// 800 and 7 * 1 + 7 * 200 / 800 = 8, the same as 7 * 1000 / 800. affine_row unpacks x origin, y
// origin, x step and y step, in that order, from two texels.
#define HD_SHARED_GLSL                                                                         \
  "int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }\n"             \
  /* ((i / s) * 2 + 1) * (R / s) / ((O / s) * 2) * s + i mod s without a 64-bit product */    \
  "int sample_of(int i, int s, int r, int o) {\n"                                              \
  "  int cells = (o / s) * 2;\n"                                                               \
  "  if (cells == 0) return i;\n"                                                              \
  "  int a = (i / s) * 2 + 1, b = r / s;\n"                                                    \
  "  return (a * (b / cells) + (a * (b % cells)) / cells) * s + i % s;\n"                      \
  "}\n"                                                                                        \
  "#ifdef HD_FP64\n"                                                                           \
  "double canonical(double v) {\n"                                                             \
  "  double m = floor(v + 0.5LF);\n"                                                           \
  "  return abs(v - m) <= max(1048576.0LF, abs(v)) * 1.7763568394002505e-15LF ? m : v;\n"      \
  "}\n"                                                                                        \
  "double at256(double origin, double step, double x) {\n"                                     \
  "  precise double p = x * step;\n"                                                           \
  "  precise double v = origin + p;\n"                                                         \
  "  return canonical(v * 0.00390625LF);\n"                                                    \
  "}\n"                                                                                        \
  "dvec4 affine_row(usampler2D plane, int row) {\n"                                            \
  "  uvec4 a = texelFetch(plane, ivec2(0, row), 0), b = texelFetch(plane, ivec2(1, row), 0);\n" \
  "  return dvec4(packDouble2x32(a.xy), packDouble2x32(a.zw), packDouble2x32(b.xy),\n"         \
  "               packDouble2x32(b.zw));\n"                                                    \
  "}\n"                                                                                        \
  "#endif\n"

// main() turns the output pixel into a requested sample, then into native pixel n and sub-sample
// (sx, sy). Copied native pixels and black outside the area leave early, before any texel work.
// Mask 99 is 1 + 2 + 32 + 64, the main and sub bits of both backgrounds; without them index stays
// 0. plane_axis interpolates between columns n.x and n.x + 1, so coordinate_plane needs one column
// more than the native width. m5.w holds the outside colour plus one: 0 and 1 both yield index 0.
// Any change to rounding or step order here must be made in hd_m7_draw_reference too.
const char kHdSampleBody[] =
    "uniform usampler2D native_plane;\n"
    "uniform usampler2D object_plane;\n"
    "uniform usampler2D palette_plane;\n"
    "uniform isampler2D metadata;\n"
    "uniform usampler2DArray picture;\n"
    "uniform usampler2DArray tilemaps;\n"
    "uniform usampler2D affine_plane;\n"
    "uniform usampler2D overlay_plane;\n"
    "uniform isampler2D coordinate_plane;\n"
    "uniform ivec2 requested;\n"
    "uniform ivec2 output_size;\n"
    "uniform int scale;\n"
    "uniform int sampling;\n"
    "out vec4 frag;\n" HD_SHARED_GLSL
    "vec4 rgb_out(uint c) {\n"
    "  return vec4(float((c >> 16) & 255u), float((c >> 8) & 255u), float(c & 255u), 255.0) / 255.0;\n"
    "}\n"
    "uint picture_word(int layer, int a) {\n"
    "  return texelFetch(picture, ivec3(a & 255, (a >> 8) & 127, layer), 0).r;\n"
    "}\n"
    "int register_texel(int origin, int step, int line_step, int x, int sx, int sy) {\n"
    "  int q = origin + x * step;\n"
    "  int b = floor_div(q, 256);\n"
    "  return b + floor_div((q - 256 * b) * scale + sx * step + sy * line_step, 256 * scale);\n"
    "}\n"
    // One axis between two coordinate cells; false when too near a texel edge.
    "bool plane_axis(int whole, int frac, int next_whole, int next_frac, int sx, out int t) {\n"
    "  if ((frac & 65536) != 0) { t = whole; return true; }\n"
    "  int delta = (next_whole - whole) * 65536 + (next_frac & 65535) - frac;\n"
    "  int num = frac * scale + sx * delta, den = scale * 65536;\n"
    "  int q = floor_div(num, den);\n"
    "  int rem = num - q * den;\n"
    "  t = whole + q;\n"
    "  return rem > 2 * scale && den - rem > 2 * scale;\n"
    "}\n"
    "int colour_index(ivec2 t, ivec4 m0, ivec4 m4, ivec4 m5) {\n"
    "  int ctrl = m0.z, layer = m0.y;\n"
    "  bool outside = t.x < 0 || t.x >= 1024 || t.y < 0 || t.y >= 1024;\n"
    "  if (outside && (ctrl & 128) != 0 && (ctrl & 64) == 0) return max(m5.w - 1, 0);\n"
    "  ivec2 w = t & 1023;\n"
    "  int tile;\n"
    "  if (m4.x != 0) {\n"
    "    int cx = floor_div(t.x + m5.x, 8) & (m4.y - 1);\n"
    "    int cy = floor_div(t.y + m5.y, 8) & (m4.z - 1);\n"
    "    int a = cy * m4.y + cx;\n"
    "    tile = int(texelFetch(tilemaps, ivec3(a & 1023, a >> 10, m4.x - 1), 0).r);\n"
    "  } else if (outside && (ctrl & 128) != 0) {\n"
    "    tile = 0;\n"
    "  } else {\n"
    "    tile = int(picture_word(layer, (w.y >> 3) * 128 + (w.x >> 3)) & 255u);\n"
    "  }\n"
    "  return int(picture_word(layer, tile * 64 + (w.y & 7) * 8 + (w.x & 7)) >> 8);\n"
    "}\n"
    "bool window_cond(int mode, bool inside) {\n"
    "  return mode == 3 || (mode == 1 && !inside) || (mode == 2 && inside);\n"
    "}\n"
    "int word_colour(int word, int line, uint object_colour, bool direct) {\n"
    "  int layer = (word >> 8) & 15, i = word & 255;\n"
    "  if (layer == 0 && direct) return ((i & 7) << 2) | ((i & 56) << 4) | ((i & 192) << 7);\n"
    "  if (layer == 4 || layer == 6) return int(object_colour);\n"
    "  return int(texelFetch(palette_plane, ivec2(i, line), 0).r);\n"
    "}\n"
    "void main() {\n"
    "  ivec2 o = ivec2(gl_FragCoord.xy);\n"
    "  int px = min(sample_of(o.x, sampling, requested.x, output_size.x), requested.x - 1);\n"
    "  int py = min(sample_of(o.y, sampling, requested.y, output_size.y), requested.y - 1);\n"
    "  ivec2 n = ivec2(px / scale, py / scale);\n"
    "  int sx = px % scale, sy = py % scale;\n"
    "  uvec4 obj = texelFetch(object_plane, n, 0);\n"
    "  ivec4 m0 = texelFetch(metadata, ivec2(0, n.y), 0);\n"
    "  if (scale == 1 || m0.x == 1 || obj.w != 0u) { frag = rgb_out(texelFetch(native_plane, n, 0).r); return; }\n"
    "  ivec4 m1 = texelFetch(metadata, ivec2(1, n.y), 0), m2 = texelFetch(metadata, ivec2(2, n.y), 0);\n"
    "  ivec4 m3 = texelFetch(metadata, ivec2(3, n.y), 0), m4 = texelFetch(metadata, ivec2(4, n.y), 0);\n"
    "  ivec4 m5 = texelFetch(metadata, ivec2(5, n.y), 0);\n"
    "  int x = m2.z + n.x;\n"
    "  if (x < m2.w || x >= m3.x) { frag = vec4(0.0, 0.0, 0.0, 1.0); return; }\n"
    "  int mask = int(obj.z);\n"
    "  int index = 0;\n"
    "  if ((mask & 99) != 0) {\n"
    "    ivec2 t;\n"
    "    if (m0.x == 2) {\n"
    "      t = ivec2(register_texel(m1.x, m1.z, m2.x, x, sx, sy), register_texel(m1.y, m1.w, m2.y, x, sx, sy));\n"
    "    } else {\n"
    "#ifdef HD_AFFINE\n"
    "      bool served = m4.w != 0, sure_x = false, sure_y = false;\n"
    "      if (served) {\n"
    "        ivec4 a = texelFetch(coordinate_plane, ivec2(n.x, o.y), 0);\n"
    "        ivec4 b = texelFetch(coordinate_plane, ivec2(n.x + 1, o.y), 0);\n"
    "        sure_x = plane_axis(a.x, a.z, b.x, b.z, sx, t.x);\n"
    "        sure_y = plane_axis(a.y, a.w, b.y, b.w, sx, t.y);\n"
    "      }\n"
    "#ifdef HD_FP64\n"
    "      if (!sure_x || !sure_y) {\n"
    "        dvec4 row = affine_row(affine_plane, o.y);\n"
    "        double at = double(x) + double(sx) / double(scale);\n"
    "        if (!sure_x) t.x = int(floor(at256(row.x, row.z, at)));\n"
    "        if (!sure_y) t.y = int(floor(at256(row.y, row.w, at)));\n"
    "      }\n"
    "#else\n"
    "      if (!served) {\n"
    "        uvec4 a = texelFetch(affine_plane, ivec2(0, o.y), 0);\n"
    "        vec4 row = uintBitsToFloat(a);\n"
    "        float at = float(x) + float(sx) / float(scale);\n"
    "        t = ivec2(floor((row.xy + at * row.zw) / 256.0));\n"
    "      }\n"
    "#endif\n"
    "#else\n"
    "      t = ivec2(0);\n"
    "#endif\n"
    "    }\n"
    "    index = colour_index(t, m0, m4, m5);\n"
    "  }\n"
    "  int bg = index != 0 ? 0x5000 + index : 0x500;\n"
    "  int main_word = (mask & 1) != 0 ? bg : 0x500;\n"
    "  int sub_word = (mask & 2) != 0 ? bg : 0x500;\n"
    "  if ((m5.z & 2) != 0 && (index & 127) != 0) {\n"
    "    int b2 = ((index & 128) != 0 ? 0x9100 : 0x1100) + (index & 127);\n"
    "    if ((mask & 32) != 0 && b2 > main_word) main_word = b2;\n"
    "    if ((mask & 64) != 0 && b2 > sub_word) sub_word = b2;\n"
    "  }\n"
    "  int obj_word = int(obj.x);\n"
    "  if ((mask & 4) != 0 && obj_word > main_word) main_word = obj_word;\n"
    "  if ((mask & 8) != 0 && obj_word > sub_word) sub_word = obj_word;\n"
    "  int cgwsel = m3.z, cgadsub = m3.w;\n"
    "  bool inside = (mask & 16) != 0;\n"
    "  bool clip = window_cond((cgwsel >> 6) & 3, inside);\n"
    "  int main_layer = (main_word >> 8) & 15;\n"
    "  bool math = main_layer < 6 && !window_cond((cgwsel >> 4) & 3, inside) && ((cgadsub >> main_layer) & 1) != 0;\n"
    "  bool direct = (m5.z & 1) != 0;\n"
    "  int v = word_colour(main_word, n.y, obj.y, direct);\n"
    "  int other = m3.y;\n"
    "  bool halve = math && (cgadsub & 64) != 0 && !clip;\n"
    "  if (math && (cgwsel & 2) != 0) {\n"
    "    if ((sub_word & 255) != 0) other = word_colour(sub_word, n.y, obj.y, direct);\n"
    "    else halve = false;\n"
    "  }\n"
    "  uint ov = texelFetch(overlay_plane, n, 0).r;\n"
    "  int alpha = int(ov >> 24);\n"
    "  ivec3 outc;\n"
    "  for (int k = 0; k < 3; ++k) {\n"
    "    int c = clip ? 0 : (v >> (5 * k)) & 31;\n"
    "    if (math) {\n"
    "      int oc = (other >> (5 * k)) & 31;\n"
    "      c = (cgadsub & 128) != 0 ? max(0, c - oc) : c + oc;\n"
    "      if (halve) c >>= 1;\n"
    "      c = min(c, 31);\n"
    "    }\n"
    "    int l = (2 * c * m0.w + 15) / 30;\n"
    "    int e = (l << 3) | (l >> 2);\n"
    "    int t8 = int((ov >> uint(16 - 8 * k)) & 255u);\n"
    "    outc[k] = min(255, (e * (255 - alpha) + t8 * 255 + 127) / 255);\n"
    "  }\n"
    "  frag = vec4(vec3(outc), 255.0) / 255.0;\n"
    "}\n";

// Writes one cell per native column and output row: whole x, whole y, fraction x, fraction y, the
// order in which the sample body reads a.x, a.y, a.z and a.w. The target must hold signed
// integers. A coordinate of 12.75 becomes whole 12 and fraction 49152; bit 16 is added for a zero
// step, which tells plane_axis to skip interpolation. Both programs index rows by o.y, so output
// height, scale and sampling must agree between them. A line beyond the metadata texture takes
// offset 0 instead of fetching out of range. The arithmetic mirrors hd_m7_axis_cell.
const char kHdCoordinateBody[] =
    "uniform isampler2D metadata;\n"
    "uniform usampler2D affine_plane;\n"
    "uniform int requested_height;\n"
    "uniform int output_height;\n"
    "uniform int scale;\n"
    "uniform int sampling;\n"
    "out ivec4 cell;\n" HD_SHARED_GLSL
    "ivec2 axis(double origin, double step, double x) {\n"
    "  double v = at256(origin, step, x);\n"
    "  double f = floor(v);\n"
    "  int frac = int(floor((v - f) * 65536.0LF));\n"
    "  if (step == 0.0LF) frac |= 65536;\n"
    "  return ivec2(int(f), frac);\n"
    "}\n"
    "void main() {\n"
    "  ivec2 o = ivec2(gl_FragCoord.xy);\n"
    "  int py = min(sample_of(o.y, sampling, requested_height, output_height), requested_height - 1);\n"
    "  int line = py / scale;\n"
    "  int x0 = line < textureSize(metadata, 0).y ? texelFetch(metadata, ivec2(2, line), 0).z : 0;\n"
    "  double x = double(x0 + o.x);\n"
    "  dvec4 row = affine_row(affine_plane, o.y);\n"
    "  ivec2 ax = axis(row.x, row.z, x), ay = axis(row.y, row.w, x);\n"
    "  cell = ivec4(ax.x, ay.x, ax.y, ay.y);\n"
    "}\n";

// Averages in integers, so the result matches hd_m7_resolve. texelFetch returns normalized
// channels, and round(value * 255.0) restores the stored byte before summing. Adding n / 2 rounds
// to nearest with halves going up: at sampling 2, the values 10, 10, 11, 11 sum to 42, and (42 +
// 2) / 4 = 11. The source must be at least `sampling` times the target in each axis, or the
// fetches leave the texture.
const char kHdResolveShader[] =
    "#version 330 core\n"
    "uniform sampler2D source;\n"
    "uniform int sampling;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  ivec2 o = ivec2(gl_FragCoord.xy) * sampling;\n"
    "  ivec3 sum = ivec3(0);\n"
    "  for (int j = 0; j < sampling; ++j)\n"
    "    for (int i = 0; i < sampling; ++i)\n"
    "      sum += ivec3(round(texelFetch(source, o + ivec2(i, j), 0).rgb * 255.0));\n"
    "  int n = sampling * sampling;\n"
    "  frag = vec4(vec3((sum + n / 2) / n), 255.0) / 255.0;\n"
    "}\n";
