// The shader-preset reader and the shader-file reader: text in, a filled
// GlslShader record out, no GL.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/bps/bps.h"
#include "host/config/config_text.h"
#include "video/gl/glsl_shader.h"

namespace {

// The top preset is depth 0, so a chain may go eight references deep; a file at depth 8 may not
// refer further.
constexpr int kMaxReferenceDepth = 8;
// Files one preset read may take in through "#reference" lines: far more
// than a real chain, far fewer than a file naming itself on many lines
// would make us read.
constexpr int kMaxPresetFiles = 64;
// Counts the top preset too, so with a limit of 64 at most 63 referenced files are read.
int s_preset_files;
// Files and text one pass's source may take in through "#include" lines.
constexpr int kMaxIncludedFiles = 256;
// 8 MiB, compared with the whole output buffer, so included text counts together with the text
// that includes it.
constexpr uint64_t kMaxSourceBytes = uint64_t(8) << 20;
// Not in the core headers: the old clamp mode, which core contexts refuse.
constexpr uint32_t kGlClamp = 0x2900;

// The preset file being read: relative paths resolve against it.
const char *g_preset_cur = "";

// Only stored here for GlslShader_Gles() to report; the preset parsing does not depend on it.
bool g_glsl_gles;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The copy comes from malloc because the record's strings are released with free(). Null when
// memory runs out.
char *Dup(const char *s) {
  const size_t n = strlen(s) + 1;
  char *d = static_cast<char *>(malloc(n));
  if (d) memcpy(d, s, n);
  return d;
}

// Absolute paths, drive letters and anything holding ":" are used as
// written; the rest is relative to the current preset file.
char *ResolvePath(const char *value) {
  // The ":" test covers drive letters such as "C:\x". Either way the caller owns the result and
  // must free it.
  if (value[0] == '/' || value[0] == '\\' || strchr(value, ':')) return Dup(value);
  return ReplaceFilenameWithNewPath(g_preset_cur, value);
}

// An unknown word is not reported; it gives the default type.
uint8_t ParseScaleType(const char *v) {
  if (StringEqualsNoCase(v, "source")) return kScaleSource;
  if (StringEqualsNoCase(v, "viewport")) return kScaleViewport;
  if (StringEqualsNoCase(v, "absolute")) return kScaleAbsolute;
  return kScaleDefault;
}

// Unknown words fall back to the border mode, the same one that new passes and textures start
// with.
uint32_t ParseWrapMode(const char *v) {
  if (StringEqualsNoCase(v, "repeat")) return GL_REPEAT;
  if (StringEqualsNoCase(v, "clamp_to_edge")) return GL_CLAMP_TO_EDGE;
  if (StringEqualsNoCase(v, "clamp")) return kGlClamp;
  return GL_CLAMP_TO_BORDER;
}

// A value that is no boolean leaves `*out` as it was, so an earlier or default setting survives.
bool ParseFlag(const char *v, bool *out) {
  uint8_t b;
  if (!ParseBool(v, &b)) return false;
  *out = b != 0;
  return true;
}

bool ParseFilter(const char *v, uint32_t *out) {
  bool linear;
  if (!ParseFlag(v, &linear)) return false;
  *out = linear ? GL_LINEAR : GL_NEAREST;
  return true;
}

// A pass scale: a multiple of a size or, for the absolute type, pixels.
// Anything else is reported with its key and leaves the scale as it was,
// so that no size the renderer computes from it can leave 16 bits.
bool ParseScale(const char *path, int line, const char *key, const char *v, float *out) {
  char *end;
  const float f = strtof(v, &end);
  // The range test is written as a negated "inside" so that NaN, which strtof accepts and which
  // fails every comparison, is refused as well. `end == v` catches text with no number, `*end` a
  // number with something behind it, such as "2x".
  if (end == v || *end || !(f > 0.0f && f <= float(kGlslMaxScale))) {
    fprintf(stderr, "%s:%d: %s must be a number above 0 and at most %d; '%s' ignored\n", path, line, key,
            kGlslMaxScale, v);
    return false;
  }
  *out = f;
  return true;
}

// Where the line being read sits, for the messages of the pass keys.
struct LineAt {
  const char *path;
  int line;
};

// The whole text as a floating-point number.
bool WholeNumber(const char *v, float *out) {
  char *end;
  const float f = strtof(v, &end);
  // Refuses an empty value and trailing text: "1.5" passes, "1.5 px" does not.
  if (end == v || *end) return false;
  *out = f;
  return true;
}

}  // namespace

