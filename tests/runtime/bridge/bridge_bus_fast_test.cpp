// The bridge bus answers work RAM and plain ROM without the general path and
// the run core hands the interpreter an opcode it already fetched: both must
// leave exactly what the guest bus and the interpreter's own fetch leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bridge_bus_fixture.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bridge/hooks.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/bus/write_log.h"
#include "runtime/regio/regio.h"

namespace {

using bridgetest::BridgeMachine;

struct Seen {
  uint8_t value, open_bus;
  uint32_t bus_note;
  uint64_t step_master;
  uint32_t accesses;
  uint64_t vol, cont, write;
};

class BridgeBusFast : public BridgeMachine {
 protected:
  void TearDown() override {
    g_memsel = 0;
    BridgeMachine::TearDown();
  }
  // One timed bridge read from a known open-bus byte.
  Seen bridge_read(uint32_t a) {
    g_cpu.open_bus = 0x5A;
    snes->cart->cpu_bus_address = 0;
    bridge_bus_step_begin();
    const uint64_t vol = bridge_volatile_read_epoch(), cont = bridge_continuous_read_epoch();
    const uint8_t v = bridge_bus_read(&g_cpu, a);
    Seen s{v,
           g_cpu.open_bus,
           snes->cart->cpu_bus_address,
           bridge_bus_step_master(),
           bridge_bus_step_accesses(),
           bridge_volatile_read_epoch() - vol,
           bridge_continuous_read_epoch() - cont,
           0};
    bridge_bus_step_end();
    return s;
  }
  // The same read through the guest bus, with the timing it should carry.
  Seen guest_read(uint32_t a) {
    g_cpu.open_bus = 0x5A;
    snes->cart->cpu_bus_address = 0;
    const uint8_t v = cpu_read8(&g_cpu, uint8_t(a >> 16), uint16_t(a));
    return Seen{v, g_cpu.open_bus, snes->cart->cpu_bus_address, cpu_region_speed(a), 1, 0, 0, 0};
  }
  void fill_ram() {
    for (size_t i = 0; i < ram_.size(); i++) ram_[i] = uint8_t(i * 7 + (i >> 9));
  }
  // A ROM whose bytes differ from page to page.
  void load_patterned(uint8_t type, uint32_t size) {
    rom_.resize(size);
    for (uint32_t i = 0; i < size; i++) rom_[i] = uint8_t(i ^ (i >> 8) ^ (i >> 15));
    ASSERT_TRUE(cart_load(snes->cart, type, rom_.data(), size, 0x2000));
  }
};

constexpr uint32_t kAddresses[] = {
    0x000000, 0x001FFF, 0x801234, 0x7E0000, 0x7E2345, 0x7FFFFF, 0x7F0010,  // work RAM
    0x008000, 0x00FFFF, 0x80ABCD, 0x3F9000, 0xBFFFFE,                       // upper halves
    0x408000, 0x401234, 0x6F7000, 0xC01234, 0xC0FF00, 0xFFFFFF, 0xEE0100,   // ROM banks
    0x700000, 0x7D7FFF, 0xF00010, 0xFE0010, 0x206000, 0x006123,             // SRAM and windows
};

TEST_F(BridgeBusFast, ReadsMatchTheGuestBusForEveryMapAndSpeed) {
  for (uint8_t type : {uint8_t(kCartLoRom), uint8_t(kCartHiRom)}) {
    load_patterned(type, 0x80000);
    fill_ram();
    for (int memsel = 0; memsel < 2; memsel++) {
      g_memsel = uint8_t(memsel);
      for (int pass = 0; pass < 2; pass++) {  // the second pass reads cached pages
        for (uint32_t a : kAddresses) {
          SCOPED_TRACE(testing::Message() << "type " << int(type) << " memsel " << memsel << " pass " << pass
                                          << " $" << std::hex << a);
          const Seen b = bridge_read(a);
          const Seen g = guest_read(a);
          EXPECT_EQ(b.value, g.value);
          EXPECT_EQ(b.open_bus, g.open_bus);
          EXPECT_EQ(b.bus_note, g.bus_note);
          EXPECT_EQ(b.step_master, g.step_master);
          EXPECT_EQ(b.accesses, 1u);
          const uint32_t lo = a & 0xFFFF;
          const bool system = !(a & 0x400000);
          EXPECT_EQ(b.cont, system && lo < 0x2000 ? 1u : 0u);
        }
      }
    }
  }
}

TEST_F(BridgeBusFast, CachedRomPagesFollowEveryMapChange) {
  load_patterned(kCartHiRom, 0x40000);
  const uint8_t rom_byte = bridge_bus_read(&g_cpu, 0x208000);
  EXPECT_EQ(rom_byte, cpu_read8(&g_cpu, 0x20, 0x8000));
  // An overlay window takes the page over.
  std::vector<uint8_t> window(kCartOverlaySize, 0x3C);
  cart_set_overlay_bank(snes->cart, 0, window.data());
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x208000), 0x3C);
  cart_set_overlay_bank(snes->cart, 0, nullptr);
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x208000), rom_byte);
  // A replaced image is read at once.
  std::vector<uint8_t> other(0x40000, 0x77);
  ASSERT_TRUE(cart_replace_rom(snes->cart, other.data(), other.size()));
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0xC01234), 0x77);
  // A map type changed in place (no coprocessor map has plain ROM).
  snes->cart->type = kCartSa1;
  g_cpu.open_bus = 0x11;
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0xC01234), cpu_read8(&g_cpu, 0xC0, 0x1234));
  snes->cart->type = kCartHiRom;
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0xC01234), 0x77);
  // Another cartridge at another address.
  load_patterned(kCartLoRom, 0x20000);
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x808000), cpu_read8(&g_cpu, 0x80, 0x8000));
}

