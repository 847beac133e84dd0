// A bare APU (no machine around it) with a program placed in ARAM, and the
// environment switches the APU tests flip.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/state/state_stream.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp_internal.h"
#include "runtime/switches/switches.h"
#include "support/state_bytes.h"

namespace aputest {

// Sets switches for one scope and restores them afterwards; the APU's
// caches are dropped both ways.
class ScopedApuEnv {
 public:
  ScopedApuEnv(std::initializer_list<std::pair<const char *, const char *>> vars) {
    for (auto &v : vars) {
      const char *old = std::getenv(v.first);
      saved_.push_back({v.first, old ? old : "", old != nullptr});
      if (v.second)
        setenv(v.first, v.second, 1);
      else
        unsetenv(v.first);
    }
    switches_reload();
  }
  ~ScopedApuEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
    switches_reload();
  }

 private:
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved_;
};

// Owns one APU, reset with the default switches.
struct ApuBox {
  Apu *apu;
  ApuBox() {
    switches_reload();
    apu = apu_init();
    if (apu) apu_reset(apu);
  }
  ~ApuBox() { apu_free(apu); }
  ApuBox(const ApuBox &) = delete;
  ApuBox &operator=(const ApuBox &) = delete;

  // Puts a program at `at`, unmaps the boot ROM and lets the program's first
  // instruction start at the next cycle step.
  void boot(uint16_t at, const std::vector<uint8_t> &code) {
    for (size_t i = 0; i < code.size(); i++) apu->ram[uint16_t(at + i)] = code[i];
    apu->romReadable = 0;
    apu->spc->pc = at;
    apu->cpuCyclesLeft = 0;
  }
  // An I/O access from outside any instruction (access cycle 0: no catch-up).
  uint8_t read(uint16_t adr) {
    apu->spc->accessCycle = 0;
    return apu_cpuRead(apu, adr);
  }
  void write(uint16_t adr, uint8_t v) {
    apu->spc->accessCycle = 0;
    apu_cpuWrite(apu, adr, v);
  }
  void cycles(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) apu_cycle(apu);
  }
};

// The unit's saved state as bytes.
inline std::vector<uint8_t> saveState(Apu *apu) { return testsupport::save_state(apu, apu_saveload); }

inline bool loadState(Apu *apu, std::vector<uint8_t> &bytes) { return testsupport::load_state(apu, apu_saveload, bytes); }

// Two saved states must be the same; the first byte that differs is named.
inline void expectSameState(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, const std::string &what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  size_t first = a.size();
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i]) {
      first = i;
      break;
    }
  EXPECT_EQ(first, a.size()) << what << ": saved states differ from byte " << first;
}

// A parameterised test that picks the S-DSP model itself and puts it back.
template <class Param>
class ApuDspModelTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override { saved_per_clock_ = dsp_switches()->perClock; }
  void TearDown() override { dsp_switches()->perClock = saved_per_clock_; }
  int8_t saved_per_clock_ = -1;
};

// SPC700 opcodes the tests spell programs with.
namespace op {
constexpr uint8_t NOP = 0x00, BRA = 0x2F, MOV_A_DP = 0xE4, MOV_DP_A = 0xC4, MOV_DP_IMM = 0x8F, MOV_A_IMM = 0xE8,
                  INC_A = 0xBC;
}

// Exercises everything a cycle step touches: it sets up the three timers,
// then loops reading a CPU port, the timer counters and a DSP register,
// writing output ports, a DSP register and a RAM register, and reading two
// ports with a word read.
inline const std::vector<uint8_t> &busyProgram() {
  static const std::vector<uint8_t> code = {
      0x8F, 0x03, 0xFC,  // MOV $FC,#$03
      0x8F, 0x07, 0xF1,  // MOV $F1,#$07
      0x8F, 0x05, 0xFA,  // MOV $FA,#$05
      0x8F, 0x02, 0xFB,  // MOV $FB,#$02
      0xE4, 0xF4,        // loop: MOV A,$F4
      0xC4, 0xF5,        // MOV $F5,A
      0xE4, 0xFF,        // MOV A,$FF
      0xC4, 0xF6,        // MOV $F6,A
      0xE4, 0xFD,        // MOV A,$FD
      0xC4, 0xF7,        // MOV $F7,A
      0x8F, 0x0C, 0xF2,  // MOV $F2,#$0C
      0xC4, 0xF3,        // MOV $F3,A
      0xE4, 0xF3,        // MOV A,$F3
      0xBC,              // INC A
      0xC4, 0xF8,        // MOV $F8,A
      0xBA, 0xF6,        // MOVW YA,$F6
      0x2F, 0xE6,        // BRA loop
  };
  return code;
}

}  // namespace aputest
