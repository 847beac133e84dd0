// Capture routing: which event a running capture takes, and what it hands
// to the stores, seen through a sink that records every call; then the
// running launcher's sink writing the binding files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/config_ini.h"
#include "launcher/binds/keybinds_store.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_capture.h"
#include "launcher/window/capture_route.h"
#include "support/scratch_dir.h"

namespace {

// Calls appends one line of text per recorded sink call, in order, so a test compares a whole run
// with a plain list such as {"camera 7 26", "end camera"}. The other fields are answers the test
// sets beforehand for the sink's questions; the defaults say no pad chords, no held buttons, not
// at rest and no pad with the asked GUID.
struct Recorder {
  std::vector<std::string> calls;
  bool pad_hotkeys = false;
  uint32_t held = 0;
  bool at_rest = false;
  int guid_instance = -1;
  std::string label;
};

Recorder *rec(void *u) { return static_cast<Recorder *>(u); }
void add(void *u, const std::string &s) { rec(u)->calls.push_back(s); }

// The lambdas capture nothing and reach their state through user alone, so the Recorder must
// outlive the sink. None of them changes the model: a capture stays active after "advance" or "end
// hotkey", and a test that sends several events sees a second store if the router makes one.
LauncherCaptureSink recording_sink(Recorder *r) {
  LauncherCaptureSink s{};
  s.user = r;
  s.cancel_all = [](void *u, LauncherModel *) { add(u, "cancel"); };
  s.store_camera = [](void *u, LauncherModel *, int slot, int sc) {
    add(u, "camera " + std::to_string(slot) + " " + std::to_string(sc));
  };
  s.store_hotkey_key = [](void *u, LauncherModel *, int i, int kc, int mods) {
    add(u, "hotkey " + std::to_string(i) + " " + std::to_string(kc) + " " + std::to_string(mods));
  };
  // The quotes keep an empty chord visible: unbinding reads "chord 3 ''" rather than ending in a
  // bare space.
  s.store_pad_chord = [](void *u, LauncherModel *, int i, const char *chord) {
    add(u, "chord " + std::to_string(i) + " '" + chord + "'");
  };
  s.end_hotkey = [](void *u, LauncherModel *) { add(u, "end hotkey"); };
  s.end_camera = [](void *u, LauncherModel *) { add(u, "end camera"); };
  // The questions (this one and the four pad_ callbacks that return a value) answer from the
  // Recorder without adding a line, so the expected lists hold actions alone and do not depend on
  // how often the router asks.
  s.pad_hotkeys_on = [](void *u, const LauncherModel *) { return rec(u)->pad_hotkeys; };
  // The text reads player, button index, kind, value, direction. "pad 1 5 kind 2 1 -1" is player
  // 1, index 5, an axis (kind 2), axis 1, pushed negative.
  s.bind_pad = [](void *u, LauncherModel *, int p, int i, int kind, int v, int dir) {
    add(u, "pad " + std::to_string(p) + " " + std::to_string(i) + " kind " + std::to_string(kind) + " " +
               std::to_string(v) + " " + std::to_string(dir));
  };
  // The slot is printed before the scancode, so "key 1 5 slot 1 4 kind -1" stores scancode 4 in
  // slot 1 of index 5.
  s.bind_key = [](void *u, LauncherModel *, int p, int i, int slot, int sc, int kind) {
    add(u, "key " + std::to_string(p) + " " + std::to_string(i) + " slot " + std::to_string(slot) + " " +
               std::to_string(sc) + " kind " + std::to_string(kind));
  };
  s.set_captured_pad = [](void *u, LauncherModel *, int v) { add(u, "captured pad " + std::to_string(v)); };
  s.set_captured_key = [](void *u, LauncherModel *, int v) { add(u, "captured key " + std::to_string(v)); };
  s.advance_or_end = [](void *u, LauncherModel *) { add(u, "advance"); };
  s.pad_held_mask = [](void *u, int) { return rec(u)->held; };
  s.pad_at_rest = [](void *u, int) { return rec(u)->at_rest; };
  s.pad_guid_instance = [](void *u, const char *) { return rec(u)->guid_instance; };
  // The returned pointer points into the Recorder's own string, so label must not change while the
  // router still uses it.
  s.pad_button_label = [](void *u, int, int) { return rec(u)->label.c_str(); };
  return s;
}

// Fields other than these two stay zero, button_count included. That is enough for routing; a test
// that walks the buttons has to fill in the count itself.
LauncherSystemProfile profile(const char *id, int slots) {
  LauncherSystemProfile p{};
  p.id = id;
  p.slots_per_button = slots;
  return p;
}
// Three of the four systems have two slots and differ by id alone, so where their expected calls
// differ, the id made the choice: the same key stores as kind -1 on gb and as kind 1 on n64.
const LauncherSystemProfile kSnes = profile("snes", 1);
const LauncherSystemProfile kPsx = profile("psx", 2);
const LauncherSystemProfile kN64 = profile("n64", 2);
const LauncherSystemProfile kGb = profile("gb", 2);

// Hotkey and HotkeyPad build the same model. Whether the capture takes a key or a pad chord comes
// from the sink's pad_hotkeys_on answer, which a test sets in its Recorder.
enum class Shape { KeyCapture, PadCapture, AssistKey, AssistPad, Hotkey, HotkeyPad, Camera };

// Builds a model with one capture already running, without going through the calls that normally
// start it. The three kinds of capture use different indexes (5, 3 and 7), so a router that read
// the wrong index field would show in the recorded text. Player 1 is the zero-based second player,
// which tells it apart from a field left at zero.
std::unique_ptr<LauncherModel> model_in(Shape shape, const LauncherSystemProfile *p = &kSnes) {
  auto m = std::make_unique<LauncherModel>();
  m->profile = p;
  m->config_player = 1;
  switch (shape) {
    case Shape::KeyCapture:
    case Shape::PadCapture:
    case Shape::AssistKey:
    case Shape::AssistPad:
      m->capture_active = true;
      m->capture_index = 5;
      m->capture_slot = 1;
      // The two flags are independent and give the four shapes: neither is a keyboard binding, pad
      // alone a gamepad binding, assist alone an assist key, and both an assist pad button.
      m->capture_pad = shape == Shape::PadCapture || shape == Shape::AssistPad;
      m->capture_assist = shape == Shape::AssistKey || shape == Shape::AssistPad;
      m->capture_mouse_ok = true;
      break;
    case Shape::Hotkey:
    case Shape::HotkeyPad:
      m->hotkey_capture_active = true;
      m->hotkey_capture_index = 3;
      break;
    case Shape::Camera:
      m->camera_capture_active = true;
      m->camera_capture_index = 7;
      break;
  }
  return m;
}

// Scancode and keycode are separate because captures store different ones: a camera key keeps the
// scancode, a keyboard hot key the keycode with its modifiers.
LauncherInputEvent key(int scancode, int keycode = 0, int mods = 0, bool repeat = false) {
  LauncherInputEvent e{};
  e.kind = LauncherInputKind::KeyDown;
  e.scancode = scancode;
  e.keycode = keycode;
  e.mods = uint16_t(mods);
  e.repeat = repeat;
  return e;
}
LauncherInputEvent pad(LauncherInputKind kind, int which, int button) {
  LauncherInputEvent e{};
  e.kind = kind;
  e.which = which;
  e.button = button;
  return e;
}
// The pad number defaults to 0, which suits the tests where the player has no known pad; those
// that check which pad is heard pass it explicitly.
LauncherInputEvent press(int button, int which = 0) { return pad(LauncherInputKind::PadButtonDown, which, button); }
LauncherInputEvent release(int button, int which = 0) { return pad(LauncherInputKind::PadButtonUp, which, button); }
LauncherInputEvent axis(int a, int value, int which = 0) {
  LauncherInputEvent e = pad(LauncherInputKind::PadAxis, which, 0);
  e.axis = a;
  e.value = value;
  return e;
}

// Feeds the events one by one to the same model, so state such as the chord mask carries from one
// event to the next. The result is a copy of everything the Recorder has seen, earlier route calls
// included, so a test that needs a clean list takes a new Recorder.
std::vector<std::string> route(LauncherModel *m, Recorder *r, const std::vector<LauncherInputEvent> &events) {
  const LauncherCaptureSink sink = recording_sink(r);
  for (const LauncherInputEvent &e : events) launcher_capture_route(m, e, sink);
  return r->calls;
}

using Calls = std::vector<std::string>;

// Escape is tested before the capture looks at its own kind of input, so even a pad capture, which
// otherwise wants pad events, is cancelled by the keyboard. The list must be exactly one "cancel",
// with no end or advance after it.
TEST(CaptureRoute, EscapeCancelsEveryCaptureShape) {
  for (Shape shape : {Shape::KeyCapture, Shape::PadCapture, Shape::AssistKey, Shape::Hotkey, Shape::Camera}) {
    auto m = model_in(shape);
    Recorder r;
    EXPECT_EQ(route(m.get(), &r, {key(kScancodeEscape)}), Calls{"cancel"}) << int(shape);
  }
}

TEST(CaptureRoute, BackspaceStoresUnboundInTheShapeOfTheCapture) {
  struct Case {
    const char *name;
    Shape shape;
    const LauncherSystemProfile *profile;
    bool pad_hotkeys;
    Calls calls;
  };
  // "Unbound" is written differently by each target: scancode 0 for a camera key, an empty chord
  // for pad hot keys, kind 0 for a gamepad binding. Keyboard bindings vary by system: PS1 stores 0
  // in the captured slot with kind -1, another two-slot system stores -1 with kind 0, and a
  // one-slot system passes slot -1 with scancode 0.
  const Case cases[] = {
      {"camera", Shape::Camera, &kSnes, false, {"camera 7 0", "end camera"}},
      {"hot key, keyboard", Shape::Hotkey, &kSnes, false, {"hotkey 3 0 0", "end hotkey"}},
      {"hot key, pad chords", Shape::Hotkey, &kSnes, true, {"chord 3 ''", "end hotkey"}},
      {"assist key", Shape::AssistKey, &kSnes, false, {"captured key 0", "advance"}},
      {"assist pad", Shape::AssistPad, &kSnes, false, {"captured pad 0", "advance"}},
      {"gamepad", Shape::PadCapture, &kSnes, false, {"pad 1 5 kind 0 0 0", "advance"}},
      {"keyboard, PS1", Shape::KeyCapture, &kPsx, false, {"key 1 5 slot 1 0 kind -1", "advance"}},
      {"keyboard, two slots", Shape::KeyCapture, &kGb, false, {"key 1 5 slot 1 -1 kind 0", "advance"}},
      {"keyboard, one slot", Shape::KeyCapture, &kSnes, false, {"key 1 5 slot -1 0 kind -1", "advance"}},
  };
  for (const Case &c : cases) {
    auto m = model_in(c.shape, c.profile);
    Recorder r;
    r.pad_hotkeys = c.pad_hotkeys;
    EXPECT_EQ(route(m.get(), &r, {key(kScancodeBackspace)}), c.calls) << c.name;
  }
}

// A held Backspace sends repeats, and one of those must not unbind. The same Recorder serves both
// halves, since its list has to stay empty throughout; the idle model has no capture flag set, so
// Escape is dropped there too instead of calling cancel.
TEST(CaptureRoute, RepeatedBackspaceAndEventsWithoutACaptureDoNothing) {
  auto m = model_in(Shape::KeyCapture);
  Recorder r;
  EXPECT_EQ(route(m.get(), &r, {key(kScancodeBackspace, 0, 0, true)}), Calls{});
  auto idle = std::make_unique<LauncherModel>();
  EXPECT_EQ(route(idle.get(), &r, {key(kScancodeEscape), key(4), press(0)}), Calls{});
}

TEST(CaptureRoute, PadChords) {
  struct Case {
    const char *name;
    std::vector<LauncherInputEvent> events;
    Calls calls;
  };
  // Presses gather in a mask and the first release of a held button ends the chord: press 9, press
  // 0, release 0 gives "L1+A". A lone Start or A cancels, while a lone Guide, L3 or R2 is a chord.
  // A trigger counts as held above 20,000 and as released below 8,000, so 9,000 on the way down
  // changes nothing and 7,999 stores "R2".
  const Case cases[] = {
      {"Start alone cancels", {press(6), release(6)}, {"cancel"}},
      {"A alone cancels", {press(0), release(0)}, {"cancel"}},
      {"Guide alone", {press(5), release(5)}, {"chord 3 'Guide'", "end hotkey"}},
      {"L3 alone", {press(7), release(7)}, {"chord 3 'L3'", "end hotkey"}},
      {"L1 held, then A", {press(9), press(0), release(0)}, {"chord 3 'L1+A'", "end hotkey"}},
      {"R2 past 20,000, then A", {axis(5, 20001), press(0), release(0)}, {"chord 3 'R2+A'", "end hotkey"}},
      {"R2 at 20,000 is not held", {axis(5, 20000), press(0), release(0)}, {"cancel"}},
      {"R2 alone, released below 8,000", {axis(5, 30000), axis(5, 9000), axis(5, 7999)}, {"chord 3 'R2'", "end hotkey"}},
      {"release of a button not held", {press(9), release(2)}, {}},
      {"buttons past 16 are ignored", {press(17), release(17)}, {}},
  };
  for (const Case &c : cases) {
    // The chord mask lives in the model, so each case needs a new one; buttons left held by
    // "release of a button not held" would otherwise join the next chord.
    auto m = model_in(Shape::HotkeyPad);
    Recorder r;
    r.pad_hotkeys = true;
    EXPECT_EQ(route(m.get(), &r, c.events), c.calls) << c.name;
  }
  // Every held button is named, in the reading order of a chord.
  auto m = model_in(Shape::HotkeyPad);
  Recorder r;
  r.pad_hotkeys = true;
  // The buttons arrive as DpadUp, B, Back, L2, R1, Y and come out as L2+R1+Back+B+DpadUp+Y, which
  // is neither the order of pressing nor that of the button numbers. Y is the one released, yet it
  // is still named, because the text is built before its bit is dropped.
  route(m.get(), &r, {press(11), press(1), press(4), axis(4, 25000), press(10), press(3), release(3)});
  EXPECT_EQ(r.calls, (Calls{"chord 3 'L2+R1+Back+B+DpadUp+Y'", "end hotkey"}));
  // The mask has to be empty after a store, or the next hot key would start with these buttons
  // already in its chord.
  EXPECT_EQ(m->pad_chord_mask, 0u);
}

TEST(CaptureRoute, KeyboardHotkeySkipsModifiers) {
  // Scancodes 224 to 231 are the left and right Ctrl, Shift, Alt and GUI keys. They come with an
  // ordinary nonzero keycode here, so it is the scancode that must rule them out.
  for (int sc = 224; sc <= 231; sc++) {
    auto m = model_in(Shape::Hotkey);
    Recorder r;
    EXPECT_EQ(route(m.get(), &r, {key(sc, 1000 + sc)}), Calls{}) << sc;
  }
  auto m = model_in(Shape::Hotkey);
  Recorder r;
  // Left Shift (225) goes down first and leaves the capture waiting; the next key is stored with
  // the modifier bit it carries. The number recorded is its keycode, 0x40000000 + 58 = 1073741882,
  // not its scancode 58.
  EXPECT_EQ(route(m.get(), &r, {key(225, 1, 1), key(58, 1073741882, 0x0001)}),
            (Calls{"hotkey 3 1073741882 1", "end hotkey"}));
}

TEST(CaptureRoute, CameraTakesTheScancode) {
  auto m = model_in(Shape::Camera);
  Recorder r;
  // The pad press is passed over without ending the capture, and the key that follows is stored by
  // its scancode 26, not its keycode 119.
  EXPECT_EQ(route(m.get(), &r, {press(0), key(26, 119)}), (Calls{"camera 7 26", "end camera"}));
}

TEST(CaptureRoute, PadButtonCapture) {
  struct Case {
    const char *name;
    const LauncherSystemProfile *profile;
    int pad_id;  // the player's bound pad, 0 none
    int index;
    std::vector<LauncherInputEvent> events;
    Calls calls;
  };
  // Kind 1 is a button with direction 0, kind 2 an axis with the sign of the push. An axis counts
  // from 20,000 itself, unlike a chord's trigger, which must pass it. On PS1 the index limits the
  // input: index 1 skips button 11 and takes 12, index 6 refuses d-pad button 13 and stick axis 1
  // but takes trigger axis 4, and index 17 takes the stick.
  const Case cases[] = {
      {"button", &kSnes, 0, 5, {press(2)}, {"pad 1 5 kind 1 2 0", "advance"}},
      {"axis negative", &kSnes, 0, 5, {axis(1, -20000)}, {"pad 1 5 kind 2 1 -1", "advance"}},
      {"axis positive", &kSnes, 0, 5, {axis(0, 32767)}, {"pad 1 5 kind 2 0 1", "advance"}},
      {"axis below 20,000 ignored", &kSnes, 0, 5, {axis(0, 19999), axis(0, -19999)}, {}},
      {"known pad ignores others", &kSnes, 4, 5, {press(1, 3), press(2, 4)}, {"pad 1 5 kind 1 2 0", "advance"}},
      {"unknown pad on PS1 ignores all", &kPsx, 0, 8, {press(1)}, {}},
      {"unknown pad on N64 ignores all", &kN64, 0, 8, {press(1)}, {}},
      {"PS1 d-pad index takes its own button only", &kPsx, 2, 1, {press(11, 2), press(12, 2)},
       {"pad 1 1 kind 1 12 0", "advance"}},
      {"PS1 other index refuses the d-pad", &kPsx, 2, 6, {press(13, 2), press(0, 2)}, {"pad 1 6 kind 1 0 0", "advance"}},
      {"PS1 sticks only for indexes 16..23", &kPsx, 2, 6, {axis(1, 30000, 2), axis(4, 30000, 2)},
       {"pad 1 6 kind 2 4 1", "advance"}},
      {"PS1 stick index takes a stick", &kPsx, 2, 17, {axis(1, 30000, 2)}, {"pad 1 17 kind 2 1 1", "advance"}},
      {"button release binds nothing", &kSnes, 0, 5, {release(2)}, {}},
  };
  for (const Case &c : cases) {
    auto m = model_in(Shape::PadCapture, c.profile);
    // model_in sets config_player to 1, so the bound pad has to go into entry 1; in another entry
    // the router would not see it.
    m->pad_id[1] = c.pad_id;
    m->capture_index = c.index;
    Recorder r;
    EXPECT_EQ(route(m.get(), &r, c.events), c.calls) << c.name;
  }
}

TEST(CaptureRoute, PadFoundByGuidAndRestWait) {
  auto m = model_in(Shape::PadCapture, &kPsx);
  // Source 2 is a gamepad. With no pad id in the model, the router asks the sink for the instance
  // that has this GUID; the answer is 6, so the press from pad 5 is ignored and the one from pad 6
  // is bound.
  m->settings.player_source[1] = 2;
  std::strcpy(m->settings.pad_guid[1], "03000000de280000ff11000001000000");
  Recorder r;
  r.guid_instance = 6;
  EXPECT_EQ(route(m.get(), &r, {press(0, 5), press(0, 6)}), (Calls{"pad 1 5 kind 1 0 0", "advance"}));

  // Waiting for rest: pad events only test for it, nothing is bound.
  auto w = model_in(Shape::PadCapture);
  w->map_all_pad = true;
  Recorder rest;
  EXPECT_EQ(route(w.get(), &rest, {press(0)}), Calls{});
  EXPECT_TRUE(w->map_all_pad);
  rest.at_rest = true;
  // The event that finds the pad at rest only clears the flag and is itself not bound, so the push
  // that ended the last step cannot fill the next one.
  EXPECT_EQ(route(w.get(), &rest, {axis(0, 100)}), Calls{});
  EXPECT_FALSE(w->map_all_pad);
}

TEST(CaptureRoute, AssistPadValues) {
  struct Case {
    const char *name;
    uint32_t held;
    const char *label;
    LauncherInputEvent event;
    Calls calls;
  };
  // The stored number encodes the input. A button is its number plus 1, so 3 gives 4. An axis is
  // 100 + 2 x axis, plus 1 if positive: axis 2 positive gives 105, axis 1 negative 102. Two or
  // more buttons give 1000 plus their mask: 1000 + 512 + 16 = 1528 for buttons 9 and 4. Select by
  // itself stores nothing, which leaves it free to start a chord.
  const Case cases[] = {
      {"axis 2 positive", 0, "", axis(2, 25000), {"captured pad 105", "advance"}},
      {"axis 1 negative", 0, "", axis(1, -25000), {"captured pad 102", "advance"}},
      {"weak axis", 0, "", axis(1, -19000), {}},
      {"single button", 0, "x", press(3), {"captured pad 4", "advance"}},
      {"select alone is ignored", 0, "select", press(4), {}},
      {"held with another", 1u << 9, "select", press(4), {"captured pad 1528", "advance"}},
  };
  for (const Case &c : cases) {
    auto m = model_in(Shape::AssistPad);
    Recorder r;
    // The held buttons come from the sink, not from earlier events, and the router adds the
    // pressed button's own bit to them.
    r.held = c.held;
    r.label = c.label;
    EXPECT_EQ(route(m.get(), &r, {c.event}), c.calls) << c.name;
  }
}

TEST(CaptureRoute, KeyboardCapture) {
  struct Case {
    const char *name;
    Shape shape;
    const LauncherSystemProfile *profile;
    bool map_all;
    bool mouse_ok;
    std::vector<LauncherInputEvent> events;
    Calls calls;
  };
  LauncherInputEvent mouse3{};
  mouse3.kind = LauncherInputKind::MouseButtonDown;
  mouse3.button = 3;
  // Slot -1 means the system has a single slot, even though the model's capture_slot is 1. A mouse
  // button is stored as 512 plus its number, so button 3 gives 515, and needs both a two-slot
  // system and capture_mouse_ok. In a map-all walk repeats are dropped, because a key still held
  // from one button would also fill the next.
  const Case cases[] = {
      {"single slot", Shape::KeyCapture, &kSnes, false, true, {key(4)}, {"key 1 5 slot -1 4 kind -1", "advance"}},
      {"two slots", Shape::KeyCapture, &kGb, false, true, {key(4)}, {"key 1 5 slot 1 4 kind -1", "advance"}},
      {"N64 as kind 1", Shape::KeyCapture, &kN64, false, true, {key(4)}, {"key 1 5 slot 1 4 kind 1", "advance"}},
      {"assist", Shape::AssistKey, &kSnes, false, true, {key(9)}, {"captured key 9", "advance"}},
      {"map-all ignores repeats", Shape::KeyCapture, &kPsx, true, true, {key(4, 0, 0, true)}, {}},
      {"repeat outside map-all binds", Shape::KeyCapture, &kPsx, false, true, {key(4, 0, 0, true)},
       {"key 1 5 slot 1 4 kind -1", "advance"}},
      {"mouse on two slots", Shape::KeyCapture, &kGb, false, true, {mouse3}, {"key 1 5 slot 1 515 kind -1", "advance"}},
      {"mouse not accepted", Shape::KeyCapture, &kGb, false, false, {mouse3}, {}},
      {"mouse on one slot", Shape::KeyCapture, &kSnes, false, true, {mouse3}, {}},
      {"pad events ignored", Shape::KeyCapture, &kSnes, false, true, {press(0), axis(0, 30000)}, {}},
  };
  for (const Case &c : cases) {
    auto m = model_in(c.shape, c.profile);
    m->map_all_active = c.map_all;
    m->capture_mouse_ok = c.mouse_ok;
    Recorder r;
    EXPECT_EQ(route(m.get(), &r, c.events), c.calls) << c.name;
  }
}

// The running sink writes through the binding facade, so these run in a
// scratch folder that holds config.ini and keybinds.ini.
class RunningSink : public testsupport::ScratchDir {
 protected:
  // The order matters: the process moves into the folder and keybinds.ini is written before the
  // store is initialised, so that it loads this file. The config path is borrowed from config_, a
  // member, so it stays valid until TearDown clears it.
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    config_ = at("config.ini");
    g_launcher_config_path = config_.c_str();
    // Player 1's A starts on Q, so binding X shows in the file.
    std::ofstream(at("keybinds.ini")) << "[player1]\na = Q\n";
    testing::internal::CaptureStdout();
    zazuroui_keybinds_init(nullptr);
    testing::internal::GetCapturedStdout();
  }
  // The bindings and the config path are global and would leak into the next test. The folder is
  // left before the base class's TearDown, since the saved directory is the one to return to.
  void TearDown() override {
    zazuroui_keybinds_reset_player(1);
    zazuroui_keybinds_reset_player(2);
    g_launcher_config_path = nullptr;
    EXPECT_EQ(chdir(cwd_), 0);
    ScratchDir::TearDown();
  }
  char cwd_[PATH_MAX];
  std::string config_;
};

