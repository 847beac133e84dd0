// The shader-preset reader and the shader-file reader, without GL: pass
// keys, the order rules, "#reference" chains, hostile nesting, and the
// messages that name file and line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/bps/bps.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "video/gl/glsl_shader.h"

namespace {

// Feeds small preset and shader files to the two readers and checks the fields they fill in and,
// in many cases, the exact text on standard error. Files go into a fresh folder per test; Read
// empties the shared record, reads one preset into it and keeps the messages of that read, so a
// test must look at shader_ and err_ before its next Read. Tests of the shader-file reader call it
// directly on the same record. Input that could recurse, block or exhaust memory is mostly read in
// a child process, which hands its verdict back as an exit status.
class Preset : public ::testing::Test {
 protected:
  // The "sub" folder has to exist beforehand, because opening an output file does not create its
  // parent folder and several tests write names such as "sub/base.glslp".
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    std::filesystem::create_directories(dir_ + "/sub");
  }
  void TearDown() override {
    GlslShader_FreeRecord(&shader_);
    std::filesystem::remove_all(dir_);
  }
  // Binary mode keeps "\r\n" and byte counts exactly as given. The stream is a temporary that
  // closes at the end of its statement, so the file is complete before the path is returned. An
  // existing file of that name is replaced, which the table-driven tests rely on.
  std::string Write(const std::string &name, const std::string &text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Reads a preset; returns the reader's verdict, messages in err_.
  bool Read(const std::string &path) {
    // Free first, then zero: the other order would lose the pointers the record still holds.
    // Zeroing keeps passes, textures and parameters of an earlier read from showing up in this
    // one.
    GlslShader_FreeRecord(&shader_);
    shader_ = {};
    // GoogleTest allows one capture of standard error at a time, so a test must not have its own
    // capture open when it calls Read.
    testing::internal::CaptureStderr();
    const bool ok = GlslShader_ReadPresetFileAt(&shader_, path.c_str(), 0);
    err_ = testing::internal::GetCapturedStderr();
    return ok;
  }
  // Finds a parameter by its exact, case-sensitive name, or returns null. The pointer leads into
  // shader_, so it is of no use after the next Read.
  const GlslParameter *Param(const char *id) {
    for (int i = 0; i < shader_.n_param; i++)
      if (!strcmp(shader_.param[i].identifier, id)) return &shader_.param[i];
    return nullptr;
  }
  std::string dir_, err_;
  // Starts zeroed because the first Read, and TearDown in a test that never calls Read, free it as
  // it stands.
  GlslShader shader_ = {};
};

// Keys count passes from 0 but the record stores them from 1: "shader0" fills pass[1] and
// "filter_linear1" sets pass[2].
TEST_F(Preset, PassKeysAndTheirDefaults) {
  const std::string p = Write("a.glslp",
                              "# a comment line\n"
                              "shaders = 3\n"
                              "shader0 = first.glsl\n"
                              "shader1 = \"sub/second #1.glsl\"  \n"
                              "shader2 = /abs/third.glsl\n"
                              "filter_linear0 = true\n"
                              "filter_linear1 = false\n"
                              "scale_type0 = Viewport\n"
                              "scale_type_x1 = source\n"
                              "scale_type_y1 = absolute\n"
                              "scale0 = 2.5\n"
                              "scale_x1 = 3\n"
                              "scale_y1 = 0.5\n"
                              "wrap_mode0 = REPEAT\n"
                              "wrap_mode1 = mirrored_repeat\n"
                              "wrap_mode2 = clamp_to_edge\n"
                              "mipmap_input1 = yes\n"
                              "frame_count_mod2 = 4\n"
                              "float_framebuffer0 = true\n"
                              "srgb_framebuffer1 = on\n"
                              "alias0 = ignored\n");
  ASSERT_TRUE(Read(p)) << err_;
  // No message at all, although the preset has an "alias0" line: that key is passed over silently,
  // unlike an unknown key, and leaves no parameter either.
  EXPECT_EQ(err_, "");
  ASSERT_EQ(shader_.n_pass, 3u);
  const GlslPass *s = shader_.pass;
  // A relative path is joined to the preset's folder; the absolute one of the third pass stays as
  // written.
  EXPECT_EQ(std::string(s[1].path), dir_ + "/first.glsl");
  // A "#" inside quotes still starts a comment: the value ends before it
  // (and loses the blank before it with the line's trailing white space).
  EXPECT_EQ(std::string(s[2].path), dir_ + "/sub/second");
  EXPECT_EQ(std::string(s[3].path), "/abs/third.glsl");
  // The filter has three states: linear for true, nearest for false, and 0 when the preset does
  // not say. The 0 keeps "not set" apart from an explicit false.
  EXPECT_EQ(s[1].filter, uint32_t(GL_LINEAR));
  EXPECT_EQ(s[2].filter, uint32_t(GL_NEAREST));
  EXPECT_EQ(s[3].filter, 0u);
  // "Viewport" here and "REPEAT" below show that these values are matched without regard to case.
  // The key without an axis sets both axes, while the _x and _y forms set one each.
  EXPECT_EQ(s[1].scale_type_x, kScaleViewport);
  EXPECT_EQ(s[1].scale_type_y, kScaleViewport);
  EXPECT_EQ(s[2].scale_type_x, kScaleSource);
  EXPECT_EQ(s[2].scale_type_y, kScaleAbsolute);
  EXPECT_EQ(s[3].scale_type_x, kScaleDefault);
  EXPECT_FLOAT_EQ(s[1].scale_x, 2.5f);
  EXPECT_FLOAT_EQ(s[1].scale_y, 2.5f);
  EXPECT_FLOAT_EQ(s[2].scale_x, 3.0f);
  EXPECT_FLOAT_EQ(s[2].scale_y, 0.5f);
  EXPECT_FLOAT_EQ(s[3].scale_x, 1.0f);
  EXPECT_EQ(s[1].wrap_mode, uint32_t(GL_REPEAT));
  // "mirrored_repeat" ends as clamp to border, not as a mirrored mode; "repeat" and
  // "clamp_to_edge" map to the GL modes of the same name.
  EXPECT_EQ(s[2].wrap_mode, uint32_t(GL_CLAMP_TO_BORDER));
  EXPECT_EQ(s[3].wrap_mode, uint32_t(GL_CLAMP_TO_EDGE));
  // "yes" and "on" count as true, just as "true" does.
  EXPECT_TRUE(s[2].mipmap_input);
  EXPECT_FALSE(s[1].mipmap_input);
  EXPECT_EQ(s[3].frame_count_mod, 4u);
  EXPECT_TRUE(s[1].float_framebuffer);
  EXPECT_TRUE(s[2].srgb_framebuffer);
  EXPECT_EQ(shader_.n_param, 0);
}

TEST_F(Preset, MalformedPresetsAreRefusedOrReported) {
  const struct {
    const char *text;
    bool ok;
    unsigned passes;
    const char *message;  // expected on standard error ("%s" is the file)
  } cases[] = {
      {"shaders = 0\nshader0 = a.glsl\n", false, 0, "%s:1: shaders must be 1 to 20, not '0'\n"},
      {"shaders = 21\n", false, 0, "%s:1: shaders must be 1 to 20, not '21'\n"},
      {"shaders = many\n", false, 0, "%s:1: shaders must be 1 to 20, not 'many'\n"},
      // 21 ends the reading of the file: the earlier count stands.
      {"shaders = 2\nshaders = 21\nshader1 = b.glsl\n", true, 2, "%s:2: shaders must be 1 to 20, not '21'\n"},
      // Read, but nothing in it makes a pass.
      {"", false, 0, "%s: no 'shaders' line: the preset sets no passes\n"},
      {"# only a comment\n\n", false, 0, "%s: no 'shaders' line: the preset sets no passes\n"},
      {"shader0 = a.glsl\nshaders = 1\n", false, 0, "%s:1: Expecting 'shaders'\n"},
      {"shaders = 1\n\n  just words\n", true, 1, "%s:3: Expecting key=value\n"},
      {"shaders = 3\nfilter_linear3 = true\nscale3 = 2\n", true, 3, "%s:2: Unknown key 'filter_linear3'\n"},
      {"shaders = 1\nscale0x = 2\nshader0y = a\n", true, 1, "%s:3: Unknown key 'shader0y'\n"},
      {"shaders = 1\ntextures = a\ntextures = b\n", true, 1, "%s:3: Unknown key 'textures'\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = Write("m.glslp", c.text);
    EXPECT_EQ(Read(path), c.ok);
    // Checked for refused presets as well: they must leave a pass count of 0, not a half-read one.
    EXPECT_EQ(shader_.n_pass, c.passes);
    std::string want = c.message;
    if (const size_t at = want.find("%s"); at != std::string::npos) want.replace(at, 2, path);
    // The whole captured text is compared, so a second message for the same file fails the test as
    // much as a missing one.
    EXPECT_EQ(err_, want);
  }
  // scale3 of a 3-pass preset is no pass key: it became a parameter.
  ASSERT_TRUE(Read(Write("m.glslp", cases[8].text)));
  // The preset just read is row 8 of the table, counted from 0. A row inserted above it shifts the
  // index and makes this part read another preset.
  const GlslParameter *scale3 = Param("scale3");
  ASSERT_NE(scale3, nullptr);
  EXPECT_TRUE(scale3->has_value);
  EXPECT_FLOAT_EQ(scale3->value, 2.0f);
  EXPECT_EQ(Read(dir_ + "/missing.glslp"), false);
  // A file that cannot be opened is named without a line number, since no line of it was read.
  EXPECT_EQ(err_, "Unable to read file '" + dir_ + "/missing.glslp'\n");
}

// Scales outside what a texture side can be are refused with their key and
// leave the scale as it was.
TEST_F(Preset, ScalesOutOfRangeAreReportedByKey) {
  // x and y are the scales expected after the read; 1 is the value of a scale that was never set.
  // The upper bound is inclusive, so 16384 is taken, while 0 is refused. A number followed by
  // other text, as in "2x", is refused whole and not cut down to 2.
  const struct {
    const char *line;
    float x, y;
    const char *message;  // after "<file>:2: "
  } cases[] = {
      {"scale0 = 2e9", 1, 1, "scale0 must be a number above 0 and at most 16384; '2e9' ignored\n"},
      {"scale_x0 = 100000", 1, 1, "scale_x0 must be a number above 0 and at most 16384; '100000' ignored\n"},
      {"scale_y0 = -5", 1, 1, "scale_y0 must be a number above 0 and at most 16384; '-5' ignored\n"},
      {"scale0 = 0", 1, 1, "scale0 must be a number above 0 and at most 16384; '0' ignored\n"},
      {"scale0 = nan", 1, 1, "scale0 must be a number above 0 and at most 16384; 'nan' ignored\n"},
      {"scale0 = inf", 1, 1, "scale0 must be a number above 0 and at most 16384; 'inf' ignored\n"},
      {"scale0 = 2x", 1, 1, "scale0 must be a number above 0 and at most 16384; '2x' ignored\n"},
      {"scale0 = 16384", 16384, 16384, ""},
      {"scale_x0 = 0.25", 0.25f, 1, ""},
      {"scale_y0 = 3", 1, 3, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = Write("s.glslp", std::string("shaders = 1\n") + c.line + "\n");
    // A refused scale is reported but does not fail the preset: the read still succeeds with the
    // default in place.
    ASSERT_TRUE(Read(path)) << err_;
    EXPECT_FLOAT_EQ(shader_.pass[1].scale_x, c.x);
    EXPECT_FLOAT_EQ(shader_.pass[1].scale_y, c.y);
    EXPECT_EQ(err_, *c.message ? path + ":2: " + c.message : std::string());
  }
}

TEST_F(Preset, TexturesAndParameters) {
  std::string names;
  // Builds "luta; lutb; ..." up to "lutk", with the separator before each name but the first. That
  // is eleven names, one more than the record takes.
  for (int i = 0; i < 11; i++) names += (i ? "; " : "") + std::string("lut") + char('a' + i);
  const std::string p = Write("t.glslp", "shaders = 1\n"
                                         "textures = " + names + "\n"
                                         "luta = sub/a.png\n"
                                         "luta_linear = true\n"
                                         "luta_mipmap = true\n"
                                         "lutb_wrap_mode = repeat\n"
                                         "lutk = sub/k.png\n"
                                         "parameters = Gain; Tint\n"
                                         "Gain = 0.25\n"
                                         "Bias = -1.5\n"
                                         "Junk = 1.5x\n");
  ASSERT_TRUE(Read(p)) << err_;
  ASSERT_EQ(shader_.n_lut, 10);  // the eleventh name is ignored ...
  EXPECT_EQ(std::string(shader_.lut[0].path), dir_ + "/sub/a.png");
  EXPECT_EQ(shader_.lut[0].filter, uint32_t(GL_LINEAR));
  EXPECT_TRUE(shader_.lut[0].mipmap);
  // An unset texture filter is nearest, unlike a pass filter, which stays 0 when unset.
  EXPECT_EQ(shader_.lut[1].filter, uint32_t(GL_NEAREST));
  EXPECT_EQ(shader_.lut[1].wrap_mode, uint32_t(GL_REPEAT));
  EXPECT_EQ(shader_.lut[2].wrap_mode, uint32_t(GL_CLAMP_TO_BORDER));
  // A name in the list makes an entry even if no line gives its file, so code that loads the
  // textures has to expect a null path.
  EXPECT_EQ(shader_.lut[1].path, nullptr);
  // ... so its key is not a texture key, and its value is not a number.
  EXPECT_NE(err_.find(":7: Unknown key 'lutk'\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find(":11: Unknown key 'Junk'\n"), std::string::npos) << err_;
  // Gain and Tint come from the "parameters" list, in its order; Bias is added when its own line
  // is reached, because its value is a number. The refused lutk and Junk add nothing.
  ASSERT_EQ(shader_.n_param, 3);
  EXPECT_STREQ(shader_.param[0].identifier, "Gain");
  EXPECT_TRUE(shader_.param[0].has_value);
  EXPECT_FLOAT_EQ(shader_.param[0].value, 0.25f);
  EXPECT_STREQ(shader_.param[1].identifier, "Tint");
  // Listed but never given a value. The flag tells this apart from a parameter that the preset
  // sets to 0.
  EXPECT_FALSE(shader_.param[1].has_value);
  EXPECT_STREQ(shader_.param[2].identifier, "Bias");
  EXPECT_FLOAT_EQ(shader_.param[2].value, -1.5f);
}

TEST_F(Preset, ReferenceChainsOverrideWhatTheyReference) {
  Write("sub/base.glslp", "shaders = 2\n"
                          "shader0 = pass0.glsl\n"
                          "shader1 = pass1.glsl\n"
                          "scale_type0 = source\n"
                          "scale0 = 2\n"
                          "textures = lut\n"
                          "lut = lut.png\n"
                          "Gain = 0.5\n");
  // A referenced file is read first and the lines of the file naming it are applied on top: scale0
  // goes from 2 to 3 and Gain from 0.5 to 0.75. The quotes around the name are dropped.
  Write("sub/middle.glslp", "#reference \"base.glslp\"\nscale0 = 3\nGain = 0.75\n");
  // Blanks around the directive and a carriage return at its end are not part of the file name.
  // This file sets no count of its own and may still set "shader1", because the chain has already
  // given one.
  const std::string top = Write("top.glslp", "  #reference sub/middle.glslp  \r\n"
                                             "textures = other\n"
                                             "shader1 = mine.glsl\n");
  ASSERT_TRUE(Read(top)) << err_;
  ASSERT_EQ(shader_.n_pass, 2u);
  // Paths resolve against the file that names them.
  EXPECT_EQ(std::string(shader_.pass[1].path), dir_ + "/sub/pass0.glsl");
  EXPECT_EQ(std::string(shader_.pass[2].path), dir_ + "/mine.glsl");
  // Still the type from base.glslp: the middle file changed the scale alone, and keys it does not
  // name keep their referenced values.
  EXPECT_EQ(shader_.pass[1].scale_type_x, kScaleSource);
  EXPECT_FLOAT_EQ(shader_.pass[1].scale_x, 3.0f);
  // The first texture list stays; the second "textures" is an unknown key.
  ASSERT_EQ(shader_.n_lut, 1);
  EXPECT_EQ(std::string(shader_.lut[0].path), dir_ + "/sub/lut.png");
  EXPECT_NE(err_.find(top + ":2: Unknown key 'textures'\n"), std::string::npos) << err_;
  ASSERT_NE(Param("Gain"), nullptr);
  EXPECT_FLOAT_EQ(Param("Gain")->value, 0.75f);

  // A different count in the referencing file discards the referenced passes.
  const std::string recount = Write("recount.glslp", "#reference sub/base.glslp\nshaders = 1\n");
  ASSERT_TRUE(Read(recount));
  ASSERT_EQ(shader_.n_pass, 1u);
  // Not even the first pass survives the change from 2 to 1: its path is null and its scale is
  // back at 1, not the referenced 2.
  EXPECT_EQ(shader_.pass[1].path, nullptr);
  EXPECT_FLOAT_EQ(shader_.pass[1].scale_x, 1.0f);
}

TEST_F(Preset, HostileReferencesFail) {
  const std::string self = Write("self.glslp", "#reference self.glslp\nshaders = 1\n");
  EXPECT_FALSE(Read(self));
  // One message in all: the levels that unwind after the failure add none of their own.
  EXPECT_EQ(err_, self + ": #reference nested too deep\n");
  // Eight levels below the top file still read; a ninth does not.
  for (int i = 0; i < 9; i++)
    Write("r" + std::to_string(i) + ".glslp", "#reference r" + std::to_string(i + 1) + ".glslp\n");
  // The end of the chain holds the count. Read from r1 it lies eight levels down and is reached;
  // from r0 it would be the ninth, so the reference in r8 is the one refused and named.
  Write("r9.glslp", "shaders = 1\n");
  EXPECT_TRUE(Read(dir_ + "/r1.glslp")) << err_;
  EXPECT_FALSE(Read(dir_ + "/r0.glslp"));
  EXPECT_EQ(err_, dir_ + "/r8.glslp: #reference nested too deep\n");
  // The count stands before the broken reference, and the read fails all the same: a reference
  // that cannot be read is never skipped.
  const std::string missing = Write("missing.glslp", "shaders = 1\n#reference nowhere.glslp\n");
  EXPECT_FALSE(Read(missing));
  EXPECT_EQ(err_, "Unable to read file '" + dir_ + "/nowhere.glslp'\n");
  // A referenced file that sets keys before any count fails the whole read.
  Write("keys.glslp", "shader0 = a.glsl\n");
  EXPECT_FALSE(Read(Write("uses_keys.glslp", "#reference keys.glslp\nshaders = 1\n")));
  EXPECT_NE(err_.find("keys.glslp:1: Expecting 'shaders'\n"), std::string::npos) << err_;
}

TEST_F(Preset, ShaderFilesIncludeAndDeclareParameters) {
  Write("sub/common.inc", "  float shade() { return 1.0; }\n");
  // The directive is indented by a tab, and the included line loses its leading blanks. The
  // parameter lines are taken out of the source and go into the record, as the expected text below
  // shows.
  const std::string main = Write("main.glsl", "#version 130\n"
                                              "\t#include \"sub/common.inc\"\n"
                                              "#pragma parameter Gain \"Gain of it\" 0.5 0.0 1.0 0.05\n"
                                              "#pragma parameter Fresh \"Fresh\" 2.0 1.0 4.0\n"
                                              "void main() {}\n");
  // The preset's value wins over the file's initial value; ranges come from
  // the file.
  GlslParameter *gain = GlslShader_GetParam(&shader_, "Gain");
  gain->has_value = true;
  // Lies above the file's maximum of 1 on purpose: reading the file leaves it at 3 and does not
  // clamp it to the range.
  gain->value = 3.0f;
  ByteArray out = {};
  GlslShader_ReadShaderFile(&shader_, main.c_str(), &out);
  // Built from pointer and length, without counting on a terminating zero, and copied before the
  // buffer is destroyed.
  const std::string text(reinterpret_cast<const char *>(out.data), size_t(out.size));
  ByteArray_Destroy(&out);
  EXPECT_EQ(text, "#version 130\nfloat shade() { return 1.0; }\nvoid main() {}\n");
  ASSERT_EQ(shader_.n_param, 2);
  EXPECT_FLOAT_EQ(shader_.param[0].value, 3.0f);
  EXPECT_FLOAT_EQ(shader_.param[0].min, 0.0f);
  EXPECT_FLOAT_EQ(shader_.param[0].max, 1.0f);
  // Fresh has no value from a preset, so the file's initial value is taken. Its line also lacks
  // the last number, the step, and is accepted without it.
  EXPECT_FLOAT_EQ(shader_.param[1].value, 2.0f);
  EXPECT_FLOAT_EQ(shader_.param[1].max, 4.0f);

  ByteArray none = {};
  testing::internal::CaptureStderr();
  GlslShader_ReadShaderFile(&shader_, (dir_ + "/absent.glsl").c_str(), &none);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to read file '" + dir_ + "/absent.glsl'\n");
  EXPECT_EQ(none.size, 0u);
}

// Files that take in more than a shader can hold stop the read after one
// message, with nothing appended. In a child process: without the limits a
// file naming itself three times is read 3^16 times.
TEST_F(Preset, HostileIncludesStopWithOneMessage) {
  Write("leaf.inc", "float leaf;\n");
  // One MiB and a newline. Nine of them make 9 x 1,048,577 = 9,437,193 bytes, past the limit of 8
  // x 1,048,576 = 8,388,608, with far fewer files than the include limit allows.
  Write("mega.inc", std::string(1 << 20, 'a') + "\n");
  std::string wide, heavy;
  for (int i = 0; i < 300; i++) wide += "#include leaf.inc\n";
  for (int i = 0; i < 9; i++) heavy += "#include mega.inc\n";
  const struct {
    const char *name;
    std::string text;
    const char *message;  // after "<dir>/"
  } cases[] = {
      {"self.glsl", "x\n#include self.glsl\n", "self.glsl: #include nested too deep (more than 16 levels)\n"},
      {"thrice.glsl", "#include thrice.glsl\n#include thrice.glsl\n#include thrice.glsl\n",
       "thrice.glsl: #include nested too deep (more than 16 levels)\n"},
      {"wide.glsl", wide, "wide.glsl: #include takes in more than 256 files\n"},
      {"heavy.glsl", heavy, "mega.inc: shader source with its includes passes 8 MiB\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.text);
    const testsupport::ChildResult child = testsupport::run_in_child(
        [&] {
          ByteArray out = {};
          GlslShader_ReadShaderFile(&shader_, path.c_str(), &out);
          // The result becomes the child's exit status, which is how the parent learns whether the
          // buffer stayed empty; 0 means nothing was appended.
          return out.size == 0 ? 0 : 1;
        },
        20, dir_ + "/err");
    ASSERT_TRUE(child.finished) << "the read did not end";
    EXPECT_EQ(child.exit_status, 0) << "text was appended";
    // Comparing the complete output matters for thrice.glsl: if the other branches went on after
    // the first failure, the message would be repeated.
    EXPECT_EQ(child.err, dir_ + "/" + c.message);
  }
  // Under the limits the same files read.
  ByteArray out = {};
  std::string fine;
  // Exactly at the limit, with the including file itself not counted. The leaf is 12 bytes with
  // its newline and the directives leave nothing behind, so the result is 256 x 12 = 3072 bytes.
  for (int i = 0; i < 256; i++) fine += "#include leaf.inc\n";
  GlslShader_ReadShaderFile(&shader_, Write("fine.glsl", fine).c_str(), &out);
  EXPECT_EQ(out.size, uint64_t(256 * 12));
  ByteArray_Destroy(&out);
}

TEST_F(Preset, ManyReferencesStopWithOneMessage) {
  Write("leaf.glslp", "shaders = 1\n");
  std::string refs;
  // With the top file these make 64 files, the most allowed; the reference added below is the
  // 65th. Naming the same leaf again counts again, and since its count is the same each time,
  // nothing else can go wrong.
  for (int i = 0; i < 63; i++) refs += "#reference leaf.glslp\n";
  EXPECT_TRUE(Read(Write("some.glslp", refs))) << err_;
  EXPECT_EQ(err_, "");
  const std::string many = Write("many.glslp", refs + "#reference leaf.glslp\n");
  EXPECT_FALSE(Read(many));
  EXPECT_EQ(err_, many + ": #reference takes in more than 64 preset files\n");
}

// Presets and shader files that are no regular file, or far too long for
// one, are refused at once with what is wrong. In a child process: a reader
// that waits for the FIFO's writer would hang, and one that reads /dev/zero
// until memory runs out would take the machine with it.
TEST_F(Preset, FilesThatAreNoTextAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo.glslp").c_str(), 0600), 0);
  std::ofstream(dir_ + "/huge.glslp");
  // The file must exist before it can be extended, hence the empty stream above. Extending it
  // writes no data, so on common file systems the 1 GiB takes almost no disk space. The cast comes
  // before the shift so that the size is computed in off_t.
  ASSERT_EQ(truncate((dir_ + "/huge.glslp").c_str(), off_t(1) << 30), 0);
  const std::string fifo = dir_ + "/fifo.glslp", huge = dir_ + "/huge.glslp";
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {fifo, "not a regular file (a FIFO, device or folder)"},
      {"/dev/zero", "not a regular file (a FIFO, device or folder)"},
      {huge, "1073741824 bytes, over the limit of 4 MiB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    // Both readers must refuse these files with the same words.
    for (const bool preset : {true, false}) {
      const testsupport::ChildResult child = testsupport::run_in_child(
          [&] {
            GlslShader s = {};
            // Success is the failure here: a preset reader that accepts such a file yields 1, a
            // refusal yields 0.
            if (preset) return GlslShader_ReadPresetFileAt(&s, c.path.c_str(), 0) ? 1 : 0;
            ByteArray out = {};
            GlslShader_ReadShaderFile(&s, c.path.c_str(), &out);
            return out.size == 0 ? 0 : 1;
          },
          10, dir_ + "/err", 512);
      // An unfinished child means the reader waited on the FIFO or kept on reading the endless
      // device.
      ASSERT_TRUE(child.finished) << "the read blocked";
      EXPECT_EQ(child.exit_status, 0);
      EXPECT_EQ(child.err, "Unable to read file '" + c.path + "': " + c.why + "\n");
    }
  }
}

}  // namespace
