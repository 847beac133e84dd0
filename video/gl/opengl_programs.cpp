#include "video/gl/opengl_programs.h"

#include <cstdio>
#include <initializer_list>
#include <string>

#include "video/gl/gl_api.h"

namespace {

const char kVertex[] = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aTexCoord;
out vec2 TexCoord;
void main() {
  gl_Position = vec4(aPos, 1.0);
  TexCoord = aTexCoord;
}
)";

// Exact nearest: the texel whose span holds the fragment's centre, in whole
// numbers, so that no rounding of interpolated coordinates can pick a
// neighbour at non-integer scales. Built a second time without that path
// (PLAIN_BLIT) for frames that do not ask for it: a software rasterizer
// pays for the untaken integer path on every pixel, about as much as for
// the whole plain blit.
const char kBlit[] = R"(in vec2 TexCoord;
out vec4 FragColor;
uniform sampler2D texture1;
uniform int exactNearest;
uniform ivec4 nearestViewport;
void main() {
#ifdef PLAIN_BLIT
  if (true) {
#else
  if (exactNearest == 0) {
#endif
    FragColor = texture(texture1, TexCoord).SWZ;
    return;
  }
  ivec2 size = textureSize(texture1, 0);
  ivec2 p = ivec2(gl_FragCoord.xy) - nearestViewport.xy;
  p.y = nearestViewport.w - 1 - p.y;
  ivec2 t = ((2 * p + 1) * size) / (2 * nearestViewport.zw);
  t = clamp(t, ivec2(0), size - 1);
  FragColor = texelFetch(texture1, t, 0).SWZ;
}
)";

const char kFill[] = R"(out vec4 FragColor;
uniform vec4 color;
void main() { FragColor = color; }
)";

// Sharp: bilinear only across a one-screen-pixel band at each texel seam.
const char kSharp[] = R"(in vec2 TexCoord;
out vec4 FragColor;
uniform sampler2D texture1;
uniform vec2 uSrc;
void main() {
  vec2 px = TexCoord * uSrc;
  vec2 seam = floor(px + 0.5);
  vec2 d = max(fwidth(px), vec2(1e-5));
  px = seam + clamp((px - seam) / d, -0.5, 0.5);
  FragColor = texture(texture1, px / uSrc).SWZ;
}
)";

// Smooth: an edge-directed 2x2 interpolation over unfiltered texels. The
// neighbourhood is mirrored into the quadrant the fragment lies in, so one
// set of rules serves all four corners of a texel.
const char kSmooth[] = R"(in vec2 TexCoord;
out vec4 FragColor;
uniform sampler2D texture1;
uniform vec2 uSrc;
const vec3 kLuma = vec3(14.352, 28.176, 5.472);
float df(vec3 a, vec3 b) { return abs(dot(a - b, kLuma)); }
bool eq(vec3 a, vec3 b) { return df(a, b) < 15.0; }
bool ne(vec3 a, vec3 b) {
  vec3 d = abs(a - b);
  return max(max(d.r, d.g), d.b) > 1.0 / 512.0;
}
vec3 at(ivec2 c) {
  ivec2 size = ivec2(uSrc);
  return texelFetch(texture1, clamp(c, ivec2(0), size - 1), 0).SWZ.rgb;
}
void main() {
  vec2 px = TexCoord * uSrc;
  vec2 base = floor(px);
  vec2 f = px - base;
  ivec2 c = ivec2(base);
  ivec2 s = ivec2(f.x < 0.5 ? -1 : 1, f.y < 0.5 ? -1 : 1);
  vec2 q = vec2(s.x > 0 ? f.x : 1.0 - f.x, s.y > 0 ? f.y : 1.0 - f.y);
  vec3 E = at(c);
  vec3 B = at(c + ivec2(0, -1) * s);
  vec3 D = at(c + ivec2(-1, 0) * s);
  vec3 F = at(c + ivec2(1, 0) * s);
  vec3 H = at(c + ivec2(0, 1) * s);
  vec3 C = at(c + ivec2(1, -1) * s);
  vec3 G = at(c + ivec2(-1, 1) * s);
  vec3 I = at(c + ivec2(1, 1) * s);
  vec3 F4 = at(c + ivec2(2, 0) * s);
  vec3 I4 = at(c + ivec2(2, 1) * s);
  vec3 H5 = at(c + ivec2(0, 2) * s);
  vec3 I5 = at(c + ivec2(1, 2) * s);
  float we = df(E, C) + df(E, G) + df(I, H5) + df(I, F4) + 4.0 * df(H, F);
  float wi = df(H, D) + df(H, I5) + df(F, I4) + df(F, B) + 4.0 * df(E, I);
  bool rst = ne(E, F) && ne(E, H) &&
             ((!eq(F, B) && !eq(H, D)) || (eq(E, I) && !eq(F, I4) && !eq(H, I5)) || eq(E, G) || eq(E, C));
  bool edr = we < wi && rst;
  bool edrL = edr && 2.0 * df(F, G) <= df(H, C) && ne(E, G) && ne(D, G);
  bool edrU = edr && df(F, G) >= 2.0 * df(H, C) && ne(E, C) && ne(B, C);
  vec3 nc = df(E, F) <= df(E, H) ? F : H;
  float aa = max(max(fwidth(px.x), fwidth(px.y)), 1e-4);
  float w = 0.0;
  if (edr) w = smoothstep(1.5 - aa, 1.5 + aa, q.x + q.y);
  if (edrL) w = max(w, smoothstep(1.0 - aa, 1.0 + aa, q.y + 0.5 * q.x));
  if (edrU) w = max(w, smoothstep(1.0 - aa, 1.0 + aa, q.x + 0.5 * q.y));
  FragColor = vec4(mix(E, nc, w), 1.0);
}
)";

