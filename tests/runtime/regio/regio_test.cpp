// Register I/O of generated code: dispatch by address, the 16-bit paths,
// APU port writes in the three pacing modes, observers, the APU lock, the
// SPC upload and ROM pointers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/regio/regio.h"
#include "runtime/regio/regio_internal.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "runtime/rtl/watchdog.h"
#include "snes/machine/machine_fixture.h"

namespace machinetest {
namespace {

std::vector<std::pair<uint16_t, uint8_t>> g_writes;
// Keeps each port write in arrival order, so tests can check byte order. Returning 0 lets the
// write go on to the port.
int record_write(uint16_t reg, uint8_t value) {
  g_writes.push_back({reg, value});
  return 0;
}
// A nonzero return tells the port code to drop the write, so the value never reaches inPorts.
int swallow_write(uint16_t, uint8_t) { return 1; }
// Read observers edit the byte in place. Returning 0 passes the changed byte on to the next
// observer.
int plus_one(uint16_t, uint8_t *value) {
  *value = uint8_t(*value + 1);
  return 0;
}
// Returning 1 ends the chain, so observers listed after this one do not touch the byte.
int set_ff_and_stop(uint16_t, uint8_t *value) {
  *value = 0xFF;
  return 1;
}

// Puts the process-wide pacing state (master clock mode, frame timeline, frame counter, SPC
// offset) back to zero before a test, so that a write goes straight to the port unless the test
// picks another mode. record_write is registered here and so takes one observer slot in every
// test.
class RegioTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g_writes.clear();
    RtlApuUseMasterClock(false, 0);
    g_apu_frame_time_valid = false;
    g_extended_frame_timing = false;
    snes_frame_counter = 0;
    rtl_apu_set_spc_offset(0);
    ASSERT_EQ(RtlAddApuPortObserver(record_write), 1);
  }
  // The observer lists outlive the machine, so whatever a test may have added is taken out here,
  // including observers that this test never registered.
  void TearDown() override {
    RtlRemoveApuPortObserver(record_write);
    RtlRemoveApuPortObserver(swallow_write);
    RtlRemoveApuPortReadObserver(plus_one);
    RtlRemoveApuPortReadObserver(set_ff_and_stop);
    RtlApuUseMasterClock(false, 0);
    g_apu_frame_time_valid = false;
    MachineTest::TearDown();
  }
  Apu *apu() { return snes->apu; }
};

TEST_F(RegioTest, WordWriteToApuPortsGoesHighByteFirst) {
  WriteRegWord(0x2140, 0x1234);
  ASSERT_EQ(g_writes.size(), 2u);
  EXPECT_EQ(g_writes[0], (std::pair<uint16_t, uint8_t>{0x2141, 0x12}));
  EXPECT_EQ(g_writes[1], (std::pair<uint16_t, uint8_t>{0x2140, 0x34}));
  // Without a frame timeline the write reaches the port at once.
  EXPECT_EQ(apu()->inPorts[0], 0x34);
  EXPECT_EQ(apu()->inPorts[1], 0x12);
}

TEST_F(RegioTest, WordWriteElsewhereGoesLowByteFirst) {
  WriteRegWord(0x4202, 0x0503);  // $4202 then $4203: the multiply starts on the high byte
  // The low byte 0x03 goes to $4202 and the high byte 0x05 to $4203, giving 3 * 5 = 0x0F.
  EXPECT_EQ(snes->product, 0x0F);
  WriteRegWord(0x2181, 0x3412);
  EXPECT_EQ(snes->wram_port_addr, 0x3412u);
}

TEST_F(RegioTest, VramWordFastPath) {
  WriteReg(0x2115, 0x80);  // step after the high byte, by 1
  WriteReg(0x2116, 0x00);
  WriteReg(0x2117, 0x10);
  // The generation rises once per word stored, not once per byte, so the two stores below add 2.
  const uint32_t gen = snes->ppu->vram_gen;
  WriteRegWord(0x2118, 0xBEEF);
  WriteRegWord(0x2118, 0x1234);
  EXPECT_EQ(snes->ppu->vram[0x1000], 0xBEEF);
  EXPECT_EQ(snes->ppu->vram[0x1001], 0x1234);
  EXPECT_EQ(snes->ppu->vram_addr, 0x1002);
  EXPECT_EQ(snes->ppu->vram_gen, gen + 2);
}

