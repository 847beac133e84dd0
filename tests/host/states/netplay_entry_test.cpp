// The save-state browser's entry points for a netplay session, with no
// session running: whatever the browser shows (closed, open on the quick
// slot, open on a numbered slot), none of them opens, closes, moves, writes
// a status or saves anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/netplay/netplay.h"
#include "host/services/ovl/osd.h"
#include "host/states/savestate.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/savefile/savefile.h"
#include "runtime/snapshot/snapshot_harness.h"
#include "runtime/switches/switches.h"
#include "support/test_support.h"
#include "tests/host/states/slot_fixture.h"

namespace {

constexpr uint32_t kDown = 0x020;

class NetplayEntry : public statestest::SlotFixture {
 protected:
  void SetUp() override { boot(3); }
  // The browser as the player sees it: open or not, its cursor, its panel.
  struct View {
    int open, selected;
    std::vector<uint32_t> panel;
    bool operator==(const View &o) const { return open == o.open && selected == o.selected && panel == o.panel; }
  };
  static View view() {
    View v{snes_savestate_menu_is_open(), snes_savestate_menu_selected(), {}};
    uint32_t *px = nullptr;
    int w = 0, h = 0;
    if (snes_savestate_menu_overlay_image(&px, &w, &h) == 1) v.panel.assign(px, px + size_t(w) * h);
    return v;
  }
};

TEST_F(NetplayEntry, NoSessionLeavesTheBrowserAlone) {
  ASSERT_EQ(snes_netplay_active(), 0);
  struct Entry {
    const char *name;
    std::function<int()> call;  // the entry point's result (0 for the void ones)
  };
  const Entry entries[] = {
      {"show", [] { return snes_savestate_menu_netplay_show(), 0; }},
      {"hide", [] { return snes_savestate_menu_netplay_hide(), 0; }},
      {"cursor 3", [] { return snes_savestate_menu_netplay_cursor(3), 0; }},
      {"cursor 12 (quick)", [] { return snes_savestate_menu_netplay_cursor(12), 0; }},
      {"status", [] { return snes_savestate_menu_netplay_status("SAVING SLOT %02d ON EVERY PEER", 4), 0; }},
      {"write slot 3", [] { return snes_savestate_menu_netplay_write_slot(3); }},
      {"write slot 12", [] { return snes_savestate_menu_netplay_write_slot(12); }},
  };
  struct Start {
    const char *name;
    bool open;
    int downs;  // moves from slot 0 before the call (12 ups the quick slot)
  };
  const Start starts[] = {{"closed", false, 0}, {"open on slot 01", true, 0}, {"open on slot 06", true, 5},
                          {"open on the quick slot", true, 12}};
  uint32_t now = 1000;
  for (const Start &s : starts) {
    for (const Entry &e : entries) {
      SCOPED_TRACE(std::string(s.name) + ", " + e.name);
      savestate_reset_module();
      snes_savestate_menu_open(0);
      for (int i = 0; i < s.downs; i++) {
        snes_savestate_menu_poll_nav(kDown, now += 16);
        snes_savestate_menu_poll_nav(0, now += 16);
      }
      if (!s.open) snes_savestate_menu_close();
      ASSERT_EQ(snes_savestate_menu_is_open(), s.open);
      ASSERT_EQ(snes_savestate_menu_selected(), s.downs);
      const View before = view();
      EXPECT_EQ(e.call(), 0);
      EXPECT_TRUE(view() == before);
      EXPECT_FALSE(std::filesystem::exists(savefile_slot_path(3)));
      EXPECT_FALSE(std::filesystem::exists(savefile_slot_path(12)));
    }
  }
}

}  // namespace
