// Hostile shader presets and shader files. The input is cut at zero bytes
// into up to four files, f0.glslp .. f3.glslp in one folder, so that
// "#reference" and "#include" lines can name each other (and themselves);
// f0 is read as the preset and again as a shader file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/bps/bps.h"
#include "video/gl/glsl_shader.h"

namespace {

const std::string &Folder() {
  static const std::string dir = [] {
    char name[] = "/tmp/fuzz_glsl_preset_XXXXXX";
    const char *made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &dir = Folder();
  size_t start = 0;
  for (int i = 0; i < 4; i++) {
    size_t end = start;
    while (end < size && data[end] != 0) end++;
    const std::string path = dir + "/f" + std::to_string(i) + ".glslp";
    if (FILE *f = fopen(path.c_str(), "wb")) {
      if (end > start) fwrite(data + start, 1, end - start, f);
      fclose(f);
    }
    start = end < size ? end + 1 : size;
  }
  // Messages about the hostile lines are expected: the readers' stream goes
  // nowhere while they run. Only the stream is swapped, never descriptor 2:
  // the fuzzer's own reports (a timeout fires in the middle of a read) and
  // the sanitizers' go there and must stay in the log.
  static FILE *const sink = fopen("/dev/null", "w");
  FILE *const saved = stderr;
  if (sink) stderr = sink;
  const std::string top = dir + "/f0.glslp";
  GlslShader shader = {};
  GlslShader_ReadPresetFileAt(&shader, top.c_str(), 0);
  ByteArray text = {};
  GlslShader_ReadShaderFile(&shader, top.c_str(), &text);
  ByteArray_Destroy(&text);
  GlslShader_FreeRecord(&shader);
  stderr = saved;
  return 0;
}