TEST_F(RegioTest, VramWordStoreEqualsTwoByteStoresInEveryStepMode) {
  // Step after the low byte, step by 32 or 128, and the address remaps: a
  // 16-bit store must land exactly where a $2118 then $2119 store would.
  for (uint8_t vmain : {0x00, 0x01, 0x03, 0x80, 0x81, 0x84, 0x88, 0x8C, 0x04}) {
    SCOPED_TRACE(int(vmain));
    // Clears VRAM and sets the mode and address again, so the byte run and the word run start from
    // the same state. Returning all of VRAM along with the final address also exposes a word that
    // landed in the wrong place.
    auto store = [&](bool word) {
      std::fill(std::begin(snes->ppu->vram), std::end(snes->ppu->vram), uint16_t(0));
      WriteReg(0x2115, vmain);
      // The start address is $123F. Its low bits are set, so the remap modes have something to
      // move.
      WriteReg(0x2116, 0x3F);
      WriteReg(0x2117, 0x12);
      for (uint16_t v : {uint16_t(0xBEEF), uint16_t(0x1234), uint16_t(0xA55A)}) {
        if (word) {
          WriteRegWord(0x2118, v);
        } else {
          WriteReg(0x2118, uint8_t(v));
          WriteReg(0x2119, uint8_t(v >> 8));
        }
      }
      return std::make_pair(std::vector<uint16_t>(std::begin(snes->ppu->vram), std::end(snes->ppu->vram)),
                            snes->ppu->vram_addr);
    };
    const auto bytes = store(false);
    const auto word = store(true);
    EXPECT_EQ(word.second, bytes.second);
    EXPECT_TRUE(word.first == bytes.first);
  }
}

TEST_F(RegioTest, CounterLatchReadReturnsOpenBus) {
  g_cpu.master = 3 * 1364 + 40;
  g_cpu.open_bus = 0x5A;
  EXPECT_EQ(ReadReg(0x2137), 0x5A);
  EXPECT_EQ(snes->v, 3) << "the beam was brought up to the CPU";
  EXPECT_EQ(snes->ppu->counters_latched, 1);
  EXPECT_EQ(snes->ppu->hcount, 10);
  // Neither address gives a value of its own on a read, so the caller's open bus byte comes back.
  EXPECT_EQ(ReadRegOpenBus(0x5000, 0x33), 0x33);
  EXPECT_EQ(ReadRegOpenBus(0x2181, 0x44), 0x44);
}

TEST_F(RegioTest, ReadRegWordUpdatesOpenBus) {
  snes->quotient = 0xA1B2;
  g_cpu.open_bus = 0;
  EXPECT_EQ(ReadRegWord(0x4214), 0xA1B2);
  // The high byte is read last, so it is what stays on the bus.
  EXPECT_EQ(g_cpu.open_bus, 0xA1);
  apu()->outPorts[2] = 0x11;
  apu()->outPorts[3] = 0x22;
  EXPECT_EQ(ReadRegWord(0x2142), 0x2211);
  EXPECT_EQ(g_cpu.open_bus, 0x22);
  // $217E is 0x3E past $2140, and 0x3E modulo 4 is 2, so this reads ports 2 and 3 again.
  EXPECT_EQ(ReadRegWord(0x217E), 0x2211);  // mirrors every four
}

TEST_F(RegioTest, ReadObserversChangeBytesInOrder) {
  apu()->outPorts[0] = 0x10;
  ASSERT_EQ(RtlAddApuPortReadObserver(plus_one), 1);
  EXPECT_EQ(ReadReg(0x2140), 0x11);
  ASSERT_EQ(RtlAddApuPortReadObserver(set_ff_and_stop), 1);
  ASSERT_EQ(RtlAddApuPortReadObserver(plus_one), 1);  // already listed
  // The byte goes from 0x10 to 0x11 and then to 0xFF, where the chain stops. One more plus_one
  // would have wrapped it to 0x00.
  EXPECT_EQ(ReadReg(0x2140), 0xFF);
  EXPECT_EQ(RtlRemoveApuPortReadObserver(plus_one), 1);
  EXPECT_EQ(ReadReg(0x2140), 0xFF);
}

TEST_F(RegioTest, WriteObserversSwallowAndAreBounded) {
  ASSERT_EQ(RtlAddApuPortObserver(swallow_write), 1);
  WriteReg(0x2141, 0x77);
  EXPECT_EQ(apu()->inPorts[1], 0x00);
  EXPECT_EQ(g_writes.size(), 1u) << "every observer still sees the write";
  // Adding a listed observer again reports success but makes no second entry: the single removal
  // below is enough to let writes through.
  EXPECT_EQ(RtlAddApuPortObserver(swallow_write), 1);
  EXPECT_EQ(RtlAddApuPortObserver(nullptr), 0);
  RtlRemoveApuPortObserver(swallow_write);
  WriteReg(0x2141, 0x77);
  EXPECT_EQ(apu()->inPorts[1], 0x77);

  // Eight observers fit; a ninth distinct one is refused.
  static int (*const extra[])(uint16_t, uint8_t) = {
      [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; },
      [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; },
      [](uint16_t, uint8_t) { return 0; }, [](uint16_t, uint8_t) { return 0; }};
  // record_write from SetUp already holds one of the eight slots, so seven more fit and extra[7]
  // is the ninth.
  for (int i = 0; i < 7; i++) EXPECT_EQ(RtlAddApuPortObserver(extra[i]), 1) << i;
  EXPECT_EQ(RtlAddApuPortObserver(extra[7]), 0);
  for (auto fn : extra) RtlRemoveApuPortObserver(fn);
}

