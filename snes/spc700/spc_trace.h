// SPC700 diagnostics: with KESTRUNE_SPC_TRACE set, every started instruction
// goes into a ring, which is printed when an instruction stops the processor.
#pragma once
#include <cstdint>

// Whether KESTRUNE_SPC_TRACE is set; the caller caches the answer.
bool spc_traceSwitchOn();
void spc_traceRecord(uint16_t pc, uint8_t opcode);
// Prints the halt report and the ring, oldest first, then empties the ring.
void spc_traceHalt(uint16_t pc, uint8_t opcode);
