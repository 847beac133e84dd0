// The command-level engine's exchange with the S-CPU: command byte,
// parameter words, result words, the busy time that holds RQM down, and the
// ring of recent accesses printed when a command is refused.
#include <cstdio>
#include <cstring>

#include "snes/dsp1/dsp1_chip.h"

namespace {

// The cycles must not be 0: tick() treats 0 as nothing to wait for and would not raise RQM again.
void set_busy(Dsp1 *chip, uint16_t cycles) {
  chip->hle_state.busy = cycles;
  chip->r.rqm = 0;
}

void tick(Dsp1 *chip, int64_t cycles) {
  Dsp1HleState &s = chip->hle_state;
  if (s.busy == 0 || cycles <= 0) return;
  // Cycles beyond the wait are dropped, and the comparison keeps the subtraction from wrapping.
  s.busy = cycles >= s.busy ? 0 : uint16_t(s.busy - cycles);
  if (s.busy == 0) chip->r.rqm = 1;
}

// Accesses with no catch-up between them are 6 DSP cycles apart.
void before_access(Dsp1 *chip) {
  Dsp1HleState &s = chip->hle_state;
  // An unchanged last_clock means no time has been passed on since the last access, so the fixed
  // step stands in for it. have_access keeps the first access after a reset from matching the
  // zeroed clock.
  if (s.have_access && s.last_access_clock == chip->last_clock) tick(chip, 6);
  s.last_access_clock = chip->last_clock;
  s.have_access = 1;
}

uint8_t status_byte(const Dsp1Regs &r) { return uint8_t(r.rqm << 7 | r.drs << 4 | r.drc << 2); }

void record(Dsp1 *chip, uint8_t value, bool write) {
  const Dsp1HleState &s = chip->hle_state;
  // The counter keeps rising and its value modulo 32 picks the slot, so the oldest entry is
  // overwritten. Callers record before they move the exchange on, so an entry shows the state the
  // access met.
  uint8_t *e = chip->hle_ring[chip->hle_ring_writes++ % 32];
  std::memcpy(e, &chip->last_clock, 8);
  e[8] = value;
  e[9] = write;
  e[10] = status_byte(chip->r);
  e[11] = s.phase;
  e[12] = s.command;
  e[13] = s.in_byte;
  e[14] = s.out_byte;
  e[15] = 0;
}

void fail(Dsp1 *chip) {
  Dsp1HleState &s = chip->hle_state;
  // Phase 3 lasts until a reset: reads then return 0 and writes change nothing but the ring and
  // the counters.
  s.phase = 3;
  s.failed_command = s.command;
  chip->r.drc = 1;
  chip->r.drs = 0;
  chip->r.rqm = 0;
  // The entries print oldest first. After 40 accesses, k runs from 8 to 39, which is slots 8 to 31
  // and then 0 to 7.
  const uint64_t n = chip->hle_ring_writes < 32 ? chip->hle_ring_writes : 32;
  for (uint64_t k = chip->hle_ring_writes - n; k < chip->hle_ring_writes; k++) {
    const uint8_t *e = chip->hle_ring[k % 32];
    unsigned long long clock;
    std::memcpy(&clock, e, 8);
    std::fprintf(stderr, "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
                 clock, e[9] ? 'W' : 'R', e[8], e[10], e[11], e[12], e[13], e[14]);
  }
  std::fprintf(stderr,
               "[dsp1] HLE stopped on unsupported or invalid command %02x; rebuild with KESTRUNE_DSP1_IMPL=LLE and "
               "provide firmware\n",
               s.command);
}

// Runs the command whose parameters are in; false after a refusal.
bool run(Dsp1 *chip) {
  Dsp1HleState &s = chip->hle_state;
  if (s.command == 0x02) {
    // The next command overwrites the parameters, but dsp1_hle_busy needs these two to time a
    // later 0x06.
    s.kept_p0 = s.params[0];
    s.kept_p5 = s.params[5];
  }
  if (!dsp1_hle_execute(s)) {
    fail(chip);
    return false;
  }
  return true;
}

void after_execute(Dsp1 *chip) {
  Dsp1HleState &s = chip->hle_state;
  set_busy(chip, dsp1_hle_busy(s));
  s.out_byte = 0;
  // The entry is not null here, since an unsupported byte fails before it gets any parameters.
  // Results switch to word mode; without them the engine waits for a command byte again.
  if (dsp1_hle_command(s.command)->out) {
    s.phase = 2;
    chip->r.drc = 0;
    chip->r.drs = 0;
  } else {
    s.phase = 0;
    chip->r.drc = 1;
  }
}

// One result byte leaves (by a read, or consumed by a write).
void advance_output(Dsp1 *chip) {
  Dsp1HleState &s = chip->hle_state;
  s.out_byte++;
  chip->r.drs = s.out_byte & 1;
  // After a low byte, RQM stays up and the high byte can follow at once.
  if (s.out_byte & 1) return;
  if (s.out_byte < 2 * dsp1_hle_command(s.command)->out) {
    set_busy(chip, 2);
    return;
  }
  if (s.command == 0x0A && !s.stop) {
    // The raster command runs on to the next line until the S-CPU writes.
    s.params[0] = int16_t(s.params[0] + 1);
    if (!run(chip)) return;
    // The phase stays at 2, so the S-CPU reads the next line's four words without sending
    // anything. A refused run has already moved to phase 3 and returns above.
    s.out_byte = 0;
    set_busy(chip, 121);
    return;
  }
  s.phase = 0;
  chip->r.drc = 1;
  set_busy(chip, 3);
}

}  // namespace

