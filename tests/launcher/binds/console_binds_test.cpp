// The other consoles' binding files: what each store reads from a file,
// and the exact bytes it writes back.
#include "launcher/binds/console_binds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/full_disk.h"
#include "support/scratch_dir.h"

namespace {

// Runs the key binding stores of the PS1, N64, NES, Genesis and GB against real files. A test puts
// a text in place, loads it with that store's init, then uses the getters to see what was
// understood and the setters to see which bytes come out. Players, buttons and slots count from 0,
// a button being its place in the store's own input order, and keys are SDL scancodes. Loading
// differs by store: the PS1 and NES ones create a missing file, the others leave it missing. After
// a changed file, init has to run again before the getters are asked.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// slurp returns an empty string for a missing file as well as for an empty one, so tests that
// expect no file at all need this check.
bool exists(const std::string &path) { return std::ifstream(path).good(); }

// ---------------------------------------------------------------- PS1

const char kPsxHeader[] =
    "# Pallisk keyboard bindings: keyboard keys for the DualShock buttons.\n"
    "# Written by the launcher; the game's runtime also reads this file\n"
    "# and writes it again when it is missing or out of date.\n"
    "# Edit it and restart the game, or rebind the keys in the launcher.\n"
    "# Values are SDL key names; use \"None\" to leave an input unbound.\n"
    "\n";

// One player's section with the defaults, after its header line.
const char kPsxDefaultBody[] =
    "up        = Up\n"
    "down      = Down\n"
    "left      = Left\n"
    "right     = Right\n"
    "triangle  = A\n"
    "circle    = S\n"
    "cross     = X\n"
    "square    = Z\n"
    "l1        = Q\n"
    "l2        = E\n"
    "r1        = W\n"
    "r2        = R\n"
    "l3        = T\n"
    "r3        = Y\n"
    "start     = Return\n"
    "select    = Right Shift\n"
    "ls_up     = Up\n"
    "ls_down   = Down\n"
    "ls_left   = Left\n"
    "ls_right  = Right\n"
    "rs_up     = None\n"
    "rs_down   = None\n"
    "rs_left   = None\n"
    "rs_right  = None\n"
    "\n";

// The players differ only in their header: player 2 starts with the same keys as player 1. The
// body ends in an empty line, so the file does too.
std::string psx_defaults_file() {
  std::string out = kPsxHeader;
  for (int p = 1; p <= 5; ++p) out += "[player" + std::to_string(p) + "]\n" + kPsxDefaultBody;
  return out;
}

// The SNES profile's "keybinds.ini", as its own store writes it.
const char kSnesKeybinds[] =
    "# Controller Keybinds\n"
    "[player1]\n"
    "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
    "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\n"
    "left    = Left\nright   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None\n"
    "\n"
    "[player2]\n"
    "a       = K\nstart   = Tab\n";

using PsxBinds = testsupport::ScratchDir;

// The SNES text shares its section headers and names such as up, start and l2 with a PS1 file, so
// those cannot identify it. With no name that only the PS1 has, the file is rewritten whole and
// none of its bindings are taken over.
TEST_F(PsxBinds, AnotherConsolesFileIsReplacedByTheDefaults) {
  const std::string path = at("keybinds.ini");
  for (const char *text : {kSnesKeybinds, ""}) {
    SCOPED_TRACE(text);
    put(path, text);
    rui_psx_binds_init(path.c_str());
    EXPECT_EQ(slurp(path), psx_defaults_file());
    // Player index 1 is [player2] and button 14 is start. Had the SNES line `start = Tab` been
    // read, this would be 43 and not 40, the default Return.
    EXPECT_EQ(rui_psx_binds_get(path.c_str(), 1, 14), 40);  // not Tab from the SNES file
  }
  std::remove(path.c_str());
  rui_psx_binds_init(path.c_str());
  EXPECT_EQ(slurp(path), psx_defaults_file());
}

TEST_F(PsxBinds, APs1FileIsKeptAsRead) {
  struct Case {
    const char *file;
    // The button number is the line's place in the default section: up is 0, cross 6, start 14,
    // rs_left 22. Slot 0 is the name before the comma and slot 1 the one after it. Mouse button n
    // is stored as 512 + n, so Mouse1 is 513 and rmb, button 3, is 515.
    int player, button, slot, code;
  } cases[] = {
      // One PS1-only key makes it a PS1 file; missing keys keep the defaults.
      {"[player1]\ncross = K\nstart = Tab\n", 0, 6, 0, 14},
      {"[player1]\ncross = K\nstart = Tab\n", 0, 14, 0, 43},
      {"[player1]\ncross = K\n", 0, 0, 0, 82},
      {"[player2]\nrs_left = J\n", 1, 22, 0, 13},
      // Names: aliases, the mouse words and "none".
      {"[player1]\ncross = X, Mouse1\n", 0, 6, 1, 513},
      {"[player1]\ncross = rmb, lalt\n", 0, 6, 0, 515},
      {"[player1]\ncross = rmb, lalt\n", 0, 6, 1, 226},
      {"[player1]\ncross = X\nup = none\n", 0, 0, 0, 0},
      {"[player1]\ncross = X\nup = esc\n", 0, 0, 0, 41},
      {"[player1]\n  CROSS\t=  Escape ,  Tab  \n", 0, 6, 1, 43},
      // Keys under other headers are not read.
      {"[player1]\ncross = X\n[player6]\nup = K\n", 0, 0, 0, 82},
      {"[player1]\ncross = X\n[playerx]\nup = K\n", 0, 0, 0, 82},
      {"[player1]\ncross = X\n[player5]\nup = K\n", 4, 0, 0, 14},
      // A player whose primaries are all unbound gets the primary defaults.
      {"[player1]\nup=None\ndown=None\nleft=None\nright=None\ntriangle=None\ncircle=None\ncross=None\n"
       "square=None\nl1=None\nl2=None\nr1=None\nr2=None\nl3=None\nr3=None\nstart=None\nselect=None\n"
       "ls_up=None\nls_down=None\nls_left=None\nls_right=None\nrs_up=None\nrs_down=None\nrs_left=None\n"
       "rs_right=None, K\n",
       0, 6, 0, 27},
  };
  const std::string path = at("keybinds.ini");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    put(path, c.file);
    // The path is the same for each row, so init has to read the file again even though it has
    // loaded that path before.
    rui_psx_binds_init(path.c_str());
    EXPECT_EQ(rui_psx_binds_get_slot(path.c_str(), c.player, c.button, c.slot), c.code);
    // Defaults that fill the gaps live in memory only; loading a recognised PS1 file does not
    // write them out.
    EXPECT_EQ(slurp(path), c.file);  // not written
  }
}

