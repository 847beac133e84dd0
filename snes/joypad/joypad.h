// The two controller ports: serial reads, auto-joypad registers and the
// four-pad multitap, over one 58-byte state blob that the state stream carries.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadStream;

constexpr int kJoypadMaxPads = 8;
constexpr uint16_t kJoypadButtonMask = 0x0FFF;

// Button mask bits, B first (the serial order).
enum JoypadButton : uint16_t {
  kPadB = 1 << 0, kPadY = 1 << 1, kPadSelect = 1 << 2, kPadStart = 1 << 3,
  kPadUp = 1 << 4, kPadDown = 1 << 5, kPadLeft = 1 << 6, kPadRight = 1 << 7,
  kPadA = 1 << 8, kPadX = 1 << 9, kPadL = 1 << 10, kPadR = 1 << 11,
};

struct JoypadState {
  uint16_t pad[kJoypadMaxPads];
  uint8_t connected[kJoypadMaxPads];
  uint8_t multitap[2];
  uint8_t io[2];                 // IO line of port 1 ($4201 bit 6), port 2 (bit 7)
  uint16_t latched[kJoypadMaxPads];
  uint8_t serial_pos[2][2];      // [port][select]; select 0 = IO line high
  uint16_t auto_read[4];         // words read at $4218, $421A, $421C, $421E
  uint8_t auto_read_valid;
  uint8_t wrio_low;               // WRIO bits 5-0 written as 0 (0 = all high, as at power-on)
};
static_assert(sizeof(JoypadState) == 58, "the blob is streamed whole");

extern JoypadState g_jp;

void joypad_reset_state();
int joypad_player_count();
void joypad_set_pad(int pad, uint16_t mask);
uint16_t joypad_get_pad(int pad);
void joypad_set_connected(int pad, bool connected);
bool joypad_get_connected(int pad);
void joypad_set_multitap(int port, bool on);
bool joypad_get_multitap(int port);
void joypad_write_iobit(Snes *snes, uint8_t value);
uint8_t joypad_read_iobit();
void joypad_write_strobe(Snes *snes, uint8_t value);
uint8_t joypad_read_port(Snes *snes, int port);
uint8_t joypad_read_serial(Snes *snes, int port);
void joypad_auto_read(Snes *snes);
uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t address);
uint16_t joypad_auto_read_word(uint16_t word);
uint8_t joypad_auto_read_reg(uint16_t word, bool high);
void joypad_saveload(SaveLoadStream *stream);
const void *joypad_state_blob(size_t *out_size);