TEST_F(BridgeBusFast, WorkRamWritesMatchTheGuestBus) {
  std::vector<uint32_t> hook_offsets;
  static std::vector<uint32_t> *s_seen;
  s_seen = &hook_offsets;
  cpu_set_stage_window_store_hook([](uint32_t off, uint32_t) { s_seen->push_back(off); });
  snes->cart->cpu_bus_address = 0;
  const uint64_t w = g_interp_bridge_write_epoch;
  bridge_bus_step_begin();
  bridge_bus_write(&g_cpu, 0x7F0102, 0x42);
  bridge_bus_write(&g_cpu, 0x801E75, 0x43);
  EXPECT_EQ(bridge_bus_step_master(), 16u);
  EXPECT_EQ(bridge_bus_step_accesses(), 2u);
  // Only a register's own access is ever asked its lead: work RAM keeps none.
  EXPECT_EQ(interp_bridge_access_lead(0x1E75, 99), 99u);
  bridge_bus_step_end();
  cpu_set_stage_window_store_hook(nullptr);
  EXPECT_EQ(ram_[0x10102], 0x42);
  EXPECT_EQ(ram_[0x1E75], 0x43);
  EXPECT_EQ(g_cpu.open_bus, 0x43);
  EXPECT_EQ(snes->cart->cpu_bus_address, 0x801E75u);
  EXPECT_EQ(g_interp_bridge_write_epoch, w + 2);
  EXPECT_EQ(hook_offsets, std::vector<uint32_t>{0x1E75});
}

// With the address watch on, a work-RAM store is logged before it lands,
// exactly as the guest bus logs it, and keeps every other effect.
TEST_F(BridgeBusFast, WorkRamWritesUnderTheAddressWatchAreLoggedLikeTheGuestBus) {
  std::FILE *log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  g_wlog_addr_fp = log;
  g_wlog_addr_enabled = 1;
  g_wlog_addr_lo = 0x0100, g_wlog_addr_hi = 0x01FF;
  g_wlog_addr_n = 0;
  g_wlog_addr_cap = 100;
  g_wlog_addr_state = false;
  g_wlog_halt_off = -1;
  struct Write {
    uint32_t a;
    uint8_t v;
    uint32_t off;
  } writes[] = {{0x7E0150, 0xAB, 0x0150}, {0x800151, 0xCD, 0x0151}, {0x7F0152, 0xEF, 0x10152}, {0x7E0250, 0x11, 0x0250}};
  const uint64_t w = g_interp_bridge_write_epoch;
  for (const Write &x : writes) {
    SCOPED_TRACE(testing::Message() << std::hex << x.a);
    bridge_bus_step_begin();
    bridge_bus_write(&g_cpu, x.a, x.v);
    EXPECT_EQ(bridge_bus_step_master(), 8u);
    bridge_bus_step_end();
    EXPECT_EQ(ram_[x.off], x.v);
    EXPECT_EQ(g_cpu.open_bus, x.v);
    EXPECT_EQ(snes->cart->cpu_bus_address, x.a);
  }
  EXPECT_EQ(g_interp_bridge_write_epoch, w + 4);
  EXPECT_EQ(g_wlog_addr_n, 3u);  // the fourth is outside the window
  const long bridge_end = std::ftell(log);
  for (const Write &x : writes) cpu_write8(&g_cpu, uint8_t(x.a >> 16), uint16_t(x.a), x.v);
  std::fflush(log);
  std::string text(size_t(std::ftell(log)), '\0');
  std::rewind(log);
  ASSERT_EQ(std::fread(text.data(), 1, text.size(), log), text.size());
  EXPECT_NE(text.find("7F:0152=EF w1"), std::string::npos);
  EXPECT_EQ(text.substr(0, size_t(bridge_end)), text.substr(size_t(bridge_end)));
  std::fclose(log);
  g_wlog_addr_fp = nullptr;
  g_wlog_addr_enabled = -1;
  g_wlog_addr_lo = 0xFFFF, g_wlog_addr_hi = 0;
  g_wlog_addr_n = 0;
}