// Drops all passes with their settings and allocates count + 1 zeroed slots. Preset pass 0 lives
// in slot 1, and slot 0 is never reached by a preset key, which is why the loops here run to `<=
// n_pass`. When the allocation fails the count becomes 0, so the two always agree.
void GlslShader_SetPassCount(GlslShader *shader, uint32_t count) {
  // Must run before n_pass changes, as the old count says how many paths there are to free.
  for (uint32_t i = 0; shader->pass && i <= shader->n_pass; i++) free(shader->pass[i].path);
  free(shader->pass);
  shader->pass = static_cast<GlslPass *>(calloc(count + 1, sizeof(GlslPass)));
  shader->n_pass = shader->pass ? count : 0;
  for (uint32_t i = 0; shader->pass && i <= count; i++) {
    shader->pass[i].scale_x = shader->pass[i].scale_y = 1.0f;
    shader->pass[i].wrap_mode = GL_CLAMP_TO_BORDER;
  }
}

namespace {

// Returns true when the key names an existing pass, even if its value was refused, so a bad value
// is not also reported as an unknown key. The order of the tests is free: a pass number must
// follow the name directly, so "scale_x0" cannot match "scale".
bool ParsePassKey(GlslShader *s, const char *key, const char *value, const LineAt &at) {
  GlslPass *p;
  if ((p = ParseConfigKeyPass(s, key, "filter_linear"))) {
    ParseFilter(value, &p->filter);
    return true;
  }
  if ((p = ParseConfigKeyPass(s, key, "scale_type"))) {
    p->scale_type_x = p->scale_type_y = ParseScaleType(value);
    return true;
  }
  if ((p = ParseConfigKeyPass(s, key, "scale_type_x"))) return (p->scale_type_x = ParseScaleType(value)), true;
  if ((p = ParseConfigKeyPass(s, key, "scale_type_y"))) return (p->scale_type_y = ParseScaleType(value)), true;
  if ((p = ParseConfigKeyPass(s, key, "scale"))) {
    // The plain key sets both axes, and neither when the value is refused.
    if (ParseScale(at.path, at.line, key, value, &p->scale_x)) p->scale_y = p->scale_x;
    return true;
  }
  if ((p = ParseConfigKeyPass(s, key, "scale_x"))) return ParseScale(at.path, at.line, key, value, &p->scale_x), true;
  if ((p = ParseConfigKeyPass(s, key, "scale_y"))) return ParseScale(at.path, at.line, key, value, &p->scale_y), true;
  if ((p = ParseConfigKeyPass(s, key, "shader"))) {
    // A referenced preset, or an earlier line, may already have set a path for this pass.
    free(p->path);
    p->path = ResolvePath(value);
    return true;
  }
  if ((p = ParseConfigKeyPass(s, key, "wrap_mode"))) return (p->wrap_mode = ParseWrapMode(value)), true;
  if ((p = ParseConfigKeyPass(s, key, "mipmap_input"))) {
    ParseFlag(value, &p->mipmap_input);
    return true;
  }
  if ((p = ParseConfigKeyPass(s, key, "frame_count_mod")))
    return (p->frame_count_mod = uint32_t(strtoul(value, nullptr, 10))), true;
  if ((p = ParseConfigKeyPass(s, key, "float_framebuffer"))) {
    ParseFlag(value, &p->float_framebuffer);
    return true;
  }
  if ((p = ParseConfigKeyPass(s, key, "srgb_framebuffer"))) {
    ParseFlag(value, &p->srgb_framebuffer);
    return true;
  }
  // Recognised so that it draws no "Unknown key" message; its value is not kept.
  if (ParseConfigKeyPass(s, key, "alias")) return true;
  return false;
}

// "#reference" as the first word of a line, with at least one character
// after it: the position behind the word, else null.
const char *ReferenceAt(const char *line, const char *end) {
  while (line < end && IsBlank(*line)) line++;
  // 11 is the ten characters of the word plus the one that must follow. Testing the length first
  // keeps the comparison inside the line.
  if (end - line < 11 || strncmp(line, "#reference", 10) != 0) return nullptr;
  return line + 10;
}

// Loads each referenced preset into the same record, in the order of the lines. It leaves `text`
// intact, as ReadKeys needs it afterwards. One reference that fails makes the whole preset fail.
bool ReadReferences(GlslShader *shader, const char *path, const char *text, int depth) {
  for (const char *line = text; *line;) {
    const char *end = strchr(line, '\n');
    if (!end) end = line + strlen(line);
    if (const char *p = ReferenceAt(line, end)) {
      if (depth >= kMaxReferenceDepth) {
        fprintf(stderr, "%s: #reference nested too deep\n", path);
        return false;
      }
      while (p < end && (IsBlank(*p) || *p == '"')) p++;
      char ref[1024];
      size_t n = 0;
      while (p + n < end && p[n] != '"' && p[n] != '\r' && n < sizeof ref - 1) n++;
      memcpy(ref, p, n);
      while (n > 0 && IsBlank(ref[n - 1])) n--;
      ref[n] = 0;
      // The reference resolves against the file that contains it. The old value is put back at
      // once, because the nested read sets its own.
      const char *saved = g_preset_cur;
      g_preset_cur = path;
      char *resolved = ResolvePath(ref);
      g_preset_cur = saved;
      if (s_preset_files >= kMaxPresetFiles) {
        fprintf(stderr, "%s: #reference takes in more than %d preset files\n", path, kMaxPresetFiles);
        free(resolved);
        return false;
      }
      const bool ok = resolved && GlslShader_ReadPresetFileAt(shader, resolved, depth + 1);
      free(resolved);
      if (!ok) return false;
    }
    line = *end ? end + 1 : end;
  }
  return true;
}

// Returns false when it stopped early with a message of its own.
bool ReadKeys(GlslShader *shader, const char *path, char *text) {
  int line_no = 0;
  for (char *cursor = text, *line; (line = NextLineStripComments(&cursor));) {
    line_no++;
    if (!*line) continue;
    char *value = SplitKeyValue(line);
    if (!value) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", path, line_no);
      continue;
    }
    // For a quoted value, whatever follows the closing quote is dropped.
    if (*value == '"') {
      value++;
      if (char *q = strchr(value, '"')) *q = 0;
    }
    const char *key = line;
    if (strcmp(key, "shaders") == 0) {
      const unsigned long n = strtoul(value, nullptr, 10);
      // Text that is no number reads as 0 and is refused here as well.
      if (n < 1 || n > kGlslMaxPasses) {
        fprintf(stderr, "%s:%d: shaders must be 1 to %d, not '%s'\n", path, line_no, kGlslMaxPasses, value);
        return false;
      }
      // Repeating the count of a referenced preset keeps its passes, so that this file can
      // override single keys. A different count starts again from empty passes.
      if (n != shader->n_pass) GlslShader_SetPassCount(shader, uint32_t(n));
      continue;
    }
    // Pass keys need their slots to exist, so the count has to come first, from this file or from
    // a reference.
    if (shader->n_pass == 0) {
      fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, line_no);
      return false;
    }
    if (ParsePassKey(shader, key, value, LineAt{path, line_no})) continue;
    // Taken only while no texture is listed yet, so a list from a referenced preset stays.
    if (strcmp(key, "textures") == 0 && shader->n_lut == 0) {
      ParseTextures(shader, value);
      continue;
    }
    if (strcmp(key, "parameters") == 0) {
      ParseParameters(shader, value);
      continue;
    }
    // Parameters come last because they accept any key whose value is a whole number: "foo = 1.5"
    // creates the parameter foo. Tried earlier, they would swallow texture keys such as
    // "NAME_linear = 1".
    if (ParseTextureKeyValue(shader, key, value) || ParseParameterKeyValue(shader, key, value)) continue;
    fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, line_no, key);
  }
  return true;
}

