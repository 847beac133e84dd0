// The shared netplay widgets in headless frames over the fake table: the
// footer's NETPLAY button and view 7 without a table, the chat panel, the
// country flag, the player menu, the mode card and the read-only field.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/window/ui/emoji_text.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "launcher/window/ui/netplay_shared.h"
#include "launcher/zazuro_emoji.h"
#include "tests/launcher/netplay/netplay_frame_fixture.h"

namespace {

// Runs each netplay widget through real Dear ImGui frames and checks three traces: the text logged
// to log_, the calls recorded by fake_, and the model fields left behind. A test passes a body to
// frame(), which clears the log, draws and renders; input given in one frame may show its effect
// only in a later one, so tests draw extra frames before checking. Item ids are looked up in
// windows that earlier frames created, so a frame comes before the first activate() or click().
// The expectation that nothing is drawn rests on WindowMark plus an empty log.
constexpr int kEnterKey = 40;
const char kFailure[] = "Chat is not available in this room.";

// What the current window looks like, to tell whether a call drew anything.
struct WindowMark {
  ImVec2 cursor;
  int vertices;
  ImGuiID last_item;
  // Reads the current window, so both marks must be taken inside the same frame body, one on each
  // side of the call under test.
  static WindowMark now() {
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    return {w->DC.CursorPos, w->DrawList->VtxBuffer.Size, GImGui->LastItemData.ID};
  }
  // All three must match: a spacing call moves only the cursor, a draw-list shape adds only
  // vertices, and an item can change the last id.
  bool same(const WindowMark &o) const {
    return cursor.x == o.cursor.x && cursor.y == o.cursor.y && vertices == o.vertices && last_item == o.last_item;
  }
};

// ---- Without a table --------------------------------------------------------

TEST_F(NetplayFrameTest, TheNetplayButtonNeedsTheTable) {
  const struct {
    const char *name;
    bool usable, table, button;
  } cases[] = {
      {"enabled with a table", true, true, true},
      {"enabled without a table", true, false, false},
      {"a table but not offered", false, true, false},
  };
  for (const auto &c : cases) {
    model_->netplay_usable = c.usable;
    model_->netplay = c.table ? &table_ : nullptr;
    for (int view : {int(kViewDashboard), int(kViewSettings)}) {
      launcher_model_set_view(model_.get(), view);
      // draw_ui is called without frame() and its host window, so the steps of frame() are
      // repeated by hand: clear the log, start the frame, start logging, and finish the log if no
      // window's end has done so.
      log_.clear();
      ImGui::NewFrame();
      log_from_here();
      draw_ui(model_.get(), theme_, 1100, 880);
      if (GImGui->LogEnabled) ImGui::LogFinish();
      ImGui::Render();
      EXPECT_EQ(logged("NETPLAY"), c.button) << c.name << ", view " << view;
      EXPECT_TRUE(logged("Unknown Game")) << c.name;  // the frame itself was drawn
    }
  }
}

TEST_F(NetplayFrameTest, ViewSevenWithoutATableDrawsAndCallsNothing) {
  // The fake holds an error and a valid ready launch before the first draw, so a lobby that
  // reached the table would leave a trace. The second half draws with the same values and expects
  // each of them to take effect.
  fake_.texts["last_error"] = "need_players";
  fake_.ints["launch_ready"] = 1;
  fake_.launch.valid = 1;
  model_->netplay = nullptr;
  // Set inside the body and checked after it, because the marks exist only while the host window
  // is open. It starts false, so a body that never ran would fail the test.
  bool same = false;
  frame([&] {
    const WindowMark before = WindowMark::now();
    draw_lobby(model_.get(), theme_);
    same = WindowMark::now().same(before);
  });
  EXPECT_TRUE(same);
  EXPECT_TRUE(nothing_logged()) << log_;
  EXPECT_TRUE(fake_.calls.empty());

  // With the table: polled, its error taken in, the ready launch taken.
  model_->netplay = &table_;
  frame([&] { draw_lobby(model_.get(), theme_); });
  EXPECT_EQ(fake_.count("poll"), 1);
  EXPECT_STREQ(model_->np_status, "Need two players before starting.");
  EXPECT_EQ(fake_.count("launch_started"), 1);
  EXPECT_EQ(model_->result, kResultLaunch);
}

// ---- Chat panel -------------------------------------------------------------

class NetplayChatTest : public NetplayFrameTest {
 protected:
  void SetUp() override {
    NetplayFrameTest::SetUp();
    // Dear ImGui finds Enter through this map as an index into KeysDown; without the entry,
    // setting KeysDown[kEnterKey] would not count as Enter.
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnterKey;
    // Copies the callbacks out of table_, which the base SetUp has to fill first. Later changes to
    // table_ or to model_->netplay do not reach io_.
    io_ = ChatPanelIo{table_.user, table_.lobby_chat_send, table_.lobby_chat_count, table_.lobby_chat_line};
  }
  void draw() {
    draw_chat_panel(model_.get(), theme_, io_, "lobby_chat", "CHAT", "Say hello", "Message the lobby", kFailure,
                    input_, &sequence_, &refocus_);
  }
  void frame_chat() {
    frame([&] { draw(); });
  }
  // The path runs from the host window through the panel's id to the item, so "lobby_chat" must
  // stay equal to the id that draw() passes.
  ImGuiID host_id(const char *item) { return id_in(window_named("host"), {"lobby_chat", item}); }
  // The first frame makes the panel exist so that the button's id can be looked up; the two after
  // activate() let the press arrive and its result settle.
  void press_send() {
    frame_chat();
    activate(host_id("Send"));
    frame_chat();
    frame_chat();
  }
  void put_input(const char *text) { std::snprintf(input_, sizeof input_, "%s", text); }