TEST_F(PsxBinds, AKeyDrivesOneInputOfAPlayer) {
  const std::string path = at("keybinds.ini");
  put(path, psx_defaults_file());
  rui_psx_binds_init(path.c_str());
  // Setting a key takes it away from whichever input of that player held it: cross gains 40 and
  // start drops to 0. Player 2 keeps Return on start, since the search stays within one player.
  rui_psx_binds_set(path.c_str(), 0, 6, 40);  // Return, start's primary, to cross
  EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 6), 40);
  EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 14), 0);
  EXPECT_EQ(rui_psx_binds_get(path.c_str(), 1, 14), 40);
  // The search covers both slots. Key 40 goes to l2's alternate, so cross loses it as a primary.
  rui_psx_binds_set_slot(path.c_str(), 0, 9, 1, 40);  // then as l2's alternate
  EXPECT_EQ(rui_psx_binds_get_slot(path.c_str(), 0, 9, 1), 40);
  EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 6), 0);
  // Unbinding leaves the other inputs alone.
  rui_psx_binds_set(path.c_str(), 0, 0, 0);
  // By default up and ls_up both hold 82, so sharing is allowed in a loaded table and only a set
  // call separates keys. Code 0 means unbound and must not be treated as a key to take from
  // others, so ls_up keeps 82.
  EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 16), 82);
  // Out of range: nothing changes.
  rui_psx_binds_set(path.c_str(), 5, 0, 4);
  rui_psx_binds_set(path.c_str(), 0, 24, 4);
  // Key 4 is triangle's default. A call that cleared the old holder before it checked its range
  // would leave 0 here.
  EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 4), 4);
  EXPECT_EQ(rui_psx_binds_get(path.c_str(), 5, 0), 0);

  // Reloading shows that the changes reached the file. The inputs left unbound were saved as None
  // and come back as 0; a line left out would have brought the default back.
  rui_psx_binds_init(path.c_str());
  EXPECT_EQ(rui_psx_binds_get_slot(path.c_str(), 0, 9, 1), 40);
  EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 6), 0);
  EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 14), 0);
  EXPECT_EQ(rui_psx_binds_get(path.c_str(), 0, 0), 0);
  rui_psx_binds_reset(path.c_str(), 0);
  // Only player 1 was changed, so resetting that one player makes the whole file equal the
  // defaults again.
  EXPECT_EQ(slurp(path), psx_defaults_file());
}

TEST_F(PsxBinds, WritesAlternatesAndMouseButtons) {
  const std::string path = at("keybinds.ini");
  // The file holds a single line. The first set call writes all five sections, with this alternate
  // kept and the defaults in the other places.
  put(path, "[player1]\ncross = X, Mouse1\n");
  rui_psx_binds_init(path.c_str());
  rui_psx_binds_set_slot(path.c_str(), 1, 23, 0, 517);
  std::string expected = psx_defaults_file();
  const std::string cross = "cross     = X\n";
  // The first `cross` line belongs to player 1, so a plain find is enough here.
  expected.replace(expected.find(cross), cross.size(), "cross     = X, Mouse1\n");
  const std::string rs_right = "rs_right  = None\n";
  // The same rs_right line stands in each section, so the search starts at the [player2] header to
  // skip player 1's.
  size_t second = expected.find(rs_right, expected.find("[player2]"));
  expected.replace(second, rs_right.size(), "rs_right  = Mouse5\n");
  EXPECT_EQ(slurp(path), expected);

  // Read back, then written again byte for byte.
  rui_psx_binds_init(path.c_str());
  EXPECT_EQ(rui_psx_binds_get_slot(path.c_str(), 1, 23, 0), 517);
  // Saving without a change must give the same bytes, which proves that names and alternates
  // survive a full read and write.
  rui_psx_binds_save(path.c_str());
  EXPECT_EQ(slurp(path), expected);
}

