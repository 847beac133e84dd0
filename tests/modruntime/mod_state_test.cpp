// The selection file: what the reader takes from hand-written files, the
// writer's exact layout, and how a save behaves when the disk refuses it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "modruntime/core/mod_paths.h"
#include "modruntime/core/mod_runtime.h"
#include "support/full_disk.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using Kestrune::FeatureSelection;
using Kestrune::PackageSelection;
using Kestrune::Runtime;

// One line per entry, in map order: "P id@version", "F pkg/feat on|off
// [set]", "V pkg/feat/key=value", "R pkg/feat/res=path", "S res=path".
std::string dump(const Runtime &r) {
  // Packages form a first block of their own, so one without features still shows. For example "P
  // a@" is package "a" with an empty version.
  std::string out;
  for (const auto &[id, p] : r.selections) out += "P " + id + "@" + p.version + "\n";
  for (const auto &[id, p] : r.selections) {
    for (const auto &[fid, f] : p.features) {
      // The "set" mark tells a stored choice from a default: "off" means nothing was chosen, "off
      // set" means the switch was turned off on purpose.
      out += "F " + id + "/" + fid + (f.enabled ? " on" : " off") + (f.enabled_set ? " set" : "") + "\n";
      for (const auto &[k, v] : f.values) out += "V " + id + "/" + fid + "/" + k + "=" + v + "\n";
      for (const auto &[k, v] : f.resources) out += "R " + id + "/" + fid + "/" + k + "=" + v + "\n";
    }
  }
  for (const auto &[k, v] : r.shared_resources) out += "S " + k + "=" + v + "\n";
  return out;
}

// Only real line feeds get a carriage return. An escape spelled as backslash and "n" inside a
// value is two other characters and stays, and a last line without a line feed gets no ending.
std::string crlf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Package "pk" installed in two versions; the later one (selected unless the
// file picks another) declares resource "music" under its second and third
// features, the earlier one under its first.
void install(Runtime &r) {
  Kestrune::Package v1, v2;
  v1.id = v2.id = "pk";
  v1.version = "1.0";
  v2.version = "2.0";
  v1.features = {{"early"}};
  v1.resources.push_back({});
  v1.resources.back().feature = "early";
  v1.resources.back().id = "music";
  // "plain" declares nothing and stands first, so picking simply the first feature would show.
  // "audio2" declares the same resource as "audio", so picking the last one would show as well.
  v2.features = {{"plain"}, {"audio"}, {"audio2"}};
  for (const char *f : {"audio", "audio2"}) {
    v2.resources.push_back({});
    v2.resources.back().feature = f;
    v2.resources.back().id = "music";
  }
  // Only the package table is filled, not the selections, so "pk" appears in a dump only when the
  // file under test names it.
  r.packages["pk"]["1.0"] = v1;
  r.packages["pk"]["2.0"] = v2;
}

// Gives each test a runtime whose root lies in a scratch folder. The root itself is not created:
// load makes it, while the tests on a missing file and on saving rely on its absence at the start.
class ModState : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    // The base goes first because root_ is built from its dir_.
    ScratchDir::SetUp();
    root_ = dir_ + "/mods/preloaded";
    runtime_.root = root_;
  }
  std::string state_path() const { return root_ + "/state.toml"; }
  // Puts the text in the state file and reads it into runtime_. The runtime is not cleared here,
  // so a caller that wants a clean start resets it beforehand.
  bool load(const std::string &text, std::string *error = nullptr) {
    std::filesystem::create_directories(root_);
    EXPECT_TRUE(testsupport::write_text(state_path(), text));
    return Kestrune::load_state(runtime_, error);
  }
  std::string root_;
  Runtime runtime_;
};

