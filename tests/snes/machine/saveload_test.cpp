// The machine state stream: byte-exact round trips, sizes per version and
// the old layouts that are still read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/state/state_stream.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/machine/machine_fixture.h"

namespace machinetest {
namespace {

// Runs the save twice: once without a buffer to measure it, then into a buffer of exactly that
// size. The version is a global setting, so it is put back to the default before returning. Saving
// is not free of side effects: it clears the CPU's E flag.
std::vector<uint8_t> save_machine(Snes *snes, uint32_t version) {
  snes_saveload_set_version(version);
  MemorySaveLoadStream m;
  memory_stream_open(&m, nullptr, SIZE_MAX, true);
  snes_saveload(snes, &m.base);
  std::vector<uint8_t> buf(m.position);
  memory_stream_open(&m, buf.data(), buf.size(), true);
  snes_saveload(snes, &m.base);
  EXPECT_FALSE(m.failed);
  EXPECT_EQ(m.position, buf.size()) << "measuring gives the real size";
  snes_saveload_set_version(0);
  return buf;
}

// Loads and reports how many bytes the load consumed (SIZE_MAX on failure).
size_t load_machine(Snes *snes, const std::vector<uint8_t> &buf, uint32_t version) {
  snes_saveload_set_version(version);
  MemorySaveLoadStream m;
  // The stream type serves both directions and takes a mutable pointer, hence the cast; the false
  // argument opens it for loading.
  memory_stream_open(&m, const_cast<uint8_t *>(buf.data()), buf.size(), false);
  snes_saveload(snes, &m.base);
  snes_saveload_set_version(0);
  return m.failed ? SIZE_MAX : m.position;
}

// Appends what one part's saveload writes.
template <typename Fn>
void append_part(std::vector<uint8_t> &out, Fn fn) {
  // Measures and then writes, as save_machine does, so fn runs twice and must produce the same
  // number of bytes each time.
  MemorySaveLoadStream m;
  memory_stream_open(&m, nullptr, SIZE_MAX, true);
  fn(&m.base);
  std::vector<uint8_t> part(m.position);
  memory_stream_open(&m, part.data(), part.size(), true);
  fn(&m.base);
  out.insert(out.end(), part.begin(), part.end());
}

// Appends the raw bytes of v in the host's byte order. The width comes from T, so callers name the
// type explicitly; a bare literal would be written as an int.
template <typename T>
void append_value(std::vector<uint8_t> &out, T v) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

class SaveloadTest : public MachineTest {
 protected:
  // Puts recognisable values into fields across the machine, so that a field lost or swapped in
  // the stream shows up after loading.
  void scribble() {
    snes->cpu->a = 0x1234;
    snes->cpu->e = 1;
    snes->ram[0x00042] = 0x42;
    snes->ram[0x1FFFF] = 0x99;
    snes->wram_port_addr = 0x1ABCD;
    snes->strobe = 1;
    snes->serial_count1 = 7;
    snes->latched_pad1 = 0x0123;
    snes->latched_pad2 = 0x0456;
    snes->beam_nmi_flag = 1;
    snes->field = 1;
    snes->h = 1000;
    snes->v = 200;
    snes->apu_owed = 12.5;
    snes->htime = 0x155;
    snes->irq_count = 77;
    snes->missed_irq_count = 3;
    snes->late_vtime_writes = 4;
    snes->hdma_beam_off = 1;
    snes->wrio_latch = 0;
    snes->multiplicand = 0x21;
    snes->quotient = 0x4321;
    snes->apu->ram[0x300] = 0x5A;
    snes->apu->outPorts[2] = 0x77;
    snes->dma->channel[3].aAdr = 0xBEEF;
    snes->ppu->r.setini = 0x04;
    snes->ppu->vram[0x100] = 0xCAFE;
    // The joypad state is a global and not part of Snes, so every machine in the process shares
    // it.
    g_jp.pad[6] = 0x0ABC;
  }

