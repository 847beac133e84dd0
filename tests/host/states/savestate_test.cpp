// Save-state slots and the browser over a machine built from a test ROM:
// the snapshot and its thumbnail file, the dated label, a load that brings
// the machine back byte for byte, a damaged slot that is refused with the
// game untouched, and the browser's navigation and confirmations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/services/ovl/osd.h"
#include "host/services/ovl/ovl_font.h"
#include "host/services/ovl/ovl_kit.h"
#include "host/services/state/host_state.h"
#include "host/states/savestate.h"
#include "runtime/rtl/game_host_descriptor.h"
#include "runtime/savefile/savefile.h"
#include "runtime/snapshot/snapshot_harness.h"
#include "runtime/switches/switches.h"
#include "tests/host/states/slot_fixture.h"

namespace {

constexpr uint32_t kB = 0x001, kUp = 0x010, kDown = 0x020, kA = 0x100, kX = 0x200, kSelect = 0x004, kR = 0x800;

// A picture whose pixel tells its own position: red = x, green = y / 2.
std::vector<uint32_t> position_picture(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[size_t(y) * w + x] = uint32_t(x) << 16 | uint32_t(y / 2) << 8 | 0x11;
  return px;
}

// The snapshot a slot file holds, inside the envelope that names the ROM;
// empty when the file is not such an envelope.
std::vector<uint8_t> slot_snapshot(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  if (b.size() < 52 || std::string(b.begin(), b.begin() + 7) != "RSGUARD") return {};
  if (std::string(b.begin() + 16, b.begin() + 27) != "rom-sha256:") return {};
  return std::vector<uint8_t>(b.begin() + 48, b.end() - 4);
}

class SaveStates : public statestest::SlotFixture {
 protected:
  void SetUp() override {
    setenv("KESTRUNE_STATE_CONFIRM", "1", 1);
    switches_reload();
    boot(5);
  }
  void TearDown() override {
    SlotFixture::TearDown();
    unsetenv("KESTRUNE_STATE_CONFIRM");
    switches_reload();
  }
  // One loop pass of the browser with a pad word.
  void pad(uint32_t buttons) { snes_savestate_menu_poll_nav(buttons, now_ += 16); }
  void tap(uint32_t button) {
    pad(button);
    pad(0);
  }
  static std::string slot_file(int slot) { return savefile_slot_path(slot); }
  static std::string toast() {
    const uint32_t *img;
    int w, h;
    return snes_osd_image(&img, &w, &h) ? std::to_string(w) : "";
  }
  // The toast's words read back from the panel: scale-2 glyphs 16 pixels
  // apart from (4, 4), white ink; '#' where no glyph matches.
  static std::string toast_text() {
    const uint32_t *img;
    int w, h;
    if (!snes_osd_image(&img, &w, &h)) return "<none>";
    std::string out;
    for (int i = 0; i < (w - 8) / 16; i++) {
      char found = '#';
      for (int c = 0; c < kFont8x8Count && found == '#'; c++) {
        bool match = true;
        for (int j = 0; j < 8 && match; j++)
          for (int k = 0; k < 8 && match; k++)
            match = (img[(4 + 2 * j) * w + 4 + 16 * i + 2 * k] == 0xFFFFFFFFu) == bool(FONT8X8[c][j] >> k & 1);
        if (match) found = char(c + kFont8x8First);
      }
      out += found;
    }
    return out;
  }
  // Whether the browser's status line (0xFFFFD24D at (20, 436)) reads `text`.
  static bool status_reads(const char *text) {
    uint32_t *px;
    int w, h;
    if (snes_savestate_menu_overlay_image(&px, &w, &h) != 1) return false;
    std::vector<uint32_t> want(512 * 448, 0), got(512 * 448, 0);
    for (int y = 430; y < 446; y++)
      for (int x = 0; x < 512; x++) got[y * 512 + x] = px[y * 512 + x] == 0xFFFFD24Du;
    snes_ovl_draw_text(want.data(), 512, 448, 20, 436, text, 1, 1);
    return got == want;
  }
  uint32_t now_ = 1000;
};

TEST_F(SaveStates, SaveWritesSnapshotAndThumbnail) {
  const std::vector<uint32_t> pic = position_picture(256, 224);
  snes_savestate_menu_note_frame(pic.data(), 256, 224);
  const std::string before = snaptest::hex_digest(snaptest::snapshot());

  ASSERT_EQ(snes_savestate_menu_open(0), 1);
  tap(kDown);
  tap(kDown);
  EXPECT_EQ(snes_savestate_menu_selected(), 2);
  tap(kX);  // an empty slot saves at once
  ASSERT_TRUE(std::filesystem::exists(slot_file(2)));
  EXPECT_EQ(snaptest::hex_digest(slot_snapshot(slot_file(2))), before) << "the slot holds the snapshot";
  const std::vector<uint8_t> thumb = testsupport::read_file(slot_file(2) + ".thumb");
  ASSERT_EQ(thumb.size(), 57356u);
  EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 4), "STHB");
  EXPECT_EQ(le_load32(thumb.data() + 4), 128u);
  EXPECT_EQ(le_load32(thumb.data() + 8), 112u);
  // Thumbnail (x, y) is picture (2x, 2y) made opaque: red 2x, green y.
  for (int y : {0, 1, 55, 111})
    for (int x : {0, 1, 64, 127})
      EXPECT_EQ(le_load32(thumb.data() + 12 + 4 * (y * 128 + x)), 0xFF000000u | uint32_t(2 * x) << 16 | y << 8 | 0x11)
          << x << "," << y;
  uint32_t back[128 * 112];
  ASSERT_EQ(snes_savestate_slot_thumb(2, back), 1);
  EXPECT_EQ(back[111 * 128 + 127], 0xFFFE6F11u);
  EXPECT_TRUE(snes_savestate_menu_is_open()) << "the browser stays open after a save";
  EXPECT_EQ(snes_savestate_slot_exists(2), 1);
  EXPECT_EQ(snes_savestate_slot_exists(3), 0);
  EXPECT_EQ(snes_savestate_slot_exists(13), 0);

  // A thumbnail with a wrong magic, a wrong size or cut short counts as absent.
  auto damaged = thumb;
  damaged[0] = 'X';
  const struct {
    std::vector<uint8_t> bytes;
  } cases[] = {{damaged}, {std::vector<uint8_t>(thumb.begin(), thumb.end() - 1)}, {[&] {
                 auto b = thumb;
                 le_store32(b.data() + 4, 129);
                 return b;
               }()}};
  for (const auto &k : cases) {
    FILE *f = std::fopen((slot_file(2) + ".thumb").c_str(), "wb");
    std::fwrite(k.bytes.data(), 1, k.bytes.size(), f);
    std::fclose(f);
    EXPECT_EQ(snes_savestate_slot_thumb(2, back), 0);
  }
}