// ---------------------------------------------------------------- N64

const char kN64DefaultsFile[] =
    "# Quillmarsh input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n"
    "kb.A.0=key:27\nkb.A.1=none\nkb.B.0=key:29\nkb.B.1=none\nkb.Z.0=key:225\nkb.Z.1=key:44\n"
    "kb.START.0=key:40\nkb.START.1=key:88\nkb.DPAD_UP.0=key:82\nkb.DPAD_UP.1=none\n"
    "kb.DPAD_DOWN.0=key:81\nkb.DPAD_DOWN.1=none\nkb.DPAD_LEFT.0=key:80\nkb.DPAD_LEFT.1=none\n"
    "kb.DPAD_RIGHT.0=key:79\nkb.DPAD_RIGHT.1=none\nkb.L.0=key:20\nkb.L.1=none\nkb.R.0=key:8\nkb.R.1=none\n"
    "kb.C_UP.0=key:12\nkb.C_UP.1=none\nkb.C_DOWN.0=key:14\nkb.C_DOWN.1=none\nkb.C_LEFT.0=key:13\n"
    "kb.C_LEFT.1=none\nkb.C_RIGHT.0=key:15\nkb.C_RIGHT.1=none\nkb.STICK_UP.0=key:26\nkb.STICK_UP.1=none\n"
    "kb.STICK_DOWN.0=key:22\nkb.STICK_DOWN.1=none\nkb.STICK_LEFT.0=key:4\nkb.STICK_LEFT.1=none\n"
    "kb.STICK_RIGHT.0=key:7\nkb.STICK_RIGHT.1=none\n"
    "pad.A.0=button:0\npad.A.1=none\npad.B.0=button:1\npad.B.1=none\npad.Z.0=axis+:4\npad.Z.1=axis+:5\n"
    "pad.START.0=button:6\npad.START.1=none\npad.DPAD_UP.0=button:11\npad.DPAD_UP.1=none\n"
    "pad.DPAD_DOWN.0=button:12\npad.DPAD_DOWN.1=none\npad.DPAD_LEFT.0=button:13\npad.DPAD_LEFT.1=none\n"
    "pad.DPAD_RIGHT.0=button:14\npad.DPAD_RIGHT.1=none\npad.L.0=button:9\npad.L.1=none\n"
    "pad.R.0=button:10\npad.R.1=none\npad.C_UP.0=axis-:3\npad.C_UP.1=none\npad.C_DOWN.0=axis+:3\n"
    "pad.C_DOWN.1=none\npad.C_LEFT.0=axis-:2\npad.C_LEFT.1=none\npad.C_RIGHT.0=axis+:2\npad.C_RIGHT.1=none\n"
    "pad.STICK_UP.0=axis-:1\npad.STICK_UP.1=none\npad.STICK_DOWN.0=axis+:1\npad.STICK_DOWN.1=none\n"
    "pad.STICK_LEFT.0=axis-:0\npad.STICK_LEFT.1=none\npad.STICK_RIGHT.0=axis+:0\npad.STICK_RIGHT.1=none\n";

using N64Binds = testsupport::ScratchDir;

// Device 0 is kb and 1 is pad; inputs follow the order of the defaults file, so Z is 2, C_UP 10
// and STICK_LEFT 16. Kinds run from 0 for none through key, button, axis+, axis-, joybtn and
// joyaxis+ to 7 for joyaxis-. A row whose line is ignored expects kind 1 and value 27, the default
// key of A. The oversized number is ignored too, not clamped.
TEST_F(N64Binds, ReadsOnlyLinesOfTheExactForm) {
  struct Case {
    const char *file;
    int device, input, index, kind, value;
  } cases[] = {
      {"kb.A.0=key:4\n", 0, 0, 0, 1, 4},
      {"kb.A.0=key:4\r\n", 0, 0, 0, 1, 4},
      {"pad.STICK_LEFT.1=joyaxis-:3\n", 1, 16, 1, 7, 3},
      {"pad.C_UP.0=joybtn:12\n", 1, 10, 0, 5, 12},
      {"pad.C_UP.0=joyaxis+:2\n", 1, 10, 0, 6, 2},
      {"pad.C_UP.0=none\n", 1, 10, 0, 0, -1},
      // An index-0 line clears index 1, so index 1 must come after it.
      {"kb.Z.1=key:5\nkb.Z.0=key:6\n", 0, 2, 1, 0, -1},
      {"kb.Z.0=key:6\nkb.Z.1=key:5\n", 0, 2, 1, 1, 5},
      {"kb.A.1=key:30\nkb.A.0=key:31\n", 0, 0, 1, 0, -1},
      // Case, form and range rules: each of these is ignored.
      {"KB.A.0=key:4\n", 0, 0, 0, 1, 27},
      {"kb.a.0=key:4\n", 0, 0, 0, 1, 27},
      {"kb.A.0=KEY:4\n", 0, 0, 0, 1, 27},
      {"kb.A.2=key:4\n", 0, 0, 0, 1, 27},
      {"kb.A=key:4\n", 0, 0, 0, 1, 27},
      {"kb.A.0=key:\n", 0, 0, 0, 1, 27},
      {"kb.A.0=axis:4\n", 0, 0, 0, 1, 27},
      {"#kb.A.0=key:4\n", 0, 0, 0, 1, 27},
      {"kb.A.0=key:99999999999\n", 0, 0, 0, 1, 27},
  };
  const std::string path = at("input.cfg");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    put(path, c.file);
    rui_n64_binds_init(path.c_str());
    // -9 is neither a kind nor a value of the rows, so a getter that leaves its outputs alone is
    // noticed.
    int kind = -9, value = -9;
    rui_n64_binds_get(path.c_str(), c.device, c.input, c.index, &kind, &value);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(slurp(path), c.file);  // loading never writes
  }
  int kind = -9, value = -9;
  // Device 2 and, further down, input 18 are one past the end. The getter still fills both
  // outputs, with the pair that stands for no binding: 0 and -1.
  rui_n64_binds_get(path.c_str(), 2, 0, 0, &kind, &value);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(value, -1);
  rui_n64_binds_get(path.c_str(), 0, 18, 0, &kind, &value);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(value, -1);
}