  ChatPanelIo io_{};
  char input_[256] = {};
  int sequence_ = 0;
  bool refocus_ = false;
};

TEST_F(NetplayChatTest, SendTrimsAndKeepsTheInputOnFailure) {
  const struct {
    const char *name, *input;
    // What the fake returns from the send callback: 0 accepts the line, 1 refuses it.
    int answer;
    const char *sent;  // null: not sent
    const char *input_after, *status;
  } cases[] = {
      {"only spaces are not sent", "    ", 0, nullptr, "    ", "old"},
      {"empty", "", 0, nullptr, "", "old"},
      {"sent trimmed, input cleared", "  hi  ", 0, "hi", "", "old"},
      {"a refusal keeps the input, less its trailing spaces", "  hi  ", 1, "hi", "  hi", kFailure},
  };
  for (const auto &c : cases) {
    // The calls add up across cases, so without this the count expected to be 0 or 1 would include
    // earlier sends.
    fake_.calls.clear();
    fake_.ints["lobby_chat_send"] = c.answer;
    put_input(c.input);
    // A known old text shows whether the status was written: it survives a successful send and an
    // unsent blank line, and only a refusal replaces it.
    std::snprintf(model_->np_status, sizeof model_->np_status, "old");
    press_send();
    EXPECT_EQ(fake_.count("lobby_chat_send"), c.sent ? 1 : 0) << c.name;
    if (c.sent) {
      EXPECT_EQ(fake_.last_args("lobby_chat_send"), c.sent) << c.name;
    }
    EXPECT_STREQ(input_, c.input_after) << c.name;
    EXPECT_STREQ(model_->np_status, c.status) << c.name;
  }
}

TEST_F(NetplayChatTest, EnterSendsAndKeepsTheFocusForTheNextLine) {
  frame_chat();
  activate(host_id("##chat_edit"));
  frame_chat();
  // Characters go to the active item, so the test stops here if the edit field did not take the
  // focus.
  ASSERT_EQ(GImGui->ActiveId, host_id("##chat_edit"));
  for (const char *t = "hello"; *t; ++t) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(*t));
  frame_chat();
  EXPECT_STREQ(input_, "hello");
  // Held for exactly one frame, so Enter counts as one press and cannot send again in the frames
  // that follow.
  ImGui::GetIO().KeysDown[kEnterKey] = true;
  frame_chat();
  ImGui::GetIO().KeysDown[kEnterKey] = false;
  EXPECT_EQ(fake_.last_args("lobby_chat_send"), "hello");
  EXPECT_STREQ(input_, "");
  // The focus returns in steps: the sending frame sets the flag, the next one uses and clears it,
  // and the field is checked as active after one more.
  EXPECT_TRUE(refocus_);
  frame_chat();
  EXPECT_FALSE(refocus_);
  frame_chat();
  EXPECT_EQ(GImGui->ActiveId, host_id("##chat_edit"));
}

