// The variant registry, the check of a package's variant, preparation with
// its save folders and the remembered last selection, over stub program
// modules, a stub frame driver and small files in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_queries_c.h"
#include "modruntime/mod_runtime_c.h"
#include "modruntime/variants/variants.h"
#include "runtime/bridge/modules.h"
#include "runtime/rtl/game_info.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Fills n bytes with a repeatable pattern. Since 256 * 7 wraps to 0 in a byte, the i >> 8 term is
// what makes one 256-byte block differ from the next: with seed 1 the bytes start 1, 8, 15, and
// byte 256 is 2 instead of 1 again. A misplaced or shortened copy therefore shows up in a
// comparison.
std::vector<uint8_t> bytes_of(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// Returns the 32 raw SHA-256 bytes, not hex text. Callers copy from the temporary within the same
// statement, which is as long as the vector lives.
std::vector<uint8_t> digest(const std::vector<uint8_t> &b) {
  std::vector<uint8_t> d(32);
  sha256_compute(b.data(), b.size(), d.data());
  return d;
}

// The stub layer above: two modules, a frame driver and a save root that
// only record what they were told.
struct Upper {
  // Both start zeroed. SetUp gives them ids and digests, and some tests swap the hack's digest for
  // that of another image.
  ProgramModule main{}, hack{};
  // One entry per stub call, in call order, so a test can compare the whole sequence and not just
  // whether a call happened. Tests that loop over cases clear it first.
  std::vector<std::string> calls;
  // stub_root hands out a pointer into this string, so assigning to it changes the base folder
  // that the next preparation sees.
  std::string save_root;
  const SnesVariantBootPolicy *policy_seen = nullptr;
  // A copy of the last policy that wasn't null, so its values can be checked after the preparation
  // has returned. Clearing the policy leaves the copy as it was.
  SnesVariantBootPolicy policy{};
  // Only its address matters: tests compare pointers to tell the generic record from a bound one.
  GameInfo generic{};
  std::string generic_title;
  const GameInfo *registered = nullptr;
};
// The hooks are plain functions without a context argument, so they reach the running test through
// this pointer. It points at a fixture member and is set only between SetUp and TearDown; a stub
// that runs outside that span would dereference null.
Upper *g_up = nullptr;

// Knows two ids. Null and other names give null, which is how the "gone" module in the check table
// comes to be unknown.
const ProgramModule *stub_find(const char *id) {
  if (!id) return nullptr;
  if (!std::strcmp(id, "main")) return &g_up->main;
  if (!std::strcmp(id, "hack")) return &g_up->hack;
  return nullptr;
}
const char *stub_id(const ProgramModule *m) { return m->id; }
// A rom_size of 0 accepts an image of any length and leaves the decision to the digest. The main
// module has its 4096 bytes set, while the hack's size stays 0, so a test can give the hack a
// 4096-byte patched image by changing the digest alone.
int stub_matches(const ProgramModule *m, const uint8_t *image, uint64_t size) {
  if (!m || !image || !size || (m->rom_size && m->rom_size != size)) return 0;
  uint8_t d[32];
  sha256_compute(image, size, d);
  return std::memcmp(d, m->rom_sha256, 32) == 0;
}
void stub_select(const ProgramModule *m) { g_up->calls.push_back(std::string("select ") + (m ? m->id : "none")); }
// Logs a set and a clear under different words, so the call list shows which of the two a
// preparation did.
void stub_policy(const SnesVariantBootPolicy *p) {
  g_up->calls.push_back(p ? "policy" : "policy cleared");
  g_up->policy_seen = p;
  if (p) g_up->policy = *p;
}
void stub_driver_reset() { g_up->calls.push_back("driver reset"); }
// Hands out the same record for whatever title it gets and keeps the title, so a test can see both
// that the generic driver was asked and for which variant.
const GameInfo *stub_generic(const char *title) {
  g_up->generic_title = title ? title : "";
  return &g_up->generic;
}
void stub_register(const GameInfo *info) {
  g_up->registered = info;
  g_up->calls.push_back("register");
}
void stub_game_reset(const GameInfo *) { g_up->calls.push_back("game reset"); }
const char *stub_root() { return g_up->save_root.c_str(); }
// The path is appended to a string, so it must not be null.
void stub_set_root(const char *path) { g_up->calls.push_back(std::string("root ") + path); }
void stub_ensure() { g_up->calls.push_back("ensure"); }

// GoogleTest builds a new fixture for each test, but the registry, the hooks and the runtime state
// outlive it. That is why SetUp resets them before filling them and TearDown resets them again.
class Variants : public testing::Test {
 protected:
  fs::path dir = testsupport::make_temp_dir();
  // The two images differ in length and seed, so neither has the digest of the other's module.
  std::vector<uint8_t> launched = bytes_of(4096, 1);
  std::vector<uint8_t> hack_rom = bytes_of(2048, 9);
  Upper up;

  void SetUp() override {
    g_up = &up;
    up.main.id = "main";
    up.hack.id = "hack";
    // Only the main module gets a length. The hack's stays 0, which stub_matches reads as "any
    // length".
    up.main.rom_size = static_cast<uint32_t>(launched.size());
    std::memcpy(up.main.rom_sha256, digest(launched).data(), 32);
    std::memcpy(up.hack.rom_sha256, digest(hack_rom).data(), 32);
    up.save_root = (dir / "saves").string();
    // The hooks are given by position, so this list has to follow the order of the struct's
    // fields. Several share a signature, and swapping two of those would still compile.
    SnesVariantHostHooks hooks{stub_find,   stub_id,       stub_matches,    stub_select, stub_policy,
                               stub_driver_reset, stub_generic, stub_register, stub_game_reset,
                               stub_root,   stub_set_root, stub_ensure};
    snes_variant_set_host_hooks(&hooks);
    snes_variant_test_reset();
    // One installed package whose feature "main" is on and "off" is not.
    snes_mod_runtime_reset_c();
    snes_mod_runtime_set_coverage_hooks(nullptr, nullptr, nullptr);
    Kestrune::Runtime &r = Kestrune::state();
    Kestrune::Package p;
    p.id = "pkg";
    p.version = "1.0.0";
    Kestrune::Feature on, off;
    on.id = "main";
    // No selection is stored for the package, so this default is what turns the feature on. The
    // second feature keeps its own default and counts as off in the checks.
    on.default_enabled = true;
    off.id = "off";
    p.features = {on, off};
    // The feature and id given here are the same keys that choose_source writes under; a
    // declaration asks for this ROM by putting "src" in its source_rom.
    Kestrune::Resource src;
    src.feature = "main";
    src.id = "src";
    p.resources = {src};
    r.packages["pkg"]["1.0.0"] = p;
    r.initialized = true;
  }
  void TearDown() override {
    // The hooks go first and g_up last, because the stubs dereference g_up and must not be
    // reachable once it is null.
    snes_variant_set_host_hooks(nullptr);
    snes_variant_test_reset();
    snes_mod_runtime_reset_c();
    g_up = nullptr;
  }

  // Builds the smallest declaration that can pass: the enabled feature of the installed package,
  // with no source ROM and no patch, so the launched image is used as it is. With the default
  // module, hack_rom is the image that matches. Fields left empty are filled in by the registry.
  static SnesVariant declaration(const char *id, const char *module = "hack") {
    SnesVariant d{};
    std::snprintf(d.id, sizeof d.id, "%s", id);
    std::snprintf(d.module, sizeof d.module, "%s", module);
    std::snprintf(d.package_id, sizeof d.package_id, "pkg");
    std::snprintf(d.feature, sizeof d.feature, "main");
    return d;
  }
  // Writes the choice straight into the runtime state, creating the entries on the way. An empty
  // path counts as no choice, which lets a loop undo the choice of the case before.
  void choose_source(const std::string &path) {
    Kestrune::state().selections["pkg"].features["main"].resources["src"] = path;
  }
};

TEST_F(Variants, TheThirtyThirdEntryIsRefusedWithItsLineWhicheverKind) {
  for (const bool declared_last : {false, true}) {
    SCOPED_TRACE(declared_last ? "declared" : "builtin");
    snes_variant_test_reset();
    // Even numbers are builtins and odd ones declarations, 16 of each, so the limit of 32 is shown
    // to be shared by both kinds and not counted per kind.
    for (int i = 0; i < 32; ++i) {
      const std::string id = "v" + std::to_string(i);
      if (i % 2) {
        const SnesVariant d = declaration(id.c_str());
        ASSERT_NE(snes_variant_register_declared(&d), nullptr);
      } else {
        ASSERT_NE(snes_variant_register_builtin(id.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
      }
    }
    CaptureStderr();
    const SnesVariant d = declaration("extra");
    SnesVariant *got = declared_last ? snes_variant_register_declared(&d)
                                     : snes_variant_register_builtin("extra", nullptr, nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(GetCapturedStderr(), "[variant] registry full (32); 'extra' dropped\n");
    EXPECT_EQ(snes_variant_count(), 32u);
    EXPECT_EQ(snes_variant_find("extra"), nullptr);
    // A declaration that replaces an entry still fits in a full registry.
    const SnesVariant again = declaration("v1", "main");
    EXPECT_EQ(snes_variant_register_declared(&again), snes_variant_at(1));
  }
}

TEST_F(Variants, BuiltinsTakeTheirDefaultsAndTheFirstBecomesActive) {
  // The null name falls back to the id, the empty module to "main" and the null group to
  // "default", so null and empty both count as not given.
  SnesVariant *a = snes_variant_register_builtin("stock", nullptr, "", nullptr, 5, 1, 0x1234, 7);
  SnesVariant *b = snes_variant_register_builtin("jp", "Japan", "hack", "regions", -1, 0, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(a->display_name, "stock");
  EXPECT_STREQ(a->module, "main");
  EXPECT_STREQ(a->save_namespace, "stock");
  EXPECT_STREQ(a->selector_group, "default");
  EXPECT_EQ(a->selector_order, 5);
  EXPECT_EQ(a->has_selector_wram, 1u);
  EXPECT_EQ(a->selector_wram_address, 0x1234u);
  EXPECT_EQ(a->selector_wram_value, 7);
  EXPECT_EQ(a->builtin, 1u);
  EXPECT_EQ(a->available, 1u);
  EXPECT_STREQ(b->display_name, "Japan");
  EXPECT_STREQ(b->selector_group, "regions");
  // The second builtin has the lower selector order, -1 against 5, yet the first stays active:
  // registration order decides, not selector order.
  EXPECT_EQ(snes_variant_active(), a);
  EXPECT_EQ(snes_variant_active_profile(), 1);
  EXPECT_EQ(snes_variant_register_builtin("", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(snes_variant_register_builtin(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(snes_variant_find(nullptr), nullptr);
  // Two entries hold indexes 0 and 1, so 2 is the first index past the end and gives null.
  EXPECT_EQ(snes_variant_at(2), nullptr);
}

TEST_F(Variants, CollisionsAndUnsafeNamespacesAreRefusedWithTheirLines) {
  snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  const SnesVariant mine = declaration("mine");
  ASSERT_NE(snes_variant_register_declared(&mine), nullptr);
  // One builtin and one declared entry exist before the loop. The ns column is used only by the
  // rows that declare; rows with builtin set pass just the id.
  const struct {
    const char *what;
    const char *id;
    const char *ns;
    bool builtin;
    const char *line;
  } kCases[] = {
      {"a builtin's id declared", "stock", "", false,
       "[variant] package variant 'stock' collides with the title's builtin variant; ignored\n"},
      {"a builtin's id registered", "stock", "", true, "[variant] duplicate builtin id 'stock'\n"},
      {"a declared id registered as builtin", "mine", "", true, "[variant] duplicate builtin id 'mine'\n"},
      {"a slash", "x1", "a/b", false, "[variant] package variant 'x1' has an unsafe save namespace 'a/b'; ignored\n"},
      {"a backslash", "x2", "a\\b", false,
       "[variant] package variant 'x2' has an unsafe save namespace 'a\\b'; ignored\n"},
      {"a parent folder", "x3", "..", false,
       "[variant] package variant 'x3' has an unsafe save namespace '..'; ignored\n"},
      {"an id that climbs, as the namespace", "..", "", false,
       "[variant] package variant '..' has an unsafe save namespace '..'; ignored\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    SnesVariant d = declaration(c.id);
    std::snprintf(d.save_namespace, sizeof d.save_namespace, "%s", c.ns);
    CaptureStderr();
    SnesVariant *got = c.builtin ? snes_variant_register_builtin(c.id, nullptr, nullptr, nullptr, 0, 0, 0, 0)
                                 : snes_variant_register_declared(&d);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(GetCapturedStderr(), c.line);
    // Each refusal must leave the two entries from the start, so no case depends on the ones
    // before it.
    EXPECT_EQ(snes_variant_count(), 2u);
  }
  // A namespace with dots inside a name is one folder and is taken.
  SnesVariant dots = declaration("dots");
  std::snprintf(dots.save_namespace, sizeof dots.save_namespace, "a..b");
  EXPECT_NE(snes_variant_register_declared(&dots), nullptr);
}

TEST_F(Variants, ADeclarationIsCopiedWithDefaultsAndReplacesTheSameId) {
  snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  SnesVariant d = declaration("hack");
  // These three values must not be taken over as given: the count of 12 is cut to 8, and the
  // availability and status are reset, since only a check may set them.
  d.boot_policy.count = 12;
  d.available = 1;
  std::snprintf(d.status, sizeof d.status, "stale");
  SnesVariant *v = snes_variant_register_declared(&d);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->display_name, "hack");
  EXPECT_STREQ(v->save_namespace, "hack");
  EXPECT_STREQ(v->selector_group, "default");
  EXPECT_EQ(v->boot_policy.count, 8u);
  EXPECT_EQ(v->builtin, 0u);
  EXPECT_EQ(v->available, 0u);
  EXPECT_STREQ(v->status, "not yet checked");
  EXPECT_EQ(v->module_ref, nullptr);
  EXPECT_STREQ(snes_variant_active()->id, "stock");

  std::snprintf(d.display_name, sizeof d.display_name, "Second");
  // The same pointer comes back with the new contents. Code that holds the entry therefore sees
  // the replacement without looking it up again.
  EXPECT_EQ(snes_variant_register_declared(&d), v);
  EXPECT_STREQ(v->display_name, "Second");
  EXPECT_EQ(snes_variant_count(), 2u);
  EXPECT_EQ(snes_variant_register_declared(nullptr), nullptr);
  // A declared variant is never made active by being declared.
  snes_variant_test_reset();
  snes_variant_register_declared(&d);
  EXPECT_EQ(snes_variant_active(), nullptr);
}

// Clearing closes the gaps: a moves from index 1 to 0 and b from 3 to 1. The active variant has to
// be followed through that move, or b would be lost; if the active one is itself removed, the
// first builtin takes over.
TEST_F(Variants, ClearingKeepsBuiltinsInOrderAndTheActiveOne) {
  const struct {
    const char *what;
    const char *make_active;  // prepared before clearing; null: the first builtin stays active
    const char *active_after;
  } kCases[] = {
      {"the first builtin active", nullptr, "a"},
      {"a later builtin active", "b", "b"},
      {"a declared variant active", "d2", "a"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    snes_variant_test_reset();
    const SnesVariant d1 = declaration("d1"), d2 = declaration("d2");
    snes_variant_register_declared(&d1);
    snes_variant_register_builtin("a", nullptr, nullptr, nullptr, 0, 0, 0, 0);
    snes_variant_register_declared(&d2);
    snes_variant_register_builtin("b", nullptr, nullptr, nullptr, 0, 0, 0, 0);
    if (c.make_active) {
      const uint8_t *image = nullptr;
      size_t size = 0;
      int owned = 0;
      char error[160];
      // strcmp gives nonzero for every id but d2, so b gets the launched image that its main
      // module expects, and d2 gets the hack's.
      const std::vector<uint8_t> &rom = std::strcmp(c.make_active, "d2") ? launched : hack_rom;
      CaptureStderr();
      ASSERT_EQ(snes_variant_prepare(c.make_active, 1, rom.data(), rom.size(), &image, &size, &owned, error,
                                     sizeof error),
                1)
          << error;
      GetCapturedStderr();
      // Only a declared variant returns an image of its own. For a builtin the pointer is the
      // caller's buffer, and freeing it would break the vector that holds it.
      if (owned) std::free(const_cast<uint8_t *>(image));
    }
    snes_variant_clear_declared();
    ASSERT_EQ(snes_variant_count(), 2u);
    EXPECT_STREQ(snes_variant_at(0)->id, "a");
    EXPECT_STREQ(snes_variant_at(1)->id, "b");
    ASSERT_NE(snes_variant_active(), nullptr);
    EXPECT_STREQ(snes_variant_active()->id, c.active_after);
  }
  // With nothing left, nothing is active.
  snes_variant_test_reset();
  const SnesVariant d1 = declaration("d1");
  snes_variant_register_declared(&d1);
  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_count(), 0u);
  EXPECT_EQ(snes_variant_active(), nullptr);
}

// An IPS patch that writes `data` at `offset`.
std::vector<uint8_t> ips(uint32_t offset, const std::vector<uint8_t> &data) {
  // An IPS record is a 3-byte offset and a 2-byte length, both high byte first, then the data. For
  // offset 100 and AA BB the record is 00 00 64 00 02 AA BB. The data must hold 1 to 65535 bytes,
  // because a length of 0 marks a run-length record, and the offset must fit in 24 bits.
  std::vector<uint8_t> p = {'P', 'A', 'T', 'C', 'H', uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset),
                            uint8_t(data.size() >> 8), uint8_t(data.size())};
  p.insert(p.end(), data.begin(), data.end());
  p.insert(p.end(), {'E', 'O', 'F'});
  return p;
}

// Each case starts from a declaration that would pass and spoils one thing, so the status must
// name exactly that step. The last two cases pass and must yield the patched bytes.
TEST_F(Variants, EveryCheckTextInTheOrderTheChecksRun) {
  // The hack's ROM made from the launched one by a patch.
  std::vector<uint8_t> patched = launched;
  // The launched image has BD and C4 at these places, so the patch really changes both bytes and
  // the two digests differ.
  patched[100] = 0xAA;
  patched[101] = 0xBB;
  // The hack module now expects the patched image. Its length of 4096 is accepted because the
  // hack's rom_size is 0.
  std::memcpy(up.hack.rom_sha256, digest(patched).data(), 32);
  const fs::path patch = dir / "hack.ips";
  testsupport::write_file(patch.string(), ips(100, {0xAA, 0xBB}));
  const fs::path junk = dir / "junk.bin";
  // Twenty x bytes carry neither the PATCH header of IPS nor the BPS1 header of BPS, so the file
  // can be read but not recognised.
  testsupport::write_file(junk.string(), std::vector<uint8_t>(20, 'x'));
  const fs::path source = dir / "source.sfc";
  testsupport::write_file(source.string(), launched);
  const std::vector<uint8_t> wrong(32, 0x11);

  enum Setup { feature_off, no_module, need_rom, rom_missing, chosen_rom, no_source, bad_source,
               patch_missing, patch_junk, bad_patched, no_patch, good };
  const struct {
    const char *what;
    Setup setup;
    const char *status;
  } kCases[] = {
      {"feature off", feature_off, "enable it in Mods"},
      {"module not built", no_module, "module 'gone' is not part of this build"},
      {"required ROM not chosen", need_rom, "select the required ROM in Mods"},
      {"chosen ROM missing", rom_missing, "ROM file not found"},
      {"empty launched image", no_source, "no source ROM"},
      {"source digest differs", bad_source, "ROM does not match the required image"},
      {"patch file missing", patch_missing, "patch file missing"},
      {"patch not a patch", patch_junk, "patch is not a valid IPS or BPS file"},
      {"patched digest differs", bad_patched, "patched ROM does not match its declared digest"},
      {"no patch: the launched image is not the hack's", no_patch, "image does not match module 'hack'"},
      {"patched from the launched image", good, ""},
      {"patched from the chosen ROM", chosen_rom, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    SnesVariant d = declaration("v");
    std::snprintf(d.patch_path, sizeof d.patch_path, "%s", patch.string().c_str());
    d.has_source_sha256 = 1;
    std::memcpy(d.source_sha256, digest(launched).data(), 32);
    d.has_patched_sha256 = 1;
    std::memcpy(d.patched_sha256, digest(patched).data(), 32);
    std::vector<uint8_t> given = launched;
    // The selection lives in the runtime state and would carry over from the case before; without
    // this, a path chosen earlier could stand in for a missing choice.
    choose_source("");
    switch (c.setup) {
      case feature_off: std::snprintf(d.feature, sizeof d.feature, "off"); break;
      case no_module: std::snprintf(d.module, sizeof d.module, "gone"); break;
      case need_rom: std::snprintf(d.source_rom, sizeof d.source_rom, "src"); break;
      case rom_missing:
        std::snprintf(d.source_rom, sizeof d.source_rom, "src");
        choose_source((dir / "nowhere.sfc").string());
        break;
      case chosen_rom:
        std::snprintf(d.source_rom, sizeof d.source_rom, "src");
        choose_source(source.string());
        // With the launched image emptied, this case can only pass if the bytes came from the
        // chosen file.
        given.clear();
        break;
      case no_source: given.clear(); break;
      case bad_source: std::memcpy(d.source_sha256, wrong.data(), 32); break;
      case patch_missing: std::snprintf(d.patch_path, sizeof d.patch_path, "%s", (dir / "no.ips").string().c_str()); break;
      case patch_junk: std::snprintf(d.patch_path, sizeof d.patch_path, "%s", junk.string().c_str()); break;
      case bad_patched: std::memcpy(d.patched_sha256, wrong.data(), 32); break;
      // The launched image passes the source digest and goes on unpatched. It also differs from
      // the declared patched digest, but the line expected here is the one about the module.
      case no_patch: d.patch_path[0] = '\0'; break;
      case good: break;
    }
    // The id is the same in each case, so from the second case on this replaces the entry and
    // starts it again with a fresh status.
    SnesVariant *v = snes_variant_register_declared(&d);
    ASSERT_NE(v, nullptr);
    // The outputs start with values that can't be right, to show that a failed check sets them to
    // null and 0 instead of leaving them alone.
    uint8_t *image = reinterpret_cast<uint8_t *>(1);
    size_t size = 99;
    const int ok = Kestrune::check_declared(v, given.data(), given.size(), &image, &size);
    EXPECT_EQ(ok, c.status[0] ? 0 : 1);
    EXPECT_STREQ(v->status, c.status);
    // The module is looked up even when a different check fails, the disabled feature included;
    // only an unknown module leaves the reference null.
    EXPECT_EQ(v->module_ref, c.setup == no_module ? nullptr : &up.hack);
    if (ok) {
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(image, image + size), patched);
      // On success the image is a malloc block that belongs to the caller, also when it was built
      // from the launched bytes.
      std::free(image);
    } else {
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(size, 0u);
    }
  }
}

// Both files hold the same 1,048,576-byte body, and the longer one has 512 bytes in front. The
// same image must come out of either.
TEST_F(Variants, ACopierHeaderIsSkippedOnlyWhenTheLengthLeaves512) {
  const std::vector<uint8_t> body = bytes_of(1048576, 3);
  const struct {
    const char *what;
    size_t header;
  } kCases[] = {{"1,049,088 bytes: read from byte 512", 512}, {"1,048,576 bytes: read from byte 0", 0}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file(c.header, 0xEE);
    file.insert(file.end(), body.begin(), body.end());
    const fs::path path = dir / "rom.sfc";
    ASSERT_TRUE(testsupport::write_file(path.string(), file));
    up.hack.rom_size = static_cast<uint32_t>(body.size());
    // The digest covers the body alone, and the header is filled with EE, so the module can match
    // only if exactly those 512 bytes are dropped.
    std::memcpy(up.hack.rom_sha256, digest(body).data(), 32);
    SnesVariant d = declaration("v");
    std::snprintf(d.source_rom, sizeof d.source_rom, "src");
    choose_source(path.string());
    SnesVariant *v = snes_variant_register_declared(&d);
    uint8_t *image = nullptr;
    size_t size = 0;
    // No launched image is needed when the source ROM comes from a chosen file.
    ASSERT_EQ(Kestrune::check_declared(v, nullptr, 0, &image, &size), 1) << v->status;
    EXPECT_EQ(size, body.size());
    EXPECT_EQ(std::memcmp(image, body.data(), body.size()), 0);
    std::free(image);
  }
}

TEST_F(Variants, RefreshMarksBuiltinsAvailableAndChecksDeclaredOnes) {
  SnesVariant *stock = snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  // Both declarations use the main module, so the launched image fits them and the feature is the
  // only difference. The lambda lets the second one be changed while it is built and const
  // afterwards.
  const SnesVariant good = declaration("good", "main"), off = [&] {
    SnesVariant d = declaration("off", "main");
    std::snprintf(d.feature, sizeof d.feature, "off");
    return d;
  }();
  SnesVariant *g = snes_variant_register_declared(&good);
  SnesVariant *o = snes_variant_register_declared(&off);
  // The builtin gets stale values by hand, so the test fails if refresh passes over it.
  stock->available = 0;
  std::snprintf(stock->status, sizeof stock->status, "old");
  snes_variant_refresh(launched.data(), launched.size());
  EXPECT_EQ(stock->available, 1u);
  EXPECT_STREQ(stock->status, "");
  EXPECT_EQ(stock->module_ref, &up.main);
  EXPECT_EQ(g->available, 1u);
  EXPECT_STREQ(g->status, "");
  EXPECT_EQ(o->available, 0u);
  EXPECT_STREQ(o->status, "enable it in Mods");
}

// Binding a null record has no effect, and binding a module again replaces its record: after one
// and then two, the lookup gives two. A module without a record falls back to the generic driver.
TEST_F(Variants, GameRecordsComeFromTheFirstBindingElseTheGenericDriver) {
  GameInfo one{}, two{};
  const SnesVariant d = declaration("hack-v", "hack");
  SnesVariant *v = snes_variant_register_declared(&d);
  EXPECT_EQ(snes_variant_game_info_for(v), &up.generic);
  EXPECT_EQ(up.generic_title, "hack-v");
  snes_variant_bind_game_info("hack", nullptr);
  EXPECT_EQ(snes_variant_game_info_for(v), &up.generic);
  snes_variant_bind_game_info("hack", &one);
  EXPECT_EQ(snes_variant_game_info_for(v), &one);
  snes_variant_bind_game_info("hack", &two);
  EXPECT_EQ(snes_variant_game_info_for(v), &two);
  snes_variant_bind_game_info("", &one);
  snes_variant_bind_game_info(nullptr, &one);
  // Sixteen bindings at most: the 17th module is not remembered.
  for (int i = 0; i < 15; ++i) snes_variant_bind_game_info(("m" + std::to_string(i)).c_str(), &one);
  snes_variant_bind_game_info("late", &two);
  SnesVariant *late = snes_variant_register_builtin("late-v", nullptr, "late", nullptr, 0, 0, 0, 0);
  EXPECT_EQ(snes_variant_game_info_for(late), &up.generic);
  EXPECT_EQ(snes_variant_game_info_for(nullptr), nullptr);
}

// Profiles are held within 1 to 3, so -5 becomes 1 and 7 becomes 3. A builtin's profile 1 saves in
// the base folder itself; its other profiles, and each profile of a declared variant, get a folder
// of their own under variants.
TEST_F(Variants, PreparationClampsTheProfileAndPicksTheSaveFolder) {
  const std::string base = up.save_root;
  const struct {
    const char *what;
    const char *id;
    int profile;
    int clamped;
    std::string folder;
  } kCases[] = {
      {"builtin, profile 1: the base itself", "stock", 1, 1, base},
      {"builtin, profile 0", "stock", 0, 1, base},
      {"builtin, profile -5", "stock", -5, 1, base},
      {"builtin, profile 2", "stock", 2, 2, base + "/variants/stock/p2"},
      {"builtin, profile 7", "stock", 7, 3, base + "/variants/stock/p3"},
      {"declared, profile 1", "hack-v", 1, 1, base + "/variants/hk/p1"},
      {"declared, profile -5", "hack-v", -5, 1, base + "/variants/hk/p1"},
      {"declared, profile 7", "hack-v", 7, 3, base + "/variants/hk/p3"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    snes_variant_test_reset();
    up.calls.clear();
    snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0);
    SnesVariant d = declaration("hack-v");
    // The namespace differs from the id, so the expected folders show that the path is built from
    // the namespace.
    std::snprintf(d.save_namespace, sizeof d.save_namespace, "hk");
    d.boot_policy.count = 1;
    d.boot_policy.pokes[0] = {0x7E0100, 0x42};
    d.boot_policy.entry = 0x808000;
    snes_variant_register_declared(&d);
    const bool builtin = !std::strcmp(c.id, "stock");
    const std::vector<uint8_t> &rom = builtin ? launched : hack_rom;
    const uint8_t *image = nullptr;
    size_t size = 0;
    // Owned and the error text start with wrong values, so the test sees that success writes both.
    int owned = -1;
    char error[160] = "x";
    CaptureStderr();
    ASSERT_EQ(snes_variant_prepare(c.id, c.profile, rom.data(), rom.size(), &image, &size, &owned, error,
                                   sizeof error),
              1);
    EXPECT_EQ(GetCapturedStderr(), "[variant] active '" + std::string(c.id) + "' (module " +
                                       (builtin ? "main" : "hack") + ") profile " + std::to_string(c.clamped) +
                                       " saves=" + c.folder + "\n");
    EXPECT_STREQ(error, "");
    EXPECT_EQ(snes_variant_active(), snes_variant_find(c.id));
    EXPECT_EQ(snes_variant_active_profile(), c.clamped);
    EXPECT_EQ(snes_variant_active()->available, 1u);
    EXPECT_TRUE(fs::is_directory(c.folder));
    // The order is part of the contract: the module, its boot policy and the game record are in
    // place before the save root moves, and the ensure call comes after the root so that it acts
    // on the new folder.
    const std::vector<std::string> expected_calls = {
        std::string("select ") + (builtin ? "main" : "hack"), builtin ? "policy cleared" : "policy", "driver reset",
        "register", "game reset", "root " + c.folder, "ensure"};
    EXPECT_EQ(up.calls, expected_calls);
    EXPECT_EQ(up.registered, &up.generic);
    EXPECT_EQ(up.generic_title, c.id);
    EXPECT_EQ(std::vector<uint8_t>(image, image + size), rom);
    // A builtin runs from the caller's own buffer, which has to stay alive as long as the image is
    // used. A declared variant gets a separate copy that the caller frees.
    EXPECT_EQ(owned, builtin ? 0 : 1);
    if (builtin) {
      EXPECT_EQ(image, rom.data());
    } else {
      EXPECT_NE(image, rom.data());
      EXPECT_EQ(up.policy.count, 1u);
      EXPECT_EQ(up.policy.pokes[0].address, 0x7E0100u);
      EXPECT_EQ(up.policy.pokes[0].value, 0x42);
      EXPECT_EQ(up.policy.entry, 0x808000u);
      std::free(const_cast<uint8_t *>(image));
    }
    // The selection is kept under the base folder, not in the variant's own, so it can be found
    // before a variant is known. It holds the profile after clamping.
    EXPECT_EQ(testsupport::read_text(base + "/variants/last-selection.txt"),
              std::string(c.id) + "\n" + std::to_string(c.clamped) + "\n");
    EXPECT_FALSE(fs::exists(base + "/variants/last-selection.txt.tmp"));
    char buffer[256];
    // The raw profile is passed on purpose of the comparison: this function clamps it too and must
    // name the folder that the preparation used. The result is the length without the terminator.
    EXPECT_EQ(snes_variant_save_root(snes_variant_active(), c.profile, base.c_str(), buffer, sizeof buffer),
              static_cast<int>(c.folder.size()));
    EXPECT_EQ(std::string(buffer), c.folder);
  }
}

TEST_F(Variants, AFailedPreparationChangesNothing) {
  snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  SnesVariant d = declaration("hack-v");
  snes_variant_register_declared(&d);
  SnesVariant off = declaration("off-v");
  std::snprintf(off.feature, sizeof off.feature, "off");
  snes_variant_register_declared(&off);
  SnesVariant far = declaration("far-v");
  // Sixty characters plus "/variants/" and "/p2" make 73, so with the limit of 95 a base of at
  // most 22 characters fits. The temporary folder's path is longer than that.
  std::snprintf(far.save_namespace, sizeof far.save_namespace, "%s", std::string(60, 'n').c_str());
  snes_variant_register_declared(&far);
  const uint8_t *image = nullptr;
  size_t size = 0;
  int owned = 0;
  const struct {
    const char *what;
    const char *id;
    const std::vector<uint8_t> *rom;
    bool null_out;
    const char *error;
  } kCases[] = {
      {"null id", nullptr, &launched, false, "invalid variant request"},
      {"null out", "stock", &launched, true, "invalid variant request"},
      {"unknown id", "nope", &launched, false, "unknown variant"},
      {"builtin without a launched ROM", "stock", nullptr, false, "no launched ROM"},
      {"declared whose check fails", "off-v", &hack_rom, false, "enable it in Mods"},
      // 95 bytes at most: the folder is refused, never cut into another one.
      {"a save folder that does not fit", "far-v", &hack_rom, false, "save folder does not fit"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    up.calls.clear();
    char error[160] = "stale";
    CaptureStderr();
    EXPECT_EQ(snes_variant_prepare(c.id, 2, c.rom ? c.rom->data() : nullptr, c.rom ? c.rom->size() : 0,
                                   c.null_out ? nullptr : &image, &size, &owned, error, sizeof error),
              0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_STREQ(error, c.error);
    // A failure must leave no half-made switch: the active variant stays, no hook that changes
    // state is called, and neither a save folder nor a selection file appears.
    EXPECT_STREQ(snes_variant_active()->id, "stock");
    EXPECT_TRUE(up.calls.empty());
    EXPECT_FALSE(fs::exists(up.save_root + "/variants"));
  }
  EXPECT_EQ(snes_variant_find("off-v")->available, 0u);
  // The long namespace fits under a short base.
  up.save_root = "s";
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  CaptureStderr();
  // The error buffer may be null with a size of 0.
  EXPECT_EQ(snes_variant_prepare("far-v", 1, hack_rom.data(), hack_rom.size(), &image, &size, &owned, nullptr, 0), 1);
  GetCapturedStderr();
  fs::current_path(cwd);
  std::free(const_cast<uint8_t *>(image));
}

TEST_F(Variants, TheLastSelectionIsReadBackLineByLine) {
  snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  const std::string base = (dir / "b").string();
  const std::string file = base + "/variants/last-selection.txt";
  ASSERT_EQ(snes_variant_store_last_selection(base.c_str(), snes_variant_find("stock"), 2), 1);
  EXPECT_EQ(testsupport::read_text(file), "stock\n2\n");
  // A null variant is stored as an empty first line, which reads back as no selection.
  ASSERT_EQ(snes_variant_store_last_selection(base.c_str(), nullptr, 1), 1);
  EXPECT_EQ(testsupport::read_text(file), "\n1\n");
  // A profile outside 1 to 3 is read as 1, so 4 gives 1 here, whereas preparation would clamp it
  // to 3. An unregistered id gives 0 but still fills in the id and the profile, so the result must
  // be checked before the outputs are used.
  const struct {
    const char *what;
    const char *text;  // null: no file
    int result;
    const char *id;
    int profile;
  } kCases[] = {
      {"no file", nullptr, 0, "", -1},
      {"CR LF endings", "stock\r\n3\r\n", 1, "stock", 3},
      {"a profile of 4", "stock\n4\n", 1, "stock", 1},
      {"a profile of 0", "stock\n0\n", 1, "stock", 1},
      {"no second line", "stock\n", 1, "stock", 1},
      {"no line end at all", "stock", 1, "stock", 1},
      {"an empty first line", "\r\n2\n", 0, "", -1},
      {"an id nobody registered", "gone\n2\n", 0, "gone", 2},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    if (c.text) testsupport::write_text(file, c.text);
    // The id and profile are preset so that the failing cases can show that the outputs were left
    // untouched.
    char id[64] = "";
    int profile = -1;
    EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), c.result);
    EXPECT_STREQ(id, c.id);
    EXPECT_EQ(profile, c.profile);
  }
  // Without an id buffer nothing can name a variant.
  testsupport::write_text(file, "stock\n2\n");
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), nullptr, 0, nullptr), 0);
  // A file that cannot be written: the variants folder is a file.
  const std::string blocked = (dir / "blocked").string();
  fs::create_directories(blocked);
  // A plain file takes the name that the folder needs, so the folder can't be made and the store
  // reports 0.
  ASSERT_TRUE(testsupport::write_text(blocked + "/variants", "x"));
  EXPECT_EQ(snes_variant_store_last_selection(blocked.c_str(), nullptr, 1), 0);
}

// The return value follows snprintf: the full length, 23 for the first path, even though the
// 8-byte buffer keeps only 7 characters and the terminator. A caller detects a cut path by a
// result that is not below the buffer size. A null or empty base becomes "saves".
TEST_F(Variants, SaveRootReportsTheWholeLengthWhenCut) {
  SnesVariant *stock = snes_variant_register_builtin("stock", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  char buffer[8];
  EXPECT_EQ(snes_variant_save_root(stock, 2, nullptr, buffer, sizeof buffer),
            static_cast<int>(std::strlen("saves/variants/stock/p2")));
  EXPECT_STREQ(buffer, "saves/v");
  EXPECT_EQ(snes_variant_save_root(stock, 1, "", buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "saves");
  // A null buffer of size 0 just measures the path, and the profile of 9 is clamped to 3 here as
  // well.
  EXPECT_EQ(snes_variant_save_root(stock, 9, "r", nullptr, 0), static_cast<int>(std::strlen("r/variants/stock/p3")));
}

// The same digest is tried against all three bytes and the first two only, so the length given
// must take part in the hash. A null digest counts as no match.
TEST_F(Variants, DigestsMatchOnlyTheirOwnBytes) {
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  const std::vector<uint8_t> d = digest(abc);
  EXPECT_TRUE(Kestrune::digest_matches(abc.data(), abc.size(), d.data()));
  EXPECT_FALSE(Kestrune::digest_matches(abc.data(), 2, d.data()));
  EXPECT_FALSE(Kestrune::digest_matches(abc.data(), abc.size(), nullptr));
}

}  // namespace