TEST_F(N64Binds, WritesTheWholeFile) {
  const std::string path = at("input.cfg");
  rui_n64_binds_init(path.c_str());
  EXPECT_FALSE(exists(path));  // a missing file is not created by loading
  // Resetting one device saves the file for both, so the pad lines appear although only the
  // keyboard was reset.
  rui_n64_binds_reset_device(path.c_str(), 0);
  EXPECT_EQ(slurp(path), kN64DefaultsFile);

  // Kind 0 has no value, so the 27 passed with it is dropped: the file says none and the reload
  // gives -1.
  rui_n64_binds_set(path.c_str(), 0, 0, 0, 0, 27);
  rui_n64_binds_set(path.c_str(), 1, 17, 1, 6, 3);
  // Kind 8 is past the last one. The call has to leave the binding from the line above, and the
  // expected text still shows joyaxis+:3.
  rui_n64_binds_set(path.c_str(), 1, 17, 1, 8, 3);  // no such kind
  std::string expected = kN64DefaultsFile;
  expected.replace(expected.find("kb.A.0=key:27"), 13, "kb.A.0=none");
  // The replace lengths 13 and 22 are the lengths of the searched texts, so only those entries
  // change and the line ends stay.
  expected.replace(expected.find("pad.STICK_RIGHT.1=none"), 22, "pad.STICK_RIGHT.1=joyaxis+:3");
  EXPECT_EQ(slurp(path), expected);

  rui_n64_binds_init(path.c_str());
  int kind = -9, value = -9;
  // A stored none beats the default. Without the line in the file, A would load as key 27 again.
  rui_n64_binds_get(path.c_str(), 0, 0, 0, &kind, &value);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(value, -1);
  rui_n64_binds_get(path.c_str(), 0, 0, 1, &kind, &value);
  EXPECT_EQ(kind, 0);
  // Both devices were changed above, so both need a reset before the file can match the defaults.
  rui_n64_binds_reset_device(path.c_str(), 1);
  rui_n64_binds_reset_device(path.c_str(), 0);
  EXPECT_EQ(slurp(path), kN64DefaultsFile);
}