TEST_F(ModState, TheReaderTakesWhatItsRulesAcceptAndSkipsTheRest) {
  // The third text of a row is the dump expected after reading. Order within a section matters: in
  // "version before id is ignored" the version comes while no package is current and is lost, then
  // the id creates "a" with an empty version, giving "P a@". A feature's id, by contrast, is
  // remembered until its package is named.
  const struct {
    const char *name, *text, *selections;
  } kCases[] = {
      {"another format number yields nothing", "format_version = 7\n", ""},
      {"keys before the first header are skipped", "id = \"a\"\nversion = \"1\"\n[[package]]\n", ""},
      {"package id then version", "[[package]]\nid = \"a\"\nversion = \"1.0\"\n", "P a@1.0\n"},
      {"version before id is ignored", "[[package]]\nversion = \"1.0\"\nid = \"a\"\n", "P a@\n"},
      {"each package header starts afresh", "[[package]]\nid = \"a\"\n[[package]]\nversion = \"2\"\n", "P a@\n"},
      {"blanks around keys, values and lines", "  [[package]]\t\n\t id \t=  \"a\"  \nversion=\"3\"\n", "P a@3\n"},
      {"an equals sign inside the value", "[[package]]\nid = \"a=b\"\n", "P a=b@\n"},
      {"a feature with its switch",
       "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n", "P a@\nF a/f on set\n"},
      {"a switch that is neither true nor false",
       "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = yes\nenabled = \"false\"\n", "P a@\nF a/f off\n"},
      {"a switch before the package is dropped",
       "[[feature]]\nenabled = true\npackage_id = \"a\"\nid = \"f\"\n", "P a@\nF a/f off\n"},
      {"a feature id before its package is kept",
       "[[feature]]\nid = \"f\"\npackage_id = \"a\"\nenabled = true\n", "P a@\nF a/f on set\n"},
      {"a header followed by a comment",
       "[[feature]] # switches\npackage_id = \"a\"\nid = \"f\"\nenabled = false\n", "P a@\nF a/f off set\n"},
      {"a header with a blank inside is skipped and the section stays",
       "[[package]]\nid = \"a\"\n[ [feature]]\nversion = \"2\"\n", "P a@2\n"},
      {"unknown headers are skipped",
       "[[package]]\nid = \"a\"\n[[variant]]\n[other]\nversion = \"4\"\n", "P a@4\n"},
      {"keys another section owns are skipped",
       "[[package]]\nid = \"a\"\nenabled = true\npackage_id = \"b\"\npath = \"p\"\n"
       "[[shared_resource]]\nversion = \"9\"\n",
       "P a@\n"},
      {"a # inside quotes belongs to the value, after them to a comment",
       "[[package]]\nid = \"a#b\" # not c\nversion = \"1\"#2\n", "P a#b@1\n"},
      {"an escaped quote keeps the string open for the comment rule",
       "[[package]]\nid = \"x\\\"#y\"\n", "P x\"#y@\n"},
      {"the five escapes", "[[package]]\nid = \"q\\\"b\\\\t\\tn\\nr\\r\"\n", "P q\"b\\t\tn\nr\r@\n"},
      {"a quote in the middle is taken as it stands", "[[package]]\nid = \"a\"b\"\n", "P a\"b@\n"},
      {"another escape skips the line and keeps the current ids",
       "[[package]]\nid = \"a\"\nid = \"b\\x\"\nversion = \"1\"\n", "P a@1\n"},
      {"a backslash before the closing quote", "[[package]]\nid = \"a\"\nversion = \"1\\\"\n", "P a@\n"},
      {"values that are no strings", "[[package]]\nid = a\nid = 'b'\nid = \"c\n", ""},
      {"option values, keys as written",
       "[[feature]]\npackage_id = \"a\"\nid = \"f\"\n[feature.values]\nspeed = \"3\"\nBig Key = \"x\"\nnum = 3\n",
       "P a@\nF a/f off\nV a/f/Big Key=x\nV a/f/speed=3\n"},
      {"option values without a feature are dropped",
       "[[package]]\nid = \"a\"\n[feature.values]\nspeed = \"3\"\n", "P a@\n"},
      {"a resource with its feature",
       "[[resource]]\npackage_id = \"a\"\nfeature_id = \"f\"\nid = \"r\"\npath = \"/x/y.msu\"\n",
       "P a@\nF a/f off\nR a/f/r=/x/y.msu\n"},
      {"a resource named without a path keeps an empty one",
       "[[resource]]\npackage_id = \"a\"\nfeature_id = \"f\"\nid = \"r\"\n", "P a@\nF a/f off\nR a/f/r=\n"},
      {"a path before the resource id is dropped",
       "[[resource]]\npackage_id = \"a\"\nfeature_id = \"f\"\npath = \"p\"\nid = \"r\"\n", "P a@\nF a/f off\nR a/f/r=\n"},
      {"a resource without a feature goes to the first declaring feature of the selected version",
       "[[resource]]\npackage_id = \"pk\"\nid = \"music\"\npath = \"m\"\n", "P pk@\nF pk/audio off\nR pk/audio/music=m\n"},
      {"the version chosen earlier decides which feature declares it",
       "[[package]]\nid = \"pk\"\nversion = \"1.0\"\n[[resource]]\npackage_id = \"pk\"\nid = \"music\"\npath = \"m\"\n",
       "P pk@1.0\nF pk/early off\nR pk/early/music=m\n"},
      {"a resource no feature declares is dropped",
       "[[resource]]\npackage_id = \"pk\"\nid = \"art\"\npath = \"m\"\n", "P pk@\n"},
      {"a shared resource", "[[shared_resource]]\nid = \"rom\"\npath = \"/r.sfc\"\n", "S rom=/r.sfc\n"},
      {"a shared path without an id is dropped", "[[shared_resource]]\npath = \"/r.sfc\"\nid = \"rom\"\n", ""},
      {"a shared resource header keeps the current feature",
       "[[feature]]\npackage_id = \"a\"\nid = \"f\"\n[[shared_resource]]\nid = \"s\"\npath = \"p\"\n"
       "[feature.values]\nk = \"v\"\n",
       "P a@\nF a/f off\nV a/f/k=v\nS s=p\n"},
      {"a last line without a line feed", "[[package]]\nid = \"a\"\nversion = \"5\"", "P a@5\n"},
  };
  for (const auto &c : kCases) {
    // Every row must read the same with either line ending, so a carriage return may not stick to
    // a header, a value or a comment.
    for (const bool windows_ends : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (windows_ends ? " (CR LF)" : ""));
      // The rows share one fixture, so each run starts from a new runtime, which then needs its
      // root and packages again.
      runtime_ = Runtime();
      runtime_.root = root_;
      install(runtime_);
      std::string error = "untouched";
      // Skipped lines are no failure: every row loads with success and an untouched error text,
      // even the one with another format number.
      ASSERT_TRUE(load(windows_ends ? crlf(c.text) : c.text, &error));
      EXPECT_EQ(error, "untouched");
      EXPECT_EQ(dump(runtime_), c.selections);
    }
  }
}

