// Scope write log and address watch of the guest bus.
#include "runtime/bus/write_log.h"

#include <cstdlib>
#include <cstring>

#include "runtime/bus/guest_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"

// Keeps two independent text logs of guest bus writes, each set up once from switches. The scope
// log snapshots the registers on enter, appends each noted write, and closes on exit. The address
// watch logs writes whose address falls in a range and can end the process when a chosen work-RAM
// byte reaches a threshold. Its notes are dropped until wlog_addr_lazy has run and opened the
// file, whereas the scope functions read their own switches.
bool g_wlog_inited;
FILE *g_wlog_fp;
int g_wlog_configured = -1;
int g_wlog_max_calls = 3;
// Counts only scopes that wrote something, so silent ones don't use up g_wlog_max_calls.
int g_wlog_calls;
bool g_wlog_active;
bool g_wlog_scope_open;
uint32_t g_wlog_scope_wrote;
char g_wlog_tag[80];
uint16_t g_wlog_eA, g_wlog_eX, g_wlog_eY;
uint8_t g_wlog_eM, g_wlog_eXf, g_wlog_eDB, g_wlog_ePB;

// -1 means the switches are unread, 0 off, 1 logging.
int g_wlog_addr_enabled = -1;
// The low bound starts above the high one, so the default range matches no address.
uint16_t g_wlog_addr_lo = 0xFFFF, g_wlog_addr_hi = 0;
FILE *g_wlog_addr_fp;
uint64_t g_wlog_addr_n;
uint64_t g_wlog_addr_cap = 2000000;
bool g_wlog_addr_state;
int32_t g_wlog_halt_off = -1;
uint32_t g_wlog_halt_min;

namespace {

const char *func_name() { return g_last_zazuro_func ? g_last_zazuro_func : "?"; }

void wlog_read_switches() {
  if (g_wlog_inited) return;
  // Set before the open, so a path that fails to open is not tried again.
  g_wlog_inited = true;
  if (const char *path = switch_text(SwitchId::Wlog)) g_wlog_fp = std::fopen(path, "w");
  if (switch_set(SwitchId::WlogMaxcalls)) g_wlog_max_calls = int(switch_int(SwitchId::WlogMaxcalls));
  g_wlog_configured = g_wlog_fp ? 1 : 0;
}

// The direct-page snapshot reads through the bus; the guest must not see the
// diagnostic's reads on its open bus.
void print_state(FILE *f) {
  CpuState *c = &g_cpu;
  const uint8_t saved_open_bus = c->open_bus;
  const uint16_t d = c->D;
  // The 16-bit sum wraps within bank 0: D=$FFF0 with offset $42 reads $0032.
  auto b = [&](uint16_t off) { return cpu_read8(c, 0, uint16_t(d + off)); };
  auto w = [&](uint16_t off) { return cpu_read16(c, 0, uint16_t(d + off)); };
  // p34 prints the byte at D+$36 ahead of the word at D+$34, giving one 24-bit value, high byte
  // first.
  std::fprintf(f,
               " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X p3C=%04X "
               "p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X p56=%02X p57=%02X",
               c->A, c->X, c->Y, c->S, c->D, c->DB, unsigned(c->M & 1), unsigned(c->Xf & 1),
               unsigned(g_interp_wlog_pc24 & 0xFFFFFF), b(0x36), w(0x34), w(0x38), w(0x3C), w(0x3E), b(0x42),
               b(0x46), b(0x4A), b(0x4E), b(0x52), b(0x53), w(0x54), b(0x56), b(0x57));
  c->open_bus = saved_open_bus;
}

}  // namespace

bool wlog_scope_available() {
  wlog_read_switches();
  return g_wlog_fp && g_wlog_calls < g_wlog_max_calls;
}

// There is one scope, not a stack: a second enter before the exit replaces the snapshot and
// restarts the byte count.
void wlog_scope_enter(const char *name) {
  wlog_read_switches();
  if (!g_wlog_fp) return;
  if (g_wlog_calls >= g_wlog_max_calls) {
    g_wlog_active = false;
    return;
  }
  g_wlog_eA = g_cpu.A;
  g_wlog_eX = g_cpu.X;
  g_wlog_eY = g_cpu.Y;
  g_wlog_eM = g_cpu.M & 1;
  g_wlog_eXf = g_cpu.Xf & 1;
  g_wlog_eDB = g_cpu.DB;
  g_wlog_ePB = g_cpu.PB;
  std::snprintf(g_wlog_tag, sizeof g_wlog_tag, "%s", name ? name : "");
  g_wlog_scope_open = true;
  g_wlog_scope_wrote = 0;
  g_wlog_active = true;
}

void wlog_scope_note(uint8_t bank, uint16_t address, uint32_t value, int width) {
  if (!g_wlog_active || !g_wlog_fp) return;
  // The header waits for the first write, so a scope without writes leaves no trace in the log.
  if (g_wlog_scope_wrote == 0)
    std::fprintf(g_wlog_fp, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", g_wlog_calls, g_wlog_tag,
                 g_wlog_eA, g_wlog_eX, g_wlog_eY, g_wlog_eM, g_wlog_eXf, g_wlog_eDB, g_wlog_ePB);
  std::fprintf(g_wlog_fp, "%02X:%04X=%0*X w%d\n", bank, address, width * 2, unsigned(value), width);
  g_wlog_scope_wrote += uint32_t(width);
}

