// The SPC700's bus: ARAM, the boot ROM overlay and the I/O page at $F0-$FF.
// The processor runs a whole instruction at once, so accesses that other
// parts of the unit must see at their true cycle (port reads, DSP registers,
// timers) first bring those parts forward to the access cycle inside the
// instruction; the credits given here are used up by the cycle steps that
// follow.
#include "host/services/trace/audio_trace.h"
#include "snes/apu/apu_internal.h"
#include "snes/dsp/dsp.h"

namespace {

inline uint8_t access_cycle(const Apu *apu) { return apu->spc ? apu->spc->accessCycle : 0; }
inline bool probing(const Apu *apu) { return apu->spc && apu->spc->probeMode; }

uint8_t read_input_port(Apu *apu, uint8_t port) {
  const uint8_t k = access_cycle(apu);
  if (k > 0 && apu_accessCycles()) {
    // CPU writes that land before this access cycle are visible to it.
    const int64_t horizon = int64_t(apu->spcCycle) + apu_readBias() + k;
    if (horizon > int64_t(apu->spcCycle)) apu_applyDueThrough(apu, uint64_t(horizon));
  }
  const uint8_t v = apu->inPorts[port];
  if (apu_spcPortLogOn()) apu_traceSpcPort(apu, 'R', port, v);
  audio_trace_on_spc_port_read(port, v);
  return v;
}

uint8_t read_dsp_data(Apu *apu) {
  const bool probe = probing(apu);
  if (!probe && apu_accessCycles()) apu_dspTo(apu, access_cycle(apu));
  const uint8_t v = dsp_read(apu->dsp, apu->dspAdr & 0x7F);
  if (!probe && apu_dspLogOn()) apu_traceDsp(apu, 'D', v);
  return v;
}

// The timers as they stand at this access: at its access cycle, or without
// access-cycle timing at the instruction's start.
void timers_now(Apu *apu) { apu_timersTo(apu, apu_accessCycles() ? access_cycle(apu) : 0); }

uint8_t read_timer_counter(Apu *apu, int t) {
  timers_now(apu);
  const uint8_t v = apu->timer[t].counter;
  apu->timer[t].counter = 0;
  if (apu_portLogLevel() >= 2) apu_traceTimerRead(apu, t, v);
  return v;
}

uint8_t io_read(Apu *apu, uint16_t adr) {
  switch (adr) {
    case 0xF2: return apu->dspAdr;
    case 0xF3: return read_dsp_data(apu);
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: return read_input_port(apu, uint8_t(adr - 0xF4));
    case 0xF8: case 0xF9: return apu->ramRegs[adr - 0xF8];
    case 0xFD: case 0xFE: case 0xFF: return read_timer_counter(apu, adr - 0xFD);
    default: return 0;  // $F0, $F1, $FA-$FC read 0
  }
}

void write_control(Apu *apu, uint8_t v) {
  timers_now(apu);
  apu_traceTimerWrite(apu, 0xF1, v);
  for (int t = 0; t < 3; t++) {
    const uint8_t on = (v >> t) & 1;
    // Only a 0 to 1 change restarts a timer; re-enabling keeps its count.
    if (on && !apu->timer[t].enabled) {
      apu->timer[t].divider = 0;
      apu->timer[t].counter = 0;
    }
    apu->timer[t].enabled = on;
  }
  if (v & 0x10) apu->inPorts[0] = apu->inPorts[1] = 0;
  if (v & 0x20) apu->inPorts[2] = apu->inPorts[3] = 0;
  apu->romReadable = v >> 7;
}

void write_dsp_data(Apu *apu, uint8_t v) {
  if (apu_accessCycles()) apu_dspTo(apu, access_cycle(apu));
  if (apu_dspLogOn()) apu_traceDsp(apu, 'E', v);
  // Registers $80-$FF are read-only mirrors; a write there reaches ARAM only.
  if (apu->dspAdr < 0x80) dsp_write(apu->dsp, apu->dspAdr, v);
}

void write_output_port(Apu *apu, uint8_t port, uint8_t v) {
  if (apu_spcPortLogOn()) apu_traceSpcPort(apu, 'W', port, v);
  audio_trace_on_spc_port_write(port, v);
  if (apu->outPorts[port] != v && apu_portLogLevel() > 0)
    apu_tracePortChange(apu, "spc>cpu", port, apu->outPorts[port], v);
  apu->outPorts[port] = v;
}

void write_timer_target(Apu *apu, int t, uint8_t v) {
  timers_now(apu);
  apu_traceTimerWrite(apu, uint16_t(0xFA + t), v);
  apu->timer[t].target = v;
}

void io_write(Apu *apu, uint16_t adr, uint8_t v) {
  switch (adr) {
    case 0xF1: write_control(apu, v); break;
    case 0xF2: apu->dspAdr = v; break;
    case 0xF3: write_dsp_data(apu, v); break;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: write_output_port(apu, uint8_t(adr - 0xF4), v); break;
    case 0xF8: case 0xF9: apu->ramRegs[adr - 0xF8] = v; break;
    case 0xFA: case 0xFB: case 0xFC: write_timer_target(apu, adr - 0xFA, v); break;
    default: break;  // $F0 and $FD-$FF: ARAM only
  }
}

}  // namespace

uint8_t apu_cpuRead(Apu *apu, uint16_t adr) {
  if ((adr & 0xFFF0) == 0x00F0) [[unlikely]] return io_read(apu, adr);
  if (adr >= 0xFFC0 && apu->romReadable) return bootRomByte(adr);
  return apu->ram[adr];
}

void apu_cpuWrite(Apu *apu, uint16_t adr, uint8_t value) {
  // Every write reaches ARAM, I/O page and boot ROM area included: the S-DSP
  // sees those bytes, and they show once the boot ROM is unmapped.
  apu->ram[adr] = value;
  if ((adr & 0xFFF0) == 0x00F0) [[unlikely]] io_write(apu, adr, value);
}

void apu_dspTo(Apu *apu, uint8_t access_cycle) {
  if (!dsp_perClock() || apu->dspClockCredit >= access_cycle) return;
  // Through the batch, which keeps the S-DSP's clock counter for the next one.
  dsp_clocks(apu->dsp, uint32_t(access_cycle - apu->dspClockCredit));
  apu->dspClockCredit = access_cycle;
}

void apu_timersTo(Apu *apu, uint8_t access_cycle) {
  for (int t = 0; t < 3; t++) {
    apu_timerSync(apu, t);
    if (apu->timerCredit[t] >= access_cycle) continue;
    apu_timerAdvance(apu, t, uint8_t(access_cycle - apu->timerCredit[t]));
    apu->timerCredit[t] = access_cycle;
  }
}
