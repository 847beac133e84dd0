// The Mods view in the launcher window of the stand-in host, on a real X
// server: the ROM patch box, the load-failure header (folded), the
// installed-packages tab and the package with options and author links;
// and the Features tab with a feature's owner file, validation message and
// options.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"
#include "tests/launcher/launcher_demo_output.h"
#include "tests/launcher/launcher_window_fixture.h"

namespace {

#ifndef KESTRUNE_LAUNCHER_DEMO
#define KESTRUNE_LAUNCHER_DEMO ""
#endif

// Points in the 1,100 x 880 window at scale 1: the load-failure header,
// the "Installed packages" radio button once the header is folded, the
// fourth package row, then bare detail background to take the hover away.
const char kPackagesScript[] =
    "size:1100x880; view:mods; wait:3; click:200,332; wait:3; click:152,398; wait:3; click:160,728; wait:3; "
    "click:700,740; wait:3";

// Without the patch box: the load-failure header, the "Music swap" row under
// "Audio", then bare detail background.
const char kFeaturesScript[] =
    "size:1100x880; view:mods; wait:3; click:200,138; wait:3; click:170,540; wait:3; click:900,470; wait:3";

class LauncherViewsMods : public LauncherWindowTest {
 protected:
  // Runs the demo over the fake mod collection (and offered ROM patches
  // when asked), takes the shot at the end of `script` and quits.
  LauncherShot run(const char *script, bool patches, const char *name) {
    return demo_shot(std::string("LNG_DEMO_MODS=1") + (patches ? " LNG_DEMO_PATCHES=1" : ""),
                     std::string(script) + "; ", std::string("shot_") + name);
  }
};

TEST_F(LauncherViewsMods, PackagesTabMatchesItsReviewedPicture) {
  const LauncherShot shot = run(kPackagesScript, true, "views_mods_packages.png");
  ASSERT_FALSE(shot.rgb.empty());
  expect_matches_reference(shot, "views_mods_packages.png", "packages tab, Tuning Kit selected");
}

TEST_F(LauncherViewsMods, FeaturesTabMatchesItsReviewedPicture) {
  const LauncherShot shot = run(kFeaturesScript, false, "views_mods_features.png");
  ASSERT_FALSE(shot.rgb.empty());
  expect_matches_reference(shot, "views_mods_features.png", "features tab, Music swap selected");
}

}  // namespace