// Numbers without a name get a general label: key 300 reads "Key 300", button 15 "Button" and axis
// 6 "Axis+". Kinds 5 to 7 show the raw number, as in "Btn 3". The unknown kind 9 gives the same
// dash as an unbound input.
TEST(N64BindLabels, NameEveryKind) {
  struct Case {
    int kind, value;
    const char *label;
  } cases[] = {
      {1, 44, "Space"},         {1, 0, "Key 0"},          {1, 300, "Key 300"},  {2, 0, "A"},
      {2, 9, "LB"},             {2, 14, "D-Pad Right"},   {2, 15, "Button"},    {2, -1, "Button"},
      {3, 0, "L-Stick Right"},  {3, 3, "R-Stick Down"},   {3, 5, "RT"},         {3, 6, "Axis+"},
      {4, 1, "L-Stick Up"},     {4, 4, "LT"},             {4, 7, "Axis-"},      {5, 3, "Btn 3"},
      {6, 2, "Axis 2+"},        {7, 2, "Axis 2-"},        {0, -1, "\xE2\x80\x94"}, {9, 1, "\xE2\x80\x94"},
  };
  for (const Case &c : cases) {
    char out[32];
    rui_n64_binds_label(c.kind, c.value, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.kind << " " << c.value;
  }
  // Four bytes hold three characters and the closing zero, so the label is cut to fit the buffer
  // and stays a valid string.
  char small[4];
  rui_n64_binds_label(2, 11, small, sizeof small);
  EXPECT_STREQ(small, "D-P");
}

// ---------------------------------------------------------------- NES

const char kNesNewFile[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n"
    "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n\n"
    "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\n\n"
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n"
    "\n"
    "[camera]\n"
    "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n"
    "\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n"
    "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
    "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n"
    "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
    "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";

// What loading adds to a file without a [camera] section: the keys without the comment line a new
// file gets. It names all twelve camera keys, so a file that holds it is loaded without being
// written, and later tests start from it for that reason.
const char kNesCameraAdded[] =
    "[camera]\n"
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";

using NesBinds = testsupport::ScratchDir;

TEST_F(NesBinds, AMissingFileIsCreatedWholeAndReadBack) {
  const std::string path = at("keybinds.ini");
  rui_nes_binds_init(path.c_str());
  EXPECT_EQ(slurp(path), kNesNewFile);
  rui_nes_binds_init(path.c_str());  // every camera key is there: nothing added
  EXPECT_EQ(slurp(path), kNesNewFile);
  // The store counts up, down, left, right, a, b, start, select, which is not the order of lines
  // in a new file. Index 7 is player 1's select and index 6 player 2's start; both are the
  // backslash, 49.
  EXPECT_EQ(rui_nes_binds_get(path.c_str(), 0, 7), 49);
  EXPECT_EQ(rui_nes_binds_get(path.c_str(), 1, 6), 49);
  EXPECT_EQ(rui_nes_camera_bind_get(path.c_str(), 6), 87);
}

// Key names match in any case but section names do not: `UP` in [player1] is read, while `up` in
// [Player1] leaves the default 82. Lines before a header are skipped as well. A key name that SDL
// does not know unbinds the input, giving 0 and not the default.
TEST_F(NesBinds, ReadsPlayersZapperAndCamera) {
  struct Case {
    const char *file;
    std::function<int(const char *)> get;
    int want;
  } cases[] = {
      {"[player1]\nUP = W\n", [](const char *p) { return rui_nes_binds_get(p, 0, 0); }, 26},
      {"[player2]\n  start =   esc  \n", [](const char *p) { return rui_nes_binds_get(p, 1, 6); }, 41},
      {"[player2]\nstart = Nonsense\n", [](const char *p) { return rui_nes_binds_get(p, 1, 6); }, 0},
      {"[Player1]\nup = W\n", [](const char *p) { return rui_nes_binds_get(p, 0, 0); }, 82},
      {"[other]\nup = W\n", [](const char *p) { return rui_nes_binds_get(p, 0, 0); }, 82},
      {"up = W\n", [](const char *p) { return rui_nes_binds_get(p, 0, 0); }, 82},
      {"[camera]\nZOOM_IN = F\n", [](const char *p) { return rui_nes_camera_bind_get(p, 6); }, 9},
      {"[zapper]\nmouse = yEs\n", [](const char *p) {
         // Both start false while the row wants 3, so the getter must set them. `yEs` turns the
         // mouse on, and the crosshair, absent from the file, takes its default of true.
         bool m = false, c = false;
         rui_nes_zapper_get(p, &m, &c);
         // Packs the two flags into the one number a row can compare: 2 for the mouse plus 1 for
         // the crosshair.
         return int(m) * 2 + int(c);
       }, 3},
      {"[zapper]\nmouse = on\ncrosshair = 1\n", [](const char *p) {
         // "on" is not among the words taken as true, so the mouse reads false, while "1" is. That
         // gives 0 * 2 + 1 = 1.
         bool m = true, c = false;
         rui_nes_zapper_get(p, &m, &c);
         return int(m) * 2 + int(c);
       }, 1},
      {"[zapper]\nmouse = TRUE\ncrosshair = false\n", [](const char *p) {
         // The starting values are the reverse of the wanted ones, so the result 2 can only come
         // from the file: `TRUE` counts in any case and `false` beats the crosshair's default.
         bool m = false, c = true;
         rui_nes_zapper_get(p, &m, &c);
         return int(m) * 2 + int(c);
       }, 2},
  };
  const std::string path = at("keybinds.ini");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    put(path, c.file);
    rui_nes_binds_init(path.c_str());
    EXPECT_EQ(c.get(path.c_str()), c.want);
  }
}

TEST_F(NesBinds, AFileWithoutCameraKeysGetsThemAdded) {
  const std::string path = at("keybinds.ini");
  put(path, "[player1]\nup = W\n");
  rui_nes_binds_init(path.c_str());
  // The old lines stay as they were, and one empty line sets the new section apart from them.
  EXPECT_EQ(slurp(path), std::string("[player1]\nup = W\n\n") + kNesCameraAdded);

  // Only the missing ones, into the section the file has.
  put(path, "[camera]\nlook_up = F\nreset = G\n\n[zapper]\nmouse = false\n");
  rui_nes_binds_init(path.c_str());
  // The ten missing keys go in after the last line of the section, ahead of the empty line before
  // [zapper]. They keep the store's order with look_up and reset skipped, and those two keep the
  // user's keys.
  EXPECT_EQ(slurp(path),
            "[camera]\nlook_up = F\nreset = G\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
            "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
            "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\ntoggle = Keypad 0\n\n"
            "[zapper]\nmouse = false\n");
  EXPECT_EQ(rui_nes_camera_bind_get(path.c_str(), 0), 9);
  EXPECT_EQ(rui_nes_camera_bind_get(path.c_str(), 10), 10);
}

TEST_F(NesBinds, SettersEditSingleLines) {
  const std::string path = at("keybinds.ini");
  const std::string before = std::string("; runtime notes\n[player2]\nup = W\n\n[gamepad1]\na = a,b\n\n") + kNesCameraAdded;
  put(path, before);
  rui_nes_binds_init(path.c_str());
  // The camera section is complete, so loading must leave the file alone; each difference found
  // further down then comes from a setter.
  ASSERT_EQ(slurp(path), before);

  // Code 0 is written as the word None, in place on the existing line. Leaving the line out would
  // bring the default W back on the next load.
  rui_nes_binds_set(path.c_str(), 1, 0, 0);
  // The file has no [player1], so the section is added at the end with this one key. The zapper
  // call below adds its own section after it, which fixes the order in the expected text.
  rui_nes_binds_set(path.c_str(), 0, 4, 44);
  rui_nes_zapper_set(path.c_str(), false, true);
  rui_nes_camera_bind_set(path.c_str(), 11, 58);
  rui_nes_binds_set(path.c_str(), 2, 0, 44);  // no third player
  EXPECT_EQ(slurp(path), std::string("; runtime notes\n[player2]\nup = None\n\n[gamepad1]\na = a,b\n\n") +
                             "[camera]\n"
                             "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
                             "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
                             "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = F1\n"
                             "\n[player1]\na = Space\n"
                             "\n[zapper]\nmouse = false\ncrosshair = true\n");

  rui_nes_binds_init(path.c_str());
  EXPECT_EQ(rui_nes_binds_get(path.c_str(), 1, 0), 0);
  EXPECT_EQ(rui_nes_binds_get(path.c_str(), 0, 4), 44);
  EXPECT_EQ(rui_nes_camera_bind_get(path.c_str(), 11), 58);
  // Both flags start opposite to what was saved, so the checks below depend on the getter filling
  // them.
  bool mouse = true, crosshair = false;
  rui_nes_zapper_get(path.c_str(), &mouse, &crosshair);
  EXPECT_FALSE(mouse);
  EXPECT_TRUE(crosshair);

  rui_nes_binds_reset(path.c_str(), 1);
  rui_nes_camera_bind_reset(path.c_str());
  std::string after = slurp(path);
  // The existing `up` line is rewritten where it stands and the seven missing keys follow in index
  // order, before the empty line that closes the section. This is why the order differs from a
  // newly created file.
  EXPECT_NE(after.find("[player2]\nup = W\ndown = S\nleft = A\nright = D\na = K\nb = L\nstart = \\\nselect = Right Shift\n\n"),
            std::string::npos)
      << after;
  EXPECT_NE(after.find("reset = Keypad 5\ntoggle = Keypad 0\n"), std::string::npos) << after;
}

// ---------------------------------------------------------------- Genesis

using GenesisBinds = testsupport::ScratchDir;

// Keys are stored as scancode numbers here, not as names. The lines are in index order, Up at 0 to
// Mode at 11, with all keys ahead of all pad fields.
const char kGenesisP1Defaults[] =
    "[input.p1]\n"
    "key.Up = 82\nkey.Down = 81\nkey.Left = 80\nkey.Right = 79\nkey.A = 29\nkey.B = 27\nkey.C = 6\n"
    "key.Start = 40\nkey.X = 4\nkey.Y = 22\nkey.Z = 7\nkey.Mode = 42\n"
    "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
    "pad.A = button:1\npad.B = button:0\npad.C = button:2\npad.Start = button:6\npad.X = button:3\n"
    "pad.Y = button:9\npad.Z = button:10\npad.Mode = button:4\n";

// The new section is set apart by exactly one empty line: one is added after `scale = 3`, a
// present one is not doubled, and an empty file gets none. Carriage returns go from the untouched
// lines too, since the whole file is written again.
TEST_F(GenesisBinds, OtherSectionsAreKeptAndANewSectionAppended) {
  const std::string path = at("settings.ini");
  struct Case {
    const char *before;
    const char *prefix;  // what stays ahead of the player's section
  } cases[] = {
      {"[video]\nscale = 3\n", "[video]\nscale = 3\n\n"},
      {"[video]\nscale = 3\n\n", "[video]\nscale = 3\n\n"},
      {"[video]\r\nscale = 3\r\n", "[video]\nscale = 3\n\n"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before);
    put(path, c.before);
    rui_genesis_binds_init(path.c_str());
    rui_genesis_binds_reset(path.c_str(), 0);
    EXPECT_EQ(slurp(path), std::string(c.prefix) + kGenesisP1Defaults);
  }
  std::remove(path.c_str());
  rui_genesis_binds_init(path.c_str());
  // Loading works from defaults and creates nothing; the file first appears with the reset below,
  // and then holds only the section of the player that was reset.
  EXPECT_FALSE(exists(path));
  rui_genesis_binds_reset(path.c_str(), 0);
  EXPECT_EQ(slurp(path), kGenesisP1Defaults);
}

// Lines the store knows are rewritten in its own form: `key.A=17` loses its indent and gains
// blanks, and the note after `none` is dropped. `key.Upper` only begins like `key.Up`, so it must
// survive as a foreign line. The missing keys follow it inside the section, ahead of the empty
// line before [audio].
TEST_F(GenesisBinds, AnExistingSectionIsEditedInPlace) {
  const std::string path = at("settings.ini");
  put(path,
      "[input.p2]\n"
      "  key.A=17\n"
      "pad.Mode = none # old\n"
      "key.Upper = 1\n"
      "\n"
      "[audio]\n"
      "volume = 80\n");
  rui_genesis_binds_init(path.c_str());
  // Kind 2 is an axis and 3 its index. Only the sign of the direction counts, so -7 is written as
  // `axis:3:-`.
  rui_genesis_binds_set_pad(path.c_str(), 1, 5, 2, 3, -7);  // B
  EXPECT_EQ(slurp(path),
            "[input.p2]\n"
            "key.A = 17\n"
            "pad.Mode = none\n"
            "key.Upper = 1\n"
            "key.Up = 12\nkey.Down = 14\nkey.Left = 13\nkey.Right = 15\nkey.B = 16\nkey.C = 54\n"
            "key.Start = 229\nkey.X = 24\nkey.Y = 18\nkey.Z = 19\nkey.Mode = 56\n"
            "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\n"
            "pad.A = button:1\npad.B = axis:3:-\npad.C = button:2\npad.Start = button:6\npad.X = button:3\n"
            "pad.Y = button:9\npad.Z = button:10\n"
            "\n"
            "[audio]\n"
            "volume = 80\n");
}

// Kind 0 is unbound, 1 a button and 2 an axis, whose direction is -1 or 1. An axis without a sign
// counts as positive. An unreadable field such as `trigger` unbinds the input and does not fall
// back to the default. Rows whose lines are not read expect the defaults of A: key 29 and button
// 1.
TEST_F(GenesisBinds, ReadsKeysAndPadFields) {
  struct Case {
    const char *file;
    int player, button, key, kind, index, direction;
  } cases[] = {
      {"[input.p1]\nkey.A = 4\npad.A = button:7\n", 0, 4, 4, 1, 7, 0},
      {"[input.p2]\n\tkey.Mode=\t9 \r\npad.Mode = axis:5:-\n", 1, 11, 9, 2, 5, -1},
      {"[input.p1]\npad.C = axis:2:+\n", 0, 6, 6, 2, 2, 1},
      {"[input.p1]\npad.C = axis:2\n", 0, 6, 6, 2, 2, 1},
      {"[input.p1]\npad.C = none\n", 0, 6, 6, 0, 0, 0},
      {"[input.p1]\npad.C = trigger\n", 0, 6, 6, 0, 0, 0},
      // Exact case, exact sections; another header ends the input part.
      {"[input.p1]\nkey.a = 4\n", 0, 4, 29, 1, 1, 0},
      {"[Input.P1]\nkey.A = 4\n", 0, 4, 29, 1, 1, 0},
      {"[input.p1]\n[video]\nkey.A = 4\n", 0, 4, 29, 1, 1, 0},
      {"key.A = 4\n", 0, 4, 29, 1, 1, 0},
  };
  const std::string path = at("settings.ini");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    put(path, c.file);
    rui_genesis_binds_init(path.c_str());
    // The outputs start at -9, so the getter has to write all three, including the 0 it gives
    // where an index or direction has no meaning.
    int kind = -9, index = -9, direction = -9;
    rui_genesis_binds_get_pad(path.c_str(), c.player, c.button, &kind, &index, &direction);
    EXPECT_EQ(rui_genesis_binds_get_key(path.c_str(), c.player, c.button), c.key);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(direction, c.direction);
    // Blanks, tabs and carriage returns are tolerated while reading but are tidied only when a
    // setter writes.
    EXPECT_EQ(slurp(path), c.file);
  }
}