// The run core's own fetch of a plain-ROM opcode plus runOpcodeFetched does
// what the interpreter's fetch through the bus and runOpcode do.
TEST_F(BridgeBusFast, HandedOverOpcodeRunsLikeTheInterpretersFetch) {
  load_cart(kCartLoRom, 0x10000);
  fill_ram();
  struct Program {
    uint32_t pc;
    std::vector<uint8_t> bytes;
    uint8_t m, x;
  } programs[] = {
      {0x808000, {0xA9, 0x34, 0x12}, 0, 1},        // LDA #$1234
      {0x808010, {0xAD, 0x20, 0x00}, 1, 1},        // LDA $0020
      {0x808020, {0x8D, 0x40, 0x00}, 0, 0},        // STA $0040
      {0x00C000, {0x20, 0x00, 0x90}, 1, 1},        // JSR $9000
      {0x80FFFF, {0xEA}, 1, 1},                    // NOP at the end of a bank
  };
  for (const Program &p : programs) {
    SCOPED_TRACE(testing::Message() << std::hex << p.pc);
    for (size_t i = 0; i < p.bytes.size(); i++) {
      uint8_t *at = cart_getRomPtr(snes->cart, uint8_t(p.pc >> 16), uint16_t(p.pc + i));
      ASSERT_NE(at, nullptr);
      *at = p.bytes[i];
    }
    Interp816Cpu a = record(p.pc, p.m, p.x), b = a;
    a.A = b.A = 0x00FF;
    a.E = b.E = 0;

    g_cpu.open_bus = 0;
    bridge_bus_step_begin();
    const int ca = interp816_runOpcode(&a);
    const uint64_t ma = bridge_bus_step_master();
    const uint32_t na = bridge_bus_step_accesses();
    const uint8_t oa = g_cpu.open_bus;
    bridge_bus_step_end();
    std::vector<uint8_t> ram_a = ram_;

    g_cpu.open_bus = 0;
    bridge_bus_step_begin();
    const uint8_t *page = bridge_bus_plain_rom_page(p.pc);
    ASSERT_NE(page, nullptr);
    const uint8_t op = page[p.pc & 0xFF];
    ASSERT_TRUE(interp816_plain_step_next(&b));
    bridge_bus_note_plain_rom_read(&g_cpu, p.pc, op);
    const int cb = interp816_runOpcodeFetched(&b, op);
    EXPECT_EQ(bridge_bus_step_master(), ma);
    EXPECT_EQ(bridge_bus_step_accesses(), na);
    EXPECT_EQ(g_cpu.open_bus, oa);
    bridge_bus_step_end();

    EXPECT_EQ(cb, ca);
    EXPECT_EQ(b.PC, a.PC);
    EXPECT_EQ(b.A, a.A);
    EXPECT_EQ(b.S, a.S);
    EXPECT_EQ(b.Z, a.Z);
    EXPECT_EQ(b.N, a.N);
    EXPECT_EQ(g_interp816_cur_pc, p.pc);
    EXPECT_EQ(ram_, ram_a);
  }
}

