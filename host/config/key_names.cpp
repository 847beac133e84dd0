/*
 * Turns key names into scancodes and keycodes and back, by scanning one fixed table. Reading goes
 * from text to scancode to keycode, except that a single character is taken as its own keycode.
 * Writing undoes this: a keycode goes back to its scancode's name or is encoded as UTF-8 into the
 * caller's buffer. The functions keep no state between calls, and an unknown key comes out as 0 or
 * null, which callers have to test for.
 */
#include "host/config/key_names.h"

#include <cstring>

#include "host/config/key_codes.h"

namespace {

struct ScancodeName {
  uint16_t scancode;
  const char *name;
};

// SDL's scancode names in scancode order (a name that occurs twice resolves
// to its first scancode, as SDL's look-up does).
const ScancodeName kScancodeNames[] = {
    {4, "A"}, {5, "B"}, {6, "C"}, {7, "D"}, {8, "E"}, {9, "F"},
    {10, "G"}, {11, "H"}, {12, "I"}, {13, "J"}, {14, "K"}, {15, "L"},
    {16, "M"}, {17, "N"}, {18, "O"}, {19, "P"}, {20, "Q"}, {21, "R"},
    {22, "S"}, {23, "T"}, {24, "U"}, {25, "V"}, {26, "W"}, {27, "X"},
    {28, "Y"}, {29, "Z"}, {30, "1"}, {31, "2"}, {32, "3"}, {33, "4"},
    {34, "5"}, {35, "6"}, {36, "7"}, {37, "8"}, {38, "9"}, {39, "0"},
    {40, "Return"}, {41, "Escape"}, {42, "Backspace"}, {43, "Tab"}, {44, "Space"}, {45, "-"},
    {46, "="}, {47, "["}, {48, "]"}, {49, "\\"}, {50, "#"}, {51, ";"},
    {52, "'"}, {53, "`"}, {54, ","}, {55, "."}, {56, "/"}, {57, "CapsLock"},
    {58, "F1"}, {59, "F2"}, {60, "F3"}, {61, "F4"}, {62, "F5"}, {63, "F6"},
    {64, "F7"}, {65, "F8"}, {66, "F9"}, {67, "F10"}, {68, "F11"}, {69, "F12"},
    {70, "PrintScreen"}, {71, "ScrollLock"}, {72, "Pause"}, {73, "Insert"}, {74, "Home"}, {75, "PageUp"},
    {76, "Delete"}, {77, "End"}, {78, "PageDown"}, {79, "Right"}, {80, "Left"}, {81, "Down"},
    {82, "Up"}, {83, "Numlock"}, {84, "Keypad /"}, {85, "Keypad *"}, {86, "Keypad -"}, {87, "Keypad +"},
    {88, "Keypad Enter"}, {89, "Keypad 1"}, {90, "Keypad 2"}, {91, "Keypad 3"}, {92, "Keypad 4"}, {93, "Keypad 5"},
    {94, "Keypad 6"}, {95, "Keypad 7"}, {96, "Keypad 8"}, {97, "Keypad 9"}, {98, "Keypad 0"}, {99, "Keypad ."},
    {101, "Application"}, {102, "Power"}, {103, "Keypad ="}, {104, "F13"}, {105, "F14"}, {106, "F15"},
    {107, "F16"}, {108, "F17"}, {109, "F18"}, {110, "F19"}, {111, "F20"}, {112, "F21"},
    {113, "F22"}, {114, "F23"}, {115, "F24"}, {116, "Execute"}, {117, "Help"}, {118, "Menu"},
    {119, "Select"}, {120, "Stop"}, {121, "Again"}, {122, "Undo"}, {123, "Cut"}, {124, "Copy"},
    {125, "Paste"}, {126, "Find"}, {127, "Mute"}, {128, "VolumeUp"}, {129, "VolumeDown"}, {133, "Keypad ,"},
    {134, "Keypad = (AS400)"}, {153, "AltErase"}, {154, "SysReq"}, {155, "Cancel"}, {156, "Clear"}, {157, "Prior"},
    {158, "Return"}, {159, "Separator"}, {160, "Out"}, {161, "Oper"}, {162, "Clear / Again"}, {163, "CrSel"},
    {164, "ExSel"}, {176, "Keypad 00"}, {177, "Keypad 000"}, {178, "ThousandsSeparator"}, {179, "DecimalSeparator"}, {180, "CurrencyUnit"},
    {181, "CurrencySubUnit"}, {182, "Keypad ("}, {183, "Keypad )"}, {184, "Keypad {"}, {185, "Keypad }"}, {186, "Keypad Tab"},
    {187, "Keypad Backspace"}, {188, "Keypad A"}, {189, "Keypad B"}, {190, "Keypad C"}, {191, "Keypad D"}, {192, "Keypad E"},
    {193, "Keypad F"}, {194, "Keypad XOR"}, {195, "Keypad ^"}, {196, "Keypad %"}, {197, "Keypad <"}, {198, "Keypad >"},
    {199, "Keypad &"}, {200, "Keypad &&"}, {201, "Keypad |"}, {202, "Keypad ||"}, {203, "Keypad :"}, {204, "Keypad #"},
    {205, "Keypad Space"}, {206, "Keypad @"}, {207, "Keypad !"}, {208, "Keypad MemStore"}, {209, "Keypad MemRecall"}, {210, "Keypad MemClear"},
    {211, "Keypad MemAdd"}, {212, "Keypad MemSubtract"}, {213, "Keypad MemMultiply"}, {214, "Keypad MemDivide"}, {215, "Keypad +/-"}, {216, "Keypad Clear"},
    {217, "Keypad ClearEntry"}, {218, "Keypad Binary"}, {219, "Keypad Octal"}, {220, "Keypad Decimal"}, {221, "Keypad Hexadecimal"}, {224, "Left Ctrl"},
    {225, "Left Shift"}, {226, "Left Alt"}, {227, "Left GUI"}, {228, "Right Ctrl"}, {229, "Right Shift"}, {230, "Right Alt"},
    {231, "Right GUI"}, {257, "ModeSwitch"}, {258, "AudioNext"}, {259, "AudioPrev"}, {260, "AudioStop"}, {261, "AudioPlay"},
    {262, "AudioMute"}, {263, "MediaSelect"}, {264, "WWW"}, {265, "Mail"}, {266, "Calculator"}, {267, "Computer"},
    {268, "AC Search"}, {269, "AC Home"}, {270, "AC Back"}, {271, "AC Forward"}, {272, "AC Stop"}, {273, "AC Refresh"},
    {274, "AC Bookmarks"}, {275, "BrightnessDown"}, {276, "BrightnessUp"}, {277, "DisplaySwitch"}, {278, "KBDIllumToggle"}, {279, "KBDIllumDown"},
    {280, "KBDIllumUp"}, {281, "Eject"}, {282, "Sleep"}, {283, "App1"}, {284, "App2"}, {285, "AudioRewind"},
    {286, "AudioFastForward"}, {287, "SoftLeft"}, {288, "SoftRight"}, {289, "Call"}, {290, "EndCall"},
};

// Folds A-Z on both sides and compares byte by byte; bytes outside A-Z have to match exactly. The
// end test comes after the inequality test, so it only fires when both strings end together, and a
// mere prefix such as "Key" against "Keypad 1" fails.
bool equals_no_case(const char *a, const char *b) {
  for (;; ++a, ++b) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
    if (!x) return true;
  }
}

}  // namespace