TEST_F(ModState, AMissingFileLeavesNoChoicesAndOneThatCannotBeReadRefuses) {
  // Old choices come first so that the load has something to forget. A missing file means no
  // choices, not that the former ones are kept.
  runtime_.selections["old"].version = "1";
  runtime_.shared_resources["old"] = "p";
  std::string error;
  EXPECT_TRUE(Kestrune::load_state(runtime_, &error));
  EXPECT_EQ(dump(runtime_), "");
  EXPECT_EQ(error, "");

  // This makes "state.toml" itself a folder. The name exists but cannot be read as a file, which
  // is refused, while a missing file is accepted.
  std::filesystem::create_directories(state_path() + "/inside");
  EXPECT_FALSE(Kestrune::load_state(runtime_, &error));
  EXPECT_EQ(error, "cannot read mod state");
  // The error pointer is optional on the failing path too.
  EXPECT_FALSE(Kestrune::load_state(runtime_, nullptr));
}

TEST_F(ModState, TheFileIsHeldToTheReadBound) {
  std::filesystem::create_directories(root_);
  // The order of the two passes matters: the first leaves package "a" in runtime_, and the second
  // shows that a refused load has dropped it.
  for (const bool over : {false, true}) {
    SCOPED_TRACE(over ? "one byte over" : "exactly at the bound");
    // Sparse: the size is what counts, and zero bytes form no key line.
    {
      // Mode "wb" empties the file, so the second pass starts again from the short text and not
      // from the long file of the first.
      FILE *f = std::fopen(state_path().c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("[[package]]\nid = \"a\"\n", f);
      std::fclose(f);
    }
    // Extending a file this way fills it with zero bytes up to the wanted size, so nothing large
    // has to be written.
    ASSERT_EQ(truncate(state_path().c_str(), off_t(Kestrune::kModReadLimit) + (over ? 1 : 0)), 0);
    std::string error;
    // The bound is inclusive: a file of exactly kModReadLimit bytes is read, one byte more is
    // refused.
    EXPECT_EQ(Kestrune::load_state(runtime_, &error), !over);
    EXPECT_EQ(error, over ? "archive is too large" : "");
    EXPECT_EQ(dump(runtime_), over ? "" : "P a@\n");
  }
}

// Every piece of the layout at least once: quoting, empty texts, a value-less
// feature, resources with and without a path, several packages in id order.
Runtime layout_fixture(const std::string &root) {
  Runtime r;
  r.root = root;
  r.shared_resources["rom"] = "/games/a \"b\".sfc";
  r.shared_resources["empty"] = "";
  // Entered before "alpha.pkg" on purpose: the file must follow the order of ids, not the order of
  // entry.
  r.selections["zeta.pkg"].version = "";
  PackageSelection &a = r.selections["alpha.pkg"];
  a.version = "1.2.0";
  FeatureSelection &fa = a.features["music"];
  fa.enabled = true;
  fa.enabled_set = true;
  fa.values["volume"] = "7";
  fa.values["mode"] = "tab\there\\";
  fa.resources["pack"] = "/music/pack.msu";
  // A feature's resource without a path is left out of the file, whereas the shared resource
  // "empty" above is written with its empty path.
  fa.resources["unset"] = "";
  FeatureSelection &fb = a.features["art"];
  fb.enabled = false;
  fb.resources["sheet"] = "line\nbreak\r#";
  // Only enabled is set here, not enabled_set. The writer stores the switch all the same, so
  // reading the file back gives "on set".
  r.selections["zeta.pkg"].features["only_default"].enabled = true;
  return r;
}

TEST_F(ModState, TheWriterLaysTheFileOutAsTheGoldenFile) {
  Runtime r = layout_fixture(root_);
  std::string error = "untouched";
  ASSERT_TRUE(Kestrune::save_state(r, &error));
  EXPECT_EQ(error, "untouched");
  // The comparison is byte for byte with a file in the source tree, so a change to layout_fixture
  // or to the writer's layout needs the same change in the golden file.
  EXPECT_EQ(testsupport::read_text(state_path()),
            testsupport::read_text(std::string(KESTRUNE_SOURCE_DIR) + "/tests/modruntime/data/state_golden.toml"));
  // The parents came with it; the temporary name is gone.
  EXPECT_FALSE(std::filesystem::exists(state_path() + ".tmp"));
}

TEST_F(ModState, WriteReadWriteKeepsTheBytes) {
  Runtime first = layout_fixture(root_);
  ASSERT_TRUE(Kestrune::save_state(first, nullptr));
  // Kept now, because the second save goes to the same path and replaces the file.
  const std::string written = testsupport::read_text(state_path());

  Runtime second;
  second.root = root_;
  ASSERT_TRUE(Kestrune::load_state(second, nullptr));
  // The same choices, each written switch now stored and the empty path gone.
  EXPECT_EQ(dump(second),
            "P alpha.pkg@1.2.0\nP zeta.pkg@\n"
            "F alpha.pkg/art off set\nR alpha.pkg/art/sheet=line\nbreak\r#\n"
            "F alpha.pkg/music on set\nV alpha.pkg/music/mode=tab\there\\\nV alpha.pkg/music/volume=7\n"
            "R alpha.pkg/music/pack=/music/pack.msu\n"
            "F zeta.pkg/only_default on set\n"
            "S empty=\nS rom=/games/a \"b\".sfc\n");
  ASSERT_TRUE(Kestrune::save_state(second, nullptr));
  // The second runtime differs from the first in its enabled_set marks and lacks "unset", yet the
  // bytes agree. The file therefore depends on neither.
  EXPECT_EQ(testsupport::read_text(state_path()), written);
}

TEST_F(ModState, ATemporarySetSavesTheUsersOwnChoicesWithItsFiles) {
  // These are the user's own choices. The version, switch and option values in the file must come
  // from here while a temporary set is active.
  runtime_.saved_selections["a"].version = "1.0";
  runtime_.saved_selections["a"].features["f"].enabled = true;
  runtime_.saved_selections["a"].features["f"].values["speed"] = "2";
  runtime_.selections["a"].version = "2.0";
  runtime_.selections["a"].features["f"].enabled = false;
  runtime_.selections["a"].features["f"].resources["r"] = "/tmp-set/r";
  // Package "b" exists in the temporary set alone. Its resource must still be saved, which brings
  // in "b" with an empty version and "g" with its switch off.
  runtime_.selections["b"].features["g"].resources["s"] = "/tmp-set/s";
  runtime_.temporary_active = true;
  ASSERT_TRUE(Kestrune::save_state(runtime_, nullptr));
  Runtime back;
  back.root = root_;
  ASSERT_TRUE(Kestrune::load_state(back, nullptr));
  // For "a" the two sides meet in one feature: version 1.0, the switch and the speed from the
  // user's choices, and the path of "r" from the temporary set.
  EXPECT_EQ(dump(back),
            "P a@1.0\nP b@\nF a/f on set\nV a/f/speed=2\nR a/f/r=/tmp-set/r\nF b/g off set\nR b/g/s=/tmp-set/s\n");
}

TEST_F(ModState, OnlyProperIdsAreWrittenAsOptionKeys) {
  FeatureSelection &f = runtime_.selections["a"].features["f"];
  // Keys are written without quotes, so these could not come back as they were. "k=v" would be
  // split at its own equals sign, "#c" would start a comment, and the tab before "package_id"
  // would be trimmed, leaving another name.
  const char *kRefused[] = {"[[feature]]", "Upper", "two words", "", "k=v", "end.", "#c", "\tpackage_id"};
  for (const char *key : kRefused) f.values[key] = "x";
  // The one acceptable key has a digit, an underscore, a dot and a dash inside it, so the filter
  // may not be narrowed to plain letters.
  f.values["speed_2.x-y"] = "fast";
  // Refused keys are left out without failing the save, and the feature that held them is still
  // written.
  ASSERT_TRUE(Kestrune::save_state(runtime_, nullptr));
  EXPECT_EQ(testsupport::read_text(state_path()),
            "format_version = 1\n\n[[package]]\nid = \"a\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"a\"\n"
            "id = \"f\"\nenabled = false\n\n[feature.values]\nspeed_2.x-y = \"fast\"\n");

  // With no key left to write, the values table is left out too.
  f.values.erase("speed_2.x-y");
  ASSERT_TRUE(Kestrune::save_state(runtime_, nullptr));
  EXPECT_EQ(testsupport::read_text(state_path()).find("[feature.values]"), std::string::npos);
}

TEST_F(ModState, SelectionsUnderIdsNoPackageCanHaveAreNotWritten) {
  // A quote in a stored id comes out escaped, and the escaped text still
  // holds a quoted id another reader could take for the real one.
  runtime_.selections["a\"qel.graphics"].features["wide_view"].enabled_set = true;
  // The same rule one level down: the feature with the quote in its id is left out, while "g" in
  // the same package is kept.
  runtime_.selections["a"].features["f\"x"].enabled = true;
  runtime_.selections["a"].features["g"].enabled = true;
  ASSERT_TRUE(Kestrune::save_state(runtime_, nullptr));
  EXPECT_EQ(testsupport::read_text(state_path()),
            "format_version = 1\n\n[[package]]\nid = \"a\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"a\"\n"
            "id = \"g\"\nenabled = true\n");
}

TEST_F(ModState, ARefusedRenameLeavesWhatHeldTheNameInPlace) {
  runtime_.selections["a"].version = "1";
  // The empty folder is the telling case: a save that removed the old entry before renaming would
  // succeed there and lose it.
  for (const bool with_content : {false, true}) {
    SCOPED_TRACE(with_content ? "a folder with a file in it" : "an empty folder");
    // Also clears the temporary file left by the first pass, so the text checked at the end of
    // each pass was written in that pass.
    std::filesystem::remove_all(root_);
    // A file cannot be renamed over a folder, so the text can be written in full and only the last
    // step of the save fails.
    std::filesystem::create_directories(state_path());
    if (with_content) ASSERT_TRUE(testsupport::write_text(state_path() + "/keep", "old"));
    std::string error;
    EXPECT_FALSE(Kestrune::save_state(runtime_, &error));
    EXPECT_EQ(error, std::string("cannot publish mod state: ") + std::strerror(EISDIR));
    EXPECT_TRUE(std::filesystem::is_directory(state_path()));
    if (with_content) EXPECT_EQ(testsupport::read_text(state_path() + "/keep"), "old");
    // The whole new text waits under the temporary name.
    EXPECT_EQ(testsupport::read_text(state_path() + ".tmp"),
              "format_version = 1\n\n[[package]]\nid = \"a\"\nversion = \"1\"\n");
  }
}

TEST_F(ModState, AnOldFileStaysWhenTheNewOneCannotBeWritten) {
  runtime_.selections["a"].version = "1";
  // A folder holding the temporary name keeps the new file from being opened at all. The call also
  // creates the root, which the old file on the next line needs.
  std::filesystem::create_directories(state_path() + ".tmp/inside");
  ASSERT_TRUE(testsupport::write_text(state_path(), "old"));
  std::string error;
  EXPECT_FALSE(Kestrune::save_state(runtime_, &error));
  EXPECT_EQ(error, "cannot write mod state");
  // The old file survives because the new text goes to the temporary name first and takes over the
  // real one only when complete.
  EXPECT_EQ(testsupport::read_text(state_path()), "old");
}

TEST(ModStateDisk, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
  testsupport::FullDisk disk;
  KESTRUNE_NEED_FULL_DISK(disk);
  // The old file has to be written before the disk is filled, as there would be no room for it
  // afterwards.
  ASSERT_TRUE(testsupport::write_text(disk.at("state.toml"), "old"));
  ASSERT_TRUE(disk.fill());
  Runtime r;
  r.root = disk.dir();
  // With 4096 bytes of version the new text is too long to slip into a few bytes left over on the
  // disk.
  r.selections["a"].version = std::string(4096, 'v');
  std::string error;
  EXPECT_FALSE(Kestrune::save_state(r, &error));
  // This text differs from "cannot write mod state", the error when the temporary name is held by
  // a folder, so the two failures can be told apart.
  EXPECT_EQ(error, "cannot finish writing mod state");
  EXPECT_EQ(testsupport::read_text(disk.at("state.toml")), "old");
}

TEST(ModStateQuote, OnlyTheFiveSpecialBytesAreEscaped) {
  // The last row holds a zero byte, which would end a plain C string, so its lengths are given: 8
  // bytes in, and 10 out with the two quotes added. Its other control bytes, the "#" and the two
  // bytes above ASCII pass through unchanged. In the row before, five bytes become five pairs, 12
  // bytes with the quotes.
  const struct {
    std::string in, out;
  } kCases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"\t\n\r\"\\", "\"\\t\\n\\r\\\"\\\\\""},
      {std::string("a\0b\v\f#\xC3\xA9", 8), std::string("\"a\0b\v\f#\xC3\xA9\"", 10)},
  };
  for (const auto &c : kCases) EXPECT_EQ(Kestrune::quote_toml(c.in), c.out);
}

}  // namespace
