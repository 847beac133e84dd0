// The interpreter callbacks of bridge runs: every access goes to the guest
// bus of generated code, timed inside the instruction, with the APU brought
// up to date before a port access and the access counted into the epochs
// that the idle detection compares.
#include "runtime/bridge/bridge_bus.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge/bridge_state.h"
#include "runtime/bridge/hooks.h"
#include "runtime/common/le.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/bus/rom_page_cache.h"
#include "runtime/callstack/refresh_charge.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/interp/interp816_opcodes.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/cx4/cx4.h"
#include "snes/sa1/sa1.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/superfx/superfx.h"

uint64_t g_interp_bridge_write_epoch;
bool g_interp_apu_driving;

// Bus timing of the current step.
bool s_interp_bus_timing_active;
uint64_t s_interp_bus_master;
uint32_t s_interp_bus_cycles;
uint16_t s_access_adr;

uint64_t s_apu_pending_master;
int64_t s_apu_flush_thresh = -1;
// The switch's threshold (-1 until read) and the frame driver's least one
// (interp_bridge_set_apu_flush_floor); s_apu_flush_thresh is the larger.
int64_t s_apu_flush_switch = -1;
uint64_t s_apu_flush_floor;

uint64_t s_volatile_epoch;
uint64_t s_continuous_epoch;
uint64_t s_idle_live_epoch;
uint64_t s_dynamic_epoch;

uint32_t s_access_lead_lo, s_access_lead_hi;
BridgeCodePage g_bridge_code_page;

namespace {

BridgeDynRecord s_dyn_cache[kBridgeDynCacheSize];

// Plain-ROM pages of the bus's reads (operands, tables, the interpreter's
// own opcode fetch).
RomPageCache s_rom_pages;

// Switches: -1 unread.
int s_regwrite_diag = -1;
int s_apu_port_diag = -1;
int s_interp_noapu = -1;

uint32_t s_apu_port_writes_printed;
uint32_t s_apu_port_reads_printed;
int32_t s_apu_port_last_read = -1;

void forget_switches();

// The hot paths test these copies; the registry hands them out once.
int cache_switch(int &slot, SwitchId id) {
  if (slot < 0) {
    switches_on_reload(forget_switches);
    slot = switch_on(id) ? 1 : 0;
  }
  return slot;
}

inline bool regwrite_diag() { return cache_switch(s_regwrite_diag, SwitchId::RegwriteDiag); }
inline bool apu_port_diag() { return cache_switch(s_apu_port_diag, SwitchId::ApuPortDiag); }

[[gnu::always_inline]] inline bool system_bank(uint32_t bank) { return (bank & 0x40) == 0; }
inline bool apu_port(uint32_t a24) {
  const uint32_t lo = a24 & 0xFFFF;
  return system_bank(a24 >> 16) && lo >= 0x2140 && lo <= 0x217F;
}

// Where a store to the 24-bit address `a` lands in work RAM; false outside it.
[[gnu::always_inline]] inline bool wram_offset(uint32_t a, uint32_t *off) {
  const uint32_t bank = a >> 16, lo = a & 0xFFFF;
  if (system_bank(bank) && lo < 0x2000) {
    *off = lo;
    return true;
  }
  if ((bank & 0xFE) == 0x7E) {
    *off = (bank & 1) << 16 | lo;
    return true;
  }
  return false;
}

// The general paths' accesses: work RAM keeps no leads there either.
inline void time_access(uint32_t a24) {
  uint32_t off;
  if (wram_offset(a24, &off))
    bridge_bus_time_plain_as<false>(8);
  else
    bridge_bus_time_access(a24, cpu_region_speed(a24));
}

inline void time_word_access(uint32_t lo24, uint32_t hi24) {
  if (!s_interp_bus_timing_active) return;
  const uint32_t sl = cpu_region_speed(lo24), sh = cpu_region_speed(hi24);
  s_interp_bus_cycles += 2;
  s_interp_bus_master += sl + sh;
  s_access_adr = uint16_t(lo24);
  s_access_lead_lo = uint32_t(s_interp_bus_master - sl - sh + 2);
  s_access_lead_hi = uint32_t(s_interp_bus_master - sh + 2);
}

// Plain ROM behind the address (what a poll of it can never see change).
inline bool rom_backed(uint32_t a24) {
  const Snes *m = g_snes;
  if (!m || !m->cart) return false;
  const uint32_t bank = a24 >> 16;
  if (m->cart->type == kCartSdd1 && bank > 0xBF) return false;
  return cart_getRomPtr(m->cart, uint8_t(bank), uint16_t(a24)) != nullptr;
}

[[gnu::always_inline]] inline void dyn_cache_note(uint32_t a24, uint8_t value) {
  BridgeDynRecord &r = s_dyn_cache[(a24 ^ (a24 >> 8) ^ (a24 >> 16)) % kBridgeDynCacheSize];
  if (!r.valid || r.address24 != a24 || r.value != value) {
    r.address24 = a24;
    r.value = value;
    r.valid = 1;
    s_dynamic_epoch++;
  }
}

// After a port write the APU sees it at once (the write may start an upload
// handshake the guest polls for next).
void sync_after_port_write() {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}


}  // namespace

bool bridge_address_continuous(uint32_t a24) {
  const uint32_t bank = (a24 >> 16) & 0xFF;
  if (!system_bank(bank)) return g_snes && g_snes->cart && g_snes->cart->type == kCartSdd1;
  const uint32_t lo = a24 & 0xFFFF;
  return lo < 0x2000 || (lo >= 0x2134 && lo <= 0x217F) || (lo >= 0x3000 && lo <= 0x32FF) || lo == 0x4016 ||
         lo == 0x4017 || lo == 0x4212;
}