void wlog_scope_exit() {
  if (!g_wlog_scope_open) return;
  g_wlog_scope_open = false;
  g_wlog_active = false;
  if (g_wlog_scope_wrote == 0 || !g_wlog_fp) return;
  std::fprintf(g_wlog_fp, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", g_wlog_calls, g_cpu.A, g_cpu.X,
               g_cpu.Y, g_cpu.M & 1, g_cpu.Xf & 1, g_cpu.DB);
  // Incremented after the EXIT line, so CALL and EXIT carry the same number.
  g_wlog_calls++;
  std::fflush(g_wlog_fp);
}

void wlog_addr_lazy() {
  if (g_wlog_addr_enabled != -1) return;
  g_wlog_addr_enabled = 0;
  const char *spec = switch_text(SwitchId::WlogAddr);
  if (!spec) return;
  unsigned lo = 0, hi = 0;
  char path[512] = {0};
  // Takes hex bounds, then the rest of the line as path, colons included: 1E72:1E79:out.txt
  // watches $1E72 to $1E79.
  if (std::sscanf(spec, "%x:%x:%511[^\n]", &lo, &hi, path) == 3 && path[0]) {
    g_wlog_addr_lo = uint16_t(lo);
    g_wlog_addr_hi = uint16_t(hi);
    g_wlog_addr_fp = std::fopen(path, "w");
    if (g_wlog_addr_fp) std::setvbuf(g_wlog_addr_fp, nullptr, _IONBF, 0);
  }
  if (g_wlog_addr_fp) g_wlog_addr_enabled = 1;
  if (switch_set(SwitchId::WlogAddrCap)) g_wlog_addr_cap = uint64_t(switch_int(SwitchId::WlogAddrCap));
  g_wlog_addr_state = switch_on(SwitchId::WlogState);
  if (const char *halt = switch_text(SwitchId::WlogAddrHalt)) {
    unsigned off = 0, min = 0;
    if (std::sscanf(halt, "%x:%x", &off, &min) == 2) {
      g_wlog_halt_off = int32_t(off);
      g_wlog_halt_min = min;
    }
  }
}

void wlog_addr_note_via(uint8_t bank, uint16_t a, uint32_t value, int width, const char *via) {
  // Only a watch whose file is open logs or halts (the machine's own
  // work-RAM hook may call in before the switches were read).
  if (g_wlog_addr_enabled <= 0 || !g_wlog_addr_fp) return;
  // Compares only the start address and ignores the bank, so the same address matches in every
  // bank.
  if (a < g_wlog_addr_lo || a > g_wlog_addr_hi) return;
  const uint64_t n = g_wlog_addr_n++;
  // Past the cap the halt test below is skipped too.
  if (n >= g_wlog_addr_cap) return;
  const uint32_t mask = width == 2 ? 0xFFFF : 0xFF;
  std::fprintf(g_wlog_addr_fp, "f%-6d %02X:%04X=%0*X w%d %s%s%s", int(snes_frame_counter), bank, a, width * 2,
               unsigned(value & mask), width, func_name(), via ? " via=" : "", via ? via : "");
  if (g_wlog_addr_state) print_state(g_wlog_addr_fp);
  std::fputc('\n', g_wlog_addr_fp);

  if (g_wlog_halt_off < 0) return;
  // Halting works on work-RAM offsets: $7F:0010 becomes $10010, and $00:1E74 becomes $1E74 through
  // the low mirror.
  int32_t off = -1;
  if (bank == 0x7E)
    off = a;
  else if (bank == 0x7F)
    off = 0x10000 + a;
  else if ((bank & 0x40) == 0 && a < 0x2000)
    off = a;
  if (off < 0) return;
  int byte = -1;
  // Words are little-endian: $80FF written at $1E73 puts $80 at $1E74, so a halt offset of $1E74
  // tests $80.
  if (off == g_wlog_halt_off)
    byte = int(value & 0xFF);
  else if (width == 2 && off + 1 == g_wlog_halt_off)
    byte = int((value >> 8) & 0xFF);
  if (byte < 0 || uint32_t(byte) < g_wlog_halt_min) return;
  std::fprintf(stderr, "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for post-mortem\n",
               byte, long(g_wlog_halt_off), int(snes_frame_counter), func_name(),
               unsigned(g_interp_wlog_pc24 & 0xFFFFFF));
  if (g_interp_recent_dump_hook) g_interp_recent_dump_hook(512, stderr);
  // _Exit does not flush stdio buffers, so all open streams are flushed first.
  std::fflush(nullptr);
  std::_Exit(42);
}

void wlog_addr_note_direct(uint32_t offset, uint8_t value, const char *via) {
  // Splits a linear offset into bank and address: $11E74 becomes $7F:1E74.
  wlog_addr_note_via(offset < 0x10000 ? 0x7E : 0x7F, uint16_t(offset), value, 1, via);
}