TEST_F(NetplayChatTest, TheLogListsLinesAndFollowsTheNewest) {
  frame_chat();
  EXPECT_TRUE(logged("CHAT"));
  EXPECT_TRUE(logged("Say hello"));
  EXPECT_EQ(sequence_, 0);

  NetplayChatLine system = np_chat_line(3, "", "Bea joined the lobby.");
  system.system = 1;
  NetplayChatLine mine = np_chat_line(4, "Ada", "hello all");
  mine.from_local = 1;
  NetplayChatLine full = np_chat_line(7, "Cyd", "");
  // Leaves no terminator in the array, so the panel has to bound its own read. The two checks
  // below pin the result to exactly 255 characters: a run of 255 is found and a run of 256 is not.
  std::memset(full.text, 'z', sizeof full.text);  // filled to the last byte
  fake_.lobby_chat = {system, mine, np_chat_line(5, "", "who am I"), full};
  // Fetching the fifth line fails, and the panel must still show the other four and end on
  // sequence 7.
  fake_.ints["lobby_chat_count"] = 5;  // one more than the service can fetch
  frame_chat();
  EXPECT_FALSE(logged("Say hello"));
  EXPECT_TRUE(logged("Bea joined the lobby.")) << log_;
  EXPECT_TRUE(logged("Ada")) << log_;
  EXPECT_TRUE(logged("hello all")) << log_;
  EXPECT_TRUE(logged("?")) << log_;
  EXPECT_TRUE(logged("who am I")) << log_;
  EXPECT_TRUE(logged(std::string(255, 'z').c_str())) << log_;
  EXPECT_FALSE(logged(std::string(256, 'z').c_str()));
  EXPECT_EQ(sequence_, 7);
}

TEST_F(NetplayChatTest, WithoutATableNothingIsDrawn) {
  // io_ still holds working callbacks, so it is the model's null table alone that must stop the
  // panel from drawing or calling them.
  model_->netplay = nullptr;
  put_input("hi");
  bool same = false;
  frame([&] {
    const WindowMark before = WindowMark::now();
    draw();
    same = WindowMark::now().same(before);
  });
  EXPECT_TRUE(same);
  EXPECT_TRUE(nothing_logged()) << log_;
  EXPECT_TRUE(fake_.calls.empty());
}

// ---- Country flag -----------------------------------------------------------

TEST_F(NetplayFrameTest, ACountryCodeWithADigitDrawsNothing) {
  // A digit in either place, an empty code, one letter and null: each must be turned down before
  // anything is drawn.
  const char *const codes[] = {"U1", "1S", "", "U", nullptr};
  for (const char *code : codes) {
    bool same = false;
    frame([&] {
      const WindowMark before = WindowMark::now();
      np_draw_country_flag(theme_, code);
      same = WindowMark::now().same(before);
    });
    EXPECT_TRUE(same) << (code ? code : "(null)");
    EXPECT_TRUE(nothing_logged()) << (code ? code : "(null)") << log_;
  }
}

// A renderer that makes a 2 x 2 sprite of anything, and one that never can
// (as FreeType for a flag pair, which it cannot shape).
int render_any(const char *, size_t, int, ZazuroEmojiImage *out) {
  out->width = out->height = 2;
  // 16 bytes are 2 x 2 pixels of 4 bytes each, zeroed. No pointer is kept here, so the buffer
  // belongs to the caller.
  out->pixels = static_cast<uint8_t *>(std::calloc(16, 1));
  return 1;
}
int render_none(const char *, size_t, int, ZazuroEmojiImage *) { return 0; }