const char *KeyScancodeName(uint32_t scancode) {
  for (const ScancodeName &e : kScancodeNames)
    if (e.scancode == scancode) return e.name;
  // Reached for 0 and for the gaps in the table, such as 100, so callers need a null check.
  return nullptr;
}

uint32_t KeyScancodeFromName(const char *name) {
  if (!name || !*name) return 0;
  // Table order decides between equal names: "Return" stands at 40 and at 158, and the scan stops
  // at 40.
  for (const ScancodeName &e : kScancodeNames)
    if (equals_no_case(e.name, name)) return e.scancode;
  return 0;
}

uint32_t KeyKeycodeFromScancode(uint32_t scancode) {
  // The ranges work by offset from their first scancode: 6 gives 'a' + 2, which is 'c', and 32
  // gives '1' + 2, which is '3'. The digit 0 is handled in the switch because its scancode, 39,
  // follows that of 9 instead of preceding that of 1.
  if (scancode >= 4 && scancode <= 29) return 'a' + (scancode - 4);
  if (scancode >= 30 && scancode <= 38) return '1' + (scancode - 30);
  switch (scancode) {
    case 0: return 0;
    case 39: return '0';
    case sc::kReturn: return kc::kReturn;
    case sc::kEscape: return kc::kEscape;
    case sc::kBackspace: return 0x08;
    case sc::kTab: return kc::kTab;
    case sc::kSpace: return ' ';
    case 76: return 0x7F;  // Delete
    default: break;
  }
  // Scancodes 45 to 56 have one-character names, so the first byte is the keycode: 45 gives '-'.
  // The table must keep a row for each of them, or a null name would be dereferenced here.
  if (scancode >= 45 && scancode <= 56) return (unsigned char)KeyScancodeName(scancode)[0];
  // Keys without a character keep their number under the mask bit: F1, scancode 58, becomes
  // 0x4000003A.
  return KeycodeFromScancode(scancode);
}

