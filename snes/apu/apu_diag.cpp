// The APU's switches and its traces to standard error. Every switch is read
// once and cached, except the timer-write trace, which is looked up at each
// (rare) timer register write.
#include <cstdio>
#include <cstdlib>

#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/apu/apu_internal.h"

// In these caches -1 means not read yet. The two biases have no such mark of their own: they are
// filled together with s_access_cycles and mean nothing while it is still -1.
int s_access_cycles = -1;
int s_read_bias;
int s_write_bias;
int s_spc_port_log = -1;

namespace {

int s_dsp_log = -1;
int apu_port_log_on = -1;

// KESTRUNE_SPC_EXEC_LOG: the SPC cycle range of the instruction log.
struct ExecLogRange {
  // The initial bounds, 0 to -1, form an empty range, so no cycle falls inside it before the
  // switch has been read.
  int state = -1;  // -1 unread, 0 off, 1 on
  long long lo = 0, hi = -1;
} apu_cycle_body;

void forget_switches();

// Each reader calls this before it caches a value; without the registration a switches_reload()
// would leave the old value in force here.
void note_read() { switches_on_reload(forget_switches); }

inline uint16_t spc_pc(const Apu *apu) { return apu->spc ? apu->spc->pc : 0xFFFF; }

}  // namespace

void apu_readTimingSwitches() {
  note_read();
  s_access_cycles = switch_on(SwitchId::SpcAccessCycles) ? 1 : 0;
  s_read_bias = int(switch_int(SwitchId::SpcReadBias));
  s_write_bias = int(switch_int(SwitchId::SpcWriteBias));
}

namespace {
void forget_switches() {
  s_access_cycles = -1;
  s_read_bias = s_write_bias = 0;
  s_spc_port_log = -1;
  s_dsp_log = -1;
  apu_port_log_on = -1;
  // A fresh record brings back both the unread state and the empty range.
  apu_cycle_body = ExecLogRange{};
}
}  // namespace

void apu_readPortLogSwitch() {
  note_read();
  s_spc_port_log = switch_on(SwitchId::PortLog) ? 1 : 0;
}

bool apu_dspLogOn() {
  if (s_dsp_log < 0) {
    note_read();
    s_dsp_log = switch_on(SwitchId::DspLog) ? 1 : 0;
  }
  return s_dsp_log != 0;
}

int apu_portLogLevel() {
  // Callers log port changes from level 1 and timer counter reads from level 2.
  if (apu_port_log_on < 0) {
    note_read();
    apu_port_log_on = int(switch_int(SwitchId::ApuPortLog));
  }
  return apu_port_log_on;
}

bool apu_execLogOn() {
  if (apu_cycle_body.state < 0) {
    note_read();
    const char *v = switch_text(SwitchId::SpcExecLog);
    long long lo = 0, hi = 0;
    // Both numbers are required: "1000-2000" logs cycles 1000 to 2000, while "1000" alone converts
    // one number and leaves the log off, as does an unset switch.
    apu_cycle_body.state = (v && std::sscanf(v, "%lld-%lld", &lo, &hi) == 2) ? 1 : 0;
    apu_cycle_body.lo = lo;
    apu_cycle_body.hi = hi;
  }
  return apu_cycle_body.state == 1;
}

void apu_execLog(const Apu *apu) {
  const long long c = (long long)apu->spcCycle;
  // Both bounds are inclusive. The range is filled by apu_execLogOn(), which therefore has to run
  // first.
  if (c < apu_cycle_body.lo || c > apu_cycle_body.hi || !apu->spc) return;
  const Spc *spc = apu->spc;
  // A side-effect-free look at the code bytes (the boot ROM overlay included).
  auto peek = [apu](uint16_t a) -> uint8_t {
    // Going through apu_cpuRead() instead would clear a timer counter at $FD-$FF or apply queued
    // port writes. For the I/O page this shows the ARAM bytes beneath the registers.
    return (a >= 0xFFC0 && apu->romReadable) ? bootRomByte(a) : apu->ram[a];
  };
  std::fprintf(stderr, "[sx] %04X %llu %02X %02X %02X a=%02X y=%02X\n", spc->pc, (unsigned long long)apu->spcCycle,
               peek(spc->pc), peek(uint16_t(spc->pc + 1)), peek(uint16_t(spc->pc + 2)), spc->a, spc->y);
}

void apu_traceSpcPort(const Apu *apu, char kind, uint8_t port, uint8_t value) {
  const Spc *spc = apu->spc;
  // The cycle counter stands at the instruction's start during an access, so the offset is added:
  // start 1000 with access cycle 3 prints 1003.
  std::fprintf(stderr, "[pl] S%c %02X %llu %04X %02X %u %u\n", kind, value,
               (unsigned long long)(apu->spcCycle + spc->accessCycle), spc->instrAddr, spc->opcode,
               unsigned(spc->accessCycle), unsigned(port));
}

void apu_traceDsp(const Apu *apu, char kind, uint8_t value) {
  std::fprintf(stderr, "[pl] S%c %02X %llu %02X\n", kind, value,
               (unsigned long long)(apu->spcCycle + (apu->spc ? apu->spc->accessCycle : 0)), apu->dspAdr);
}

void apu_tracePortChange(const Apu *apu, const char *dir, uint8_t port, uint8_t from, uint8_t to) {
  std::fprintf(stderr, "[apuport] f=%d %s p%d %02X->%02X spc_pc=%04X\n", int(snes_frame_counter), dir, int(port),
               from, to, spc_pc(apu));
}

void apu_traceTimerRead(const Apu *apu, int t, uint8_t value) {
  // Even at level 2 only frames 120 and 121 are printed, which bounds the output of programs that
  // poll a counter constantly.
  if (apu_portLogLevel() < 2 || (snes_frame_counter != 120 && snes_frame_counter != 121)) return;
  std::fprintf(stderr, "[spctimer] f=%d t%d pc=%04X val=%d cyc=%llu\n", int(snes_frame_counter), t, spc_pc(apu),
               int(value), (unsigned long long)apu->cycles);
}

void apu_traceTimerWrite(const Apu *apu, uint16_t adr, uint8_t value) {
  if (!switch_on(SwitchId::TimerTrace)) return;
  std::fprintf(stderr, "[spc_timer] write $%02X = $%02X pc=%04X\n", unsigned(adr & 0xFF), value, spc_pc(apu));
}

void apu_traceEndx(const Apu *apu, uint8_t newly_set) {
  // Stamped with the plain cycle counter, without the access offset the port and DSP lines add.
  std::fprintf(stderr, "[pl] SX %02X %llu 7C\n", newly_set, (unsigned long long)apu->spcCycle);
}