// Operands are read from the code page the opcode's fetch checked against
// the map's generation, at the page's speed; a write that moves the
// generation inside the instruction (an SA-1's bank registers) drops the
// page, and nothing else does, and a write of MEMSEL moves its speed.
TEST_F(BridgeBusFast, AWriteThatMovesTheMapDropsTheCodePage) {
  load_patterned(kCartSa1, 0x80000);
  ASSERT_NE(snes->cart->sa1, nullptr);
  static const uint8_t kPage[256] = {};
  auto take_page = [&] {
    g_bridge_code_page = BridgeCodePage{0x0080, g_cart_map_generation, g_snes, kPage};
    ASSERT_EQ(bridge_code_page_of_operand(0x008012), kPage);
  };
  bridge_bus_step_begin();
  take_page();
  bridge_bus_write(&g_cpu, 0x000123, 0x55);  // work RAM
  bridge_bus_write(&g_cpu, 0x002100, 0x0F);  // a PPU register
  EXPECT_EQ(bridge_code_page_of_operand(0x008012), kPage);
  bridge_bus_write(&g_cpu, 0x002221, 0x03);  // a ROM bank register
  EXPECT_EQ(bridge_code_page_of_operand(0x008012), nullptr);
  take_page();
  ASSERT_TRUE(bridge_bus_write_word(&g_cpu, 0x002222, 0x002223, 0x0504, false));
  EXPECT_EQ(bridge_code_page_of_operand(0x008012), nullptr);
  // MEMSEL, written in the middle of an instruction (a JSL's push can), moves
  // the speed of a fast bank's code page at once.
  g_bridge_code_page = BridgeCodePage{0x8080, g_cart_map_generation, g_snes, kPage};
  bridge_bus_write(&g_cpu, 0x00420D, 0x01);
  EXPECT_EQ(g_bridge_code_page.speed, 6u);
  bridge_bus_write(&g_cpu, 0x00420D, 0x00);
  EXPECT_EQ(g_bridge_code_page.speed, 8u);
  bridge_bus_step_end();
  g_bridge_code_page = BridgeCodePage{};
}

// The run core's opcode fetch starts the step with its own access: the same
// timing, leads, bus note and open bus as the step's start and the fetch's
// note one after the other, at both ROM speeds.
TEST_F(BridgeBusFast, OpcodeFetchThatStartsTheStepLeavesWhatStartAndFetchLeave) {
  load_patterned(kCartLoRom, 0x80000);
  for (uint8_t memsel : {0, 1}) {
    for (uint32_t pc : {0x808012u, 0x00C0FFu, 0x808000u}) {
      SCOPED_TRACE(testing::Message() << "memsel " << int(memsel) << " pc " << std::hex << pc);
      g_memsel = memsel;
      struct After {
        uint64_t master;
        uint32_t accesses, bus_note;
        uint32_t lead_lo, lead_hi;
        uint8_t open_bus;
        bool operator==(const After &) const = default;
      };
      auto after = [&] {
        After a{bridge_bus_step_master(), bridge_bus_step_accesses(), snes->cart->cpu_bus_address,
                interp_bridge_access_lead(uint16_t(pc), ~0u), interp_bridge_access_lead(uint16_t(pc + 1), ~0u),
                g_cpu.open_bus};
        bridge_bus_step_end();
        return a;
      };
      bridge_bus_step_begin();
      bridge_bus_note_plain_rom_read(&g_cpu, pc, 0x3C);
      const After apart = after();
      g_cpu.open_bus = 0;
      snes->cart->cpu_bus_address = 0;
      bridge_bus_step_begin_fetched(&g_cpu, pc, 0x3C, bridge_plain_rom_speed(pc));
      const After together = after();
      EXPECT_EQ(together, apart);
      EXPECT_EQ(together.accesses, 1u);
      EXPECT_EQ(together.master, cpu_region_speed(pc));
    }
  }
}

TEST_F(BridgeBusFast, PlainRomPagesLeaveOutEveryOtherWindow) {
  load_patterned(kCartLoRom, 0x80000);
  EXPECT_NE(bridge_bus_plain_rom_page(0x808012), nullptr);
  EXPECT_NE(bridge_bus_plain_rom_page(0x401234), nullptr);  // LoROM mirror below $8000
  EXPECT_EQ(bridge_bus_plain_rom_page(0x001234), nullptr);  // work RAM / registers
  EXPECT_EQ(bridge_bus_plain_rom_page(0x7E8000), nullptr);  // work RAM bank
  EXPECT_EQ(bridge_bus_plain_rom_page(0x700000), nullptr);  // SRAM
  EXPECT_EQ(bridge_bus_plain_rom_page(0xF00000), nullptr);  // SRAM mirror
  EXPECT_EQ(bridge_bus_plain_rom_page(0x006000), nullptr);  // open-bus window
  const uint8_t *p = bridge_bus_plain_rom_page(0x808012);
  EXPECT_EQ(p, cart_getRomPtr(snes->cart, 0x80, 0x8000));
}

