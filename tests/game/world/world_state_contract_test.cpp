// The wide view's start-up scan reads the selection file the mod runtime
// writes: whatever save_state produces must carry the wide-view switch, and
// nothing else in it may pass for that switch.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/world/world_switch.h"
#include "modruntime/core/mod_runtime.h"
#include "support/test_support.h"

namespace {

using Kestrune::FeatureSelection;
using Kestrune::Runtime;

void wide_view(Runtime &r, bool on) {
  FeatureSelection &f = r.selections["qel.graphics"].features["wide_view"];
  f.enabled = on;
  f.enabled_set = true;
}

// Everything a real file holds around the switch: other features of the
// package, the same feature id in packages before and after it, option
// values and resources.
void neighbours(Runtime &r, bool on) {
  r.selections["qel.graphics"].version = "1.0.0";
  r.selections["qel.graphics"].features["hd_pack"].enabled = !on;
  r.selections["aaa.other"].features["wide_view"].enabled = !on;
  r.selections["zzz.other"].features["wide_view"].enabled = !on;
  r.selections["zzz.other"].features["wide_view"].values["wide_view"] = on ? "false" : "true";
  r.shared_resources["wide_view"] = "false";
}

TEST(WorldStateContract, TheScanReadsTheSwitchSaveStateWrites) {
  constexpr int kDefault = -1;
  const struct {
    const char *name;
    std::function<void(Runtime &)> build;
    int on;
  } kCases[] = {
      {"wide view off", [](Runtime &r) { wide_view(r, false); }, 0},
      {"wide view on", [](Runtime &r) { wide_view(r, true); }, 1},
      {"off among neighbours that say on",
       [](Runtime &r) {
         neighbours(r, false);
         wide_view(r, false);
         r.selections["qel.graphics"].features["wide_view"].values["mode"] = "false";
         r.selections["qel.graphics"].features["wide_view"].resources["art"] = "/false/art";
       },
       0},
      {"on among neighbours that say off",
       [](Runtime &r) {
         neighbours(r, true);
         wide_view(r, true);
       },
       1},
      {"no wide-view entry: the default stands", [](Runtime &r) { neighbours(r, false); }, kDefault},
      {"a temporary set writes the user's own switch",
       [](Runtime &r) {
         wide_view(r, false);
         r.saved_selections = r.selections;
         wide_view(r, true);
         r.temporary_active = true;
       },
       0},
      // Option keys go out bare; these, in byte order, would spell a
      // feature table of the wide view holding "false" to the scan.
      {"option keys cannot forge the switch",
       [](Runtime &r) {
         auto &values = r.selections["aaa.other"].features["f"].values;
         values["\t[[feature]]"] = "x";
         values["\tpackage_id"] = "qel.graphics";
         values[" id"] = "wide_view";
         values["enabled"] = "false";
       },
       kDefault},
  };
  const std::string root = testsupport::make_temp_dir() + "/mods/preloaded";
  const std::string path = root + "/state.toml";
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    Runtime r;
    r.root = root;
    c.build(r);
    std::string error;
    ASSERT_TRUE(Kestrune::save_state(r, &error)) << error;
    for (const bool by_default : {true, false}) {
      const bool expected = c.on == kDefault ? by_default : c.on == 1;
      EXPECT_EQ(QelWorldDecide(nullptr, path.c_str(), by_default), expected)
          << "default " << by_default << "\n" << testsupport::read_text(path);
      // The environment switch still outranks the file.
      EXPECT_TRUE(QelWorldDecide("1", path.c_str(), by_default));
    }
  }
}

}  // namespace