TEST_F(RegioTest, MasterClockWriteFarBehindLandsAtTheCounter) {
  RtlApuUseMasterClock(true, 0);
  // Puts the SPC counter about 5,000 cycles ahead of where the master clock maps. The write cannot
  // land in the past, so it is stamped at the counter and the offset takes up the gap as a
  // negative number.
  apu()->spcCycle = 10000;
  // About SPC cycle 5,000 of the master clock.
  g_cpu.master = 5000ull * 21477270 / 1025280;
  snes_sync_master_clock(snes, g_cpu.master);
  WriteReg(0x2140, 0x42);
  ASSERT_EQ(apu_portQueueDepth(apu()), 1u);
  EXPECT_EQ(apu()->portQueue[0].stamp, 10000u);
  EXPECT_EQ(apu()->portQueue[0].value, 0x42);
  EXPECT_LT(rtl_apu_spc_offset(), -4000);
  // The next access at the same clock maps onto the counter too.
  EXPECT_NEAR(double(rtl_apu_read_last()), 10000.0, 4.0);
}

TEST_F(RegioTest, MasterToHalfSpcDoesNotOverflow) {
  // One second of master clocks gives 2 * 1,025,280 half cycles.
  EXPECT_EQ(rtl_master_to_half_spc(21477270), 2050560u);
  EXPECT_EQ(rtl_master_to_half_spc(0), 0u);
  // Ten years of master clocks.
  const uint64_t big = 21477270ull * 86400 * 3650 + 21477269;
  // Multiplying this clock count by 2,050,560 directly would need about 1.4e22, far beyond 64
  // bits. The part second is one clock short of a full one, so it rounds down to 2,050,559.
  EXPECT_EQ(rtl_master_to_half_spc(big), 2050560ull * 86400 * 3650 + 2050559);
}

TEST_F(RegioTest, GuestClockWriteIsScheduledOnTheFrameTimeline) {
  g_apu_frame_time_valid = true;
  snes_frame_counter = 2;
  g_apu_frame_start_master = 1000000;
  // Half of a 357,368-clock frame, which maps to 8,544 of the frame's 17,088 SPC cycles.
  g_cpu.master = 1000000 + 357368 / 2;
  WriteReg(0x2142, 0x99);
  ASSERT_EQ(apu_portQueueDepth(apu()), 1u);
  EXPECT_EQ(apu()->inPorts[2], 0) << "not yet applied";
  // Guest time 2 * 17,088 + 8,544 anchors at the SPC counter (0).
  EXPECT_EQ(apu()->anchorGuest, 2u * 17088 + 8544);
  // The queued write is anchored at the current counter, so a single cycle is enough to apply it.
  apu_runCycles(apu(), 1);
  EXPECT_EQ(apu()->inPorts[2], 0x99);
}

TEST_F(RegioTest, GuestScopeDropsApuWrites) {
  // Inside the scope a write reaches neither the port nor the observers.
  ASSERT_TRUE(RtlGuestScopeBegin(1000));
  WriteReg(0x2140, 0x55);
  RtlGuestScopeEnd();
  EXPECT_EQ(apu()->inPorts[0], 0);
  EXPECT_TRUE(g_writes.empty());
}

TEST_F(RegioTest, CpuRegistersThroughWriteReg) {
  WriteReg(0x420D, 0x01);
  EXPECT_EQ(g_memsel, 1);
  WriteReg(0x420D, 0x00);
  EXPECT_EQ(g_memsel, 0);
  WriteReg(0x420C, 0x81);
  EXPECT_EQ(g_kestrune_last_hdmaen, 0x81);
  WriteReg(0x4371, 0x22);
  EXPECT_EQ(ReadReg(0x4371), 0x22);
  // The joypad strobe reaches the pads from generated code too.
  snes->pad1_input = kPadB;
  // Writing 1 and then 0 latches the pads. Reads then shift out one button at a time, B first, so
  // the second read gives the released Y.
  WriteReg(0x4016, 1);
  WriteReg(0x4016, 0);
  EXPECT_EQ(ReadReg(0x4016) & 1, 1);
  EXPECT_EQ(ReadReg(0x4016) & 1, 0);
}