TEST_F(NetplayFrameTest, TheUnitedStatesDrawsItsFlagOrItsLetters) {
  const char *backend = zazuro_emoji_backend_name();
  // Whether a sprite can be expected depends on the build and the machine: either the flag set has
  // this pair, or a backend other than DirectWrite is available to try it. Otherwise even the
  // first case expects the letters.
  const bool tried = zazuro_emoji_flags_has('U', 'S') ||
                     (zazuro_emoji_backend_available() && std::strcmp(backend, "directwrite") != 0);
  struct Case {
    const char *name;
    int px;  // sprite height; 0: emoji stay text
    EmojiRenderFn renderer;
    bool flag;  // a sprite is drawn, else "[US]"
  };
  const Case cases[] = {
      {"sprite made", 24, render_any, tried},
      {"render fails", 24, render_none, false},
      {"no sprite size", 0, render_any, false},
  };
  for (const Case &c : cases) {
    // The sprite list is the process's: each case starts from an empty one
    // and the list is put back after.
    auto sprites = std::move(g_emoji_sprites);
    auto lookup = std::move(g_emoji_lookup);
    const int px = g_emoji_px;
    const EmojiRenderFn renderer = g_emoji_renderer;
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_px = c.px;
    g_emoji_renderer = c.renderer;
    float after_x = 0, start_x = 0;
    frame([&] {
      start_x = ImGui::GetCursorScreenPos().x;
      np_draw_country_flag(theme_, "us");
      // Read straight after the flag: had the widget ended its line, x would be back at start_x
      // and the comparison below would fail.
      after_x = ImGui::GetCursorScreenPos().x;
      ImGui::TextUnformatted("next");
    });
    const bool made = !g_emoji_sprites.empty() && g_emoji_sprites[0].ready;
    // Encodes the sprite's code point as three UTF-8 bytes to search the log for it; this form
    // holds for 0x800 to 0xFFFF. For example, 0xE001 would give EE 80 81. The fourth byte stays
    // zero and ends the string.
    char sprite[4] = {};
    if (made) {
      const uint32_t cp = g_emoji_sprites[0].codepoint;
      sprite[0] = char(0xE0 | (cp >> 12));
      sprite[1] = char(0x80 | ((cp >> 6) & 0x3F));
      sprite[2] = char(0x80 | (cp & 0x3F));
    }
    // Put back before the checks, because a failing ASSERT returns from the test at once and would
    // leave the process with this case's list and renderer.
    g_emoji_sprites = std::move(sprites);
    g_emoji_lookup = std::move(lookup);
    g_emoji_px = px;
    g_emoji_renderer = renderer;
    if (c.flag) {
      ASSERT_TRUE(made) << c.name;
      EXPECT_TRUE(logged(sprite)) << c.name << log_;
      EXPECT_FALSE(logged("[US]")) << c.name;
    } else {
      EXPECT_TRUE(logged("[US]")) << c.name << log_;
    }
    // The indicators never reach the text font, which has no glyph for them.
    EXPECT_FALSE(logged("\xF0\x9F\x87\xBA")) << c.name;
    EXPECT_GT(after_x, start_x) << c.name;  // the next item follows on the same line
    EXPECT_TRUE(logged("next")) << c.name;
  }
}

// ---- Player menu ------------------------------------------------------------

class NetplayMenuTest : public NetplayFrameTest {
 protected:
  // The name is drawn immediately before the menu call because it is the item that open()
  // right-clicks.
  void draw(const char *account, const char *message) {
    ImGui::TextUnformatted("Zed");
    np_player_menu(model_.get(), theme_, account, "Zed", message);
  }
  // A right click on the name, then one frame with the menu open.
  template <class Body>
  void open(Body body) {
    // Sets origin_, from which the click position is computed; 6 pixels in from the corner lies on
    // the name. The log then holds only the last frame, the one with the menu open.
    frame(body);
    const ImVec2 name(origin_.x + 6, origin_.y + 6);
    click(body, name, true);
    frame(body, name);
  }
};

TEST_F(NetplayMenuTest, OnlineNamesCarryTheModerationMenu) {
  model_->np_mode = 2;
  auto body = [&] { draw("acct-9", "msg-1"); };
  open(body);
  for (const char *item : {"Ignore Player", "Block Player", "Report Message...", "Moderation list..."})
    EXPECT_TRUE(logged(item)) << item << "\n" << log_;
  ImGuiWindow *popup = window_named("##Popup_");
  ASSERT_NE(popup, nullptr);
  // Leftovers from an earlier report; opening a new one must reset both the note and the reason.
  std::snprintf(model_->np_report_note, sizeof model_->np_report_note, "old note");
  model_->np_report_reason = 5;
  activate(popup->GetID("Report Message..."));
  // Passes the current mouse position on, since the default of frame() would move the pointer off
  // the window while the menu is open.
  frame(body, ImGui::GetIO().MousePos);
  frame(body, ImGui::GetIO().MousePos);
  EXPECT_TRUE(model_->np_report_open);
  EXPECT_STREQ(model_->np_report_message_id, "msg-1");
  EXPECT_STREQ(model_->np_report_name, "Zed");
  EXPECT_EQ(model_->np_report_reason, 0);
  EXPECT_STREQ(model_->np_report_note, "");
}