TEST_F(SaveStates, LabelsNameEmptySlotsAndDateTheOthers) {
  char label[32] = "x";
  snes_savestate_slot_label(4, label, sizeof label);
  EXPECT_STREQ(label, "NEW SLOT");
  FILE *f = std::fopen(slot_file(4).c_str(), "wb");
  std::fclose(f);
  snes_savestate_slot_label(4, label, sizeof label);
  EXPECT_STREQ(label, "NEW SLOT") << "an empty file";
  ASSERT_EQ(snes_savestate_save_slot(4), 1);
  const std::string tz = std::getenv("TZ") ? std::getenv("TZ") : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const utimbuf when{1700000000, 1700000000};  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(utime(slot_file(4).c_str(), &when), 0);
  snes_savestate_slot_label(4, label, sizeof label);
  EXPECT_STREQ(label, "2023-11-14 22:13");
  if (tz.empty())
    unsetenv("TZ");
  else
    setenv("TZ", tz.c_str(), 1);
  tzset();
  snes_savestate_slot_label(4, nullptr, 8);  // no buffer: nothing
}

TEST_F(SaveStates, LoadBringsTheMachineBackAndConfirmsFirst) {
  ASSERT_EQ(snes_savestate_menu_write_slot(2), 1);
  const std::string saved = snaptest::hex_digest(snaptest::snapshot());
  snaptest::run_frames(9);
  const std::string moved = snaptest::hex_digest(snaptest::snapshot());
  ASSERT_NE(moved, saved) << "the ROM changes the machine every frame";

  ASSERT_EQ(snes_savestate_menu_open(0), 1);
  tap(kDown);
  tap(kDown);
  now_ = 5000;
  snes_savestate_menu_poll_nav(kA, now_);
  EXPECT_TRUE(snes_savestate_menu_is_open()) << "the first A only asks";
  EXPECT_EQ(snaptest::hex_digest(snaptest::snapshot()), moved);
  snes_savestate_menu_poll_nav(0, now_ + 100);
  snes_savestate_menu_poll_nav(kA, now_ + 200);
  EXPECT_TRUE(snes_savestate_menu_is_open()) << "a second A within 250 ms is ignored";
  snes_savestate_menu_poll_nav(0, now_ + 240);
  snes_savestate_menu_poll_nav(kA, now_ + 250);
  EXPECT_FALSE(snes_savestate_menu_is_open()) << "a successful load closes the browser";
  EXPECT_EQ(snaptest::hex_digest(snaptest::snapshot()), saved);
  EXPECT_EQ(toast(), std::to_string(13 * 16 + 8)) << "\"Slot 3 loaded\" shows";

  // The A still held when the browser closed stays away from the game.
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA | kDown), kDown);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kDown), kDown);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA), kA) << "released once, it reaches the game again";

  // B between the two presses cancels without closing.
  snes_savestate_menu_open(0);
  tap(kA);
  tap(kB);
  EXPECT_TRUE(snes_savestate_menu_is_open());
  now_ += 1000;
  tap(kA);
  EXPECT_TRUE(snes_savestate_menu_is_open()) << "asked again after the cancel";
  tap(kB);
  tap(kB);
  EXPECT_FALSE(snes_savestate_menu_is_open());
}

