// Keyboard, modifier and gamepad numbers in the values SDL gives them. The
// configuration code works on these numbers without linking SDL; only the
// event layer talks to SDL itself.
#pragma once
#include <cstdint>

// Keycodes: printable keys are their (lower-case) character; the others are
// their scancode with bit 30 set.
constexpr uint32_t kKeycodeScancodeMask = 1u << 30;
constexpr uint32_t KeycodeFromScancode(uint32_t scancode) { return scancode | kKeycodeScancodeMask; }

namespace sc {
constexpr uint32_t kA = 4, kReturn = 40, kEscape = 41, kBackspace = 42, kTab = 43, kSpace = 44;
constexpr uint32_t kBackslash = 49;
constexpr uint32_t kF1 = 58, kF7 = 64, kF8 = 65, kF11 = 68, kF12 = 69;
constexpr uint32_t kPrintScreen = 70, kRight = 79, kLeft = 80, kDown = 81, kUp = 82;
constexpr uint32_t kKeypadMinus = 86, kKeypadPlus = 87;
constexpr uint32_t kLCtrl = 224, kLShift = 225, kLAlt = 226, kRCtrl = 228, kRShift = 229, kRAlt = 230;
constexpr uint32_t kCount = 512;
}  // namespace sc

namespace kc {
constexpr uint32_t kReturn = 0x0D, kTab = 0x09, kEscape = 0x1B;
constexpr uint32_t kF1 = KeycodeFromScancode(sc::kF1);
constexpr uint32_t kUp = KeycodeFromScancode(sc::kUp), kDown = KeycodeFromScancode(sc::kDown);
constexpr uint32_t kLeft = KeycodeFromScancode(sc::kLeft), kRight = KeycodeFromScancode(sc::kRight);
constexpr uint32_t kPrintScreen = KeycodeFromScancode(sc::kPrintScreen);
constexpr uint32_t kKeypadPlus = KeycodeFromScancode(sc::kKeypadPlus);
constexpr uint32_t kKeypadMinus = KeycodeFromScancode(sc::kKeypadMinus);
constexpr uint32_t kLCtrl = KeycodeFromScancode(sc::kLCtrl), kRCtrl = KeycodeFromScancode(sc::kRCtrl);
constexpr uint32_t kLShift = KeycodeFromScancode(sc::kLShift), kRShift = KeycodeFromScancode(sc::kRShift);
constexpr uint32_t kLAlt = KeycodeFromScancode(sc::kLAlt), kRAlt = KeycodeFromScancode(sc::kRAlt);
}  // namespace kc

// Modifier state bits (left and right key of each pair).
constexpr uint32_t kModShift = 0x0003, kModCtrl = 0x00C0, kModAlt = 0x0300;

// Gamepad buttons 0-14 as SDL numbers them; 15 and 16 are the triggers.
namespace pad {
constexpr int kA = 0, kB = 1, kX = 2, kY = 3, kBack = 4, kGuide = 5, kStart = 6, kL3 = 7, kR3 = 8;
constexpr int kL1 = 9, kR1 = 10, kDpadUp = 11, kDpadDown = 12, kDpadLeft = 13, kDpadRight = 14;
constexpr int kL2 = 15, kR2 = 16;
constexpr int kButtons = 17;
}  // namespace pad