// Runs each shape through the three ways a key can act: Escape cancels, Backspace unbinds and
// scancode 4 (A) binds. Afterwards no capture may be active; a store that forgot to end its
// capture would leave the launcher swallowing input.
TEST_F(RunningSink, EveryStoreEndsItsCapture) {
  const LauncherCaptureSink sink = launcher_capture_model_sink();
  for (Shape shape : {Shape::KeyCapture, Shape::PadCapture, Shape::Hotkey, Shape::Camera}) {
    for (int sc : {kScancodeEscape, kScancodeBackspace, 4}) {
      auto m = model_in(shape);
      testing::internal::CaptureStdout();
      launcher_capture_route(m.get(), key(sc), sink);
      testing::internal::GetCapturedStdout();
      if (shape == Shape::PadCapture && sc == 4) {
        EXPECT_TRUE(launcher_capture_any_active(m.get()));  // a key means nothing to a pad capture
        continue;
      }
      EXPECT_FALSE(launcher_capture_any_active(m.get())) << int(shape) << " " << sc;
    }
  }
}

TEST_F(RunningSink, CapturesLandInTheBindingFiles) {
  const LauncherCaptureSink sink = launcher_capture_model_sink();
  auto m = model_in(Shape::KeyCapture);
  // Player 0 in the model is [player1] in the file, so model_in's player 1 is replaced here.
  m->config_player = 0;
  m->capture_index = 4;  // SNES A
  testing::internal::CaptureStdout();
  launcher_capture_route(m.get(), key(27), sink);  // X
  testing::internal::GetCapturedStdout();
  std::ifstream in(at("keybinds.ini"));
  std::string line, section;
  bool found = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') section = line;
    // Keys are padded to one column: "a       = X".
    const size_t eq = line.find('=');
    // The check that eq was found comes before line.substr(eq), which throws for npos on a line
    // without "=". For "a       = X" the part before the first space is "a" and the part from eq
    // on is "= X".
    found |= section == "[player1]" && eq != std::string::npos && line.substr(0, line.find(' ')) == "a" &&
             line.substr(eq) == "= X";
  }
  EXPECT_TRUE(found) << "keybinds.ini's player 1 binds a to X";
  EXPECT_STREQ(m->key_labels[0][4], "X");
  EXPECT_FALSE(launcher_capture_any_active(m.get()));

  auto hk = model_in(Shape::Hotkey);
  hk->hotkey_capture_index = 15;
  launcher_capture_route(hk.get(), key(62, int(0x40000000u | 62)), sink);  // F5
  std::ifstream cfg(config_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>());
  // The file is compared whole, so the store has to write this section and line and nothing else.
  // Reading it in binary keeps the line ends exact.
  EXPECT_EQ(text, "[KeyMap]\nSaveStateMenu = F5\n");
  EXPECT_STREQ(hk->hotkey_labels[15], "F5");
  EXPECT_FALSE(launcher_capture_any_active(hk.get()));
}

