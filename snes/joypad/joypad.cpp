// Controller ports: pads or four-pad multitaps, read serially after a strobe
// or through the auto-joypad registers that the beam fills at vblank.
#include "snes/joypad/joypad.h"

#include <cstring>

#include "runtime/state/state_stream.h"
#include "snes/machine/snes.h"

JoypadState g_jp;

namespace {

inline bool any_multitap() { return g_jp.multitap[0] || g_jp.multitap[1]; }

// First pad served by a controller port.
inline int port_base(int port) { return port == 0 ? 0 : (g_jp.multitap[0] ? 4 : 1); }

// Multitap select: 1 while the port's IO line is low.
inline int port_select(int port) { return g_jp.io[port] ? 0 : 1; }

void mark_connected() {
  const int n = joypad_player_count();
  for (int i = 0; i < n; i++) g_jp.connected[i] = 1;
}

void latch(Snes *snes) {
  if (!any_multitap()) {
    g_jp.pad[0] = snes->pad1_input & kJoypadButtonMask;
    g_jp.pad[1] = snes->pad2_input & kJoypadButtonMask;
  }
  std::memcpy(g_jp.latched, g_jp.pad, sizeof g_jp.latched);
  std::memset(g_jp.serial_pos, 0, sizeof g_jp.serial_pos);
  snes->latched_pad1 = g_jp.pad[0];
  snes->latched_pad2 = g_jp.pad[1];
  snes->serial_count1 = snes->serial_count2 = 0;
}

inline void bump(uint8_t &counter, uint8_t limit) {
  if (counter < limit) counter++;
}

}  // namespace

void joypad_reset_state() {
  const uint8_t mt0 = g_jp.multitap[0], mt1 = g_jp.multitap[1];
  std::memset(&g_jp, 0, sizeof g_jp);
  g_jp.multitap[0] = mt0;
  g_jp.multitap[1] = mt1;
  // WRIO ($4201) powers on as $FF: both I/O lines stand high, so a multitap
  // presents its first two pads until the program lowers the line.
  g_jp.io[0] = g_jp.io[1] = 1;
  mark_connected();
}

int joypad_player_count() { return 2 + (g_jp.multitap[0] ? 3 : 0) + (g_jp.multitap[1] ? 3 : 0); }

void joypad_set_pad(int pad, uint16_t mask) {
  if (pad >= 0 && pad < kJoypadMaxPads) g_jp.pad[pad] = mask & kJoypadButtonMask;
}

uint16_t joypad_get_pad(int pad) { return (pad >= 0 && pad < kJoypadMaxPads) ? g_jp.pad[pad] : 0; }

void joypad_set_connected(int pad, bool connected) {
  if (pad >= 0 && pad < kJoypadMaxPads) g_jp.connected[pad] = connected ? 1 : 0;
}

bool joypad_get_connected(int pad) { return pad >= 0 && pad < kJoypadMaxPads && g_jp.connected[pad]; }

void joypad_set_multitap(int port, bool on) {
  if (port < 0 || port > 1) return;
  const uint8_t v = on ? 1 : 0;
  if (g_jp.multitap[port] == v) return;
  g_jp.multitap[port] = v;
  mark_connected();
}

bool joypad_get_multitap(int port) { return port >= 0 && port <= 1 && g_jp.multitap[port]; }

void joypad_write_iobit(Snes *snes, uint8_t value) {
  g_jp.io[0] = (value >> 6) & 1;
  g_jp.io[1] = (value >> 7) & 1;
  // Kept inverted so that a cleared record, and a state saved before the pins
  // were kept, reads as the power-on $FF.
  g_jp.wrio_low = uint8_t(~value & 0x3F);
}

// The port's other six pins reach nothing on a stock console: they read back
// what WRIO drives.
uint8_t joypad_read_iobit() {
  return uint8_t((g_jp.io[1] << 7) | (g_jp.io[0] << 6) | (~g_jp.wrio_low & 0x3F));
}

void joypad_write_strobe(Snes *snes, uint8_t value) {
  // The latch follows the strobe while it is high and once more on the falling edge.
  if ((value & 1) || snes->strobe) latch(snes);
  snes->strobe = value & 1;
}

