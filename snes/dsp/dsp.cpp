// S-DSP record: life cycle, the register file, the switches and the saved state.
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "host/services/trace/audio_trace.h"
#include "runtime/state/state_stream.h"
#include "runtime/switches/switches.h"
#include "snes/dsp/dsp_internal.h"
#include "snes/dsp/dsp_shadow.h"

// Decodes S-DSP register writes into the voice, echo and volume fields of the record, and creates,
// resets and streams that record. dsp_write updates the decoded fields and the raw register copy;
// with the per-clock switch on it also passes the write to dsp_clockWrite, which keeps a second
// register file and latches in clk. dsp_saveload streams the record's own bytes, so the layout
// checks here guard the format. Both dsp_clockReset and dsp_saveload end with dsp_clock_refresh
// after replacing clk.
static_assert(std::endian::native == std::endian::little, "the saved layout is the little-endian record");

// The saved block is the record's own bytes from the register file on.
constexpr size_t kDspBlockSize = 33664;
// The block is copied straight out of the record, so moving a member would change the saved
// format; these checks stop the build instead.
static_assert(offsetof(Dsp, reserved33660) + 4 - offsetof(Dsp, regs) == kDspBlockSize, "saved block size");
static_assert(offsetof(Dsp, voice) - offsetof(Dsp, regs) == 128, "saved block: voices");
static_assert(offsetof(Dsp, dir) - offsetof(Dsp, regs) == 816, "saved block: directory");
static_assert(offsetof(Dsp, noise) - offsetof(Dsp, regs) == 824, "saved block: noise");
static_assert(offsetof(Dsp, echoStart) - offsetof(Dsp, regs) == 834, "saved block: echo start");
static_assert(offsetof(Dsp, firPos) - offsetof(Dsp, regs) == 842, "saved block: FIR position");
static_assert(offsetof(Dsp, firHistL) - offsetof(Dsp, regs) == 852, "saved block: FIR history");
static_assert(offsetof(Dsp, ring) - offsetof(Dsp, regs) == 884, "saved block: ring");
static_assert(offsetof(Dsp, ringWrite) - offsetof(Dsp, regs) == 33652, "saved block: ring counters");
static_assert(offsetof(DspVoice, attackPeriod) == 56 && offsetof(DspVoice, envelope) == 76 &&
                  offsetof(DspVoice, echoOn) == 84,
              "per-sample voice offsets");
static_assert(offsetof(DspClockState, noise) == 132 && offsetof(DspClockState, dirLatch) == 160 &&
                  offsetof(DspClockState, echoInL) == 176 && offsetof(DspClockState, echoHist) == 192 &&
                  offsetof(DspClockState, echoPointer) == 224 && offsetof(DspClockState, voice) == 236,
              "per-clock state offsets");
static_assert(offsetof(DspClockVoice, brrAddress) == 14 && offsetof(DspClockVoice, buffer) == 20,
              "per-clock voice offsets");

namespace {

// perClock at -1 means not read yet; dsp_switches() and dsp_perClock() both test it before use.
DspSwitches s_switches = {-1, -1, 5, 4};

// Resetting this one field is enough, since the next reader reloads all four.
void forget_switches() { s_switches.perClock = -1; }

void read_switches() {
  switches_on_reload(forget_switches);
  s_switches.perClock = switch_on(SwitchId::DspPerClock) ? 1 : 0;
  s_switches.globalCounter = switch_on(SwitchId::DspGlobalCounter) ? 1 : 0;
  s_switches.konDelay = int32_t(switch_int(SwitchId::DspKonDelay));
  s_switches.endxAt = int32_t(switch_int(SwitchId::DspEndxAt));
}

// Loaded states come from files: keep every value that indexes a table or a
// buffer inside its range, and the ring counters consistent.
void sanitize_loaded(Dsp *dsp) {
  // A gap wider than the ring cannot be real, so the ring is made empty by moving the read counter
  // to the write counter.
  if (dsp->ringWrite - dsp->ringRead > kDspRingFrames) dsp->ringRead = dsp->ringWrite;
  dsp->firPos &= 7;
  DspClockState *c = &dsp->clk;
  c->phase &= 31;
  c->echoHistPos &= 7;
  for (DspClockVoice &v : c->voice) {
    v.bufferPos %= 12;
    v.interpPos &= 0x7FFF;
  }
}

}  // namespace

DspSwitches *dsp_switches() {
  if (s_switches.perClock < 0) read_switches();
  return &s_switches;
}