// Shared by pointer through the recursion, so it counts all the files of one pass, not just those
// along one nesting path.
struct IncludeBudget {
  int files;
};

// False when a limit stopped the read (after one message naming the file);
// an unreadable file is reported and skipped.
bool ReadShaderFileAt(GlslShader *shader, const char *path, ByteArray *out, int depth, IncludeBudget *budget) {
  std::string why;
  char *text = ReadTextFile(path, nullptr, &why);
  if (!text) {
    fprintf(stderr, "Unable to read file '%s'%s%s\n", path, why.empty() ? "" : ": ", why.c_str());
    return true;
  }
  bool ok = true;
  // Splits the text in place. The cursor turns null after a last line without a newline, and a
  // cleared `ok` ends the loop by way of its condition, so the text is still freed below.
  for (char *cursor = text; ok && cursor && *cursor;) {
    char *line = cursor;
    char *nl = strchr(cursor, '\n');
    if (nl) {
      *nl = 0;
      cursor = nl + 1;
    } else {
      cursor = nullptr;
    }
    while (IsBlank(*line)) line++;
    // The included file's lines are appended right here, in place of the directive, and its name
    // resolves against the including file, not the preset.
    if (strncmp(line, "#include", 8) == 0) {
      char *p = line + 8;
      while (IsBlank(*p)) p++;
      char *name = NextPossiblyQuotedString(&p);
      if (depth >= kGlslIncludeDepth) {
        fprintf(stderr, "%s: #include nested too deep (more than %d levels)\n", path, kGlslIncludeDepth);
        ok = false;
      } else if (++budget->files > kMaxIncludedFiles) {
        fprintf(stderr, "%s: #include takes in more than %d files\n", path, kMaxIncludedFiles);
        ok = false;
      } else if (char *included = ReplaceFilenameWithNewPath(path, name)) {
        ok = ReadShaderFileAt(shader, included, out, depth + 1, budget);
        free(included);
      }
      continue;
    }
    if (strncmp(line, "#pragma parameter", 17) == 0) {
      char *p = line + 17;
      char *words[5] = {};
      // The words are identifier, label, initial value, minimum and maximum. Missing ones stay
      // null and leave their field unchanged.
      for (int i = 0; i < 5; i++) {
        while (IsBlank(*p)) p++;
        if (!*p) break;
        words[i] = NextPossiblyQuotedString(&p);
      }
      if (!words[0] || !*words[0]) continue;
      GlslParameter *param = GlslShader_GetParam(shader, words[0]);
      if (!param) continue;
      // A value set by the preset wins over the shader's own initial value, while the limits
      // always come from the shader. The line itself is not copied to the source.
      if (!param->has_value && words[2]) param->value = strtof(words[2], nullptr);
      if (words[3]) param->min = strtof(words[3], nullptr);
      if (words[4]) param->max = strtof(words[4], nullptr);
      continue;
    }
    const size_t n = strlen(line);
    // The extra 1 is the newline added after each line.
    if (out->size + n + 1 > kMaxSourceBytes) {
      fprintf(stderr, "%s: shader source with its includes passes %d MiB\n", path, int(kMaxSourceBytes >> 20));
      ok = false;
      continue;
    }
    ByteArray_AppendData(out, reinterpret_cast<const uint8_t *>(line), n);
    ByteArray_AppendData(out, reinterpret_cast<const uint8_t *>("\n"), 1);
  }
  free(text);
  return ok;
}

}  // namespace

