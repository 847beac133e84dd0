// Registration of the generated program as program module "main". Runs as a
// static initialiser, before the entry point. Regenerated with the tables.
#include "runtime/bridge/modules.h"
#include "src/gen/gen_program.h"

ProgramModule g_program_module;

// The generation that produced these tables: an empty program, so both
// digests are the SHA-256 of no bytes.
static const char kProgramDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
static const char kBuildDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

void snes_program_module_register_generated() {
  ProgramModule &m = g_program_module;
  m.id = "main";
  m.variant = "";
  m.dispatch_table = g_dispatch_table;
  m.dispatch_count = g_dispatch_table_count;
  m.guard_table = g_ram_routine_guards;
  m.guard_count = g_ram_routine_guard_count;
  m.rom_size = 0x200000;
  // The host descriptor of this build expects no particular ROM image, so
  // the digest names none (no image hashes to all zeroes).
  for (uint8_t &b : m.rom_sha256) b = 0;
  m.program_digest = kProgramDigest;
  m.build_digest = kBuildDigest;
  snes_program_module_register(&m);
}

static const int s_program_module_registered = (snes_program_module_register_generated(), 1);
