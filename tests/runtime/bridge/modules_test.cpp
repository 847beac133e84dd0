// The program-module registry: refusals, the 16-module limit, ROM matching
// by size then digest, and selection of the active module's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "runtime/bridge/modules.h"
#include "runtime/dispatch/dispatch.h"
#include "src/gen/gen_program.h"

namespace {

// The registry outlives a single test, so the fixture notes how many modules exist beforehand and
// cuts the registry back to that count afterwards. Lookups return the registered object's own
// address, which means a test's modules must be dropped before later tests walk the registry.
class ProgramModules : public testing::Test {
 protected:
  void SetUp() override { base_ = snes_program_module_count(); }
  void TearDown() override {
    // Deselecting comes before truncating, so that no module is still active once its entry is
    // removed.
    snes_program_module_select(nullptr);
    snes_program_module_test_truncate(base_);
  }
  // Value-initialisation leaves every table, count and ROM field at null or zero, and tests fill
  // in just the ones they exercise. The id characters are borrowed, so the caller's string has to
  // outlive the module.
  ProgramModule make(const char *id) {
    ProgramModule m{};
    m.id = id;
    m.variant = "v";
    return m;
  }
  uint32_t base_ = 0;
};

TEST_F(ProgramModules, GeneratedProgramIsRegisteredAsMain) {
  const ProgramModule *main = snes_program_module_find("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main, &g_program_module);
  EXPECT_STREQ(main->variant, "");
  EXPECT_EQ(main->dispatch_table, g_dispatch_table);
  EXPECT_EQ(main->dispatch_count, g_dispatch_table_count);
  EXPECT_EQ(main->guard_table, g_ram_routine_guards);
  EXPECT_EQ(main->guard_count, 1u);
  EXPECT_EQ(main->rom_size, 0x200000u);
  EXPECT_EQ(std::strlen(main->program_digest), 64u);
  EXPECT_EQ(std::strlen(main->build_digest), 64u);
  EXPECT_EQ(snes_program_module_at(0), main);
  // Being registered does not make a module active; that takes an explicit select.
  EXPECT_EQ(snes_program_module_active(), nullptr);
}

TEST_F(ProgramModules, RefusesModulesWithoutId) {
  ProgramModule empty = make("");
  ProgramModule none = make(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_program_module_register(nullptr), 0);
  EXPECT_EQ(snes_program_module_register(&empty), 0);
  EXPECT_EQ(snes_program_module_register(&none), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // Three refusals share one capture, so this searches for the line instead of comparing the whole
  // text.
  EXPECT_NE(err.find("[program-module] refusing a module with no id\n"), std::string::npos);
  EXPECT_EQ(snes_program_module_count(), base_);
}

// The id alone decides: this module's variant is "v" while the registered one's is empty, yet it
// still counts as a duplicate, and the earlier entry stays.
TEST_F(ProgramModules, SecondMainIsRefusedAsDuplicate) {
  ProgramModule again = make("main");
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_program_module_register(&again), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[program-module] duplicate module id 'main' -- two generated trees claim the same identity; the "
            "second is ignored\n");
  EXPECT_EQ(snes_program_module_find("main"), &g_program_module);
}

TEST_F(ProgramModules, SeventeenthModuleIsDropped) {
  // All ids are built before the first c_str() is taken, because a growing vector could move the
  // strings and leave earlier pointers dangling.
  static std::vector<std::string> ids;
  static ProgramModule mods[kProgramModuleMax + 1];
  ids.clear();
  for (int i = 0; i <= kProgramModuleMax; i++) ids.push_back("variant-" + std::to_string(i));
  uint32_t i = 0;
  // Filling starts from whatever is already registered. With just "main" present, mods[0] to
  // mods[14] fit and mods[15] is the one refused.
  for (; snes_program_module_count() < kProgramModuleMax; i++) {
    mods[i] = make(ids[i].c_str());
    ASSERT_EQ(snes_program_module_register(&mods[i]), 1);
  }
  mods[i] = make(ids[i].c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_program_module_register(&mods[i]), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[program-module] registry full (16); module '" + ids[i] + "' dropped\n");
  EXPECT_EQ(snes_program_module_count(), 16u);
  EXPECT_EQ(snes_program_module_find(ids[i].c_str()), nullptr);
  // Found in registration order; past the count there is nothing.
  EXPECT_EQ(snes_program_module_find(ids[0].c_str()), &mods[0]);
  EXPECT_EQ(snes_program_module_at(16), nullptr);
  EXPECT_EQ(snes_program_module_find(nullptr), nullptr);
}

TEST_F(ProgramModules, RomMatchBySizeThenDigest) {
  std::vector<uint8_t> rom(0x1000);
  for (size_t i = 0; i < rom.size(); i++) rom[i] = uint8_t(i * 7 + 3);
  // A rom_size of zero accepts an image of any length, leaving the digest to decide.
  ProgramModule any = make("any-size");
  sha256_compute(rom.data(), rom.size(), any.rom_sha256);
  ProgramModule sized = any;
  sized.rom_size = 0x1000;
  ProgramModule other_size = any;
  other_size.rom_size = 0x200000;

  EXPECT_EQ(snes_program_module_rom_matches(&any, rom.data(), rom.size()), 1);
  EXPECT_EQ(snes_program_module_rom_matches(&sized, rom.data(), rom.size()), 1);
  EXPECT_EQ(snes_program_module_rom_matches(&other_size, rom.data(), rom.size()), 0);
  EXPECT_EQ(snes_program_module_rom_matches(nullptr, rom.data(), rom.size()), 0);
  EXPECT_EQ(snes_program_module_rom_matches(&any, nullptr, rom.size()), 0);
  EXPECT_EQ(snes_program_module_rom_matches(&any, rom.data(), 0), 0);
  // One flipped bit keeps the length at 0x1000, so only the digest can cause this refusal.
  rom[100] ^= 1;
  EXPECT_EQ(snes_program_module_rom_matches(&any, rom.data(), rom.size()), 0);
}

TEST_F(ProgramModules, SizeMismatchIsRefusedWithoutReadingTheImage) {
  // A 3 MiB "image" whose pages are not there: hashing it would fault.
  ProgramModule m = make("two-mib");
  m.rom_size = 0x200000;
  // Address 16 is not readable on ordinary hosts. The lengths differ (0x200000 against 0x300000),
  // so the call must return before it touches the pointer.
  const uint8_t *bogus = reinterpret_cast<const uint8_t *>(uintptr_t(16));
  EXPECT_EQ(snes_program_module_rom_matches(&m, bogus, 0x300000), 0);
}

TEST_F(ProgramModules, SelectHandsTablesToDispatchAndNullRestoresBuiltIn) {
  static const DispatchEntry table[2] = {{0x808000, {}, 0}, {0x808010, {}, 0}};
  static const RamRoutineGuard guards[1] = {{0x7E0100, 4, 0}};
  ProgramModule v = make("variant-tables");
  v.dispatch_table = table;
  v.dispatch_count = 2;
  v.guard_table = guards;
  v.guard_count = 1;
  ASSERT_EQ(snes_program_module_register(&v), 1);

  // The built-in table and its count are taken before selecting, to be compared after the module
  // is deselected.
  uint32_t builtin_count = 0;
  const DispatchEntry *builtin = dispatch_active_table(&builtin_count);
  snes_program_module_select(&v);
  EXPECT_EQ(snes_program_module_active(), &v);
  uint32_t count = 0, gcount = 0;
  EXPECT_EQ(dispatch_active_table(&count), table);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(dispatch_active_guards(&gcount), guards);
  EXPECT_EQ(gcount, 1u);

  snes_program_module_select(nullptr);
  EXPECT_EQ(snes_program_module_active(), nullptr);
  EXPECT_EQ(dispatch_active_table(&count), builtin);
  EXPECT_EQ(count, builtin_count);
}

}  // namespace