TEST_F(SaveStates, DamagedSlotIsRefusedAndTheGameUntouched) {
  ASSERT_EQ(snes_savestate_menu_write_slot(5), 1);
  std::vector<uint8_t> bytes = testsupport::read_file(slot_file(5));
  ASSERT_GT(bytes.size(), 64u);
  struct Damage {
    const char *what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
  std::vector<uint8_t> magic = bytes;
  magic[0] ^= 0xFF;
  const Damage cases[] = {{"cut in half", cut}, {"wrong magic", magic}, {"one byte", {0x53}}};
  snaptest::run_frames(3);
  ASSERT_EQ(snes_savestate_menu_open(0), 1);
  for (int i = 0; i < 5; i++) tap(kDown);
  ASSERT_EQ(snes_savestate_menu_selected(), 5);
  for (const Damage &d : cases) {
    FILE *f = std::fopen(slot_file(5).c_str(), "wb");
    std::fwrite(d.bytes.data(), 1, d.bytes.size(), f);
    std::fclose(f);
    const std::vector<uint8_t> running = snaptest::machine_state();
    tap(kA);
    now_ += 300;
    tap(kA);
    EXPECT_TRUE(snes_savestate_menu_is_open()) << d.what << ": the browser stays open";
    EXPECT_TRUE(snaptest::machine_state() == running) << d.what << ": the running game is untouched";
    uint32_t *px;
    int w, h;
    ASSERT_EQ(snes_savestate_menu_overlay_image(&px, &w, &h), 1);
    // The status line "LOAD FAILED: SLOT 06" in 0xFFFFD24D at (20, 436).
    std::vector<uint32_t> want(512 * 448, 0);
    std::vector<uint32_t> got(512 * 448, 0);
    for (int y = 430; y < 446; y++)
      for (int x = 0; x < 512; x++) got[y * 512 + x] = px[y * 512 + x] == 0xFFFFD24Du;
    snes_ovl_draw_text(want.data(), 512, 448, 20, 436, "LOAD FAILED: SLOT 06", 1, 1);
    EXPECT_TRUE(got == want) << d.what;
    EXPECT_EQ(snes_savestate_load_slot(5), 0) << d.what;
  }
  // The direct slot load of a missing slot shows the empty toast.
  EXPECT_EQ(snes_savestate_load_slot(7), 0);
  EXPECT_EQ(toast(), std::to_string(12 * 16 + 8)) << "\"Slot 8 empty\"";
}

// Slots count from 01 on screen; the console and the toasts say the same
// (the file keeps the plain number).
TEST_F(SaveStates, SlotNumbersReadTheSameEverywhere) {
  setenv("KESTRUNE_STATE_CONFIRM", "0", 1);
  switches_reload();
  savestate_reset_module();
  ASSERT_EQ(snes_savestate_menu_open(0), 1);
  testing::internal::CaptureStdout();
  tap(kX);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Saving slot 01 (" + slot_file(0) + ")\n");
  EXPECT_TRUE(status_reads("SAVED SLOT 01"));
  EXPECT_EQ(toast_text(), "Slot 1 saved");
  EXPECT_EQ(slot_file(0), dir_ + "/snap0.sav");
  tap(kA);
  EXPECT_EQ(toast_text(), "Slot 1 loaded");
  testing::internal::CaptureStdout();
  ASSERT_EQ(StateSlotDo(0, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** Loading slot 01 (" + slot_file(0) + ")\n");
  EXPECT_EQ(snes_savestate_load_slot(1), 0);
  EXPECT_EQ(toast_text(), "Slot 2 empty");
  EXPECT_EQ(snes_savestate_save_slot(11), 1);
  EXPECT_EQ(toast_text(), "Slot 12 saved");
}

// A slot saved with one ROM and loaded with another: refused by every way
// of loading it, with the reason on screen and in the log, and the running
// game left exactly as it was (no reset steps either).
TEST_F(SaveStates, AnotherRomsSlotIsRefusedWhereverItIsLoaded) {
  setenv("KESTRUNE_STATE_CONFIRM", "0", 1);
  switches_reload();
  savestate_reset_module();
  testing::internal::CaptureStdout();
  ASSERT_EQ(snes_savestate_menu_write_slot(0), 1);
  ASSERT_EQ(snes_savestate_menu_write_slot(12), 1);
  testing::internal::GetCapturedStdout();
  const std::string saved = snaptest::hex_digest(snaptest::snapshot());
  int resets = 0;
  static int *s_resets;
  s_resets = &resets;
  StateSlotSetResetHook([] { ++*s_resets; });

  ASSERT_TRUE(snaptest::boot(&info_, "boot_lorom"));
  snaptest::run_frames(3);
  const struct {
    const char *how;
    int slot;
    void (*load)();
    const char *status;  // the browser's, null when the browser is not used
  } kCases[] = {
      {"key command", 0, [] { RequestStateSlot(0, 0, 25); }, nullptr},
      {"slot operation", 0, [] { snes_savestate_load_slot(0); }, nullptr},
      {"browser", 0,
       [] {
         snes_savestate_menu_open(0);
         snes_savestate_menu_handle_key('1', 0);
         snes_savestate_menu_poll_nav(kA, 100);
         snes_savestate_menu_poll_nav(0, 116);
       },
       "SLOT 01 IS FROM ANOTHER ROM"},
      {"browser, quick slot", 12,
       [] {
         snes_savestate_menu_open(0);
         snes_savestate_menu_handle_key('q', 0);
         snes_savestate_menu_poll_nav(kA, 200);
         snes_savestate_menu_poll_nav(0, 216);
       },
       "QUICK STATE IS FROM ANOTHER ROM"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.how);
    snes_osd_reset();
    const std::vector<uint8_t> running = snaptest::machine_state();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.load();
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(snaptest::machine_state() == running) << "the running game is untouched";
    EXPECT_EQ(resets, 0);
    EXPECT_NE(err.find("[snapshot] refused: " + slot_file(c.slot) + " was saved with a different ROM"),
              std::string::npos)
        << err;
    EXPECT_EQ(toast_text(), c.slot == 12 ? "Quick state is from a different ROM" : "Slot 1 is from a different ROM");
    if (c.status) {
      EXPECT_TRUE(snes_savestate_menu_is_open()) << "the browser stays open";
      EXPECT_TRUE(status_reads(c.status));
      snes_savestate_menu_close();
    }
  }

  // Back on the ROM it was saved with, the key command loads it.
  ASSERT_TRUE(snaptest::boot(&info_));
  testing::internal::CaptureStdout();
  RequestStateSlot(0, 0, 25);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(snaptest::hex_digest(snaptest::snapshot()), saved);
  EXPECT_EQ(resets, 1);
  StateSlotSetResetHook(nullptr);
}

TEST_F(SaveStates, BrowserNavigationAndChord) {
  // Up from slot 01 wraps to the quick slot and back down.
  snes_savestate_menu_open(0);
  tap(kUp);
  EXPECT_EQ(snes_savestate_menu_selected(), 12);
  tap(kDown);
  EXPECT_EQ(snes_savestate_menu_selected(), 0);
  // Held Down: at once, after 350 ms, then every 90 ms.
  uint32_t t = 10000;
  const struct {
    uint32_t at;
    int selected;
  } held[] = {{0, 1}, {349, 1}, {350, 2}, {439, 2}, {440, 3}, {530, 4}};
  for (const auto &k : held) {
    snes_savestate_menu_poll_nav(kDown, t + k.at);
    EXPECT_EQ(snes_savestate_menu_selected(), k.selected) << "at " << k.at;
  }
  snes_savestate_menu_poll_nav(0, t + 600);
  // Keys select slots directly; repeats are ignored.
  const struct {
    int key, slot;
  } keys[] = {{'1', 0}, {'9', 8}, {'0', 9}, {'-', 10}, {'=', 11}, {'q', 12}, {'x', 12}};
  for (const auto &k : keys) {
    snes_savestate_menu_handle_key(k.key, 0);
    EXPECT_EQ(snes_savestate_menu_selected(), k.slot) << char(k.key);
  }
  snes_savestate_menu_handle_key('3', 1);
  EXPECT_EQ(snes_savestate_menu_selected(), 12);
  snes_savestate_menu_handle_key(0x1B, 0);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_EQ(snes_savestate_menu_selected(), 12) << "the selection survives closing";

  // The chord: held while opening does not close; pressed again does.
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect), 0);
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 1);
  pad(kSelect | kR);
  EXPECT_TRUE(snes_savestate_menu_is_open());
  pad(kSelect);
  pad(kSelect | kR);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_EQ(snes_savestate_menu_poll_open(kSelect | kR), 0) << "still held: no new chord";

  // The request of a key or settings action opens it while the chord is not held.
  g_savestate_menu_hotkey = true;
  StateMenuPollOpen(0);
  EXPECT_TRUE(snes_savestate_menu_is_open());
  EXPECT_FALSE(g_savestate_menu_hotkey);
}