uint8_t joypad_read_port(Snes *snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  const int base = port_base(port);
  if (!g_jp.multitap[port]) {
    if (snes->strobe) {
      uint16_t live;
      if (any_multitap())
        live = g_jp.pad[base];
      else
        live = port == 0 ? snes->pad1_input : snes->pad2_input;
      return live & 1;
    }
    uint8_t &pos = g_jp.serial_pos[port][0];
    const uint8_t bit = pos < 16 ? (g_jp.latched[base] >> pos) & 1 : 1;
    bump(pos, 255);
    bump(port == 0 ? snes->serial_count1 : snes->serial_count2, 16);
    return bit;
  }
  if (snes->strobe) return 2;
  const int sel = port_select(port);
  const int a = base + 2 * sel, b = a + 1;
  uint8_t &pos = g_jp.serial_pos[port][sel];
  uint8_t line1, line2;
  if (pos < 16) {
    line1 = (g_jp.latched[a] >> pos) & 1;
    line2 = (g_jp.latched[b] >> pos) & 1;
  } else if (pos == 16) {
    line1 = g_jp.connected[a] ? 1 : 0;
    line2 = g_jp.connected[b] ? 1 : 0;
  } else {
    line1 = line2 = 1;
  }
  bump(pos, 255);
  return uint8_t(line1 | (line2 << 1));
}

uint8_t joypad_read_serial(Snes *snes, int port) { return joypad_read_port(snes, port) & 1; }

void joypad_auto_read(Snes *snes) {
  latch(snes);
  if (g_jp.multitap[0]) {
    const int s = port_select(0);
    g_jp.auto_read[0] = joypad_auto_read_word(g_jp.latched[2 * s]);
    g_jp.auto_read[2] = joypad_auto_read_word(g_jp.latched[2 * s + 1]);
    g_jp.serial_pos[0][s] = 16;
  } else {
    g_jp.auto_read[0] = joypad_auto_read_word(g_jp.latched[0]);
    g_jp.auto_read[2] = 0;
    g_jp.serial_pos[0][0] = 16;
  }
  const int b = port_base(1);
  if (g_jp.multitap[1]) {
    const int s = port_select(1);
    g_jp.auto_read[1] = joypad_auto_read_word(g_jp.latched[b + 2 * s]);
    g_jp.auto_read[3] = joypad_auto_read_word(g_jp.latched[b + 2 * s + 1]);
    g_jp.serial_pos[1][s] = 16;
  } else {
    g_jp.auto_read[1] = joypad_auto_read_word(g_jp.latched[b]);
    g_jp.auto_read[3] = 0;
    g_jp.serial_pos[1][0] = 16;
  }
  snes->serial_count1 = snes->serial_count2 = 16;
  g_jp.auto_read_valid = 1;
}

uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t address) {
  if (address < 0x4218 || address > 0x421F) return 0;
  const int k = (address - 0x4218) >> 1;
  const bool high = address & 1;
  uint16_t word;
  if (any_multitap()) {
    word = g_jp.auto_read_valid ? g_jp.auto_read[k] : 0;
  } else if (k < 2 && snes) {
    word = joypad_auto_read_word(k == 0 ? snes->pad1_input : snes->pad2_input);
  } else {
    word = 0;
  }
  return high ? uint8_t(word >> 8) : uint8_t(word);
}

uint16_t joypad_auto_read_word(uint16_t word) {
  uint16_t r = 0;
  for (int i = 0; i < 16; i++)
    if (word & (1u << i)) r |= uint16_t(1u << (15 - i));
  return r;
}

uint8_t joypad_auto_read_reg(uint16_t word, bool high) {
  const uint16_t r = joypad_auto_read_word(word);
  return high ? uint8_t(r >> 8) : uint8_t(r);
}

void joypad_saveload(SaveLoadStream *stream) {
  if (stream) sl_bytes(stream, &g_jp, sizeof g_jp);
}

const void *joypad_state_blob(size_t *out_size) {
  if (out_size) *out_size = sizeof g_jp;
  return &g_jp;
}
