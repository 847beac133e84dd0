// One-instruction cases: code at $0200, registers and memory before, the
// registers, status byte, PC and changed memory after, and whether a
// conditional branch is taken (2 extra cycles). Every other memory byte must
// stay as it was.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace spctest {

constexpr uint16_t kCodeAt = 0x0200;

struct MemByte {
  uint16_t adr;
  uint8_t val;
};

struct Regs {
  uint8_t a, x, y, sp, psw;
  uint16_t pc;
};

struct OpCase {
  std::string name;
  std::vector<uint8_t> code;
  Regs in;  // in.pc is ignored: the code runs from kCodeAt
  std::vector<MemByte> mem_in;
  Regs out;
  std::vector<MemByte> mem_out;
  bool taken = false;
  bool stops = false;  // SLEEP and STOP
};

// Runs each case on a fresh machine and checks everything it names.
void runCases(const std::vector<OpCase> &cases);

// The case tables, by group.
std::vector<OpCase> aluCases();
std::vector<OpCase> moveCases();
std::vector<OpCase> flowCases();
std::vector<OpCase> bitCases();

}  // namespace spctest
