// The wide view's once-per-run decision: the environment switch, the
// persisted mod selection and the mods root it is read from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "game/world/world_switch.h"
#include "host/services/paths/mods_root.h"
#include "runtime/switches/switches.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace {

// Checks the order in which the wide view's on/off decision is taken: a non-empty environment
// value first, then the selection file, then the default. The helpers here build small selection
// files, which the tests write to a temporary directory and pass to QelWorldDecide by path. Two
// further tests cover where that path comes from: the command line yields a config path, and the
// config path yields the mods root. The last test runs the whole chain in a child process, because
// QelWorldEnabled decides once and keeps its answer for the rest of the process.
const std::string kHead = "version = 1\n\n[[package]]\nid = \"qel.graphics\"\n\n";

// Writes package_id, id and enabled in that fixed order; an empty enabled leaves the line out.
// Cases that need another order spell out their text by hand.
std::string feature(const std::string &package, const std::string &id, const std::string &enabled) {
  std::string t = "[[feature]]\npackage_id = \"" + package + "\"\nid = \"" + id + "\"\n";
  if (!enabled.empty()) t += "enabled = " + enabled + "\n";
  return t;
}

TEST(WorldSwitch, EnvironmentValueDecidesWhenNotEmpty) {
  const std::string dir = testsupport::make_temp_dir();
  const std::string off_file = dir + "/off.toml";
  ASSERT_TRUE(testsupport::write_text(off_file, kHead + feature("qel.graphics", "wide_view", "false")));
  struct Case {
    const char *value;
    bool on;
  };
  // The file would switch the wide view off: only an empty value reaches it.
  const Case kCases[] = {{"1", true}, {"0", false}, {"true", false}, {"11", false}, {"", false}};
  for (const Case &c : kCases)
    EXPECT_EQ(QelWorldDecide(c.value, off_file.c_str(), true), c.on) << '"' << c.value << '"';
  // With neither a value nor a readable file, the answer has to follow the default both ways,
  // which a fixed answer could not do.
  for (bool by_default : {true, false}) {
    EXPECT_EQ(QelWorldDecide(nullptr, (dir + "/missing.toml").c_str(), by_default), by_default) << "no file";
    EXPECT_EQ(QelWorldDecide(nullptr, nullptr, by_default), by_default) << "no root";
    EXPECT_TRUE(QelWorldDecide("1", nullptr, by_default)) << "the switch outranks the default";
  }
}

TEST(WorldSwitch, SelectionFileRules) {
  const std::string dir = testsupport::make_temp_dir();
  // Kept apart from 0 and 1 so that a case can say the file is silent. Such a case must then
  // return whichever default it is given.
  constexpr int kDefault = -1;  // nothing in the file decides
  struct Case {
    const char *name;
    std::string text;
    int on;
  };
  // Here enabled comes before both names, when the reader cannot yet know whose switch it is. The
  // line decides nothing and the default stands.
  const std::string enabled_first =
      "[[feature]]\nenabled = false\npackage_id = \"qel.graphics\"\nid = \"wide_view\"\n";
  // 511 characters before the bracket: a reader that cuts lines there would
  // take the rest for a table start and forget the feature it is in.
  const std::string long_line = "# " + std::string(509, 'x') + "[x]\n";
  const Case kCases[] = {
      {"enabled false", kHead + feature("qel.graphics", "wide_view", "false"), 0},
      {"enabled true", kHead + feature("qel.graphics", "wide_view", "true"), 1},
      {"indented lines", "  [[feature]]\n\tpackage_id = \"qel.graphics\"\n  id = \"wide_view\"\n\t enabled = false\n",
       0},
      {"enabled before package_id", enabled_first, kDefault},
      {"another package's wide_view", kHead + feature("qel.audio", "wide_view", "false"), kDefault},
      {"another feature", kHead + feature("qel.graphics", "wide_viewer", "false"), kDefault},
      {"outside a feature table", "[[package]]\npackage_id = \"qel.graphics\"\nid = \"wide_view\"\nenabled = false\n",
       kDefault},
      {"values table ends the feature",
       kHead + feature("qel.graphics", "wide_view", "") + "[feature.values]\nenabled = false\n", kDefault},
      {"a later table wins",
       kHead + feature("qel.graphics", "wide_view", "false") + feature("qel.graphics", "wide_view", "true"), 1},
      {"a later table wins, off",
       kHead + feature("qel.graphics", "wide_view", "true") + feature("qel.graphics", "wide_view", "false"), 0},
      {"a later table without enabled keeps it",
       kHead + feature("qel.graphics", "wide_view", "false") + feature("qel.graphics", "wide_view", ""), 0},
      {"a long line is one line",
       "[[feature]]\npackage_id = \"qel.graphics\"\nid = \"wide_view\"\n" + long_line + "enabled = false\n", 0},
  };
  int n = 0;
  for (const Case &c : kCases) {
    // Each case gets a file of its own, so no text from an earlier case can be read by mistake.
    const std::string path = dir + "/state" + std::to_string(n++) + ".toml";
    ASSERT_TRUE(testsupport::write_text(path, c.text));
    // Both defaults are tried because one alone could agree with the file by chance: a case with
    // on = 0 must give false even when the default is true.
    for (bool by_default : {true, false}) {
      const bool want = c.on == kDefault ? by_default : c.on == 1;
      EXPECT_EQ(QelWorldDecide(nullptr, path.c_str(), by_default), want) << c.name << " from " << by_default;
      // A variable that is set but empty must behave exactly like one that is not set.
      EXPECT_EQ(QelWorldDecide("", path.c_str(), by_default), want) << c.name << " (set but empty)";
    }
  }
}