void GlslShader_SetGles(bool gles) { g_glsl_gles = gles; }
bool GlslShader_Gles() { return g_glsl_gles; }

// Maps a key such as "scale2" to its pass. With three passes, "scale2" gives slot 3 and "scale3"
// gives null. The range check after each digit also keeps a long number from overflowing.
GlslPass *ParseConfigKeyPass(GlslShader *shader, const char *key, const char *name) {
  const size_t n = strlen(name);
  if (strncmp(key, name, n) != 0) return nullptr;
  const char *d = key + n;
  if (*d < '0' || *d > '9') return nullptr;
  unsigned long index = 0;
  for (; *d >= '0' && *d <= '9'; d++) {
    index = index * 10 + unsigned(*d - '0');
    if (index >= shader->n_pass) return nullptr;
  }
  if (*d) return nullptr;
  return &shader->pass[index + 1];
}

// Names beyond kGlslMaxLuts are dropped. The count grows only once the name is copied, so every
// counted entry has one, which the key matching relies on.
void ParseTextures(GlslShader *shader, char *value) {
  for (char *cursor = value, *name; (name = NextDelim(&cursor, ';'));) {
    if (shader->n_lut >= kGlslMaxLuts) break;
    GlslLut &lut = shader->lut[shader->n_lut];
    lut = {};
    lut.name = Dup(name);
    if (!lut.name) break;
    lut.filter = GL_NEAREST;
    lut.wrap_mode = GL_CLAMP_TO_BORDER;
    shader->n_lut++;
  }
}

// Only declares the names. They have no value yet, so a shader's initial value can still apply;
// empty names are skipped.
void ParseParameters(GlslShader *shader, char *value) {
  for (char *cursor = value, *name; (name = NextDelim(&cursor, ';'));)
    if (*name) GlslShader_GetParam(shader, name);
}