TEST_F(RegioTest, ApuLockNests) {
  const int depth = g_apu_lock_depth;
  RtlApuLock();
  RtlApuLock();
  EXPECT_EQ(g_apu_lock_depth, depth + 2);
  RtlApuUnlock();
  RtlApuUnlock();
  EXPECT_EQ(g_apu_lock_depth, depth);
}

// Feeds the uploader from a cart image. A stream is a row of blocks, each a 16-bit length, a
// 16-bit destination and the data, all low byte first. A block of length 0 ends it, and its
// address becomes the SPC start address.
class UploadTest : public RegioTest {
 protected:
  // A LoROM image whose first bytes at $00:8000 are the upload stream.
  void load_stream(const std::vector<uint8_t> &stream) {
    std::vector<uint8_t> image(0x8000, 0xFF);
    std::memcpy(image.data(), stream.data(), stream.size());
    ASSERT_TRUE(cart_load(snes->cart, kCartLoRom, image.data(), uint32_t(image.size()), 0));
    g_rom = snes->cart->rom;
    // Pointer $00:8000 at direct page $46.
    g_ram[0x46] = 0x00;
    g_ram[0x47] = 0x80;
    g_ram[0x48] = 0x00;
    // The uploader reads its 24-bit stream pointer at D, so D must match the bytes stored above.
    cpu_.D = 0x46;
  }
  void TearDown() override {
    // Points into this test's cart, so it must not outlive the machine.
    g_rom = nullptr;
    RegioTest::TearDown();
  }
  CpuState cpu_{};
};

TEST_F(UploadTest, EmptyStreamOnlySetsTheStartAddress) {
  load_stream({0x00, 0x00, 0x00, 0x04});
  // A marker at the start address: it must survive, as a block of length 0 copies nothing.
  apu()->ram[0x0400] = 0x11;
  ASSERT_EQ(apu()->romReadable, 1);
  EXPECT_EQ(RtlUploadSpcImageFromDp(&cpu_), 1);
  EXPECT_EQ(apu()->spc->pc, 0x0400);
  EXPECT_EQ(apu()->spc->sp, 0xEF);
  EXPECT_EQ(apu()->romReadable, 0);
  EXPECT_EQ(apu()->ram[0x0400], 0x11);
}

TEST_F(UploadTest, BlocksAreCopiedAndRegistersReturned) {
  // Three bytes go to $FFFE, then the end block gives $0200 as the start address.
  load_stream({0x03, 0x00, 0xFE, 0xFF, 0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x00, 0x02});
  // A and N start nonzero so that the values returned below can be told from untouched ones.
  cpu_.A = 0x1234;
  cpu_.N = 1;
  EXPECT_EQ(RtlHandleSpcUpload(&cpu_), 1);
  EXPECT_EQ(apu()->ram[0xFFFE], 0xAA);
  EXPECT_EQ(apu()->ram[0xFFFF], 0xBB);
  EXPECT_EQ(apu()->ram[0x0000], 0xCC);  // the destination wraps at 16 bits
  EXPECT_EQ(apu()->spc->pc, 0x0200);
  EXPECT_EQ(cpu_.A, 0);
  EXPECT_EQ(cpu_.Z, 1);
  EXPECT_EQ(cpu_.N, 0);
}

TEST_F(UploadTest, StreamRunningOffTheImageFails) {
  // One block of $8000 bytes cannot fit in a 32 KiB image.
  load_stream({0x00, 0x80, 0x00, 0x00});
  // After the 4-byte header 32,764 bytes are left, fewer than the 32,768 the block asks for.
  EXPECT_EQ(RtlUploadSpcImageFromDp(&cpu_), 0);
  EXPECT_EQ(g_apu_lock_depth, 0) << "the lock is released on failure";
}

TEST_F(UploadTest, RomPtrMapsRomAndRefusesWorkRam) {
  load_stream({0x5A});
  EXPECT_EQ(RomPtr(0x008000), snes->cart->rom);
  EXPECT_EQ(*RomPtr(0x808000), 0x5A);
  EXPECT_EQ(RomPtr(0x7E1234), g_rom) << "work RAM is no ROM: the image's start";
  // Bank $7F is the second 64 KiB of work RAM: 0x10000 + 0x1234 + 2.
  EXPECT_EQ(IndirPtr_Slow(LongPtr{0x1234, 0x7F}, 2), g_ram + 0x11236);
  // Banks such as $81 mirror the start of work RAM at their low addresses.
  EXPECT_EQ(IndirPtr_Slow(LongPtr{0x0010, 0x81}, 0), g_ram + 0x10);
  EXPECT_EQ(IndirPtr_Slow(LongPtr{0x8000, 0x00}, 1), snes->cart->rom + 1);
}

}  // namespace
}  // namespace machinetest