namespace {

// Everything the fast paths of bridge_bus_read do not take: registers, APU
// ports, SRAM, open bus, coprocessor maps and ROM outside plain pages.
void flush_pending(CpuState *cpu, bool sync_unit);

// Whether a flush leaves the guest-clock credit alone: the SA-1's timeline
// or an anchored extended frame timing paces the unit instead.
bool flush_keeps_credit() {
  if (!rtl_apu_frame_timeline_active()) return false;
  const Snes *m = g_snes;
  const Apu *apu = m ? m->apu : nullptr;
  const bool sa1 = m && m->cart && m->cart->type == kCartSa1 && m->cart->sa1;
  const bool anchored = rtl_apu_extended_frame_timing() && apu && apu->anchorValid;
  return sa1 || anchored;
}

// Whether a read of `a` moves the volatile read epoch.
inline bool volatile_read(uint32_t a) {
  const uint32_t bank = a >> 16, lo = a & 0xFFFF;
  if (bank == 0x7E || bank == 0x7F || (system_bank(bank) && lo < 0x2000)) return false;
  return (system_bank(bank) && lo >= 0x2000 && lo < 0x8000) || !rom_backed(a);
}

inline void note_read_epochs(bool is_volatile, bool continuous) {
  if (is_volatile) s_volatile_epoch++;
  if (continuous) {
    s_continuous_epoch++;
    if (!s_idle_poll_now) s_idle_live_epoch++;
  }
}

[[gnu::noinline]] uint8_t bus_read_slow(CpuState *cpu, uint32_t a) {
  bridge_deferred_realize();
  time_access(a);
  const uint32_t bank = a >> 16, lo = a & 0xFFFF;
  const bool continuous = bridge_address_continuous(a);
  note_read_epochs(volatile_read(a), continuous);
  // Under quiet reads the read's own catch-up, noted or run, takes in the
  // flush's; the flush keeps only its bookkeeping.
  if (apu_port(a)) flush_pending(cpu, !rtl_apu_quiet_reads_armed());
  const uint8_t value = cpu_read8(cpu, uint8_t(bank), uint16_t(lo));
  if (continuous) dyn_cache_note(a, value);
  return value;
}

// A read of a page the ROM cache has no answer for yet.
[[gnu::noinline]] uint8_t bus_read_page_miss(CpuState *cpu, uint32_t a, Cart *cart) {
  const uint8_t *p = rom_page_cache_byte(&s_rom_pages, cart, a);
  if (!p) return bus_read_slow(cpu, a);
  bridge_bus_time_plain_as<false>(cpu_region_speed(a));
  cart_note_cpu_bus(cart, a);
  cpu->open_bus = *p;
  return *p;
}

}  // namespace

const uint8_t *bridge_bus_plain_rom_page(uint32_t a) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart) return nullptr;
  const uint8_t *p = rom_page_cache_byte(&s_rom_pages, cart, a & 0xFFFF00);
  return p;
}

namespace {

// The machine's cartridge, and the bus note of an access, known to be a live
// machine's (kInStep: an instruction's access inside a step) or not.
template <bool kInStep>
[[gnu::always_inline]] inline Cart *bus_cart() {
  return kInStep ? g_snes->cart : g_snes ? g_snes->cart : nullptr;
}
template <bool kInStep>
[[gnu::always_inline]] inline void note_cpu_bus_as(Cart *cart, uint32_t a) {
  if (kInStep)
    cart_note_cpu_bus_of(*cart, a);
  else
    cart_note_cpu_bus(cart, a);
}

// The common reads are answered here exactly as the general path would:
// low work RAM (continuous, never volatile), banks $7E/$7F (no epoch unless
// the cartridge is an S-DD1) and plain ROM pages (no epoch, no APU port).
// kInStep: an instruction's read inside a step (bus_read_in_step).
template <bool kInStep = false>
[[gnu::always_inline]] inline uint8_t bus_read(CpuState *cpu, uint32_t a) {
  a &= 0xFFFFFF;
  const uint32_t bank = a >> 16, lo = a & 0xFFFF;
  Cart *cart = bus_cart<kInStep>();
  uint8_t value;
  if (system_bank(bank)) {
    if (lo < 0x2000) {
      bridge_bus_time_plain_as<kInStep>(8);
      s_continuous_epoch++;
      if (!s_idle_poll_now) s_idle_live_epoch++;
      note_cpu_bus_as<kInStep>(cart, a);
      value = cpu->wram[lo];
      cpu->open_bus = value;
      dyn_cache_note(a, value);
      return value;
    }
    if (lo < 0x8000) return bus_read_slow(cpu, a);
  } else if ((bank & 0xFE) == 0x7E) {
    if (cart && cart->type == kCartSdd1) return bus_read_slow(cpu, a);
    bridge_bus_time_plain_as<kInStep>(8);
    note_cpu_bus_as<kInStep>(cart, a);
    value = cpu->wram[(bank & 1) << 16 | lo];
    cpu->open_bus = value;
    return value;
  }
  if (!kInStep && !cart) return bus_read_slow(cpu, a);
  const uint8_t *page;
  if (!rom_page_cache_lookup(&s_rom_pages, cart, a, &page)) return bus_read_page_miss(cpu, a, cart);
  if (!page) return bus_read_slow(cpu, a);
  bridge_bus_time_plain_as<kInStep>(bridge_plain_rom_speed(a));
  note_cpu_bus_as<kInStep>(cart, a);
  value = page[a & 0xFF];
  cpu->open_bus = value;
  return value;
}

}  // namespace

uint8_t bridge_bus_read(void *mem, uint32_t a) { return bus_read(static_cast<CpuState *>(mem), a); }

BridgePortRepeat bridge_bus_port_repeat_for(uint32_t a24) {
  BridgePortRepeat r;
  r.a24 = a24 & 0xFFFFFF;
  r.volatile_read = volatile_read(r.a24);
  r.continuous = bridge_address_continuous(r.a24);
  r.no_apu = cache_switch(s_interp_noapu, SwitchId::InterpNoapu);
  r.keeps_credit = flush_keeps_credit();
  r.apu = apu_port(r.a24);
  return r;
}