uint32_t KeyKeycodeFromName(const char *name) {
  if (!name || !*name) return 0;
  const unsigned char *s = (const unsigned char *)name;
  const size_t len = std::strlen(name);
  // One character, possibly a UTF-8 sequence, names itself.
  if (s[0] >= 0xF0) {
    return len == 4 ? ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu) : 0;
  }
  if (s[0] >= 0xE0) return len == 3 ? ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu) : 0;
  // The lead byte fixes the length, and a string of any other length gives 0 without a look at the
  // table. For example the bytes C3 A9 give (3 << 6) | 0x29, which is 0xE9.
  if (s[0] >= 0xC0) return len == 2 ? ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu) : 0;
  // Letters are lowered because letter keycodes are lower-case: "Q" and "q" both give 0x71.
  if (len == 1) return (s[0] >= 'A' && s[0] <= 'Z') ? s[0] + 32u : s[0];
  // An unknown name passes through as scancode 0, which the conversion maps to keycode 0.
  return KeyKeycodeFromScancode(KeyScancodeFromName(name));
}

const char *KeyKeycodeName(uint32_t keycode, char utf8[8]) {
  utf8[0] = '\0';
  // No text is written to `utf8` here; the result points into the table, so callers must use the
  // returned pointer and not the buffer.
  if (keycode & kKeycodeScancodeMask) return KeyScancodeName(keycode & ~kKeycodeScancodeMask);
  switch (keycode) {
    case kc::kReturn: return KeyScancodeName(sc::kReturn);
    case kc::kEscape: return KeyScancodeName(sc::kEscape);
    case 0x08: return KeyScancodeName(sc::kBackspace);
    case kc::kTab: return KeyScancodeName(sc::kTab);
    case ' ': return KeyScancodeName(sc::kSpace);
    case 0x7F: return KeyScancodeName(76);  // Delete
    default: break;
  }
  uint32_t c = keycode;
  // Undoes the lowering done when a name is read, so 'q' is shown as "Q" and reads back to the
  // same keycode.
  if (c >= 'a' && c <= 'z') c -= 32;
  // Code points past Unicode's range have no UTF-8 form, so no name.
  if (c == 0 || c > 0x10FFFF) return nullptr;
  unsigned char *o = reinterpret_cast<unsigned char *>(utf8);
  if (c < 0x80) {
    o[0] = (unsigned char)c, o[1] = 0;
  } else if (c < 0x800) {
    o[0] = (unsigned char)(0xC0 | (c >> 6)), o[1] = (unsigned char)(0x80 | (c & 0x3F)), o[2] = 0;
  } else if (c < 0x10000) {
    o[0] = (unsigned char)(0xE0 | (c >> 12)), o[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
    o[2] = (unsigned char)(0x80 | (c & 0x3F)), o[3] = 0;
  } else {
    o[0] = (unsigned char)(0xF0 | (c >> 18)), o[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
    o[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F)), o[3] = (unsigned char)(0x80 | (c & 0x3F)), o[4] = 0;
  }
  return utf8;
}