TEST_F(NetplayMenuTest, WhatTheMenuOffers) {
  const struct {
    const char *name;
    int mode;
    const char *account, *message;
    bool report_slot;
    bool menu, moderation, report;
  } cases[] = {
      {"LAN mode has no menu", 1, "acct-9", "msg-1", true, false, false, false},
      {"no message id: no report", 2, "acct-9", "", true, true, true, false},
      {"no report slot: no report", 2, "acct-9", "msg-1", false, true, true, false},
      {"signed out: only the note", 2, "", "msg-1", true, true, false, false},
  };
  for (const auto &c : cases) {
    // Undoes the null slot of an earlier case. Assigning in place keeps the address of table_, so
    // the model's pointer stays good.
    table_ = fake_.table();
    if (!c.report_slot) table_.report_messages = nullptr;
    model_->np_mode = c.mode;
    auto body = [&] { draw(c.account, c.message); };
    open(body);
    EXPECT_EQ(logged("Ignore Player"), c.moderation) << c.name;
    EXPECT_EQ(logged("Moderation list..."), c.moderation) << c.name;
    EXPECT_EQ(logged("Report Message..."), c.report) << c.name;
    EXPECT_EQ(logged("Signed-out players cannot be ignored:"), c.menu && !c.moderation) << c.name;
    // Dear ImGui keeps a window object after its popup closes, so finding one by name is not
    // enough; Active tells whether it was drawn in the last frame.
    EXPECT_EQ(window_named("##Popup_") != nullptr && window_named("##Popup_")->Active, c.menu) << c.name;
    click(body, ImVec2(900, 800));  // a click elsewhere closes the menu
  }
}

// ---- Mode card and read-only field ----------------------------------------------

TEST_F(NetplayFrameTest, AModeCardIsClickedAndMovesTheCursorBelowIt) {
  bool clicked = false;
  float top = 0, after = 0;
  auto body = [&] {
    top = ImGui::GetCursorScreenPos().y;
    // Gathered with |= because click() runs the body three times and a plain assignment would keep
    // only the last frame's answer.
    clicked |= np_mode_card(theme_, "lan", "LAN / Direct IP", "Play with someone on your network.", 420, false);
    after = ImGui::GetCursorScreenPos().y;
  };
  frame(body);
  EXPECT_TRUE(logged("LAN / Direct IP"));
  EXPECT_TRUE(logged("Play with someone on your network."));
  // The cursor moves by the card plus the gap under it. The clicks below place the card's edge
  // between 140 and 160, so the last part of the 164 is gap and does not react.
  EXPECT_FLOAT_EQ(after - top, 164.0f);
  EXPECT_FALSE(clicked);
  // With a card 420 wide, x 410 is just inside the right edge and 430 just outside it.
  click(body, ImVec2(origin_.x + 410, origin_.y + 140));
  EXPECT_TRUE(clicked);
  clicked = false;
  click(body, ImVec2(origin_.x + 430, origin_.y + 140));  // right of the card
  EXPECT_FALSE(clicked);
  click(body, ImVec2(origin_.x + 410, origin_.y + 160));  // below it
  EXPECT_FALSE(clicked);
}

TEST_F(NetplayFrameTest, TheReadOnlyFieldTakesNoTyping) {
  char address[64] = "10.0.0.2:7777";
  auto body = [&] { np_copyable_readonly_input("##room", address, sizeof address, theme_); };
  frame(body);
  // The field must be active before the character is queued; otherwise an unchanged text would
  // prove nothing about read-only.
  activate(window_named("host")->GetID("##room"));
  frame(body);
  EXPECT_EQ(GImGui->ActiveId, window_named("host")->GetID("##room"));  // selectable, so copyable
  ImGui::GetIO().AddInputCharacter('x');
  frame(body);
  frame(body);
  EXPECT_STREQ(address, "10.0.0.2:7777");
}

}  // namespace
