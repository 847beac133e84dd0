// The DSP-1 as the S-CPU sees it: the status byte and the data register,
// byte-wide or as two bytes of a word, and the timing trace of the exchange.
#include <cstdio>

#include "runtime/switches/switches.h"
#include "snes/dsp1/dsp1_chip.h"

namespace {

// Marks the end of a host transfer, so that dsp1_trace_request can count the instructions from
// here until RQM rises again.
void transfer_done(Dsp1 *chip) {
  if (!dsp1_trace_on()) return;
  chip->trace_stage++;
  chip->trace_mark = chip->executed;
}

}  // namespace

bool dsp1_trace_on() {
  static const bool s_on = switch_on(SwitchId::Dsp1TimingTrace);
  return s_on;
}

void dsp1_trace_request(Dsp1 *chip) {
  const unsigned long long cycles = chip->executed - chip->trace_mark;
  std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", chip->trace_command,
               unsigned(chip->trace_stage), cycles);
  const Dsp1HleCommand *c = dsp1_hle_command(chip->trace_command);
  // The command byte counts as stage 1 and each parameter word adds one. A command with two words
  // in therefore reaches stage 3 once its input is complete, and the cycles measured there are its
  // computing time.
  if (c && chip->trace_stage == c->in + 1) {
    std::fprintf(stderr, "[dsp1-compute] command=%02x input=", chip->trace_command);
    for (unsigned i = 0; i < chip->trace_word_count; i++)
      std::fprintf(stderr, "%s%04x", i ? "," : "", chip->trace_words[i]);
    std::fprintf(stderr, " dsp_cycles=%llu\n", cycles);
  }
}

uint8_t dsp1_read(Dsp1 *chip, int select) {
  if (!chip) return 0;
  chip->host_reads++;
  Dsp1Regs &r = chip->r;
  // A status read leaves the handshake alone, so the S-CPU can poll it. The engine keeps its flags
  // in the same registers, so this serves both.
  if (select) return uint8_t(dsp1_status_word(r) >> 8);
  if (chip->hle) return dsp1_hle_read_data(chip);
  if (r.drc) {
    r.rqm = 0;
    return uint8_t(r.dr);
  }
  // In word mode the low byte goes first and RQM stays up. DRS remembers the half-done transfer,
  // and the second byte drops RQM.
  if (!r.drs) {
    r.drs = 1;
    return uint8_t(r.dr);
  }
  r.drs = 0;
  r.rqm = 0;
  transfer_done(chip);
  return uint8_t(r.dr >> 8);
}

void dsp1_write(Dsp1 *chip, int select, uint8_t value) {
  if (!chip || select) return;
  chip->host_writes++;
  if (chip->hle) {
    dsp1_hle_write_data(chip, value);
    return;
  }
  Dsp1Regs &r = chip->r;
  if (r.drc) {
    // A byte counts as a command only if the chip had asked for one by raising RQM. It also
    // restarts the trace for the new exchange.
    if (r.rqm) {
      chip->command_counts[value]++;
      chip->trace_command = value;
      chip->trace_stage = 0;
      chip->trace_word_count = 0;
    }
    r.rqm = 0;
    r.dr = uint16_t((r.dr & 0xFF00) | value);
    transfer_done(chip);
    return;
  }
  if (!r.drs) {
    r.drs = 1;
    r.dr = uint16_t((r.dr & 0xFF00) | value);
    return;
  }
  r.rqm = 0;
  r.drs = 0;
  r.dr = uint16_t(value << 8 | (r.dr & 0xFF));
  // The limit is the size of trace_words; later words are not kept.
  if (dsp1_trace_on() && chip->trace_word_count < 7) chip->trace_words[chip->trace_word_count++] = r.dr;
  transfer_done(chip);
}