  // A second machine with work RAM of its own, not installed in the globals. The RAM is declared
  // before the pointer because snes_init is handed its storage, and the destructor frees the
  // machine while that storage still exists.
  struct Other {
    std::vector<uint8_t> ram = std::vector<uint8_t>(kSnesWramSize);
    Snes *snes = nullptr;
    Other() {
      snes = snes_init(ram.data());
      snes_reset(snes, true);
    }
    ~Other() { snes_free(snes); }
  };
};

TEST_F(SaveloadTest, Version12RoundTripsByteForByte) {
  scribble();
  const std::vector<uint8_t> first = save_machine(snes, 12);
  EXPECT_EQ(snes->cpu->e, 0) << "saving clears the E flag";
  // The APU block: unit block and credits, then the S-DSP (34,272) and the SPC700 (22).
  const size_t expected = 24 + (65576 + 3 + 1 + 34272 + 22) + 222 + 66664 + snes->cart->sram_size + 96 + 131072 +
                          4 + 3 + 4 + 58 + 1 + 1;
  // In stream order: CPU, APU, DMA (222), PPU, cartridge RAM, timing block (96), work RAM, port
  // address (4), strobe and serial counts (3), pad latches (4), joypad block (58), then one byte
  // each for the beam's NMI flag and the field. That is 298,023 bytes plus the cartridge RAM.
  EXPECT_EQ(first.size(), expected);

  Other other;
  // Both machines share this global, so it must be wiped before the load; otherwise the pad check
  // at the end would find the value scribble left there.
  g_jp = JoypadState{};
  ASSERT_EQ(load_machine(other.snes, first, 12), first.size());
  // Saving the loaded machine again compares the whole stream, which also covers the fields not
  // checked by name below.
  EXPECT_EQ(save_machine(other.snes, 12), first);

  Snes *o = other.snes;
  EXPECT_EQ(o->cpu->a, 0x1234);
  EXPECT_EQ(o->cpu->e, 0);
  EXPECT_EQ(o->ram[0x1FFFF], 0x99);
  EXPECT_EQ(o->wram_port_addr, 0x1ABCDu);
  EXPECT_EQ(o->serial_count1, 7);
  EXPECT_EQ(o->latched_pad2, 0x0456);
  EXPECT_EQ(o->beam_nmi_flag, 1);
  EXPECT_EQ(o->field, 1);
  EXPECT_EQ(o->h, 1000);
  EXPECT_EQ(o->v, 200);
  EXPECT_EQ(o->apu_owed, 12.5);
  EXPECT_EQ(o->htime, 0x155);
  EXPECT_EQ(o->irq_count, 77u);
  EXPECT_EQ(o->missed_irq_count, 3u);
  EXPECT_EQ(o->late_vtime_writes, 4u);
  EXPECT_EQ(o->hdma_beam_off, 1);
  EXPECT_EQ(o->wrio_latch, 0);
  EXPECT_EQ(o->multiplicand, 0x21);
  EXPECT_EQ(o->quotient, 0x4321);
  EXPECT_EQ(o->apu->ram[0x300], 0x5A);
  EXPECT_EQ(o->apu->outPorts[2], 0x77);
  EXPECT_EQ(o->dma->channel[3].aAdr, 0xBEEF);
  EXPECT_EQ(o->ppu->r.setini, 0x04);
  EXPECT_EQ(o->ppu->vram[0x100], 0xCAFE);
  EXPECT_EQ(g_jp.pad[6], 0x0ABC);
}

// Loading moves the beam and its settings: the short synchronisations that
// follow start from the loaded position, not from what the machine knew of
// the line it was on before.
TEST_F(SaveloadTest, LoadedBeamRaisesTheIrqAtItsOwnPoint) {
  // Arms the H timer alone, so the IRQ comes on each line at the given dot; a dot is four clocks.
  const auto h_irq_at = [](Snes *m, uint8_t dot) {
    snes_set_hdma_beam_enabled(m, false);
    snes_writeReg(m, 0x4207, dot);
    snes_writeReg(m, 0x4208, 0);
    snes_writeReg(m, 0x4200, 0x10);
  };
  // Advances one dot at a time and drops the IRQs met on the way, so none is pending on arrival.
  const auto run_to = [](Snes *m, uint16_t line, uint16_t h) {
    while (m->v != line || m->h < h) {
      snes_sync_master_clock(m, m->master_clock + 4);
      m->irq_pending = 0;
    }
  };
  // This machine waits for dot 100 (clock 400) early in line 10.
  h_irq_at(snes, 100);
  run_to(snes, 10, 40);
  // The saved one waits for dot 80 (clock 320) at clock 300 of line 20.
  Other other;
  h_irq_at(other.snes, 80);
  // Stops 20 clocks short of the saved machine's IRQ point, so the IRQ is still to come when the
  // state is loaded.
  run_to(other.snes, 20, 300);
  const std::vector<uint8_t> buf = save_machine(other.snes, 12);
  ASSERT_EQ(load_machine(snes, buf, 12), buf.size());
  // A fresh machine given the same state and steps is the yardstick.
  Other fresh;
  ASSERT_EQ(load_machine(fresh.snes, buf, 12), buf.size());
  // With the master clocks equal, the two machines differ only in what they did before the load,
  // and that must not show.
  fresh.snes->master_clock = snes->master_clock;
  ASSERT_EQ(snes->irq_pending, 0);
  // Four steps of 8 clocks take the beam from 300 to 332, past clock 320 but well short of 400,
  // where the first machine's own timer would have fired.
  for (int i = 0; i < 4; i++)
    for (Snes *m : {snes, fresh.snes}) snes_sync_master_clock(m, m->master_clock + 8);
  EXPECT_EQ(snes->irq_pending, 1);
  EXPECT_EQ(fresh.snes->irq_pending, 1);
  EXPECT_EQ(snes->v, 20);
  EXPECT_EQ(snes->h, fresh.snes->h);
  EXPECT_GT(snes->h, 320);
}

TEST_F(SaveloadTest, OlderVersionsLeaveOutTheirLaterFields) {
  scribble();
  const size_t full = save_machine(snes, 12).size();
  struct Case {
    uint32_t version;
    size_t missing;
  };
  // Versions 10 and 11 lack the field byte; 8 and 9 also lack the beam's NMI flag.
  for (const Case c : {Case{11, 1}, Case{10, 1}, Case{9, 2}, Case{8, 2}}) {
    const std::vector<uint8_t> buf = save_machine(snes, c.version);
    EXPECT_EQ(buf.size(), full - c.missing) << c.version;
    Other other;
    // Both start at 1, so a 0 after loading shows that the load clears a field its version does
    // not carry. From version 10 on, the NMI flag is in the stream and comes back as the 1 set by
    // scribble.
    other.snes->field = 1;
    other.snes->beam_nmi_flag = 1;
    ASSERT_EQ(load_machine(other.snes, buf, c.version), buf.size()) << c.version;
    EXPECT_EQ(other.snes->field, 0) << c.version;
    EXPECT_EQ(other.snes->beam_nmi_flag, c.version >= 10 ? 1 : 0) << c.version;
  }
}

TEST_F(SaveloadTest, Version6HasNoPadLatches) {
  scribble();
  const size_t full = save_machine(snes, 12).size();
  const std::vector<uint8_t> buf = save_machine(snes, 6);
  // Gone are the two trailing flag bytes, the 58-byte joypad block, and 7 bytes of pad state:
  // strobe, two serial counts and two 16-bit latches.
  EXPECT_EQ(buf.size(), full - 2 - 58 - 7);
  Other other;
  other.snes->strobe = 1;
  other.snes->latched_pad1 = 0xFFF;
  ASSERT_EQ(load_machine(other.snes, buf, 6), buf.size());
  EXPECT_EQ(other.snes->strobe, 0);
  EXPECT_EQ(other.snes->latched_pad1, 0);
  EXPECT_EQ(other.snes->hdma_beam_off, 1) << "the 96-byte timing block";

  // Version 5 carries no timing block: the fields keep their values.
  const std::vector<uint8_t> v5 = save_machine(snes, 5);
  EXPECT_EQ(v5.size(), buf.size() - 96);
  // Differs from the $155 scribble gave the saved machine, so a timer value wrongly taken from the
  // stream would be noticed.
  other.snes->htime = 0x0AA;
  ASSERT_EQ(load_machine(other.snes, v5, 5), v5.size());
  EXPECT_EQ(other.snes->htime, 0x0AA);
}

// A stream as an older writer made it: the 216-byte DMA block, then (for
// version 7) the 40-byte timing block.
std::vector<uint8_t> old_layout_stream(Snes *snes, uint32_t version, bool old_timing) {
  // The parts carry no names or tags, so they must be appended in exactly the order the loader
  // reads them. The caller chooses the timing block separately from the version: the tests pair
  // version 7 with the 40-byte block and version 8 with the 96-byte one.
  std::vector<uint8_t> out;
  append_part(out, [&](SaveLoadStream *s) { cpu_saveload(snes->cpu, s); });
  append_part(out, [&](SaveLoadStream *s) { apu_saveload(snes->apu, s); });
  std::vector<uint8_t> dma(216, 0);
  // The channel array fills the first 208 bytes, 26 for each of the eight channels; the cycle
  // counter and busy flag follow it.
  std::memcpy(dma.data(), snes->dma->channel, 208);
  dma[208] = 0x10;  // DMA cycle counter
  dma[212] = 0;     // busy
  out.insert(out.end(), dma.begin(), dma.end());
  append_part(out, [&](SaveLoadStream *s) { ppu_saveload(snes->ppu, s); });
  append_part(out, [&](SaveLoadStream *s) { cart_saveload(snes->cart, s); });
  if (old_timing) {
    // Offsets within the 40-byte block. Words are low byte first, so $34 at 28 and $12 at 29 load
    // as $1234. It has no place for IRQ counts, the WRIO latch, the multiplicand or the HDMA beam
    // switch.
    std::vector<uint8_t> t(40, 0);
    t[2] = 123;   // V
    t[24] = 1;    // in NMI
    t[26] = 1;    // in vblank
    t[27] = 1;    // auto-joypad enable
    t[28] = 0x34; // auto-joypad timer
    t[29] = 0x12;
    t[30] = 0xEE; // ignored
    t[32] = 0x01; // product
    t[33] = 0xFE;
    t[36] = 0x01; // quotient
    t[37] = 0x01;
    out.insert(out.end(), t.begin(), t.end());
  } else {
    // The 96-byte block keeps V at the same offset but also carries the IRQ count and the HDMA
    // beam switch, which the test reads back.
    std::vector<uint8_t> t(96, 0);
    t[2] = 45;   // V
    t[28] = 9;   // IRQ count
    t[81] = 1;   // HDMA beam off
    out.insert(out.end(), t.begin(), t.end());
  }
  out.insert(out.end(), snes->ram, snes->ram + kSnesWramSize);
  append_value<uint32_t>(out, 0x00123);
  append_value<uint8_t>(out, 0);   // strobe
  append_value<uint8_t>(out, 16);  // serial counts
  append_value<uint8_t>(out, 16);
  append_value<uint16_t>(out, 0x0080);
  append_value<uint16_t>(out, 0x0001);
  // The joypad block entered the stream with version 8.
  if (version >= 8) append_part(out, [&](SaveLoadStream *s) { joypad_saveload(s); });
  return out;
}

TEST_F(SaveloadTest, Version7OldDmaLayoutBringsTheOldTimingBlock) {
  snes->ram[0x10] = 0x66;
  const std::vector<uint8_t> buf = old_layout_stream(snes, 7, true);
  Other other;
  Snes *o = other.snes;
  // Non-zero values in fields the old blocks do not hold, so the zeros checked below prove that
  // the load resets them and does not leave them alone.
  o->irq_count = 55;
  o->missed_irq_count = 5;
  o->wrio_latch = 1;
  o->multiplicand = 0xFF;
  o->hdma_beam_off = 1;
  o->cpu->e = 1;
  dma_hdma_pending_init_set(o->dma, 0xFF);
  ASSERT_EQ(load_machine(o, buf, 7), buf.size());
  EXPECT_EQ(o->v, 123);
  EXPECT_EQ(o->in_nmi, 1);
  EXPECT_EQ(o->in_vblank, 1);
  EXPECT_EQ(o->auto_joypad_enable, 1);
  EXPECT_EQ(o->auto_joypad_timer, 0x1234);
  EXPECT_EQ(o->product, 0xFE01);
  EXPECT_EQ(o->quotient, 0x0101);
  EXPECT_EQ(o->irq_count, 0u);
  EXPECT_EQ(o->missed_irq_count, 0u);
  EXPECT_EQ(o->wrio_latch, 0);
  EXPECT_EQ(o->multiplicand, 0);
  EXPECT_EQ(o->hdma_beam_off, 0) << "the HDMA beam is back on";
  EXPECT_EQ(o->dma->dmaTimer, 0x10u);
  EXPECT_EQ(dma_hdma_pending_init_get(o->dma), 0);
  EXPECT_EQ(o->ram[0x10], 0x66);
  EXPECT_EQ(o->wram_port_addr, 0x123u);
  EXPECT_EQ(o->latched_pad1, 0x0080);
  EXPECT_EQ(o->cpu->e, 0);
}

// save_machine writes version 8 with the newer, larger DMA block, and that loads as well, so the
// version number alone does not tell the loader which DMA layout follows.
TEST_F(SaveloadTest, Version8OldDmaLayoutStillHasTheFullTimingBlock) {
  const std::vector<uint8_t> buf = old_layout_stream(snes, 8, false);
  Other other;
  ASSERT_EQ(load_machine(other.snes, buf, 8), buf.size());
  EXPECT_EQ(other.snes->v, 45);
  EXPECT_EQ(other.snes->irq_count, 9u);
  EXPECT_EQ(other.snes->hdma_beam_off, 1);
  EXPECT_EQ(other.snes->dma->dmaTimer, 0x10u);
}

TEST_F(SaveloadTest, ShortStreamFailsWithoutReadingPastIt) {
  scribble();
  std::vector<uint8_t> buf = save_machine(snes, 12);
  buf.resize(buf.size() / 2);
  Other other;
  EXPECT_EQ(load_machine(other.snes, buf, 12), SIZE_MAX);
}

TEST_F(SaveloadTest, VersionSelection) {
  snes_saveload_set_version(7);
  EXPECT_EQ(snes_saveload_get_version(), 7u);
  // Version 0 is not a format but a request for the current one, 12.
  snes_saveload_set_version(0);
  EXPECT_EQ(snes_saveload_get_version(), 12u);
}

TEST_F(SaveloadTest, CpuRecordResetAndFlags) {
  Cpu *c = snes->cpu;
  EXPECT_EQ(c->sp, 0x0100);
  EXPECT_EQ(c->e, 1);
  EXPECT_EQ(cpu_getFlags(c), 0x34);  // I, X, M
  c->e = 0;
  c->x = 0x1234;
  // $C3 has the X flag clear, so the index registers are 16 bits wide and x keeps its high byte.
  cpu_setFlags(c, 0xC3);
  EXPECT_EQ(cpu_getFlags(c), 0xC3);
  EXPECT_EQ(c->x, 0x1234);
  cpu_setFlags(c, 0x10);  // 8-bit index
  EXPECT_EQ(c->x, 0x34);
  // In emulation mode M and X are forced on, so flags of $00 read back as $30, and the stack
  // pointer is forced into page 1: $1FF0 becomes $01F0.
  c->e = 1;
  c->sp = 0x1FF0;
  cpu_setFlags(c, 0x00);
  EXPECT_EQ(cpu_getFlags(c), 0x30);
  EXPECT_EQ(c->sp, 0x01F0);
}

}  // namespace
}  // namespace machinetest
