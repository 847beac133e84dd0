// The boot handshake end to end: the apu_boot test ROM runs on the
// interpreter over the guest bus, one RtlRunFrame per frame, so every port
// access takes the register I/O path with its APU catch-up. The ROM waits
// for the boot ROM, uploads an SPC700 program through the boot protocol,
// starts it and checks what it echoes. Every pacing mode must get there.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/driver/driver_test_machine.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/interp/interp816.h"
#include "runtime/regio/regio.h"
#include "runtime/regio/regio_internal.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"
#include "snes/machine/snes.h"
#include "support/test_support.h"

namespace aputest {
namespace {

constexpr uint16_t kPassWord = 0x600D;

// The uploaded program as the ROM source spells it, at $0200.
const std::vector<uint8_t> kSpcProgram = {0xCD, 0x00, 0x8F, 0x5A, 0xF6, 0x8F, 0xA5, 0xF7, 0x3E, 0xF4, 0xD0, 0xFC,
                                          0xE4, 0xF5, 0x48, 0xFF, 0xC4, 0xF5, 0xD8, 0xF4, 0x3D, 0x2F, 0xF1};

Interp816Cpu *s_cpu;
uint64_t s_flushed_master;

inline bool apu_port(uint32_t adr) { return (adr & 0x400000) == 0 && (adr & 0xFFC0) == 0x2140; }

// What the execution bridge does around an APU port access: the time since
// its last flush becomes owed SPC cycles (unless the frame timeline with
// extended timing already places the APU through its anchor), then the APU
// is synchronised to the CPU.
void flush_apu() {
  const uint64_t pending = g_cpu.master - s_flushed_master;
  if (pending == 0) return;
  s_flushed_master = g_cpu.master;
  RtlApuLock();
  if (!(g_apu_frame_time_valid && g_extended_frame_timing && g_snes->apu->anchorValid)) {
    g_snes->apu_owed += double(pending) * 1025280.0 / 21442080.0;
    snes_catchupApu(g_snes);
  }
  rtl_sync_apu_to_cpu_locked();
  RtlApuUnlock();
}

uint8_t guest_read(void *, uint32_t adr) {
  if (apu_port(adr)) flush_apu();
  return cpu_read8(&g_cpu, uint8_t(adr >> 16), uint16_t(adr));
}

void guest_write(void *, uint32_t adr, uint8_t v) {
  if (apu_port(adr)) flush_apu();
  cpu_write8(&g_cpu, uint8_t(adr >> 16), uint16_t(adr), v);
  if (apu_port(adr)) {
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    RtlApuUnlock();
  }
}

// The game's frame hook for the test: one frame of master clocks on the
// interpreter (8 master clocks per CPU cycle), the beam following.
void one_frame() {
  const uint64_t end = g_cpu.master + kSnesFrameClocks;
  while (g_cpu.master < end) {
    if (s_cpu->stopped) {
      g_cpu.master = end;
    } else {
      const int cycles = interp816_runOpcode(s_cpu);
      g_cpu.master += uint64_t(cycles > 0 ? cycles : 1) * 8;
    }
    snes_sync_master_clock(g_snes, g_cpu.master);
  }
}

struct Pacing {
  bool master_clock;
  bool extended_timing;
};

std::string pacingName(const ::testing::TestParamInfo<Pacing> &info) {
  return std::string(info.param.master_clock ? "MasterClock" : "GuestClock") +
         (info.param.extended_timing ? "Extended" : "Plain");
}

class ApuBootRom : public ::testing::TestWithParam<Pacing> {
 protected:
  void SetUp() override {
    rom_ = testsupport::read_file(testsupport::rom_path("apu_boot"));
    ASSERT_FALSE(rom_.empty());
    g_cpu = CpuState{};
    RtlRegisterGame(nullptr);
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    RtlApuUseMasterClock(GetParam().master_clock, 0);
    g_extended_frame_timing = GetParam().extended_timing;
    rtl_apu_set_spc_offset(0);
    s_flushed_master = g_cpu.master;
    s_cpu = interp816_init(nullptr, guest_read, guest_write);
    interp816_reset(s_cpu);
    info_ = GameInfo{};
    info_.run_frame = one_frame;
    RtlRegisterGame(&info_);
  }

  void TearDown() override {
    RtlRegisterGame(nullptr);
    if (s_cpu) interp816_free(s_cpu);
    s_cpu = nullptr;
    RtlApuUseMasterClock(false, 0);
    g_extended_frame_timing = false;
    g_apu_frame_time_valid = false;
    for (uint64_t &c : g_apu_frame_clock) c = 0;
    snes_frame_counter = 0;
    rtl_apu_set_spc_offset(0);
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    drivertest::free_machine();
  }

  uint16_t mailbox() const { return uint16_t(g_ram[0x10] | g_ram[0x11] << 8); }

  std::vector<uint8_t> rom_;
  GameInfo info_{};
};

TEST_P(ApuBootRom, UploadsAProgramThroughTheBootRomAndReadsItsEchoes) {
  int frames = 0;
  while (mailbox() == 0 && frames < 120) {
    RtlRunFrame(0);
    frames++;
  }
  EXPECT_EQ(mailbox(), kPassWord) << "last case " << int(g_ram[0x12]) << " after " << frames << " frames";
  EXPECT_GE(frames, 3) << "the ROM idles across frame boundaries on purpose";
  const Apu *apu = g_snes->apu;
  // Guest-clock writes are stamped through the anchor; master-clock writes
  // are inserted at their own SPC cycle and leave it unset.
  EXPECT_EQ(apu->anchorValid, GetParam().master_clock ? 0 : 1);
  EXPECT_GT(apu->lastStamp, 0u);
  EXPECT_EQ(apu_portQueueDepth(g_snes->apu), 0u);
  EXPECT_EQ(apu->romReadable, 1) << "the boot ROM stays mapped; the program never touched $F1";
  EXPECT_EQ(std::vector<uint8_t>(apu->ram + 0x200, apu->ram + 0x200 + kSpcProgram.size()), kSpcProgram);
  EXPECT_EQ(apu->outPorts[2], 0x5A);
  EXPECT_EQ(apu->outPorts[3], 0xA5);
  EXPECT_EQ(apu->outPorts[0], 5) << "the last counter echoed";
  EXPECT_GE(apu->spc->pc, 0x0200);
  EXPECT_LT(apu->spc->pc, 0x0200 + kSpcProgram.size());
}

INSTANTIATE_TEST_SUITE_P(Apu, ApuBootRom,
                         ::testing::Values(Pacing{false, false}, Pacing{false, true}, Pacing{true, false},
                                           Pacing{true, true}),
                         pacingName);

}  // namespace
}  // namespace aputest