// The run core looks at the opcode before the pc hook runs; a hook that
// changes the map in between must not leave the old byte to be executed:
// the step runs what the interpreter's own fetch would read now.
TEST_F(BridgeBusFast, PcHookThatChangesTheMapChangesTheFetchedOpcode) {
  load_cart(kCartHiRom, 0x100000);
  put(0x208000, {0xE8, 0x60});  // INX; RTS
  static std::vector<uint8_t> overlay;
  overlay.assign(0x8000, 0xEA);
  overlay[0] = 0xC8;  // INY
  overlay[1] = 0x60;  // RTS
  static Snes *machine;
  machine = snes;
  interp_bridge_set_pc_hook([](uint32_t pc24, uint8_t, uint8_t) {
    if (pc24 == 0x208000) cart_set_overlay_bank(machine->cart, 0, overlay.data());
  });
  g_cpu.S = 0x1F0;
  g_cpu.X = g_cpu.Y = 0;
  g_cpu.E = 0;
  g_cpu.M = g_cpu.Xf = 1;
  interp_bridge_run(&g_cpu, 0x208000);
  interp_bridge_set_pc_hook(nullptr);
  cart_set_overlay_bank(snes->cart, 0, nullptr);
  EXPECT_EQ(g_cpu.Y, 1);
  EXPECT_EQ(g_cpu.X, 0);
}

// MEMSEL set by a pc hook (not by a write on the bus) times the step's
// operands at the new speed too, as it does the opcode's fetch. The run's
// last step (of the 1,000 it may take, NOPs before it) is the load.
TEST_F(BridgeBusFast, PcHookThatSetsMemselTimesTheOperandsAtTheNewSpeed) {
  load_cart(kCartLoRom, 0x80000);
  put(0x8083E7, {0xAD, 0x34, 0x12});  // LDA $1234
  machinetest::ScopedEnv env{{"KESTRUNE_INTERP_STEP_CAP", "1000"}};
  switches_reload();
  g_memsel = 0;
  interp_bridge_set_pc_hook([](uint32_t pc24, uint8_t, uint8_t) {
    if (pc24 == 0x8083E7) g_memsel = 1;
  });
  g_cpu.E = 0;
  g_cpu.M = g_cpu.Xf = 1;
  g_cpu.DB = 0;
  g_cpu.S = 0x1F0;
  interp_bridge_run(&g_cpu, 0x808000);
  interp_bridge_set_pc_hook(nullptr);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x8083EAu);
  // The opcode and its two operand bytes in the fast bank, then work RAM.
  EXPECT_EQ(bridge_bus_step_master(), 6u + 6u + 6u + 8u);
  g_memsel = 0;
  env.set("KESTRUNE_INTERP_STEP_CAP", nullptr);
  switches_reload();
}

}  // namespace

// ---- the opcode switch compiled against the bus ----
// The run core's records (wired to the bus's four callbacks) execute a
// handed-over opcode through bridge_bus_execute, which calls the bus
// directly; a record whose pointers lead to the same callbacks through relays
// goes the interpreter's own way. One instruction either way must leave the
// same machine.

namespace relay {
uint8_t read(void *m, uint32_t a) { return bridge_bus_read(m, a); }
void write(void *m, uint32_t a, uint8_t v) { bridge_bus_write(m, a, v); }
bool read_word(void *m, uint32_t lo, uint32_t hi, uint16_t *out) { return bridge_bus_read_word(m, lo, hi, out); }
bool write_word(void *m, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
  return bridge_bus_write_word(m, lo, hi, v, high_first);
}
}  // namespace relay

struct StepOutcome {
  std::vector<uint8_t> regs;  // the record from A to its end
  int cycles;
  uint64_t step_master;
  uint32_t accesses, lead_lo, lead_hi, bus_note, cur_pc;
  uint8_t open_bus;
  uint64_t write, vol, cont, live, dyn;
  std::vector<uint8_t> ram;
};