// A PS1 map-all walk goes on to the next button of its order after each
// stored key; an assist capture stores into the settings block.
TEST_F(RunningSink, MapAllAdvancesAndAssistCapturesStore) {
  const LauncherCaptureSink sink = launcher_capture_model_sink();
  LauncherSystemProfile psx = profile("psx", 2);
  // The walk needs a real button count, which kPsx leaves at zero; 24 takes in the stick indexes
  // 16 to 23. The model points at this local profile, so it has to stay in scope as long as m
  // does.
  psx.button_count = 24;
  auto m = model_in(Shape::KeyCapture, &psx);
  m->config_player = 0;
  m->settings.player_source[0] = 1;
  launcher_model_begin_map_all(m.get());
  ASSERT_TRUE(m->map_all_active);
  ASSERT_EQ(m->capture_index, 0);  // Up first
  testing::internal::CaptureStdout();
  // Four keys fill the d-pad, indexes 0 to 3, so the fourth (D) lands at index 3. The step counter
  // then says 4 while the index jumps to 16: the walk follows an order of its own, not the
  // numbering.
  for (int sc : {4, 5, 6, 7}) launcher_capture_route(m.get(), key(sc), sink);  // A, B, C, D
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(m->map_all_active);
  EXPECT_EQ(m->map_all_step, 4);
  EXPECT_EQ(m->capture_index, 16) << "after the d-pad comes the left stick's up";
  EXPECT_STREQ(m->key_labels[0][3], "D");
  launcher_model_cancel_captures(m.get());

  // The assist capture needs the tools switched on and an index below the action count, here 2 of
  // 8. It keeps the raw scancode 27 in the settings block rather than in a binding file.
  auto a = model_in(Shape::AssistKey);
  a->raw_bindings = true;
  a->assist_tools = true;
  a->assist_action_count = 8;
  a->capture_index = 2;
  a->capture_slot = 0;
  launcher_capture_route(a.get(), key(27), sink);  // X
  EXPECT_EQ(a->settings.assist_keys[2], 27);
  EXPECT_FALSE(launcher_capture_any_active(a.get()));
}

}  // namespace