void bridge_bus_repeat_port_reads(CpuState *cpu, const BridgePortRepeat &r, uint64_t n, uint64_t last_at) {
  if (r.volatile_read) s_volatile_epoch += n;
  if (r.continuous) {
    s_continuous_epoch += n;
    if (!s_idle_poll_now) s_idle_live_epoch += n;
  }
  // The flush without its catch-up (flush_pending): under the master clock
  // the credit it adds is spent at once. Between two reads a pass's time
  // always leaves some pending, so only the last read's bookkeeping stays.
  if (r.apu && r.no_apu) {
    s_apu_pending_master = 0;
  } else if (r.apu && (s_apu_pending_master || n > 1)) {
    if (!r.keeps_credit && g_snes) g_snes->apu_owed = 0.0;
    if (r.keeps_credit || g_snes) g_apu_last_sync_master = last_at;
    s_apu_pending_master = 0;
  }
  cpu_note_register_reads(uint16_t(r.a24), n);
}

namespace {

[[gnu::noinline]] void bus_write_slow(CpuState *cpu, uint32_t a, uint8_t v) {
  bridge_deferred_realize();
  const uint32_t lo = a & 0xFFFF;
  const bool diag = regwrite_diag() && lo >= 0x2100 && lo <= 0x43FF;
  if (diag) std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", unsigned(lo), v);
  time_access(a);
  g_interp_bridge_write_epoch++;
  const bool port = apu_port(a);
  if (port) {
    if (apu_port_diag() && s_apu_port_writes_printed < 131072) {
      s_apu_port_writes_printed++;
      std::fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", unsigned(lo & 0x217F), v,
                   (unsigned long long)cpu->master);
    }
    bridge_apu_flush(cpu);
  }
  const uint32_t generation = g_cart_map_generation;
  cpu_write8(cpu, uint8_t(a >> 16), uint16_t(lo), v);
  bridge_code_page_after_write(generation);
  if (port) sync_after_port_write();
  if (diag) std::fprintf(stderr, "[regwrite]    $%04X done\n", unsigned(lo));
}


// Work-RAM stores are done here as the guest bus would do them (bus note,
// open bus, write logs, store, stage-window hook); everything else, and every
// store while the register-write diagnostic is on (or not read yet), takes
// the general path.
// kInStep: an instruction's store inside a step (bus_write_in_step).
template <bool kLogged, bool kInStep = false>
[[gnu::always_inline]] inline void wram_write(CpuState *cpu, uint32_t a, uint32_t off, uint8_t v) {
  bridge_bus_time_plain_as<kInStep>(8);
  g_interp_bridge_write_epoch++;
  note_cpu_bus_as<kInStep>(bus_cart<kInStep>(), a);
  cpu->open_bus = v;
  if (kLogged) wlog_note_cpu_write(uint8_t(a >> 16), uint16_t(a), v, 1);
  cpu->wram[off] = v;
  if (g_stage_window_store_hook && off >= 0x1E72 && off <= 0x1E79) {
    bridge_deferred_realize();  // the hook is the game's: it may look at the machine
    g_stage_window_store_hook(off, g_interp816_cur_pc);
  }
}

// A work-RAM store while a write log is on. Out of line: the stores without
// one call nothing but the stage-window hook, as their last act.
[[gnu::noinline]] void wram_write_logged(CpuState *cpu, uint32_t a, uint32_t off, uint8_t v) {
  bridge_deferred_realize();  // a log may note where the beam is
  wram_write<true>(cpu, a, off, v);
}

template <bool kInStep = false>
[[gnu::always_inline]] inline void bus_write(CpuState *cpu, uint32_t a, uint8_t v) {
  a &= 0xFFFFFF;
  uint32_t off;
  if (!wram_offset(a, &off) || s_regwrite_diag != 0) return bus_write_slow(cpu, a, v);
  // Nothing in the store changes whether a log is on.
  if (g_wlog_active || g_wlog_addr_enabled != 0) return wram_write_logged(cpu, a, off, v);
  wram_write<false, kInStep>(cpu, a, off, v);
}

// The reads and stores of an instruction bridge_bus_execute runs (see
// below): timing on, the machine live.
[[gnu::noinline]] uint8_t bus_read_in_step(CpuState *cpu, uint32_t a) { return bus_read<true>(cpu, a); }
[[gnu::noinline]] void bus_write_in_step(CpuState *cpu, uint32_t a, uint8_t v) { bus_write<true>(cpu, a, v); }

// A data word stored into one stretch of work RAM, low byte first or (a
// read-modify-write's) high byte first: the two bus_write stores with their
// effects at once (the second's bus note and open bus stay). Only while
// nothing can look between the two stores (no write log, no stage-window
// hook for these bytes, the register-write diagnostic read and off); false,
// with no effect, otherwise. For the interpreter's word stores inside a step
// (see below): timing on, the machine live.
[[gnu::always_inline]] inline bool wram_word_write(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t v,
                                                   bool high_first) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  uint32_t off, off_hi;
  // Both bytes in work RAM, within one bank.
  if (hi != lo + 1 || (lo & 0xFFFF) == 0xFFFF || !wram_offset(lo, &off) || !wram_offset(hi, &off_hi)) return false;
  if (s_regwrite_diag != 0 || g_wlog_active || g_wlog_addr_enabled != 0) return false;
  if (g_stage_window_store_hook && off + 1 >= 0x1E72 && off <= 0x1E79) return false;
  bridge_bus_time_plain_in_step(8);
  bridge_bus_time_plain_in_step(8);
  g_interp_bridge_write_epoch += 2;
  cart_note_cpu_bus_of(*g_snes->cart, high_first ? lo : hi);
  cpu->open_bus = uint8_t(high_first ? v : v >> 8);
  cpu->wram[off] = uint8_t(v);
  cpu->wram[off + 1] = uint8_t(v >> 8);
  return true;
}

}  // namespace

void bridge_bus_write(void *mem, uint32_t a, uint8_t v) { bus_write(static_cast<CpuState *>(mem), a, v); }