TEST_F(SaveStates, ConfirmationOffActsAtOnce) {
  setenv("KESTRUNE_STATE_CONFIRM", "0", 1);
  switches_reload();
  savestate_reset_module();
  ASSERT_EQ(snes_savestate_menu_write_slot(12), 1);
  const std::string saved = snaptest::hex_digest(snaptest::snapshot());
  snaptest::run_frames(4);
  snes_savestate_menu_open(0);
  tap(kUp);
  tap(kX);  // overwrite without asking
  EXPECT_EQ(snaptest::hex_digest(slot_snapshot(slot_file(12))), snaptest::hex_digest(snaptest::snapshot()));
  const std::string resaved = snaptest::hex_digest(snaptest::snapshot());
  EXPECT_NE(resaved, saved);
  snaptest::run_frames(2);
  tap(kA);
  EXPECT_FALSE(snes_savestate_menu_is_open()) << "loaded at the first press";
  EXPECT_EQ(snaptest::hex_digest(snaptest::snapshot()), resaved);
}

std::vector<std::string> s_questions;
StateSlotQuestion s_last{};
bool s_prompt_busy;
bool record_question(const StateSlotQuestion &q) {
  if (s_prompt_busy) return false;
  s_questions.push_back(std::string(q.text) + "|" + q.yes_label + "|" + q.no_label + "|" +
                        (q.preselect_yes ? "yes" : "no") + "|" + std::to_string(q.same_key_command));
  s_last = q;
  return true;
}