class BridgeBusInline : public BridgeBusFast {
 protected:
  StepOutcome step(Interp816Cpu rec, const std::vector<uint8_t> &ram_before, uint16_t last_adr) {
    ram_ = ram_before;
    bridge_bus_reset_dynamic_cache();
    g_cpu.open_bus = 0x5A;
    snes->cart->cpu_bus_address = 0;
    bridge_bus_step_begin();
    StepOutcome o{};
    // As the run core steps: the opcode fetched through the bus, then handed over.
    const uint8_t op = bridge_bus_read(&g_cpu, uint32_t(rec.K) << 16 | rec.PC);
    o.cycles = interp816_runOpcodeFetched(&rec, op);
    o.step_master = bridge_bus_step_master();
    o.accesses = bridge_bus_step_accesses();
    o.lead_lo = interp_bridge_access_lead(last_adr, 0);
    o.lead_hi = interp_bridge_access_lead(uint16_t(last_adr + 1), 0);
    bridge_bus_step_end();
    const uint8_t *from = reinterpret_cast<const uint8_t *>(&rec.A);
    o.regs.assign(from, reinterpret_cast<const uint8_t *>(&rec + 1));
    o.bus_note = snes->cart->cpu_bus_address;
    o.cur_pc = g_interp816_cur_pc;
    o.open_bus = g_cpu.open_bus;
    o.write = g_interp_bridge_write_epoch;
    o.vol = bridge_volatile_read_epoch();
    o.cont = bridge_continuous_read_epoch();
    o.live = bridge_idle_live_epoch();
    o.dyn = bridge_dynamic_progress_epoch();
    o.ram = ram_;
    return o;
  }
};