namespace {

// The only words the bus takes as one access pair: both bytes, in order, in
// $2000-$5FFF of a system bank (24-bit addresses).
inline bool word_in_registers(uint32_t alo, uint32_t ahi) {
  const uint32_t lo = alo & 0xFFFF;
  return ahi == alo + 1 && lo >= 0x2000 && lo <= 0x5FFE && system_bank(alo >> 16);
}

[[gnu::noinline]] uint16_t read_word_registers(CpuState *cpu, uint32_t alo, uint32_t ahi) {
  bridge_deferred_realize();
  const uint32_t lo = alo & 0xFFFF;
  time_word_access(alo, ahi);
  s_volatile_epoch++;
  const bool cont_lo = bridge_address_continuous(alo), cont_hi = bridge_address_continuous(ahi);
  if (cont_lo || cont_hi) s_continuous_epoch++;
  if (apu_port(alo)) bridge_apu_flush(cpu);
  const uint16_t value = cpu_read16(cpu, uint8_t(alo >> 16), uint16_t(lo));
  if (lo == 0x2140 && apu_port_diag() && int32_t(value) != s_apu_port_last_read && s_apu_port_reads_printed < 256) {
    s_apu_port_reads_printed++;
    s_apu_port_last_read = value;
    std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", unsigned(value),
                 (unsigned long long)cpu->master_insn_start, (unsigned long long)s_apu_pending_master);
  }
  if (cont_lo || cont_hi) {
    dyn_cache_note(alo, uint8_t(value));
    dyn_cache_note(ahi, uint8_t(value >> 8));
  }
  return value;
}

[[gnu::noinline]] void write_word_registers(CpuState *cpu, uint32_t alo, uint32_t ahi, uint16_t v) {
  bridge_deferred_realize();
  const uint32_t lo = alo & 0xFFFF;
  time_word_access(alo, ahi);
  g_interp_bridge_write_epoch++;
  const bool port = apu_port(alo);
  if (port) {
    if (apu_port_diag() && s_apu_port_writes_printed < 131072) {
      s_apu_port_writes_printed++;
      std::fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", unsigned(lo & 0x217F), unsigned(v),
                   (unsigned long long)cpu->master);
    }
    bridge_apu_flush(cpu);
  }
  const uint32_t generation = g_cart_map_generation;
  cpu_write16(cpu, uint8_t(alo >> 16), uint16_t(lo), v);
  bridge_code_page_after_write(generation);
  if (port) sync_after_port_write();
}

}  // namespace

bool bridge_bus_read_word(void *mem, uint32_t alo, uint32_t ahi, uint16_t *out) {
  alo &= 0xFFFFFF;
  ahi &= 0xFFFFFF;
  if (!word_in_registers(alo, ahi)) return false;
  *out = read_word_registers(static_cast<CpuState *>(mem), alo, ahi);
  return true;
}

bool bridge_bus_write_word(void *mem, uint32_t alo, uint32_t ahi, uint16_t v, bool high_first) {
  alo &= 0xFFFFFF;
  ahi &= 0xFFFFFF;
  if (high_first || !word_in_registers(alo, ahi)) return false;
  write_word_registers(static_cast<CpuState *>(mem), alo, ahi, v);
  return true;
}

// ---- the interpreter on this bus ----