bool dsp_perClock() {
  if (s_switches.perClock < 0) read_switches();
  return s_switches.perClock != 0;
}

// aram is borrowed: dsp_free releases the shadow, the output filter and the record but not this
// memory. The record is zeroed, not reset, so dsp_reset has to supply start values such as mute.
Dsp *dsp_init(uint8_t *aram) {
  Dsp *dsp = static_cast<Dsp *>(std::calloc(1, sizeof(Dsp)));
  if (!dsp) return nullptr;
  dsp->aram = aram;
  dsp->shadow = dsp_shadow_create();
  dsp_clock_refresh(dsp);
  return dsp;
}

void dsp_free(Dsp *dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  std::free(dsp->outputFilter);
  std::free(dsp);
}

void dsp_reset(Dsp *dsp) {
  dsp->outputSuppressed = 0;
  if (dsp->outputFilter) dsp_filter_clear(dsp->outputFilter);
  std::memset(dsp->regs, 0, sizeof dsp->regs);
  dsp->regs[0x7C] = 0xFF;
  std::memset(dsp->voice, 0, sizeof dsp->voice);
  dsp->dir = 0;
  dsp->evenSample = 0;
  dsp->mute = 1;
  dsp->softReset = 1;
  dsp->masterVolL = dsp->masterVolR = 0;
  dsp->noise = int16_t(0xC000);
  dsp->noiseRate = 0;
  dsp->noiseCounter = 0;
  dsp->echoWrites = 0;
  dsp->echoVolL = dsp->echoVolR = 0;
  dsp->echoFeedback = 0;
  dsp->echoStart = 0;
  dsp->echoLength = 1;
  dsp->echoRemaining = 1;
  dsp->echoIndex = 0;
  dsp->firPos = 0;
  std::memset(dsp->fir, 0, sizeof dsp->fir);
  std::memset(dsp->startDelay, 0, sizeof dsp->startDelay);
  dsp->rateCounter = 0;
  std::memset(dsp->endPending, 0, sizeof dsp->endPending);
  std::memset(dsp->firHistL, 0, sizeof dsp->firHistL);
  std::memset(dsp->firHistR, 0, sizeof dsp->firHistR);
  std::memset(dsp->ring, 0, sizeof dsp->ring);
  dsp->ringWrite = dsp->ringRead = 0;
  dsp_clockReset(dsp);
  // In per-clock mode this replaces the 0xFF set above, matching the 0 that dsp_clockReset puts in
  // clk.
  if (dsp_perClock()) dsp->regs[0x7C] = 0;
}

void dsp_clockReset(Dsp *dsp) {
  std::memset(&dsp->clk, 0, sizeof dsp->clk);
  dsp->clk.regs[0x6C] = 0xE0;
  dsp->clk.everyOther = 1;
  dsp->clk.noise = 0x4000;
  dsp_clock_refresh(dsp);
}

// Bit 7 is dropped, so 0xFC reads the same register as 0x7C.
uint8_t dsp_read(Dsp *dsp, uint8_t reg) { return dsp->regs[reg & 0x7F]; }