// One fragment body linked with the shared vertex stage; a failure prints
// the GL log through `compile_fmt` or `link_fmt` and gives 0.
GLuint BuildProgram(GLuint vs, const char *preamble, const char *body, const char *compile_fmt,
                    const char *link_fmt) {
  char log[1024];
  const GLuint fs = CompileStage(GL_FRAGMENT_SHADER, preamble, body, log, sizeof log);
  if (!fs) {
    printf(compile_fmt, log);
    return 0;
  }
  const GLuint p = LinkProgram(vs, fs, log, sizeof log);
  gl.DeleteShader(fs);
  if (!p) printf(link_fmt, log);
  return p;
}

// The blit and the fill: the log alone (up to 512 characters), and
// presentation goes on.
GLuint BuildPlainProgram(GLuint vs, const char *preamble, const char *body) {
  return BuildProgram(vs, preamble, body, "%.511s\n", "%.511s\n");
}

// A filter that fails to build is 0, and that filter degrades.
GLuint BuildFilterProgram(GLuint vs, const char *preamble, const char *body) {
  return BuildProgram(vs, preamble, body, "[gl] scaling filter shader: %s\n", "[gl] scaling filter program: %s\n");
}

}  // namespace

// One stage from the preamble and a body; 0 on failure with `log` filled.
GLuint CompileStage(GLenum stage, const char *preamble, const char *body, char *log, int log_size) {
  const GLuint s = gl.CreateShader(stage);
  const char *parts[2] = {preamble, body};
  gl.ShaderSource(s, 2, parts, nullptr);
  gl.CompileShader(s);
  GLint ok = 0;
  gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    log[0] = 0;
    gl.GetShaderInfoLog(s, log_size, nullptr, log);
    gl.DeleteShader(s);
    return 0;
  }
  return s;
}

GLuint LinkProgram(GLuint vs, GLuint fs, char *log, int log_size) {
  const GLuint p = gl.CreateProgram();
  gl.AttachShader(p, vs);
  gl.AttachShader(p, fs);
  gl.LinkProgram(p);
  GLint ok = 0;
  gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    log[0] = 0;
    gl.GetProgramInfoLog(p, log_size, nullptr, log);
    gl.DeleteProgram(p);
    return 0;
  }
  return p;
}

const char *OpenGLShaderPreamble(bool gles) {
  return gles ? "#version 300 es\nprecision mediump float;\nprecision highp int;\n#define SWZ rgba\n"
              : "#version 330 core\n#define SWZ rgba\n";
}

OpenGLPrograms OpenGLBuildPrograms(bool gles) {
  OpenGLPrograms p = {};
  const char *pre = OpenGLShaderPreamble(gles);
  char log[512];
  const GLuint vs = CompileStage(GL_VERTEX_SHADER, pre, kVertex, log, sizeof log);
  if (!vs) {
    printf("%s\n", log);
    return p;
  }
  p.blit = BuildPlainProgram(vs, pre, kBlit);
  const std::string plain = std::string("#define PLAIN_BLIT\n") + kBlit;
  p.blit_plain = BuildPlainProgram(vs, pre, plain.c_str());
  p.fill = BuildPlainProgram(vs, pre, kFill);
  p.sharp = BuildFilterProgram(vs, pre, kSharp);
  p.smooth = BuildFilterProgram(vs, pre, kSmooth);
  gl.DeleteShader(vs);
  return p;
}

void OpenGLDeletePrograms(OpenGLPrograms *p) {
  for (uint32_t *name : {&p->blit, &p->blit_plain, &p->fill, &p->sharp, &p->smooth}) {
    if (*name) gl.DeleteProgram(*name);
    *name = 0;
  }
}