TEST_F(BridgeBusInline, EveryAccessKindLeavesWhatTheCallbacksLeave) {
  load_patterned(kCartLoRom, 0x80000);
  fill_ram();
  // Direct-page pointers used by the indirect forms.
  ram_[0x0010] = 0xF0, ram_[0x0011] = 0x1F, ram_[0x0012] = 0x7E;  // $7E1FF0
  ram_[0x0020] = 0x00, ram_[0x0021] = 0x90;                        // $9000 (ROM)
  ram_[0x0030] = 0x14, ram_[0x0031] = 0x42;                        // $4214 (registers)
  const std::vector<uint8_t> ram_before = ram_;
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    uint8_t m, x, e;
    uint16_t d, last_adr;
    uint32_t pc = 0x80C000;
    uint16_t s = 0x01FF;
  } cases[] = {
      // last_adr: the low 16 bits of the last byte the instruction accesses.
      {"LDA dp (8)", {0xA5, 0x40}, 1, 1, 0, 0, 0x0040},
      {"LDA dp (16, unaligned D)", {0xA5, 0xFF}, 0, 1, 0, 0x0101, 0x0201},
      {"LDA abs ROM (16)", {0xAD, 0x34, 0x92}, 0, 0, 0, 0, 0x9235},
      {"LDA abs registers (16)", {0xAD, 0x14, 0x42}, 0, 0, 0, 0, 0x4215},
      {"LDA abs open bus", {0xAD, 0x00, 0x60}, 1, 1, 0, 0, 0x6000},
      {"LDA abs ROM across a page (16)", {0xAD, 0xFF, 0x92}, 0, 1, 0, 0, 0x9300},
      {"LDA abs from low work RAM into registers (16)", {0xAD, 0xFF, 0x1F}, 0, 1, 0, 0, 0x2000},
      {"LDA long $7F (16)", {0xAF, 0xFE, 0xFF, 0x7F}, 0, 1, 0, 0, 0xFFFF},
      {"LDA (dp),Y (16-bit index)", {0xB1, 0x10}, 0, 0, 0, 0, 0x2225},
      {"LDA [dp],Y", {0xB7, 0x10}, 1, 0, 0, 0, 0x2224},
      {"LDA (dp) registers (16)", {0xB2, 0x30}, 0, 1, 0, 0, 0x4215},
      {"LDA abs,X into the next bank (16)", {0xBD, 0xFF, 0xFF}, 0, 0, 0, 0, 0x0112},
      {"STA dp (16)", {0x85, 0x50}, 0, 1, 0, 0, 0x0051},
      {"STA abs,Y registers (16)", {0x99, 0xCE, 0x41}, 0, 1, 0, 0, 0x4203},
      {"STA long $7E (8)", {0x8F, 0x73, 0x1E, 0x7E}, 1, 1, 0, 0, 0x1E73},
      {"STA long $7E (16)", {0x8F, 0x10, 0x20, 0x7E}, 0, 1, 0, 0, 0x2011},
      {"STA long $7F (16)", {0x8F, 0x00, 0x30, 0x7F}, 0, 1, 0, 0, 0x3001},
      {"STA abs from low work RAM into registers (16)", {0x8D, 0xFF, 0x1F}, 0, 1, 0, 0, 0x2000},
      {"STA dp over the stage window's first byte (16)", {0x85, 0x71}, 0, 1, 0, 0x1E00, 0x1E72},
      {"STZ abs open-bus window", {0x9C, 0x00, 0x70}, 1, 1, 0, 0, 0x7000},
      {"INC dp (16, high byte first)", {0xE6, 0x60}, 0, 1, 0, 0, 0x0060},
      {"ASL abs (8)", {0x0E, 0x00, 0x05}, 1, 1, 0, 0, 0x0500},
      {"TSB abs (16)", {0x0C, 0x80, 0x03}, 0, 1, 0, 0, 0x0380},
      {"PHA (16)", {0x48}, 0, 1, 0, 0, 0x01FE},
      {"PLX (16)", {0xFA}, 1, 0, 0, 0, 0x0201},
      {"PEI", {0xD4, 0x20}, 1, 1, 0, 0, 0x01FE},
      {"JSR (abs,X)", {0xFC, 0x00, 0x90}, 1, 1, 0, 0, 0x01FE},
      {"JSL", {0x22, 0x00, 0x80, 0x01}, 1, 1, 0, 0, 0x01FD},
      {"RTL", {0x6B}, 1, 1, 0, 0, 0x0202},
      {"RTS in emulation mode", {0x60}, 1, 1, 1, 0, 0x0101},
      {"JMP [abs]", {0xDC, 0x10, 0x00}, 1, 1, 0, 0, 0x0012},
      {"MVN", {0x54, 0x7E, 0x00}, 0, 0, 0, 0, 0x0234},
      {"BNE taken", {0xD0, 0x10}, 1, 1, 0, 0, 0xC001},
      {"REP", {0xC2, 0x30}, 1, 1, 0, 0, 0xC001},
      {"JMP abs", {0x4C, 0x00, 0x90}, 1, 1, 0, 0, 0xC002},
      // Operands that leave the page, wrap the bank into work RAM or run there.
      {"LDA abs, operands across a page", {0xAD, 0x34, 0x92}, 1, 1, 0, 0, 0x9234, 0x80C0FE},
      {"LDA abs, operands wrapping the bank", {0xAD, 0x34, 0x92}, 1, 1, 0, 0, 0x9234, 0x80FFFE},
      {"JML, operands at the end of a page", {0x5C, 0x00, 0x80, 0x01}, 1, 1, 0, 0, 0xC0FF, 0x80C0FC},
      {"LDA long, operands across a page (16)", {0xAF, 0x40, 0x00, 0x7E}, 0, 1, 0, 0, 0x0041, 0x80C0FD},
      {"JML from work RAM", {0x5C, 0x00, 0x80, 0x00}, 1, 1, 0, 0, 0x0103, 0x000100},
      {"LDA long from bank $7E", {0xAF, 0x40, 0x00, 0x00}, 0, 1, 0, 0, 0x0041, 0x7E4000},
      // Stack words, which the wired record takes two bytes at a time in low
      // work RAM: calls and returns, and pushes and pulls that wrap the page
      // in emulation mode, the bank, or leave work RAM.
      {"JSR abs", {0x20, 0x00, 0x90}, 1, 1, 0, 0, 0x01FE},
      {"RTS", {0x60}, 1, 1, 0, 0, 0x0201},
      {"PHA (16) in emulation mode from the page's bottom", {0x48}, 0, 1, 1, 0, 0x01FF, 0x80C000, 0x0100},
      {"PLA (16) in emulation mode across the page", {0x68}, 0, 1, 1, 0, 0x0100, 0x80C000, 0x01FE},
      {"PHD with S at $0000", {0x0B}, 1, 1, 0, 0, 0xFFFF, 0x80C000, 0x0000},
      {"PLD up to the top of low work RAM", {0x2B}, 1, 1, 0, 0, 0x1FFF, 0x80C000, 0x1FFD},
      {"PLD across into the registers", {0x2B}, 1, 1, 0, 0, 0x2000, 0x80C000, 0x1FFE},
      {"RTL from deeper in the stack", {0x6B}, 1, 1, 0, 0, 0x01F3, 0x80C000, 0x01F0},
      // Immediate operands, which the wired record fetches as operands.
      {"EOR # (16)", {0x49, 0x34, 0x12}, 0, 1, 0, 0, 0xC002},
      {"LDX # (8)", {0xA2, 0x34}, 1, 1, 0, 0, 0xC001},
      {"BIT # (16)", {0x89, 0x00, 0x80}, 0, 1, 0, 0, 0xC002},
      {"CPY # (16), operand across a page", {0xC0, 0x34, 0x02}, 1, 0, 0, 0, 0xC100, 0x80C0FE},
      {"ADC # (16), operand wrapping the bank into work RAM", {0x69, 0x34, 0x12}, 0, 1, 0, 0, 0x0000, 0x80FFFE},
      {"LDA # (16) from work RAM", {0xA9, 0x34, 0x12}, 0, 1, 0, 0, 0x0102, 0x000100},
      {"CMP # (8) from bank $7E", {0xC9, 0x34}, 1, 1, 0, 0, 0x4001, 0x7E4000},
  };
  // The cases whose last access is a register's or open bus's: those keep
  // their leads, work RAM and ROM none.
  const std::set<std::string> led = {"LDA abs registers (16)",
                                     "LDA abs open bus",
                                     "LDA (dp),Y (16-bit index)",  // $2224 of bank 0: open bus
                                     "LDA abs from low work RAM into registers (16)",
                                     "LDA (dp) registers (16)",
                                     "STA abs,Y registers (16)",
                                     "STA abs from low work RAM into registers (16)",
                                     "STZ abs open-bus window",
                                     "PLD across into the registers",
                                     "PHD with S at $0000"};  // its low byte goes to ROM
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t pc = c.pc;
    std::vector<uint8_t> ram = ram_before;
    for (size_t i = 0; i < c.bytes.size(); i++) {
      const uint16_t at16 = uint16_t(pc + i);
      const uint8_t bank = uint8_t(pc >> 16);
      uint8_t *at = cart_getRomPtr(snes->cart, bank, at16);
      if (bank == 0x7E) at = &ram[at16];
      if (!at && !(bank & 0x40) && at16 < 0x2000) at = &ram[at16];
      ASSERT_NE(at, nullptr);
      *at = c.bytes[i];
    }
    Interp816Cpu wired = record(pc, c.m, c.x);
    wired.E = c.e;
    wired.D = c.d;
    wired.A = 0x1234, wired.X = c.x ? 0x12 : 0x0112, wired.Y = c.x ? 0x34 : 0x0234;
    wired.S = c.s;
    wired.DB = 0x00;
    wired.Z = 0;
    Interp816Cpu relayed = wired;
    relayed.read = relay::read;
    relayed.write = relay::write;
    relayed.read_word = relay::read_word;
    relayed.write_word = relay::write_word;
    // Only the read callback is the bus's own: the record steps through its
    // callbacks, the bus's read among them.
    Interp816Cpu mixed = relayed;
    mixed.read = bridge_bus_read;
    ASSERT_TRUE(bridge_bus_wired(&wired));
    ASSERT_FALSE(bridge_bus_wired(&mixed));
    ASSERT_FALSE(bridge_bus_wired(&relayed));

    const StepOutcome b = step(relayed, ram, c.last_adr);
    for (const Interp816Cpu &rec : {wired, mixed}) {
      SCOPED_TRACE(rec.write == bridge_bus_write ? "wired" : "mixed");
      const StepOutcome a = step(rec, ram, c.last_adr);
      EXPECT_EQ(a.regs, b.regs);
      EXPECT_EQ(a.cycles, b.cycles);
      EXPECT_EQ(a.step_master, b.step_master);
      EXPECT_EQ(a.accesses, b.accesses);
      EXPECT_EQ(a.lead_lo, b.lead_lo);
      EXPECT_EQ(a.lead_hi, b.lead_hi);
      EXPECT_EQ(a.lead_lo != 0, led.count(c.what) == 1) << "the last access is not at the named address";
      EXPECT_EQ(a.bus_note, b.bus_note);
      EXPECT_EQ(a.cur_pc, b.cur_pc);
      EXPECT_EQ(a.open_bus, b.open_bus);
      EXPECT_EQ(a.write, b.write);
      EXPECT_EQ(a.vol, b.vol);
      EXPECT_EQ(a.cont, b.cont);
      EXPECT_EQ(a.live, b.live);
      EXPECT_EQ(a.dyn, b.dyn);
      EXPECT_TRUE(a.ram == b.ram);
    }
  }
}
