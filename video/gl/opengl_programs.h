// The presenter's built-in GL programs: the blit with its exact-nearest
// mode, the solid fill, and the sharp and smooth scaling filters.
#pragma once
#include <cstdint>

struct OpenGLPrograms {
  uint32_t blit, fill, sharp, smooth;  // 0 when not built
  uint32_t blit_plain;                 // the blit without its exact-nearest path
};

// The text put before every built-in shader body.
const char *OpenGLShaderPreamble(bool gles);
// Builds all of them; a filter that fails to build stays 0 (and says why).
OpenGLPrograms OpenGLBuildPrograms(bool gles);
void OpenGLDeletePrograms(OpenGLPrograms *p);

// Shared with the GPU HD renderer: one stage from a preamble and a body, and
// a program from two stages; both give 0 on failure with `log` filled.
uint32_t CompileStage(uint32_t stage, const char *preamble, const char *body, char *log, int log_size);
uint32_t LinkProgram(uint32_t vs, uint32_t fs, char *log, int log_size);