TEST(WorldSwitch, ModsRootFollowsTheCommandLine) {
  struct Case {
    std::vector<const char *> args;
    const char *config;
  };
  // An option takes the next word as its value, whatever it looks like. In the fourth case
  // --config is the value of --rom and names no file; in the last it has no word after it. Both
  // give null.
  const Case kCases[] = {
      {{"prog"}, nullptr},
      {{"prog", "--config", "a.ini"}, "a.ini"},
      {{"prog", "--no-launcher", "--config", "b.ini", "--rom", "x.sfc"}, "b.ini"},
      {{"prog", "--rom", "--config"}, nullptr},
      {{"prog", "--config"}, nullptr},
  };
  for (const Case &c : kCases) {
    std::vector<char *> argv;
    for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
    // Ends the array with null as main's argv does; the count passed below leaves it out.
    argv.push_back(nullptr);
    const char *got = kestrune_args_config_path(int(c.args.size()), argv.data());
    if (c.config) {
      ASSERT_NE(got, nullptr) << c.args.size();
      EXPECT_STREQ(got, c.config);
    } else {
      EXPECT_EQ(got, nullptr) << c.args.size();
    }
  }
  char root[1024];
  // With a config path the root is relative to the working directory; without one it is absolute,
  // as the leading slash checked below shows.
  ASSERT_TRUE(kestrune_mods_root("x.ini", root, sizeof root));
  EXPECT_STREQ(root, "mods/preloaded");
  ASSERT_TRUE(kestrune_mods_root(nullptr, root, sizeof root));
  const std::string beside = root;
  EXPECT_EQ(beside.substr(0, 1), "/");
  // The expected tail, /mods/preloaded, is 15 characters long.
  EXPECT_EQ(beside.substr(beside.size() - 15), "/mods/preloaded");
  // The relative root needs 14 characters and a terminator, so 8 bytes cannot hold it. The call
  // must empty the buffer and not leave a cut path behind.
  EXPECT_FALSE(kestrune_mods_root("x.ini", root, 8)) << "does not fit";
  EXPECT_STREQ(root, "");
}

// The first call, in a fresh process: the selection of the working
// directory's mods root under --config, and the switches read with it.
TEST(WorldSwitch, FirstCallDecidesOnceFromTheHostsRoot) {
  const std::string dir = testsupport::make_temp_dir();
  ASSERT_EQ(testsupport::run_command("mkdir -p '" + dir + "/mods/preloaded'", nullptr), 0);
  ASSERT_TRUE(testsupport::write_text(dir + "/mods/preloaded/state.toml",
                                      kHead + feature("qel.graphics", "wide_view", "false")));
  struct Case {
    const char *name;
    bool with_config;
    bool on;
  };
  // Only the working directory's selection turns the wide view off; beside
  // the test program there is none and the program's default stands.
  static_assert(kQelWorldOnByDefault, "the cases below tell the roots apart by the default");
  const Case kCases[] = {{"--config: working directory", true, false}, {"beside the program", false, true}};
  for (const Case &c : kCases) {
    // The exit status carries the result: 1 for on, 0 for off, and 10 to 12 for a step that went
    // wrong, which matches neither expected value.
    auto r = testsupport::run_in_child(
        [&] {
          // Only the child changes directory, so the parent's later tests keep theirs.
          if (chdir(dir.c_str()) != 0) return 10;
          // The child is a copy of this process: back to the program's start.
          *QelWorldStateRecord() = QelWorldState{};
          unsetenv("QEL_WORLD_RENDERER");
          // Read back below as view_units 5, which is 1.25 x 4.
          setenv("QEL_WORLD_VIEW_EXTENT", "1.25", 1);
          setenv("QEL_WORLD_STOCK_ACTIVATION", "1", 1);
          setenv("QEL_RENDERER_AUDIT", (dir + "/audit.txt").c_str(), 1);
          // The reload has to follow the variables above and come before the first QelWorldEnabled
          // call, which fixes the settings.
          switches_reload();
          char *argv[] = {const_cast<char *>("prog"), const_cast<char *>("--config"), const_cast<char *>("c.ini"),
                          nullptr};
          // A count of 1 hides --config from the reader although the words are still in the array.
          QelWorldSetArguments(c.with_config ? 3 : 1, argv);
          const bool first = QelWorldEnabled();
          // Nothing is read again: the file and the switch no longer count.
          setenv("QEL_WORLD_RENDERER", first ? "0" : "1", 1);
          switches_reload();
          if (QelWorldEnabled() != first) return 11;
          const QelWorldState *w = QelWorldStateRecord();
          // The settings must have been taken along with the first decision. The VRAM reload epoch
          // was not asked for and has to stay off.
          if (w->view_units != 5 || !w->stock_activation || w->reload_epoch_vram || !w->audit_file) return 12;
          return first ? 1 : 0;
        },
        30, dir + "/child.err");
    ASSERT_TRUE(r.finished) << c.name;
    EXPECT_EQ(r.exit_status, c.on ? 1 : 0) << c.name << ": " << r.err;
  }
}

}  // namespace