// Everything here serves bridge_bus_execute's instructions, which run inside
// a step (timing on) on a live machine: the run core fetched the opcode from
// the machine's code page. Byte accesses take the bus's own paths in that
// kind (bus_read_in_step, bus_write_in_step).
namespace {

// The effects of n (2 or 3) reads from a on in one plain-ROM page whose
// bytes start at `page` (of the live machine's cartridge): each read's
// timing, and the last one's bus note and open bus
// (bridge_bus_note_plain_rom_read is the one-byte form). Returns the bytes,
// first lowest.
template <int n>
[[gnu::always_inline]] inline uint32_t plain_rom_reads(CpuState *cpu, Cart *cart, uint32_t a, const uint8_t *page,
                                                       uint32_t speed) {
  bridge_bus_time_plain_in_step(speed);
  bridge_bus_time_plain_in_step(speed);
  if constexpr (n > 2) bridge_bus_time_plain_in_step(speed);
  cart_note_cpu_bus_of(*cart, a + n - 1);
  const uint8_t *p = page + (a & 0xFF);
  cpu->open_bus = p[n - 1];
  static_assert(n == 2 || n == 3, "two or three bytes");
  if constexpr (n == 2) return uint32_t(p[0]) | uint32_t(p[1]) << 8;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// Two bytes at a and a_hi = a + 1 in one plain-ROM page: one page lookup
// for both reads, with the effects of both (the second's bus note and open
// bus are the ones that stay). False, with no effect, for anything else.
[[gnu::always_inline]] inline bool rom_word(CpuState *cpu, uint32_t a, uint32_t a_hi, uint16_t *out) {
  const uint32_t bank = a >> 16;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  const uint8_t *page;
  if (a_hi != a + 1 || (a & 0xFF) == 0xFF || !(system_bank(bank) ? (a & 0x8000) != 0 : (bank & 0xFE) != 0x7E) ||
      !cart || !rom_page_cache_lookup(&s_rom_pages, cart, a, &page) || !page)
    return false;
  *out = uint16_t(plain_rom_reads<2>(cpu, cart, a, page, bridge_plain_rom_speed(a)));
  return true;
}

// Two bus reads, low byte first. Out of line: the one-lookup paths that
// end in it keep no registers of their own across a call.
[[gnu::noinline]] uint16_t read_two_bytes(CpuState *cpu, uint32_t a, uint32_t a_hi) {
  const uint8_t l = bus_read_in_step(cpu, a);
  const uint8_t h = bus_read_in_step(cpu, a_hi);
  return uint16_t(l | h << 8);
}

// Two operand bytes at a and a_hi (the next pc in the bank).
[[gnu::noinline]] uint16_t fetch_operand_word(CpuState *cpu, uint32_t a, uint32_t a_hi) {
  uint16_t w;
  if (rom_word(cpu, a, a_hi, &w)) return w;
  return read_two_bytes(cpu, a, a_hi);
}

// Three operand bytes from a (pc wrapping in the bank) as a word and a byte.
[[gnu::noinline]] uint32_t fetch_operand_bytes(CpuState *cpu, uint32_t bank, uint16_t pc) {
  const uint32_t w = fetch_operand_word(cpu, bank << 16 | pc, bank << 16 | uint16_t(pc + 1));
  return w | uint32_t(bus_read_in_step(cpu, bank << 16 | uint16_t(pc + 2))) << 16;
}

// Three operand bytes from a (pc wrapping in the bank): in one plain-ROM page
// one lookup for the three reads, with the effects of all three (the third's
// bus note and open bus stay); else a word and a byte.
[[gnu::noinline]] uint32_t fetch_operand_long(CpuState *cpu, uint32_t bank, uint16_t pc) {
  const uint32_t a = bank << 16 | pc;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  const uint8_t *page;
  if ((a & 0xFF) <= 0xFD && (system_bank(bank) ? (a & 0x8000) != 0 : (bank & 0xFE) != 0x7E) && cart &&
      rom_page_cache_lookup(&s_rom_pages, cart, a, &page) && page)
    return plain_rom_reads<3>(cpu, cart, a, page, bridge_plain_rom_speed(a));
  return fetch_operand_bytes(cpu, bank, pc);
}

// A data word (lo, hi: 24-bit addresses). Both bytes in one stretch of work
// RAM or one plain-ROM page: the two reads' effects at once (the second's
// bus note and open bus stay); a word of registers is the bus's access pair;
// anything else is two bus reads. (The three kinds of word never overlap.)
// Low work RAM (a word in the first 8 KiB mirror of a system bank): the
// commonest data word, read in the instruction itself.
[[gnu::always_inline]] inline bool low_wram_word(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t *w) {
  const uint32_t a = lo & 0xFFFF;
  if (hi != lo + 1 || !system_bank(lo >> 16) || a >= 0x1FFF) return false;
  bridge_bus_time_plain_in_step(8);
  bridge_bus_time_plain_in_step(8);
  s_continuous_epoch += 2;
  if (!s_idle_poll_now) s_idle_live_epoch += 2;
  cart_note_cpu_bus_of(*g_snes->cart, hi);
  const uint8_t l = cpu->wram[a], h = cpu->wram[a + 1];
  cpu->open_bus = h;
  dyn_cache_note(lo, l);
  dyn_cache_note(hi, h);
  *w = uint16_t(l | h << 8);
  return true;
}

[[gnu::noinline]] uint16_t read_word_data(CpuState *cpu, uint32_t lo, uint32_t hi) {
  const uint32_t bank = lo >> 16, a = lo & 0xFFFF;
  if (hi == lo + 1) {
    Cart *cart = g_snes->cart;
    uint16_t w;
    if (low_wram_word(cpu, lo, hi, &w)) return w;
    if ((bank & 0xFE) == 0x7E && a != 0xFFFF && cart->type != kCartSdd1) {
      bridge_bus_time_plain_in_step(8);
      bridge_bus_time_plain_in_step(8);
      cart_note_cpu_bus_of(*cart, hi);
      const uint32_t off = (bank & 1) << 16 | a;
      const uint8_t l = cpu->wram[off], h = cpu->wram[off + 1];
      cpu->open_bus = h;
      return uint16_t(l | h << 8);
    }
  }
  uint16_t w;
  if (rom_word(cpu, lo, hi, &w)) return w;
  if (word_in_registers(lo, hi)) return read_word_registers(cpu, lo, hi);
  return read_two_bytes(cpu, lo, hi);
}

// The bridge's handle of an interpreter record wired to this bus
// (bridge_bus_wired): the opcode switch compiled for it finds the raw
// accessors below (by argument lookup) and calls this bus directly.
struct BridgeInterpCpu {
  Interp816Cpu *rec;
  Interp816Cpu *operator->() const { return rec; }
  operator Interp816Cpu *() const { return rec; }
};

INTERP816_INLINE uint8_t interp816_read8(BridgeInterpCpu c, uint32_t adr) {
  return bus_read_in_step(static_cast<CpuState *>(c->mem), adr);
}

// Operand bytes (the interpreter fetches them only through these three,
// and reads immediate operands through the two on Interp816Imm below):
// from the code page when they lie in it, else through the bus. Either way
// with the effects of the bus's read of the address.
INTERP816_INLINE uint8_t operand_byte(CpuState *cpu, uint32_t a) {
  if (const uint8_t *p = bridge_code_page_of_operand(a)) [[likely]] {
    const uint8_t v = p[a & 0xFF];
    bridge_bus_note_plain_rom_read<true>(cpu, a, v, g_bridge_code_page.speed);
    return v;
  }
  return bus_read_in_step(cpu, a);
}

INTERP816_INLINE uint8_t interp816_readOpcode(BridgeInterpCpu c) {
  const uint8_t v = operand_byte(static_cast<CpuState *>(c->mem), uint32_t(c->K) << 16 | c->PC);
  c->PC++;  // wraps within the bank; K never changes
  return v;
}

INTERP816_INLINE uint32_t interp816_fetch24(BridgeInterpCpu c, uint32_t bank, uint16_t pc) {
  CpuState *cpu = static_cast<CpuState *>(c->mem);
  const uint32_t a = bank << 16 | pc;
  const uint8_t *p = bridge_code_page_of_operand(a);
  if (p && (a & 0xFF) <= 0xFD) return plain_rom_reads<3>(cpu, g_snes->cart, a, p, g_bridge_code_page.speed);
  return fetch_operand_long(cpu, bank, pc);
}

INTERP816_INLINE uint16_t interp816_fetch16(BridgeInterpCpu c, uint32_t bank, uint16_t pc) {
  CpuState *cpu = static_cast<CpuState *>(c->mem);
  const uint32_t a = bank << 16 | pc;
  const uint8_t *p = bridge_code_page_of_operand(a);
  if (p && (a & 0xFF) != 0xFF) return uint16_t(plain_rom_reads<2>(cpu, g_snes->cart, a, p, g_bridge_code_page.speed));
  return fetch_operand_word(cpu, a, bank << 16 | uint16_t(pc + 1));
}

// An immediate operand: its byte or its two (the second at the next pc in
// the bank) from the instruction stream.
INTERP816_INLINE uint8_t interp816_read8(Interp816Imm<BridgeInterpCpu> imm, uint32_t adr) {
  return operand_byte(static_cast<CpuState *>(imm->mem), adr);
}

INTERP816_INLINE uint16_t interp816_readWord(Interp816Imm<BridgeInterpCpu> imm, uint32_t lo, uint32_t) {
  return interp816_fetch16(imm.cpu, lo >> 16, uint16_t(lo));
}

INTERP816_INLINE void interp816_write8(BridgeInterpCpu c, uint32_t adr, uint8_t v) {
  bus_write_in_step(static_cast<CpuState *>(c->mem), adr, v);
}

INTERP816_INLINE uint16_t interp816_readWord(BridgeInterpCpu c, uint32_t lo, uint32_t hi) {
  CpuState *cpu = static_cast<CpuState *>(c->mem);
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  uint16_t w;
  if (low_wram_word(cpu, lo, hi, &w)) [[likely]]
    return w;
  return read_word_data(cpu, lo, hi);
}

// A data word anywhere but in work RAM: a word of registers is the bus's
// access pair, anything else two bus writes. One call from the instruction
// (its last), so that the instruction keeps nothing across it.
[[gnu::noinline]] void write_word_data(CpuState *cpu, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
  if (!high_first && word_in_registers(lo & 0xFFFFFF, hi & 0xFFFFFF))
    return write_word_registers(cpu, lo & 0xFFFFFF, hi & 0xFFFFFF, v);
  if (high_first) {
    bus_write_in_step(cpu, hi, uint8_t(v >> 8));
    bus_write_in_step(cpu, lo, uint8_t(v));
  } else {
    bus_write_in_step(cpu, lo, uint8_t(v));
    bus_write_in_step(cpu, hi, uint8_t(v >> 8));
  }
}

INTERP816_INLINE void interp816_writeWord(BridgeInterpCpu c, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
  CpuState *cpu = static_cast<CpuState *>(c->mem);
  // Work RAM and the registers never overlap: the common case is asked first.
  if (wram_word_write(cpu, lo, hi, v, high_first)) [[likely]]
    return;
  write_word_data(cpu, lo, hi, v, high_first);
}

// Stack words (calls, returns, 16-bit pushes and pulls): both bytes at once
// where they lie next to each other in low work RAM (the bus's word paths,
// with the effects of the two byte accesses), else byte by byte as the
// interpreter's own forms go. `wrap` keeps S in page 1 (emulation mode's
// pushes and pulls; the 65816's own stack instructions address all 16 bits).
INTERP816_INLINE uint16_t stack_step(uint16_t s, int delta, bool wrap) {
  return wrap ? uint16_t(0x0100 | ((s + delta) & 0xFF)) : uint16_t(s + delta);
}

// True when the push was made as one word.
INTERP816_INLINE bool push_word_at_once(BridgeInterpCpu c, uint16_t v, bool wrap) {
  const uint16_t s = c->S, below = stack_step(s, -1, wrap);
  if (uint16_t(below + 1) != s || !wram_word_write(static_cast<CpuState *>(c->mem), below, s, v, true)) return false;
  c->S = stack_step(s, -2, wrap);
  return true;
}

// True, with the word in *v, when the pull was made as one word.
INTERP816_INLINE bool pull_word_at_once(BridgeInterpCpu c, bool wrap, uint16_t *v) {
  const uint16_t lo = stack_step(c->S, 1, wrap), hi = stack_step(c->S, 2, wrap);
  if (hi != lo + 1 || hi >= 0x2000) return false;
  c->S = hi;
  *v = read_word_data(static_cast<CpuState *>(c->mem), lo, hi);
  return true;
}

// The byte-by-byte forms, out of line: one call from the instruction, which
// then keeps nothing of its own across two.
[[gnu::noinline]] void push_word_bytes(BridgeInterpCpu c, uint16_t v) {
  interp816_pushByte(c, uint8_t(v >> 8));
  interp816_pushByte(c, uint8_t(v));
}
[[gnu::noinline]] void push_word_bytes_new(BridgeInterpCpu c, uint16_t v) {
  interp816_pushByteNew(c, uint8_t(v >> 8));
  interp816_pushByteNew(c, uint8_t(v));
}
[[gnu::noinline]] uint16_t pull_word_bytes(BridgeInterpCpu c) {
  const uint8_t l = interp816_pullByte(c);
  return uint16_t(l | interp816_pullByte(c) << 8);
}
[[gnu::noinline]] uint16_t pull_word_bytes_new(BridgeInterpCpu c) {
  const uint8_t l = interp816_pullByteNew(c);
  return uint16_t(l | interp816_pullByteNew(c) << 8);
}

INTERP816_INLINE void interp816_pushWord(BridgeInterpCpu c, uint16_t v) {
  if (push_word_at_once(c, v, c->E)) [[likely]]
    return;
  push_word_bytes(c, v);
}
INTERP816_INLINE void interp816_pushWordNew(BridgeInterpCpu c, uint16_t v) {
  if (push_word_at_once(c, v, false)) [[likely]]
    return;
  push_word_bytes_new(c, v);
}
INTERP816_INLINE uint16_t interp816_pullWord(BridgeInterpCpu c) {
  uint16_t v;
  if (pull_word_at_once(c, c->E, &v)) [[likely]]
    return v;
  return pull_word_bytes(c);
}
INTERP816_INLINE uint16_t interp816_pullWordNew(BridgeInterpCpu c) {
  uint16_t v;
  if (pull_word_at_once(c, false, &v)) [[likely]]
    return v;
  return pull_word_bytes_new(c);
}

constexpr std::array<Interp816OpcodeFn, 256> kOpcodeFns = interp816_opcode_table<BridgeInterpCpu>();

}  // namespace

constinit const std::array<BridgeOpcodeFn, 256> g_bridge_opcode_fns = kOpcodeFns;

// ---- step timing ----

uint32_t interp_bridge_access_lead(uint32_t address, uint32_t dflt) {
  if (!s_interp_bus_timing_active || !s_access_adr) return dflt;
  const uint16_t a = uint16_t(address);
  if (a == s_access_adr) return s_access_lead_lo;
  if (a == uint16_t(s_access_adr + 1)) return s_access_lead_hi;
  return dflt;
}


// ---- pending APU time ----

uint64_t bridge_bounce_flush_thresh_read() {
  if (s_apu_flush_switch < 0) {
    switches_on_reload(forget_switches);
    s_apu_flush_switch = std::max(int64_t(switch_int(SwitchId::LleApuFlushThresh)), int64_t(0));
  }
  s_apu_flush_thresh = std::max(s_apu_flush_switch, int64_t(s_apu_flush_floor));
  return uint64_t(s_apu_flush_thresh);
}

// Set and cleared every frame: the switch stays read.
void interp_bridge_set_apu_flush_floor(uint64_t master_clocks) {
  if (master_clocks == s_apu_flush_floor) return;
  s_apu_flush_floor = master_clocks;
  s_apu_flush_thresh = -1;
}

// The sound unit's code comes into the host's caches once per stretch of
// noted catch-ups instead of at every flush. What the unit computes does not
// depend on how its time is cut up, so a catch-up can be noted (apu.h) and
// run when something looks at the unit:
// - paced by the master clock, every catch-up runs the unit through a clock
//   target, which a later one takes in; the frame's end, a port access or a
//   save runs what is noted, and the noted lead is bounded (kApuMaxNotedLead);
// - paced by cycle counts (no frame timeline), a flush at the threshold
//   notes its count, up to kDeferredFlushes - 1 in a row, and a run's end
//   runs them;
// - paced by the guest clock, the catch-up reads the unit: nothing is noted.
constexpr uint32_t kDeferredFlushes = 64;
uint32_t s_flushes_deferred;

void bridge_apu_pending_flush_due(CpuState *cpu) {
  bridge_deferred_realize();
  if (g_snes) snes_sync_master_clock(g_snes, cpu->master);
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  if (apu && !rtl_apu_master_clock() && !rtl_apu_frame_timeline_active() &&
      s_flushes_deferred + 1 < kDeferredFlushes) {
    s_flushes_deferred++;
    apu_deferBegin(apu);
    bridge_apu_flush(cpu);
    apu_deferEnd(apu);
    return;
  }
  s_flushes_deferred = 0;
  bridge_apu_flush(cpu);
}

BridgeDeferredTime g_bridge_deferred;

void bridge_deferred_chains_settle() {
  BridgeDeferredTime &d = g_bridge_deferred;
  if (d.chains && g_bridge.s_slice_chain_bulk.made) g_bridge.s_slice_chain_bulk.made(d.chains, d.last_chain);
  d.chains = 0;
  d.room = false;
}

void bridge_deferred_realize_now() {
  BridgeDeferredTime &d = g_bridge_deferred;
  d.active = false;
  bridge_deferred_chains_settle();
  const uint64_t clock = d.cpu->master;
  if (clock <= d.anchor) return;
  // What the run core's end of step does below its quiet bounds, for all the
  // steps since the anchor at once.
  g_refresh_charged_upto = clock;
  if (g_snes) snes_beam_quiet_step(g_snes, clock);
  s_apu_pending_master += clock - d.anchor;
}

void bridge_apu_realize() {
  bridge_deferred_realize();
  Apu *apu = g_snes ? g_snes->apu : nullptr;
  s_flushes_deferred = 0;
  if (!apu || !apu->deferredCycles) return;
  RtlApuLock();
  apu_realize(apu);
  RtlApuUnlock();
}

void bridge_apu_flush(CpuState *cpu) {
  bridge_deferred_realize();
  flush_pending(cpu, true);
}

namespace {
void flush_pending(CpuState *cpu, bool sync_unit) {
  if (cache_switch(s_interp_noapu, SwitchId::InterpNoapu)) {
    s_apu_pending_master = 0;
    return;
  }
  if (s_apu_pending_master == 0) return;
  RtlApuLock();
  Snes *m = g_snes;
  Apu *const apu = m ? m->apu : nullptr;
  const bool note =
      apu && !apu->deferring && rtl_apu_master_clock() && apu_notedCounter(apu) - apu->spcCycle < kApuMaxNotedLead;
  if (note) apu_deferBegin(apu);
  if (flush_keeps_credit()) {
    g_apu_last_sync_master = cpu->master;
  } else {
    if (m) {
      // At the guest clock's rate: this catch-up serves guest-clock pacing.
      m->apu_owed += double(s_apu_pending_master) * double(kSpcCyclesPerFrame) / double(kSnesFrameClocks);
      g_apu_last_sync_master = cpu->master;
      snes_catchupApu(m);
    }
  }
  if (sync_unit) rtl_sync_apu_to_cpu_locked();
  if (note) apu_deferEnd(apu);
  RtlApuUnlock();
  s_apu_pending_master = 0;
}
}  // namespace

// ---- registers and yields ----

// Runs store the registers often (every chained one-instruction slice does),
// so they go across in a few wide moves instead of a byte or word each.
static_assert(offsetof(Interp816Cpu, M) == offsetof(Interp816Cpu, C) + 7 &&
                  offsetof(Interp816Cpu, I) == offsetof(Interp816Cpu, C) + 4 &&
                  offsetof(Interp816Cpu, V) == offsetof(Interp816Cpu, C) + 2 &&
                  offsetof(Interp816Cpu, E) == offsetof(Interp816Cpu, C) + 8 &&
                  offsetof(Interp816Cpu, DB) == offsetof(Interp816Cpu, K) + 1,
              "flag bytes C Z V N I D X M E, then K DB");
static_assert(offsetof(CpuState, X) == 2 && offsetof(CpuState, S) == 6 &&
                  offsetof(CpuState, PB) == offsetof(CpuState, DB) + 1 &&
                  offsetof(CpuState, M) == offsetof(CpuState, P) + 1 &&
                  offsetof(CpuState, E) == offsetof(CpuState, P) + 3 &&
                  offsetof(CpuState, N) == offsetof(CpuState, P) + 4 &&
                  offsetof(CpuState, C) == offsetof(CpuState, P) + 7 &&
                  offsetof(CpuState, Dflag) == offsetof(CpuState, I) + 1,
              "A X Y S, DB PB, P M Xf E N V Z C, I Dflag");
void sync_interp_to_cpu(const Interp816Cpu *in, CpuState *cpu) {
  // A X Y S lie alike in both.
  le_store64(reinterpret_cast<uint8_t *>(&cpu->A), le_load64(reinterpret_cast<const uint8_t *>(&in->A)));
  cpu->D = in->D;
  const uint16_t k_db = le_load16(&in->K);
  le_store16(&cpu->DB, uint16_t(k_db >> 8 | k_db << 8));
  // f holds C Z V N I D X M, a byte each, lowest first. Bit 0 of the eight is
  // gathered by one multiply into bits 0-7 of the top byte (every partial
  // product lands on its own bit, so nothing carries), then put into the
  // status byte's order.
  const uint64_t f = le_load64(&in->C);
  const uint32_t g = uint32_t(((f & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
  const uint64_t p = (g & 0x03) | (g >> 2 & 0x3C) | (g << 4 & 0xC0);
  const auto byte = [f](int i) { return f >> (8 * i) & 0xFF; };
  // P M Xf E N V Z C, then I Dflag.
  le_store64(&cpu->P, p | byte(7) << 8 | byte(6) << 16 | uint64_t(in->E) << 24 | byte(3) << 32 | byte(2) << 40 |
                          byte(1) << 48 | byte(0) << 56);
  le_store16(&cpu->I, uint16_t(byte(4) | byte(5) << 8));
  cpu->stopped = in->stopped;
}

void sync_cpu_to_interp(const CpuState *cpu, Interp816Cpu *in) {
  in->A = cpu->A;
  in->X = cpu->X;
  in->Y = cpu->Y;
  in->S = cpu->S;
  in->D = cpu->D;
  in->DB = cpu->DB;
  in->C = cpu->C ? 1 : 0;
  in->Z = cpu->Z ? 1 : 0;
  in->V = cpu->V ? 1 : 0;
  in->N = cpu->N ? 1 : 0;
  in->I = cpu->I ? 1 : 0;
  in->Dflag = cpu->Dflag ? 1 : 0;
  in->Xf = cpu->Xf ? 1 : 0;
  in->M = cpu->M ? 1 : 0;
  in->E = cpu->E ? 1 : 0;
}

void bridge_cooperative_yield(CpuState *cpu, const Interp816Cpu *interp, uint32_t pc24, int scheduler_arg, int site) {
  pc24 &= 0xFFFFFF;
  if (scheduler_arg != 0) {
    lle_resume_set(pc24, site, interp->S);
  } else {
    const int depth = interp_bridge_depth();
    interp_bridge_resume_record(interp_bridge_unwind_pending_pc(), pc24, interp->S, site, kResumeUnwindArm);
    interp_bridge_arm_yield_unwind(pc24, depth - 1, false);
  }
  sync_interp_to_cpu(interp, cpu);
  bridge_apu_flush(cpu);
}

// The chips that can drive the main CPU's IRQ line.
bool bridge_coprocessor_irq_pending_chips(const Cart *cart) {
  if (!cart) return false;
  return (cart->superfx && superfx_irq_pending(cart->superfx)) || cx4_irq_pending(cart->cx4) ||
         (cart->sa1 && sa1_cpu_irq_pending(cart->sa1));
}

bool bridge_idle_replay_allowed(uint8_t i_flag, int distance) {
  const Snes *m = g_snes;
  if (distance < 1 || distance > 32 || !m) return false;
  if (!i_flag && (m->h_irq_enable || m->v_irq_enable)) return false;
  if (m->cart && (m->cart->superfx || m->cart->cx4 || m->cart->sa1)) return false;
  if (m->dma) {
    for (const DmaChannel &ch : m->dma->channel) {
      // Such a channel may reach the work-RAM port $2180-$2183 behind the loop's back.
      if (ch.hdmaActive && !ch.terminated && ch.bAdr >= 0x7D && ch.bAdr <= 0x83) return false;
    }
  }
  return true;
}

// ---- rollback ----

void bridge_bus_rb_get(BridgeBusRollback *out) {
  out->apu_pending = s_apu_pending_master;
  out->write_epoch = g_interp_bridge_write_epoch;
  out->continuous_epoch = s_continuous_epoch;
  out->dynamic_epoch = s_dynamic_epoch;
  out->bus_master = s_interp_bus_master;
  out->bus_cycles = s_interp_bus_cycles;
  out->bus_timing_active = s_interp_bus_timing_active ? 1 : 0;
  std::memcpy(out->cache, s_dyn_cache, sizeof s_dyn_cache);
}

void bridge_bus_rb_set(const BridgeBusRollback *in) {
  s_apu_pending_master = in->apu_pending;
  g_interp_bridge_write_epoch = in->write_epoch;
  s_continuous_epoch = in->continuous_epoch;
  s_dynamic_epoch = in->dynamic_epoch;
  s_interp_bus_master = in->bus_master;
  s_interp_bus_cycles = in->bus_cycles;
  s_interp_bus_timing_active = in->bus_timing_active != 0;
  std::memcpy(s_dyn_cache, in->cache, sizeof s_dyn_cache);
  for (BridgeDynRecord &r : s_dyn_cache) r.zero[0] = r.zero[1] = 0;
}

void bridge_bus_reset_dynamic_cache() {
  std::memset(s_dyn_cache, 0, sizeof s_dyn_cache);
  g_interp_bridge_write_epoch = 0;
  s_volatile_epoch = 0;
  s_continuous_epoch = 0;
  s_idle_live_epoch = 0;
  s_dynamic_epoch = 0;
}

namespace {
void forget_switches() {
  s_regwrite_diag = -1;
  s_apu_port_diag = -1;
  s_interp_noapu = -1;
  s_apu_flush_thresh = -1;
  s_apu_flush_switch = -1;
}
}  // namespace