void dsp_write(Dsp *dsp, uint8_t reg, uint8_t x) {
  reg &= 0x7F;
  audio_trace_on_reg_write(reg, x);
  // Bits 4-6 give 0 to 7, used as the voice or FIR tap number, and as the selector among global
  // registers whose low nibble is 0xC or 0xD: 0x4C is key-on.
  const int v = reg >> 4;
  DspVoice *voice = &dsp->voice[v];
  switch (reg & 0x0F) {
    case 0x0: voice->volumeL = int8_t(x); break;
    case 0x1: voice->volumeR = int8_t(x); break;
    case 0x2: voice->pitch = uint16_t((voice->pitch & 0x3F00) | x); break;
    // Pitch keeps 14 bits: 0xFF written over a low byte of 0x34 gives 0x3F34.
    case 0x3: voice->pitch = uint16_t((voice->pitch & 0x00FF) | (x & 0x3F) << 8); break;
    case 0x4: voice->srcn = x; break;
    case 0x5:
      // Attack takes the odd entries 1 to 31 and decay the even ones 16 to 30: x = 0xBA picks 21
      // and 22.
      voice->attackPeriod = rateValues[(x & 15) * 2 + 1];
      voice->decayPeriod = rateValues[((x >> 4) & 7) * 2 + 16];
      voice->gainMode = (x & 0x80) ? 0 : 1;
      break;
    case 0x6:
      voice->sustainPeriod = rateValues[x & 31];
      // The top three bits give 256 to 2048 in steps of 256; 0xE0 gives 224 * 8 + 256 = 2048.
      voice->sustainLevel = uint16_t((x & 0xE0) * 8 + 256);
      break;
    case 0x7:
      voice->directGain = (x & 0x80) ? 0 : 1;
      if (voice->directGain) {
        voice->directValue = uint16_t(x * 16);
      } else {
        voice->gainCurve = (x >> 5) & 3;
        voice->gainPeriod = rateValues[x & 31];
      }
      break;
    case 0xF: dsp->fir[v] = int8_t(x); break;
    case 0xC:
      switch (v) {
        case 0: dsp->masterVolL = int8_t(x); break;
        case 1: dsp->masterVolR = int8_t(x); break;
        case 2: dsp->echoVolL = int8_t(x); break;
        case 3: dsp->echoVolR = int8_t(x); break;
        case 4:
          for (int i = 0; i < 8; i++) dsp->voice[i].keyOn = (x >> i) & 1;
          break;
        case 5:
          for (int i = 0; i < 8; i++) dsp->voice[i].keyOff = (x >> i) & 1;
          break;
        case 6:
          dsp->softReset = x >> 7;
          dsp->mute = (x >> 6) & 1;
          // Bit 5 set turns echo writes off, hence the inversion.
          dsp->echoWrites = (x & 0x20) ? 0 : 1;
          dsp->noiseRate = rateValues[x & 31];
          break;
        default: break;  // ENDX: the register clears below
      }
      break;
    case 0xD:
      switch (v) {
        case 0: dsp->echoFeedback = int8_t(x); break;
        case 2:
          for (int i = 0; i < 8; i++) dsp->voice[i].pitchModulation = (x >> i) & 1;
          break;
        case 3:
          for (int i = 0; i < 8; i++) dsp->voice[i].noiseOn = (x >> i) & 1;
          break;
        case 4:
          for (int i = 0; i < 8; i++) dsp->voice[i].echoOn = (x >> i) & 1;
          break;
        case 5: dsp->dir = uint16_t(x << 8); break;
        case 6: dsp->echoStart = uint16_t(x << 8); break;
        // Each step is 512, up to 7680 at 15; 0 is stored as 1.
        case 7: dsp->echoLength = (x & 15) ? uint16_t((x & 15) * 512) : 1; break;
        default: break;
      }
      break;
    default: break;
  }
  dsp->regs[reg] = reg == 0x7C ? 0 : x;
  if (dsp_perClock()) dsp_clockWrite(dsp, reg, x);
}

// Stores the byte in both register files, so dsp_read, which looks at dsp->regs, agrees with clk.
void dsp_clockWrite(Dsp *dsp, uint8_t reg, uint8_t x) {
  reg &= 0x7F;
  DspClockState *c = &dsp->clk;
  dsp->clkQuiet = 0;
  c->regs[reg] = x;
  dsp->regs[reg] = x;
  if ((reg & 0x0F) == 0x9) c->outxLatch = x;
  else if ((reg & 0x0F) == 0x8) c->envxLatch = x;
  if (reg == 0x7C) {
    c->endxLatch = 0;
    c->regs[0x7C] = 0;
    dsp->regs[0x7C] = 0;
  } else if (reg == 0x4C) {
    c->newKon = x;
  }
}

void dsp_saveload(Dsp *dsp, SaveLoadStream *s) {
  dsp_clock_phase(dsp);  // saved as the clocks left it
  // One call covers regs through reserved33660; startDelay, rateCounter, endPending and clk are
  // streamed separately after it, in an order both directions share.
  sl_bytes(s, dsp->regs, kDspBlockSize);
  sl_bytes(s, dsp->startDelay, sizeof dsp->startDelay);
  sl_value(s, dsp->rateCounter);
  sl_bytes(s, dsp->endPending, sizeof dsp->endPending);
  sl_bytes(s, &dsp->clk, sizeof dsp->clk);
  // Runs on saving too, where values already in range pass unchanged.
  sanitize_loaded(dsp);
  // Follows sanitize_loaded so that it works from values already in range.
  dsp_clock_refresh(dsp);
}

void dsp_set_output_suppressed(Dsp *dsp, bool flag) {
  if (dsp) dsp->outputSuppressed = flag ? 1 : 0;
}