// ---------------------------------------------------------------- GB

using GbBinds = testsupport::ScratchDir;

// Actions run up, down, left, right, a, b, start, select from 0 to 7, each with two slots. In the
// first pair of rows b's slot 1 keeps Z because the file chose it, and a's slot 0 becomes unbound
// instead of getting another key. Valid codes end at 511, so `key:512` is ignored and up keeps its
// default 82.
TEST_F(GbBinds, ACodeHeldTwiceStaysWithTheChosenHolder) {
  struct Case {
    const char *file;
    int action, slot, code;
  } cases[] = {
      // Z is a's slot-0 default; on b's slot 1 the user chose it.
      {"keyboard.b.1=key:29\n", 4, 0, 0},
      {"keyboard.b.1=key:29\n", 5, 1, 29},
      // Both chosen: the first in action order keeps it.
      {"keyboard.up.0=key:9\nkeyboard.down.1=key:9\n", 0, 0, 9},
      {"keyboard.up.0=key:9\nkeyboard.down.1=key:9\n", 1, 1, 0},
      // W is up's slot-1 default; the file also puts it on down's slot 0.
      {"keyboard.down.0=key:26\n", 0, 1, 0},
      {"keyboard.down.0=key:26\n", 1, 0, 26},
      // Reading: exact keys anywhere, "none", bad values ignored.
      {"[any]\n  keyboard.start.1 = key:44 \n", 6, 1, 44},
      {"keyboard.up.0=none\n", 0, 0, 0},
      {"keyboard.up.0=key:x\n", 0, 0, 82},
      {"keyboard.up.0=key:512\n", 0, 0, 82},
      {"Keyboard.up.0=key:9\n", 0, 0, 82},
      {"#keyboard.up.0=key:9\n", 0, 0, 82},
  };
  const std::string path = at("runtime_prefs.ini");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    put(path, c.file);
    rui_gb_binds_init(path.c_str());
    EXPECT_EQ(rui_gb_binds_get_slot(path.c_str(), c.action, c.slot), c.code);
    // The conflict is settled in memory only, so a file with the same code on two slots is still
    // there unchanged after loading.
    EXPECT_EQ(slurp(path), c.file);
  }
}

