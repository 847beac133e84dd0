// A flat 64 KiB machine behind the SPC700's bus for the processor's tests:
// optional I/O behaviour of the two register groups the tests care about,
// the boot ROM overlay, and a log of every bus access with its access cycle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "snes/spc700/spc.h"

namespace spctest {

struct Access {
  char kind;  // 'R' or 'W'
  uint16_t adr;
  uint8_t val;
  uint8_t cycle;  // the processor's access cycle at the time
  bool operator==(const Access &o) const = default;
};

struct Flat {
  uint8_t mem[0x10000] = {};
  // With io on: $F4-$F7 read the input ports and write the output ports, and
  // $FD-$FF read the three timer counters, clearing the one read (writes
  // there reach memory only).
  bool io = false;
  uint8_t in[4] = {};
  uint8_t out[4] = {};
  uint8_t counter[3] = {};
  int input_port_looks = 0;  // calls of the bus's input-port look
  // With ipl on: $FFC0-$FFFF read the boot ROM.
  bool ipl = false;
  bool logging = false;
  std::vector<Access> log;
  Spc *spc = nullptr;
};

// Owns a Flat and a processor bound to it.
struct FlatSpc {
  Flat flat;
  Spc *spc;
  FlatSpc();
  ~FlatSpc();
  FlatSpc(const FlatSpc &) = delete;
  FlatSpc &operator=(const FlatSpc &) = delete;

  void load(uint16_t adr, const std::vector<uint8_t> &bytes);
  // Sets A, X, Y, SP, PSW and PC in one go.
  void regs(uint8_t a, uint8_t x, uint8_t y, uint8_t sp, uint8_t psw, uint16_t pc);
  uint8_t step() { return spc_runOpcode(spc); }
  // Runs one instruction with the access log on; returns the log.
  std::vector<Access> stepLogged();
};

const SpcBus &flatBus();

// "R F4=12@2" style text of a log, for readable failures.
std::string describe(const std::vector<Access> &log);

// The data lines of a published table kept beside the code (its one header
// line starts with '#').
std::vector<unsigned> readPublishedTable(const std::string &name, int base);
// Cycles of an opcode from the published table, with this processor's EI and
// DI at 2 (taken branches add 2).
int expectedCycles(uint8_t op);

}  // namespace spctest
