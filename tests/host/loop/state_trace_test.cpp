// The state trace line: the work RAM's CRC-32 (checked against zlib where the
// build has it) and the registers with the flags packed from their mirrors.
#include <gtest/gtest.h>

#include <vector>

#include "host/loop/state_trace.h"
#include "runtime/cpu/cpu_state.h"

#if KESTRUNE_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

TEST(StateTrace, LineHoldsTheRamCrcAndTheRegisters) {
  std::vector<uint8_t> wram(0x20000);
  for (size_t i = 0; i < wram.size(); i++) wram[i] = uint8_t(i * 7 + (i >> 9));
  CpuState cpu{};
  cpu.A = 0x1234, cpu.X = 0xBEEF, cpu.Y = 0x0007, cpu.S = 0x01FF, cpu.D = 0x2100, cpu.DB = 0x7E, cpu.PB = 0x80;
  // Flags live in their mirrors: N, Z and C set, 8-bit A and index.
  cpu.N = 1, cpu.Z = 1, cpu.C = 1, cpu.M = 1, cpu.Xf = 1, cpu.P = 0;
  const std::string line = StateTraceLine(42, wram.data(), cpu);
  const uint8_t want_p = 0x80 | 0x20 | 0x10 | 0x02 | 0x01;
  char tail[64];
  std::snprintf(tail, sizeof tail, ",1234,beef,0007,01ff,2100,7e,80,%02x\n", want_p);
  ASSERT_EQ(line.substr(0, 3), "42,");
  EXPECT_EQ(line.substr(11), tail);
#if KESTRUNE_HAVE_ZLIB
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08lx", crc32(0, wram.data(), uInt(wram.size())));
  EXPECT_EQ(line.substr(3, 8), crc);
#endif
}

}  // namespace