TEST_F(SaveStates, KeyCommandsAskBeforeReplacingAState) {
  unsetenv("KESTRUNE_STATE_CONFIRM");
  unsetenv("KESTRUNE_RUN_FRAMES");
  s_questions.clear();
  s_prompt_busy = false;
  StateSlotSetPrompt(record_question);
  int resets = 0;
  static int *s_resets;
  s_resets = &resets;
  StateSlotSetResetHook([] { ++*s_resets; });

  // Slot 3 (index 2) is empty: saved at once, no question.
  RequestStateSlot(1, 2, 47);
  EXPECT_TRUE(s_questions.empty());
  ASSERT_EQ(snes_savestate_slot_exists(2), 1);
  const std::string saved = snaptest::hex_digest(snaptest::snapshot());
  snaptest::run_frames(6);
  const std::string moved = snaptest::hex_digest(snaptest::snapshot());

  // Now it holds a state: saving over it asks, YES preselected.
  RequestStateSlot(1, 2, 47);
  ASSERT_EQ(s_questions.size(), 1u);
  EXPECT_EQ(s_questions[0], "SAVE OVER STATE 3?|YES, SAVE|NO|yes|47");
  s_last.answer(0);
  EXPECT_EQ(snaptest::hex_digest(slot_snapshot(slot_file(2))), saved) << "NO keeps the old state";

  // Loading asks with NO preselected; YES loads and runs the reset steps.
  RequestStateSlot(0, 2, 27);
  ASSERT_EQ(s_questions.size(), 2u);
  EXPECT_EQ(s_questions[1], "LOAD STATE 3?\nUNSAVED PROGRESS IS LOST|YES, LOAD|NO|no|27");
  EXPECT_EQ(snaptest::hex_digest(snaptest::snapshot()), moved) << "nothing happens before the answer";
  s_last.answer(1);
  EXPECT_EQ(snaptest::hex_digest(snaptest::snapshot()), saved);
  EXPECT_EQ(resets, 1);

  // A prompt already showing: the action runs at once.
  snaptest::run_frames(2);
  s_prompt_busy = true;
  RequestStateSlot(0, 2, 27);
  EXPECT_EQ(s_questions.size(), 2u);
  EXPECT_EQ(snaptest::hex_digest(snaptest::snapshot()), saved);
  s_prompt_busy = false;

  // KESTRUNE_STATE_CONFIRM=0, or a frame-limited run: no questions.
  const struct {
    const char *name, *value;
  } quiet[] = {{"KESTRUNE_STATE_CONFIRM", "0"}, {"KESTRUNE_RUN_FRAMES", "100"}};
  for (const auto &k : quiet) {
    unsetenv("KESTRUNE_STATE_CONFIRM");
    setenv(k.name, k.value, 1);
    snaptest::run_frames(2);
    RequestStateSlot(0, 2, 27);
    EXPECT_EQ(s_questions.size(), 2u) << k.name;
    EXPECT_EQ(snaptest::hex_digest(snaptest::snapshot()), saved) << k.name;
    unsetenv(k.name);
  }
  // A frame limit with an explicit confirmation still asks.
  setenv("KESTRUNE_STATE_CONFIRM", "1", 1);
  setenv("KESTRUNE_RUN_FRAMES", "100", 1);
  RequestStateSlot(0, 2, 27);
  EXPECT_EQ(s_questions.size(), 3u);
  unsetenv("KESTRUNE_RUN_FRAMES");

  // Slot 13 has no browser entry and never asks; its file loads.
  ASSERT_EQ(snes_savestate_menu_write_slot(13), 1);
  const std::string thirteen = snaptest::hex_digest(snaptest::snapshot());
  snaptest::run_frames(3);
  RequestStateSlot(0, 13, 0);
  EXPECT_EQ(s_questions.size(), 3u);
  EXPECT_EQ(snaptest::hex_digest(snaptest::snapshot()), thirteen);
  StateSlotSetPrompt(nullptr);
  StateSlotSetResetHook(nullptr);
}