TEST_F(GbBinds, SettingMovesACodeAndRefusesLargeOnes) {
  const std::string path = at("runtime_prefs.ini");
  // Two lines name the same slot. The later one wins, so a's slot 0 loads as 30.
  put(path, "volume=3\r\n  keyboard.a.0 = key:29\nkeyboard.a.0=key:30\n");
  rui_gb_binds_init(path.c_str());
  rui_gb_binds_set_slot(path.c_str(), 7, 0, 512);  // refused, nothing written
  // 42 is select's default: the refused 512 has to leave both the table and the file as they were.
  EXPECT_EQ(rui_gb_binds_get_slot(path.c_str(), 7, 0), 42);
  EXPECT_EQ(slurp(path), "volume=3\r\n  keyboard.a.0 = key:29\nkeyboard.a.0=key:30\n");

  // The short setter fills slot 0. W is the default of up's slot 1, and a code may have only one
  // holder, so that slot becomes unbound.
  rui_gb_binds_set(path.c_str(), 7, 26);  // W moves off up's slot 1
  EXPECT_EQ(rui_gb_binds_get_slot(path.c_str(), 0, 1), 0);
  EXPECT_EQ(rui_gb_binds_get(path.c_str(), 7), 26);
  // Both `keyboard.a.0` lines are rewritten with the value in force, 30, and neither is removed.
  // The slots without a line follow in action order, while the foreign `volume` line keeps its
  // place and only loses its carriage return.
  EXPECT_EQ(slurp(path),
            "volume=3\n"
            "keyboard.a.0=key:30\nkeyboard.a.0=key:30\n"
            "keyboard.up.0=key:82\nkeyboard.up.1=none\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
            "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
            "keyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
            "keyboard.start.0=key:40\nkeyboard.start.1=none\nkeyboard.select.0=key:26\n"
            "keyboard.select.1=key:229\n");

  // 511 is the largest code accepted, one below the refused 512, and it must also survive the
  // reload.
  rui_gb_binds_set_slot(path.c_str(), 7, 1, 511);
  rui_gb_binds_init(path.c_str());
  EXPECT_EQ(rui_gb_binds_get_slot(path.c_str(), 7, 1), 511);
  // Action 8 and slot 2 lie one past the end and read as unbound.
  EXPECT_EQ(rui_gb_binds_get_slot(path.c_str(), 8, 0), 0);
  EXPECT_EQ(rui_gb_binds_get_slot(path.c_str(), 0, 2), 0);
}

