// The OpenGL entry points the presenter and the shader chain call, resolved
// at run time through the window system's procedure look-up: the program
// links no GL library, and an OpenGL ES context resolves the same names.
#pragma once
#include <GL/glcorearb.h>

// One row per entry point, and the only list of them: the struct below and GlApiLoad both expand
// it, so members and look-ups cannot drift apart. X receives the pointer type from glcorearb.h and
// the name without its "gl" prefix. For example, X(PFNGLCLEARPROC, Clear) becomes the member
// `PFNGLCLEARPROC Clear;` in GlApi and a look-up of "glClear" in the loader. Every row is
// mandatory: one name the context cannot supply makes the whole load fail, so an entry point that
// some contexts lack does not belong here. Each row but the last must end in a backslash, or the
// list is cut short there.
#define KESTRUNE_GL_FUNCTIONS(X)                                               \
  X(PFNGLGETSTRINGPROC, GetString)                                             \
  X(PFNGLGETERRORPROC, GetError)                                               \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                         \
  X(PFNGLVIEWPORTPROC, Viewport)                                               \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                           \
  X(PFNGLCLEARPROC, Clear)                                                     \
  X(PFNGLENABLEPROC, Enable)                                                   \
  X(PFNGLDISABLEPROC, Disable)                                                 \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                             \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                         \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                   \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                         \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                     \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                     \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                           \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                     \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                         \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                           \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                                   \
  X(PFNGLFINISHPROC, Finish)                                                   \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                           \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                     \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                           \
  X(PFNGLBUFFERDATAPROC, BufferData)                                           \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                 \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                           \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                 \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                         \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                 \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)               \
  X(PFNGLCREATESHADERPROC, CreateShader)                                       \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                       \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                     \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                         \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                               \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                       \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                     \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                       \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                         \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                       \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                             \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                     \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                           \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                           \
  X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                             \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                             \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                             \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                             \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                             \
  X(PFNGLUNIFORM4IPROC, Uniform4i)                                             \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                               \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                 \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                           \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                 \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                       \
  X(PFNGLCOPYTEXIMAGE2DPROC, CopyTexImage2D)                                   \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                           \
  X(PFNGLTEXIMAGE3DPROC, TexImage3D)                                           \
  X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D)                                     \
  X(PFNGLUNIFORM2IPROC, Uniform2i)                                             \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                   \
  X(PFNGLCOLORMASKPROC, ColorMask)                                             \
  X(PFNGLSCISSORPROC, Scissor)                                                 \
  X(PFNGLISENABLEDPROC, IsEnabled)                                             \
  X(PFNGLGETBOOLEANVPROC, GetBooleanv)                                         \
  X(PFNGLGENQUERIESPROC, GenQueries)                                           \
  X(PFNGLDELETEQUERIESPROC, DeleteQueries)                                     \
  X(PFNGLGETQUERYIVPROC, GetQueryiv)                                           \
  X(PFNGLGETQUERYOBJECTUIVPROC, GetQueryObjectuiv)

// A plain record of function pointers, one for each row of the list. It has no constructor or
// other hand-written members, so the loader can clear it with `= {}`, fill it and copy it as a
// whole. Code calls through it as `gl.Clear(...)`, which reads like the GL name. Calling a member
// before a successful load jumps through a null pointer. A failed load leaves the previous
// contents alone, because the loader writes to `gl` only on success.
struct GlApi {
// The semicolon is part of this macro because the rows of the list carry none; the loader's macro
// expands to whole statements for the same reason.
#define KESTRUNE_GL_MEMBER(type, name) type name;
  // Members come out in list order. Nothing in the loader depends on that order, since it assigns
  // by name, so rows may be moved or added anywhere. The helper macro is undefined straight
  // afterwards, so it does not leak into the files that include this header.
  KESTRUNE_GL_FUNCTIONS(KESTRUNE_GL_MEMBER)
#undef KESTRUNE_GL_MEMBER
};

// The entry points of the current context; null members until loaded.
extern GlApi gl;

// Resolves every entry point through `lookup`; false (with the first missing
// name in `missing`) when one cannot be had.
bool GlApiLoad(void *(*lookup)(const char *name), const char **missing);

// The texture record the presenter, the shader chain and the HD renderer
// hand each other.
struct GlTextureRecord {
  // The texture's GL object name, as glGenTextures hands it out. It is a bare number: copying the
  // record copies no texture, and dropping the record deletes none. In GL, 0 is never the name of
  // a generated texture.
  uint32_t name;
  // Sides in pixels, held in 16 bits: 65535 is the largest that fits, and 65536 would be stored as
  // 0. Code that fills the record must keep its sizes within that range.
  uint16_t width, height;
};
