// Program modules: a generated program (dispatch and RAM-routine guard
// tables), the ROM it was generated from and the digests of the generation.
// The executable registers its own as "main" before the entry point; the
// active module's tables are the ones every dispatch lookup uses.
#pragma once
#include <cstdint>

#include "runtime/dispatch/dispatch_types.h"

constexpr int kProgramModuleMax = 16;

struct ProgramModule {
  const char *id;       // unique in the registry
  const char *variant;  // empty for the built-in program
  const DispatchEntry *dispatch_table;
  uint32_t dispatch_count;
  const RamRoutineGuard *guard_table;
  uint32_t guard_count;
  uint32_t rom_size;          // 0 = any size
  uint8_t rom_sha256[32];
  const char *program_digest;  // 64 lower-case hex digits
  const char *build_digest;    // 64 lower-case hex digits
};

// The generated program's own module (defined with the generated tables).
extern ProgramModule g_program_module;

int snes_program_module_register(const ProgramModule *module);
const ProgramModule *snes_program_module_find(const char *id);
uint32_t snes_program_module_count();
const ProgramModule *snes_program_module_at(uint32_t index);
int snes_program_module_rom_matches(const ProgramModule *module, const uint8_t *bytes, uint64_t size);
void snes_program_module_select(const ProgramModule *module);
const ProgramModule *snes_program_module_active();

// Defined by the generated program: fills g_program_module and registers it
// (runs as a static initialiser).
void snes_program_module_register_generated();
// Defined by the generated program: registers its native-instruction tables
// with the bridge; non-zero on success.
int QelRegisterNativeContinuations();
int QelRegisterNativeWramCopyContinuations();

// Tests only: forgets every registration after the generated one.
void snes_program_module_test_truncate(uint32_t count);
