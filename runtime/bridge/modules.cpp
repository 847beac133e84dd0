// The registry of program modules and the choice of the active one.
#include "runtime/bridge/modules.h"

#include <cstdio>
#include <cstring>

#include "host/services/hash/hash.h"
#include "runtime/dispatch/dispatch.h"

namespace {

// The first s_module_count entries are filled, in order of registration. The registry keeps only
// the pointers, so a registered module must outlive its entry.
const ProgramModule *s_modules[kProgramModuleMax];
uint32_t s_module_count;
const ProgramModule *s_active;

// Whoever uses the registry links the generated program's registration too,
// so module "main" is always there.
[[gnu::used]] const ProgramModule *const s_keep_generated_module = &g_program_module;

}  // namespace

int snes_program_module_register(const ProgramModule *module) {
  if (!module || !module->id || !module->id[0]) {
    std::fprintf(stderr, "[program-module] refusing a module with no id\n");
    return 0;
  }
  // Identity is the text of the id, not the address: registering the same module twice returns 0
  // the second time and leaves the first entry in place.
  for (uint32_t i = 0; i < s_module_count; i++) {
    if (std::strcmp(s_modules[i]->id, module->id) == 0) {
      std::fprintf(stderr,
                   "[program-module] duplicate module id '%s' -- two generated trees claim the same identity; "
                   "the second is ignored\n",
                   module->id);
      return 0;
    }
  }
  if (s_module_count == kProgramModuleMax) {
    std::fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n", unsigned(kProgramModuleMax),
                 module->id);
    return 0;
  }
  s_modules[s_module_count++] = module;
  return 1;
}

const ProgramModule *snes_program_module_find(const char *id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_module_count; i++)
    if (std::strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  return nullptr;
}

uint32_t snes_program_module_count() { return s_module_count; }

// An index at or past the count gives null, so a caller can walk up from 0 until null.
const ProgramModule *snes_program_module_at(uint32_t index) {
  return index < s_module_count ? s_modules[index] : nullptr;
}

// Null arguments and an empty image count as no match. A rom_size of 0 skips the size test, and
// the digest alone decides.
int snes_program_module_rom_matches(const ProgramModule *module, const uint8_t *bytes, uint64_t size) {
  if (!module || !bytes || size == 0) return 0;
  // The size test spares hashing a dump that cannot be the module's ROM.
  if (module->rom_size != 0 && module->rom_size != size) return 0;
  uint8_t digest[32];
  sha256_compute(bytes, size, digest);
  return std::memcmp(digest, module->rom_sha256, sizeof digest) == 0 ? 1 : 0;
}

// Changes the active pointer and the dispatch tables together, so lookups use the tables of the
// module reported as active. Null leaves no module active and empty tables. The module need not be
// in the registry.
void snes_program_module_select(const ProgramModule *module) {
  s_active = module;
  if (module)
    cpu_select_program(module->dispatch_table, module->dispatch_count, module->guard_table, module->guard_count);
  else
    cpu_select_program(nullptr, 0, nullptr, 0);
}

const ProgramModule *snes_program_module_active() { return s_active; }

void snes_program_module_test_truncate(uint32_t count) {
  // A count at or above the current one forgets nothing: the entries cleared below are then
  // already null.
  if (count < s_module_count) s_module_count = count;
  for (uint32_t i = count; i < kProgramModuleMax; i++) s_modules[i] = nullptr;
}