TEST_F(GbBinds, ANullPathChangesTheTableOnly) {
  const std::string path = at("runtime_prefs.ini");
  rui_gb_binds_init(path.c_str());
  EXPECT_FALSE(exists(path));
  // With a null path there is no file to update, but the binding must still be readable
  // afterwards. The reset then brings action 2, left, back to its default 80.
  rui_gb_binds_set(nullptr, 2, 44);
  EXPECT_EQ(rui_gb_binds_get(nullptr, 2), 44);
  rui_gb_binds_reset(nullptr);
  EXPECT_EQ(rui_gb_binds_get(nullptr, 2), 80);
  EXPECT_FALSE(exists(path));
}

// ---------------------------------------------------------------- failures

TEST(ConsoleBindsFullDisk, AFailedWriteLeavesTheOldFile) {
  testsupport::FullDisk disk;
  KESTRUNE_NEED_FULL_DISK(disk);
  struct Case {
    const char *name;
    const char *old_text;
    void (*init)(const char *);
    std::function<void(const char *)> change;
  } cases[] = {
      // Each old file is one its store loads without writing.
      {"psx.ini", "[player1]\ncross = K\n", rui_psx_binds_init, [](const char *p) { rui_psx_binds_set(p, 0, 0, 4); }},
      {"input.cfg", "kb.A.0=key:4\n", rui_n64_binds_init, [](const char *p) { rui_n64_binds_set(p, 0, 0, 0, 1, 5); }},
      {"nes.ini", kNesCameraAdded, rui_nes_binds_init, [](const char *p) { rui_nes_binds_set(p, 0, 0, 4); }},
      {"settings.ini", "[video]\nscale = 3\n", rui_genesis_binds_init,
       [](const char *p) { rui_genesis_binds_set_key(p, 0, 0, 4); }},
      {"runtime_prefs.ini", "volume=3\n", rui_gb_binds_init, [](const char *p) { rui_gb_binds_set(p, 0, 4); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = disk.at(c.name);
    put(path, c.old_text);
    c.init(path.c_str());
    // Confirms that loading did not write the file. If it had, the comparison at the end would be
    // against the wrong text.
    ASSERT_EQ(slurp(path), c.old_text);
    // The disk is filled only now, because put and init need a working disk; from here the
    // setter's write has no room.
    ASSERT_TRUE(disk.fill());
    c.change(path.c_str());
    disk.drain();
    // The setters report nothing to the caller, so the file is the only evidence. A store that
    // emptied the old file before writing the new text would leave it short or blank here, and the
    // user's bindings would be lost.
    EXPECT_EQ(slurp(path), c.old_text);
  }
}

}  // namespace
