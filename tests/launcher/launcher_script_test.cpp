/*
 * Checks the launcher's script language as plain text work, with no SDL and no window. A script is
 * first cut into a bounded list of commands held in a LauncherScript, and each command is later
 * decoded by itself into an operation, its argument text and its numbers. Malformed input is not
 * an error at this level: the tables expect zeros, a smaller number count or ScriptOp::Unknown.
 * View names and the cutting of UTF-8 text have helpers of their own, tested at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/script/launcher_script.h"

namespace {

std::vector<std::string> commands_of(const LauncherScript &s) {
  std::vector<std::string> out;
  // Only the first count entries belong to the current script, so anything beyond them is not
  // looked at.
  for (int k = 0; k < s.count; ++k) out.emplace_back(s.commands[k]);
  return out;
}

TEST(ScriptParse, SplitsSkipsLeadingSpacesAndDropsEmptyPieces) {
  struct Case {
    const char *text;
    std::vector<std::string> commands;
  };
  // Only spaces in front of a command are skipped. Trailing spaces and a leading tab stay part of
  // it, and a piece made of nothing but spaces is dropped.
  const Case cases[] = {
      {"view:settings; shot:a.png;quit", {"view:settings", "shot:a.png", "quit"}},
      {";;  ;view:mods;;", {"view:mods"}},
      {"   key:escape  ", {"key:escape  "}},
      {"text:a b;\ttab", {"text:a b", "\ttab"}},
  };
  for (const Case &c : cases) {
    LauncherScript s;
    launcher_script_parse(&s, c.text);
    EXPECT_TRUE(s.active) << c.text;
    EXPECT_EQ(commands_of(s), c.commands) << c.text;
    // Parsing also rewinds the script: the next command is the first one and no wait is pending.
    EXPECT_EQ(s.next, 0);
    EXPECT_EQ(s.wait, 0);
  }
}

TEST(ScriptParse, InactiveWithoutCommands) {
  // The cast gives the list its element type, since a bare nullptr beside string literals would
  // not compile here.
  for (const char *text : {static_cast<const char *>(nullptr), "", ";", "  ; ;;   "}) {
    LauncherScript s;
    launcher_script_parse(&s, "quit");  // a script read before is forgotten
    launcher_script_parse(&s, text);
    EXPECT_FALSE(s.active) << (text ? text : "(null)");
    EXPECT_EQ(s.count, 0);
  }
}

TEST(ScriptParse, KeepsTheFirst64Commands) {
  std::string text;
  // Writes wait:0 to wait:69. The last six do not fit and are dropped without making the script
  // inactive.
  for (int k = 0; k < 70; ++k) text += "wait:" + std::to_string(k) + ";";
  LauncherScript s;
  launcher_script_parse(&s, text.c_str());
  ASSERT_EQ(s.count, 64);
  EXPECT_STREQ(s.commands[0], "wait:0");
  EXPECT_STREQ(s.commands[63], "wait:63");
}

TEST(ScriptParse, CutsTheTextAt2047Characters) {
  // One command of 2,100 characters followed by a second that starts beyond
  // the cut: only the first 2,047 characters of the text survive.
  std::string first = "text:";
  // 5 characters of prefix and 2,095 letters make the 2,100.
  first.append(2095, 'x');
  const std::string text = first + ";quit";
  LauncherScript s;
  launcher_script_parse(&s, text.c_str());
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(std::string(s.commands[0]), first.substr(0, 2047));

  // A separator right at the limit still ends the first command, and what
  // follows it is gone.
  std::string edge = "text:";
  // 5 and 2,041 make 2,046 characters, so the semicolon is character 2,047, the last one kept.
  edge.append(2041, 'y').append(";quit");
  launcher_script_parse(&s, edge.c_str());
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(std::string(s.commands[0]).size(), 2046u);
}

TEST(ScriptDecode, EveryCommandFormWithItsNumbers) {
  struct Case {
    const char *command;
    ScriptOp op;
    const char *arg;
    int i0, i1;
    int nf;
    float f[4];
    bool down;
  };
  // Only the player number is limited, to 0 to 7: 12 gives 7 and -2 gives 0, while a size of -5
  // passes through. Decimal numbers are read up to the first bad one, so 10,x,30,40 counts one.
  // The button direction is matched by its beginning, which is why downward counts as down. An
  // unknown command keeps its full text as the argument.
  const Case cases[] = {
      {"view:settings", ScriptOp::View, "settings", 0, 0, 0, {}, false},
      {"player:3", ScriptOp::Player, "3", 3, 0, 0, {}, false},
      {"player:abc", ScriptOp::Player, "abc", 0, 0, 0, {}, false},
      {"player:12", ScriptOp::Player, "12", 7, 0, 0, {}, false},
      {"player:-2", ScriptOp::Player, "-2", 0, 0, 0, {}, false},
      {"capbtn:5", ScriptOp::CapBtn, "5", 5, 0, 0, {}, false},
      {"caphk:19", ScriptOp::CapHk, "19", 19, 0, 0, {}, false},
      {"caphk:z", ScriptOp::CapHk, "z", 0, 0, 0, {}, false},
      {"size:800x600", ScriptOp::Size, "800x600", 800, 600, 0, {}, false},
      {"size:800", ScriptOp::Size, "800", 800, 0, 0, {}, false},
      {"size:wxh", ScriptOp::Size, "wxh", 0, 0, 0, {}, false},
      {"size:-5x40", ScriptOp::Size, "-5x40", -5, 40, 0, {}, false},
      {"click:12.5,40", ScriptOp::Click, "12.5,40", 0, 0, 2, {12.5f, 40.0f}, false},
      {"click:abc", ScriptOp::Click, "abc", 0, 0, 0, {}, false},
      {"tap:3,4", ScriptOp::Tap, "3,4", 0, 0, 2, {3, 4}, false},
      {"drag:0,0,80,0", ScriptOp::Drag, "0,0,80,0", 0, 0, 4, {0, 0, 80, 0}, false},
      {"drag:10,20,30", ScriptOp::Drag, "10,20,30", 0, 0, 3, {10, 20, 30}, false},
      {"drag:10,x,30,40", ScriptOp::Drag, "10,x,30,40", 0, 0, 1, {10}, false},
      {"touchdown:5,6", ScriptOp::TouchDown, "5,6", 0, 0, 2, {5, 6}, false},
      {"touchup:7,8", ScriptOp::TouchUp, "7,8", 0, 0, 2, {7, 8}, false},
      {"gbtn:down:3", ScriptOp::GamepadButton, "down:3", 3, 0, 0, {}, true},
      {"gbtn:up:3", ScriptOp::GamepadButton, "up:3", 3, 0, 0, {}, false},
      {"gbtn:downward:11", ScriptOp::GamepadButton, "downward:11", 11, 0, 0, {}, true},
      {"gbtn:down", ScriptOp::GamepadButton, "down", 0, 0, 0, {}, true},
      {"gaxis:4:-20000", ScriptOp::GamepadAxis, "4:-20000", 4, -20000, 0, {}, false},
      {"gaxis:q:r", ScriptOp::GamepadAxis, "q:r", 0, 0, 0, {}, false},
      {"key:escape", ScriptOp::Key, "escape", 0, 0, 0, {}, false},
      {"text:héllo", ScriptOp::Text, "héllo", 0, 0, 0, {}, false},
      {"wait:60", ScriptOp::Wait, "60", 60, 0, 0, {}, false},
      {"shot:a.png", ScriptOp::Shot, "a.png", 0, 0, 0, {}, false},
      {"quit", ScriptOp::Quit, "", 0, 0, 0, {}, false},
      {"jump:1", ScriptOp::Unknown, "jump:1", 0, 0, 0, {}, false},
      {"View:settings", ScriptOp::Unknown, "View:settings", 0, 0, 0, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    const ScriptCommand d = launcher_script_decode(c.command);
    EXPECT_EQ(d.op, c.op);
    EXPECT_STREQ(d.arg, c.arg);
    EXPECT_EQ(d.i[0], c.i0);
    EXPECT_EQ(d.i[1], c.i1);
    EXPECT_EQ(d.nf, c.nf);
    // All four are compared, so numbers that were not given must be 0. The table leaves them out,
    // which also means 0.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(d.f[k], c.f[k]) << k;
    EXPECT_EQ(d.down, c.down);
  }
}

// Names must match exactly: a capital letter or a trailing space gives -1. Failure cannot be 0,
// because that is the dashboard.
TEST(ScriptDecode, ViewNames) {
  const std::pair<const char *, int> cases[] = {
      {"dashboard", 0}, {"settings", 1},     {"controller", 2},  {"netplay", 3},   {"mods", 4},
      {"assist_tools", 5}, {"credits", 6},   {"lobby", 7},       {"netplay_mode", 8},
      {"sign_in", -1},  {"Settings", -1},    {"", -1},           {"settings ", -1},
  };
  for (const auto &[name, view] : cases) EXPECT_EQ(launcher_script_view_by_name(name), view) << name;
  EXPECT_EQ(launcher_script_view_by_name(nullptr), -1);
}

// The result is the longest length in bytes, up to max, that ends between characters. Two euro
// signs take 6 bytes, so a limit of 5 goes back to 3. If even the first character is too long the
// result is 0, and a loop that cuts pieces would make no progress on it.
TEST(ScriptText, PrefixNeverEndsInsideAUtf8Sequence) {
  struct Case {
    const char *text;
    size_t max;
    size_t expected;
  };
  const Case cases[] = {
      {"abc", 31, 3},
      {"abcdef", 4, 4},
      {"ab\xC3\xA9", 3, 2},          // é would be split after its lead byte
      {"ab\xC3\xA9", 4, 4},
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, 3},  // two euro signs
      {"\xF0\x9F\x98\x80x", 3, 0},   // a four-byte emoji does not fit at all
      {"", 31, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(launcher_script_utf8_prefix(c.text, c.max), c.expected) << c.text;
  EXPECT_EQ(launcher_script_utf8_prefix(nullptr, 8), 0u);
}

}  // namespace