void dsp1_hle_reset(Dsp1 *chip) {
  std::memset(&chip->hle_state, 0, sizeof chip->hle_state);
  // Byte mode with RQM up means ready for a command. The caller must clear the registers before
  // this, not after.
  chip->r.drc = 1;
  chip->r.drs = 0;
  chip->r.rqm = 1;
}

void dsp1_hle_elapse(Dsp1 *chip, int64_t cycles) { tick(chip, cycles); }

uint8_t dsp1_hle_read_data(Dsp1 *chip) {
  before_access(chip);
  Dsp1HleState &s = chip->hle_state;
  uint8_t v = 0;
  // A read outside the results, or while the engine is busy, returns 0 and uses up no result byte.
  if (s.phase == 2 && chip->r.rqm) {
    // Words leave low byte first: out_byte 3 is the high byte of results[1].
    const uint16_t word = uint16_t(s.results[s.out_byte >> 1]);
    v = uint8_t(s.out_byte & 1 ? word >> 8 : word);
    record(chip, v, false);
    advance_output(chip);
    return v;
  }
  record(chip, v, false);
  return v;
}

void dsp1_hle_write_data(Dsp1 *chip, uint8_t value) {
  before_access(chip);
  record(chip, value, true);
  Dsp1HleState &s = chip->hle_state;
  switch (s.phase) {
    case 0: {
      chip->command_counts[value]++;
      s.command = value;
      const Dsp1HleCommand *c = dsp1_hle_command(value);
      if (!c) {
        fail(chip);
        return;
      }
      std::memset(s.params, 0, sizeof s.params);
      s.in_byte = s.out_byte = 0;
      s.stop = 0;
      if (c->in) {
        s.phase = 1;
        chip->r.drc = 0;
        chip->r.drs = 0;
        set_busy(chip, 2);
      } else if (run(chip)) {
        chip->r.drc = 1;
        set_busy(chip, 2);
      }
      return;
    }
    case 1: {
      const uint32_t word = s.in_byte >> 1;
      uint16_t p = uint16_t(s.params[word]);
      p = s.in_byte & 1 ? uint16_t((p & 0x00FF) | value << 8) : uint16_t((p & 0xFF00) | value);
      s.params[word] = int16_t(p);
      s.in_byte++;
      chip->r.drs = s.in_byte & 1;
      if (s.in_byte & 1) return;
      // A two-word command pauses for 2 cycles when in_byte reaches 2, and runs when it reaches 4.
      if (s.in_byte < 2 * dsp1_hle_command(s.command)->in) {
        set_busy(chip, 2);
        return;
      }
      if (run(chip)) after_execute(chip);
      return;
    }
    case 2:
      // A write during the results counts as taking one byte, and its value is ignored. The raster
      // command finishes the current line and then returns to commands.
      s.stop = 1;
      advance_output(chip);
      return;
    default: return;
  }
}