bool ParseTextureKeyValue(GlslShader *shader, const char *key, const char *value) {
  for (int i = 0; i < shader->n_lut; i++) {
    GlslLut &lut = shader->lut[i];
    const size_t n = strlen(lut.name);
    // A prefix match may be the wrong texture: with A and AB listed, "AB_linear" meets A first,
    // leaves "B_linear", fits no suffix and goes on to AB.
    if (strncmp(key, lut.name, n) != 0) continue;
    const char *rest = key + n;
    if (!*rest) {
      free(lut.path);
      lut.path = ResolvePath(value);
      return true;
    }
    if (strcmp(rest, "_wrap_mode") == 0) {
      lut.wrap_mode = ParseWrapMode(value);
      return true;
    }
    if (strcmp(rest, "_mipmap") == 0) {
      ParseFlag(value, &lut.mipmap);
      return true;
    }
    if (strcmp(rest, "_linear") == 0) {
      ParseFilter(value, &lut.filter);
      return true;
    }
  }
  return false;
}

// A known parameter takes whatever strtof can read; a new one is created only when the whole value
// is a number.
bool ParseParameterKeyValue(GlslShader *shader, const char *key, const char *value) {
  for (int i = 0; i < shader->n_param; i++) {
    if (strcmp(shader->param[i].identifier, key) != 0) continue;
    shader->param[i].value = strtof(value, nullptr);
    shader->param[i].has_value = true;
    return true;
  }
  float f;
  if (!WholeNumber(value, &f)) return false;
  GlslParameter *p = GlslShader_GetParam(shader, key);
  if (!p) return false;
  p->value = f;
  p->has_value = true;
  return true;
}

// Finds the parameter or appends it. Appending may move the array, so pointers from earlier calls
// must not be kept across this one. Null when out of memory, with the count unchanged.
GlslParameter *GlslShader_GetParam(GlslShader *shader, const char *identifier) {
  for (int i = 0; i < shader->n_param; i++)
    if (strcmp(shader->param[i].identifier, identifier) == 0) return &shader->param[i];
  GlslParameter *grown =
      static_cast<GlslParameter *>(realloc(shader->param, sizeof(GlslParameter) * size_t(shader->n_param + 1)));
  if (!grown) return nullptr;
  shader->param = grown;
  GlslParameter &p = grown[shader->n_param];
  p = {};
  p.identifier = Dup(identifier);
  if (!p.identifier) return nullptr;
  // -1 is GL's location for a uniform that is not there, and setting it is ignored.
  for (int &u : p.uniform) u = -1;
  shader->n_param++;
  return &p;
}

bool GlslShader_ReadPresetFileAt(GlslShader *shader, const char *path, int depth) {
  // Only the outermost read resets the count; nested reads add to it.
  if (depth == 0) s_preset_files = 0;
  s_preset_files++;
  std::string why;
  char *text = ReadTextFile(path, nullptr, &why);
  if (!text) {
    fprintf(stderr, "Unable to read file '%s'%s%s\n", path, why.empty() ? "" : ": ", why.c_str());
    return false;
  }
  // References go first so that this file's own keys override theirs, wherever the line stands.
  // ReadKeys also writes into the text, so the references could not be found reliably after it.
  bool ok = ReadReferences(shader, path, text, depth);
  if (ok) {
    const char *saved = g_preset_cur;
    g_preset_cur = path;
    const bool said = !ReadKeys(shader, path, text);
    g_preset_cur = saved;
    // Success means that passes exist, not that every line was understood. `said` avoids a second
    // message after ReadKeys has given its own.
    ok = shader->n_pass != 0;
    if (!ok && !said) fprintf(stderr, "%s: no 'shaders' line: the preset sets no passes\n", path);
  }
  free(text);
  return ok;
}

bool GlslShader_ReadShaderFile(GlslShader *shader, const char *path, ByteArray *out) {
  // The buffer may already hold text; a failed read cuts it back to this size and leaves that text
  // in place.
  const uint64_t start = out->size;
  IncludeBudget budget = {0};
  if (ReadShaderFileAt(shader, path, out, 0, &budget)) return true;
  // Half a source would only fail to compile with a less helpful message.
  ByteArray_Resize(out, start);
  return false;
}

// Frees everything the record owns but not the record itself. Pointers and counts are cleared, so
// a second call frees nothing and the record can be filled again.
void GlslShader_FreeRecord(GlslShader *shader) {
  for (uint32_t i = 0; shader->pass && i <= shader->n_pass; i++) free(shader->pass[i].path);
  free(shader->pass);
  shader->pass = nullptr;
  shader->n_pass = 0;
  for (int i = 0; i < shader->n_lut; i++) {
    free(shader->lut[i].name);
    free(shader->lut[i].path);
  }
  shader->n_lut = 0;
  for (int i = 0; i < shader->n_param; i++) free(shader->param[i].identifier);
  free(shader->param);
  shader->param = nullptr;
  shader->n_param = 0;
}