TEST(StateMenuPad, BindingsMatchTheirButtonsAndAxes) {
  StatePadReading r{};
  r.buttons = 0x0005;  // buttons 0 and 2
  r.axes[0] = 20000;   // axis 0 beyond +16,384
  r.axes[1] = -16384;  // exactly at the threshold: not beyond
  r.axes[5] = -30000;
  const struct {
    int b;
    bool match;
  } cases[] = {{0, false},    {-1, false},   {1, true},     {2, false},    {3, true},    {32, false},
               {33, false},   {99, false},   {100, false},  {101, true},   {102, false}, {103, false},
               {110, true},   {111, false},  {112, false},  {999, false},  {1000, false}, {1005, true},
               {1007, false}, {1001, true}};
  for (const auto &k : cases) EXPECT_EQ(StateMenuPadBindingMatches(k.b, r), k.match) << k.b;
  r.buttons = 0x80000000u;
  EXPECT_TRUE(StateMenuPadBindingMatches(32, r));
}

StatePadReading s_pad;
bool s_pad_present;
bool read_pad(StatePadReading *out) {
  *out = s_pad;
  return s_pad_present;
}

TEST(StateMenuPad, FiresOncePerPressAndOpensAndClosesTheBrowser) {
  savestate_reset_module();
  GameHostDescriptor game{};
  game.state_menu_pad_binding = 1;
  const GameHostDescriptor *saved_game = g_game;
  g_game = &game;
  const int saved_binding = g_config.save_state_menu_pad;
  g_config.save_state_menu_pad = 5;  // button 4
  s_pad = {};
  s_pad_present = true;
  StateMenuPadSetReader(read_pad);

  // Held from the start: fires only after one release.
  s_pad.buttons = 0x10;
  StateMenuPadPoll();
  EXPECT_FALSE(g_state_menu_pad_hotkey);
  s_pad.buttons = 0;
  StateMenuPadPoll();
  EXPECT_FALSE(g_state_menu_pad_hotkey);
  const struct {
    uint32_t buttons;
    bool present, fires;
  } polls[] = {{0x10, true, true},   {0x10, true, false}, {0x11, true, false}, {0, true, false},
               {0x10, false, false}, {0x10, true, true}};
  for (const auto &k : polls) {
    s_pad.buttons = k.buttons;
    s_pad_present = k.present;
    StateMenuPadPoll();
    EXPECT_EQ(g_state_menu_pad_hotkey, k.fires) << std::hex << k.buttons << " present " << k.present;
  }
  // The request opens the browser through the poll of the main loop; the
  // chord does not count while a game has its own binding.
  StateMenuPollOpen(0x804);
  EXPECT_TRUE(snes_savestate_menu_is_open());
  EXPECT_FALSE(g_state_menu_pad_hotkey);
  snes_savestate_menu_close();
  StateMenuPollOpen(0);
  StateMenuPollOpen(0x804);
  EXPECT_FALSE(snes_savestate_menu_is_open());

  // Without the descriptor's binding the poll only clears the request.
  game.state_menu_pad_binding = 0;
  g_state_menu_pad_hotkey = true;
  StateMenuPadPoll();
  EXPECT_FALSE(g_state_menu_pad_hotkey);

  savestate_reset_module();
  g_config.save_state_menu_pad = saved_binding;
  g_game = saved_game;
}

TEST(StateBrowser, ViewportIsTheLargest43Rectangle) {
  const struct {
    int w, h, x, y, vw, vh;
  } cases[] = {{1920, 1080, 240, 0, 1440, 1080}, {800, 600, 0, 0, 800, 600}, {640, 960, 0, 240, 640, 480}, {0, 5, 0, 0, 0, 0}};
  for (const auto &k : cases) {
    int x = -1, y = -1, vw = -1, vh = -1;
    snes_savestate_menu_viewport(k.w, k.h, &x, &y, &vw, &vh);
    EXPECT_EQ(x, k.x);
    EXPECT_EQ(y, k.y);
    EXPECT_EQ(vw, k.vw);
    EXPECT_EQ(vh, k.vh);
  }
}

}  // namespace
