// Guarded byte patches over small buffers: the single-record operations with
// their compare-before-write rules, and the process-wide registry with its
// nested suspension, revert-all and 64-entry capacity.
#include "modruntime/patch/guarded_patch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// The two patterns differ in every byte, so a write that stops short cannot pass for either state.
const uint8_t kOld[4] = {0x10, 0x20, 0x30, 0x40};
const uint8_t kNew[4] = {0xA1, 0xB2, 0xC3, 0xD4};

bool holds(const uint8_t *memory, const uint8_t *bytes) { return std::memcmp(memory, bytes, 4) == 0; }

// The registry is process-wide: every test starts and ends with it empty.
// The records belong to the test body and are gone by the tear-down, so the
// registry is emptied without touching them; the revert then only ends any
// suspension a test left open.
class GuardedPatchTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Slot 0 can be removed until none is left, because the last entry moves into the freed slot: a,
  // b, c becomes c, b, then b, then empty.
  static void clear() {
    while (guarded_patch_registered_count()) guarded_patch_unregister(guarded_patch_registered_at(0));
    guarded_patch_revert_all();
  }

  // A fresh record over `memory`, which starts with the expected bytes.
  static void make(GuardedPatch &p, uint8_t *memory, const char *name = "p") {
    // The target is filled first, so a test can apply the record at once. A failed ASSERT leaves
    // only make, not the test that called it.
    std::memcpy(memory, kOld, 4);
    ASSERT_EQ(guarded_patch_init(&p, name, memory, 4, kOld, kNew), GUARDED_PATCH_OK);
  }
};

// The table uses plain numbers and so pins which number carries which name. Codes past the last
// one, up to the top of the 32-bit range, must still give a name.
TEST(GuardedPatchStatus, Names) {
  const struct {
    uint32_t code;
    const char *name;
  } cases[] = {{0, "ok"},           {1, "already-applied"}, {2, "not-applied"},  {3, "expected-mismatch"},
               {4, "patch-mismatch"}, {5, "invalid"},       {6, "registry-full"}, {7, "unknown"},
               {0xFFFFFFFFu, "unknown"}};
  for (const auto &c : cases) EXPECT_STREQ(guarded_patch_status_name(c.code), c.name) << c.code;
}

TEST_F(GuardedPatchTest, InitRefusesMissingPartsAndLeavesTheRecordZeroed) {
  uint8_t memory[300] = {};
  const uint8_t big[300] = {};
  EXPECT_EQ(guarded_patch_init(nullptr, "x", memory, 4, kOld, kNew), GUARDED_PATCH_INVALID);
  // Each row breaks one condition and keeps the rest valid, so a refusal can come only from that
  // condition.
  const struct {
    const char *why;
    uint8_t *target;
    size_t length;
    const uint8_t *expected;
    const uint8_t *replacement;
  } refused[] = {
      {"no target", nullptr, 4, kOld, kNew},      {"no expected", memory, 4, nullptr, kNew},
      {"no replacement", memory, 4, kOld, nullptr}, {"length 0", memory, 0, kOld, kNew},
      {"length 257", memory, 257, big, big},
  };
  for (const auto &c : refused) {
    GuardedPatch p;
    // Filled with junk first, so init has to clear the record even when it refuses. The memcmp
    // below covers the whole record, padding included, and last_status is the one field that may
    // differ from zero.
    std::memset(&p, 0xAB, sizeof p);
    EXPECT_EQ(guarded_patch_init(&p, "x", c.target, c.length, c.expected, c.replacement), GUARDED_PATCH_INVALID)
        << c.why;
    GuardedPatch zero;
    std::memset(&zero, 0, sizeof zero);
    zero.last_status = GUARDED_PATCH_INVALID;
    EXPECT_EQ(std::memcmp(&p, &zero, sizeof p), 0) << c.why;
  }

  GuardedPatch p;
  // 256 bytes is the longest patch accepted; 257 is refused above. A missing name is no error and
  // is replaced by a default.
  EXPECT_EQ(guarded_patch_init(&p, nullptr, memory, 256, big, big), GUARDED_PATCH_OK);
  EXPECT_STREQ(p.name, "guarded_patch");
  EXPECT_EQ(p.length, 256u);
  EXPECT_EQ(p.last_status, GUARDED_PATCH_OK);
  EXPECT_EQ(p.applied, 0);
}

TEST_F(GuardedPatchTest, InvalidRecordsAreLeftUntouched) {
  uint8_t memory[4];
  GuardedPatch bad;
  make(bad, memory);
  // One past the limit makes the record invalid after a good init. 77 is not a named status, so an
  // operation that wrote even last_status would show in the comparison below.
  bad.length = 257;
  bad.last_status = 77;
  const GuardedPatch before = bad;
  EXPECT_EQ(guarded_patch_apply(&bad), GUARDED_PATCH_INVALID);
  EXPECT_EQ(guarded_patch_revert(&bad), GUARDED_PATCH_INVALID);
  EXPECT_EQ(guarded_patch_verify(&bad), GUARDED_PATCH_INVALID);
  EXPECT_EQ(guarded_patch_register(&bad), GUARDED_PATCH_INVALID);
  EXPECT_EQ(std::memcmp(&bad, &before, sizeof bad), 0);
  EXPECT_TRUE(holds(memory, kOld));
  EXPECT_EQ(guarded_patch_registered_count(), 0u);
  for (auto *op : {guarded_patch_apply, guarded_patch_revert, guarded_patch_verify, guarded_patch_register})
    EXPECT_EQ(op(nullptr), GUARDED_PATCH_INVALID);
}

// One record through a sequence of operations; each row is the status, what
// memory holds afterwards and the counters.
TEST_F(GuardedPatchTest, ApplyRevertVerifySequence) {
  uint8_t memory[4];
  GuardedPatch p;
  make(p, memory);
  const uint8_t foreign[4] = {9, 9, 9, 9};
  enum Op { kApply, kRevert, kVerify, kForeign, kRestoreOld };
  // apply_count rises only when apply writes the new bytes. mismatch_count rises each time verify,
  // apply or revert finds bytes it did not expect: counted from 0, rows 7, 8, 12 and 13 bring it
  // to 1, 2, 3 and 4. Already-applied and not-applied leave both alone.
  const struct {
    Op op;
    int32_t status;
    const uint8_t *memory;
    int32_t applied;
    uint32_t applies, mismatches;
  } steps[] = {
      {kVerify, GUARDED_PATCH_OK, kOld, 0, 0, 0},
      {kRevert, GUARDED_PATCH_NOT_APPLIED, kOld, 0, 0, 0},
      {kApply, GUARDED_PATCH_OK, kNew, 1, 1, 0},
      {kApply, GUARDED_PATCH_ALREADY_APPLIED, kNew, 1, 1, 0},
      {kVerify, GUARDED_PATCH_OK, kNew, 1, 1, 0},
      {kRevert, GUARDED_PATCH_OK, kOld, 0, 1, 0},
      {kForeign, 0, foreign, 0, 1, 0},
      {kVerify, GUARDED_PATCH_EXPECTED_MISMATCH, foreign, 0, 1, 1},
      {kApply, GUARDED_PATCH_EXPECTED_MISMATCH, foreign, 0, 1, 2},
      {kRestoreOld, 0, kOld, 0, 1, 2},
      {kApply, GUARDED_PATCH_OK, kNew, 1, 2, 2},
      {kForeign, 0, foreign, 1, 2, 2},
      {kVerify, GUARDED_PATCH_PATCH_MISMATCH, foreign, 1, 2, 3},
      // Revert after a foreign change still puts the original back.
      {kRevert, GUARDED_PATCH_PATCH_MISMATCH, kOld, 0, 2, 4},
      {kRevert, GUARDED_PATCH_NOT_APPLIED, kOld, 0, 2, 4},
  };
  int row = 0;
  for (const auto &s : steps) {
    int32_t status = 0;
    switch (s.op) {
      case kApply: status = guarded_patch_apply(&p); break;
      case kRevert: status = guarded_patch_revert(&p); break;
      case kVerify: status = guarded_patch_verify(&p); break;
      case kForeign: std::memcpy(memory, foreign, 4); break;
      case kRestoreOld: std::memcpy(memory, kOld, 4); break;
    }
    // The two steps that write memory directly have no status to check. This relies on kApply,
    // kRevert and kVerify standing first in the enum.
    if (s.op <= kVerify) {
      EXPECT_EQ(status, s.status) << "row " << row;
      EXPECT_EQ(p.last_status, s.status) << "row " << row;
    }
    EXPECT_TRUE(holds(memory, s.memory)) << "row " << row;
    EXPECT_EQ(p.applied, s.applied) << "row " << row;
    EXPECT_EQ(p.apply_count, s.applies) << "row " << row;
    EXPECT_EQ(p.mismatch_count, s.mismatches) << "row " << row;
    row++;
  }
}

TEST_F(GuardedPatchTest, RegistryHoldsSixtyFourAndSwapsOnRemoval) {
  // Both vectors get their full size before anything is registered: the registry hands back these
  // very addresses, and a vector that grew would move the records.
  std::vector<std::array<uint8_t, 4>> memory(65);
  std::vector<GuardedPatch> patches(65);
  for (size_t i = 0; i < 65; i++) make(patches[i], memory[i].data());
  for (size_t i = 0; i < 64; i++) ASSERT_EQ(guarded_patch_register(&patches[i]), GUARDED_PATCH_OK) << i;
  // Succeeds although all 64 places are taken, so being registered already must count before the
  // capacity does.
  EXPECT_EQ(guarded_patch_register(&patches[0]), GUARDED_PATCH_OK) << "already there";
  EXPECT_EQ(guarded_patch_register(&patches[64]), GUARDED_PATCH_REGISTRY_FULL);
  EXPECT_EQ(patches[64].last_status, GUARDED_PATCH_OK) << "register records no status";
  EXPECT_EQ(guarded_patch_registered_count(), 64u);
  EXPECT_EQ(guarded_patch_registered_at(63), &patches[63]);
  EXPECT_EQ(guarded_patch_registered_at(64), nullptr);

  // The result is the number of records still registered, not a status: 64 when nothing was
  // removed, 63 after one removal, and 64 again for null at the end.
  EXPECT_EQ(guarded_patch_unregister(&patches[64]), 64u) << "absent";
  EXPECT_EQ(guarded_patch_unregister(&patches[5]), 63u);
  EXPECT_EQ(guarded_patch_registered_at(5), &patches[63]) << "the last entry moves into the slot";
  EXPECT_EQ(guarded_patch_registered_at(63), nullptr);
  EXPECT_EQ(guarded_patch_register(&patches[64]), GUARDED_PATCH_OK);
  EXPECT_EQ(guarded_patch_registered_at(63), &patches[64]);
  EXPECT_EQ(guarded_patch_unregister(nullptr), 64u);
}

TEST_F(GuardedPatchTest, NestedSuspendsActOnlyAtTheOutermostLevel) {
  uint8_t a_mem[4], b_mem[4], c_mem[4];
  GuardedPatch a, b, c;
  make(a, a_mem, "a");
  make(b, b_mem, "b");
  make(c, c_mem, "c");  // registered but never applied
  for (GuardedPatch *p : {&a, &b, &c}) ASSERT_EQ(guarded_patch_register(p), GUARDED_PATCH_OK);
  ASSERT_EQ(guarded_patch_apply(&a), GUARDED_PATCH_OK);
  ASSERT_EQ(guarded_patch_apply(&b), GUARDED_PATCH_OK);

  guarded_patch_resume_all();  // nothing suspended: no effect
  EXPECT_TRUE(holds(a_mem, kNew));

  // Suspending puts the expected bytes back but leaves applied at 1; the suspended flag marks the
  // record for the resume. c was never applied and so is not marked, which is why its bytes stay
  // as they are.
  guarded_patch_suspend_all();
  EXPECT_TRUE(holds(a_mem, kOld));
  EXPECT_TRUE(holds(b_mem, kOld));
  EXPECT_EQ(a.suspended, 1);
  EXPECT_EQ(a.applied, 1);
  EXPECT_EQ(c.suspended, 0);
  // The depth goes to 2 and back to 1. Only the steps from 0 to 1 and from 1 to 0 touch memory.
  guarded_patch_suspend_all();
  guarded_patch_resume_all();
  EXPECT_TRUE(holds(a_mem, kOld)) << "still one level deep";
  EXPECT_EQ(guarded_patch_verify(&a), GUARDED_PATCH_OK) << "a suspended patch is checked against its expected bytes";
  // The refusal leaves the suspension mark in place, so the resume below still switches a on.
  EXPECT_EQ(guarded_patch_revert(&a), GUARDED_PATCH_NOT_APPLIED);
  guarded_patch_resume_all();
  EXPECT_TRUE(holds(a_mem, kNew));
  EXPECT_TRUE(holds(b_mem, kNew));
  EXPECT_TRUE(holds(c_mem, kOld));
  EXPECT_EQ(a.suspended, 0);
  EXPECT_EQ(a.last_status, GUARDED_PATCH_OK);
  EXPECT_EQ(a.mismatch_count + b.mismatch_count + c.mismatch_count, 0u);

  // A suspended patch can be applied directly again, and an inner suspend
  // leaves it on.
  guarded_patch_suspend_all();
  EXPECT_EQ(guarded_patch_apply(&b), GUARDED_PATCH_OK);
  EXPECT_EQ(b.suspended, 0);
  // One for the first apply and one for this; the resume in between did not count.
  EXPECT_EQ(b.apply_count, 2u);
  guarded_patch_suspend_all();
  EXPECT_TRUE(holds(b_mem, kNew));
  EXPECT_EQ(b.suspended, 0);
  guarded_patch_resume_all();
  // The depth is 1 again, so a still waits for the last resume while b is already on.
  EXPECT_TRUE(holds(a_mem, kOld));
  guarded_patch_resume_all();
  EXPECT_TRUE(holds(a_mem, kNew));
  EXPECT_TRUE(holds(b_mem, kNew));
}

TEST_F(GuardedPatchTest, ForeignChangesAroundASuspension) {
  uint8_t a_mem[4], b_mem[4];
  GuardedPatch a, b;
  make(a, a_mem, "a");
  make(b, b_mem, "b");
  for (GuardedPatch *p : {&a, &b}) {
    ASSERT_EQ(guarded_patch_register(p), GUARDED_PATCH_OK);
    ASSERT_EQ(guarded_patch_apply(p), GUARDED_PATCH_OK);
  }
  // Changed before the suspension: noted, and the expected bytes go back anyway.
  a_mem[0] = 0xEE;
  guarded_patch_suspend_all();
  EXPECT_TRUE(holds(a_mem, kOld));
  EXPECT_EQ(a.last_status, GUARDED_PATCH_PATCH_MISMATCH);
  EXPECT_EQ(a.mismatch_count, 1u);
  EXPECT_EQ(a.suspended, 1);
  // Changed during the suspension: the patch stays off and the bytes as found.
  b_mem[3] = 0xEE;
  guarded_patch_resume_all();
  EXPECT_TRUE(holds(a_mem, kNew));
  EXPECT_EQ(a.last_status, GUARDED_PATCH_OK);
  // Three expected bytes and the foreign one: resume compares before it writes, and on a mismatch
  // it writes nothing.
  const uint8_t found[4] = {0x10, 0x20, 0x30, 0xEE};
  EXPECT_TRUE(holds(b_mem, found));
  // A patch that could not be resumed is given up: with both flags cleared it counts as not
  // applied, and a later resume has no mark to act on.
  EXPECT_EQ(b.applied, 0);
  EXPECT_EQ(b.suspended, 0);
  EXPECT_EQ(b.last_status, GUARDED_PATCH_EXPECTED_MISMATCH);
  EXPECT_EQ(b.mismatch_count, 1u);
}

TEST_F(GuardedPatchTest, RevertAllRestoresAndEndsTheSuspension) {
  uint8_t a_mem[4], b_mem[4], c_mem[4];
  GuardedPatch a, b, c;
  make(a, a_mem, "a");
  make(b, b_mem, "b");
  make(c, c_mem, "c");
  for (GuardedPatch *p : {&a, &b, &c}) {
    ASSERT_EQ(guarded_patch_register(p), GUARDED_PATCH_OK);
    ASSERT_EQ(guarded_patch_apply(p), GUARDED_PATCH_OK);
  }
  guarded_patch_suspend_all();
  guarded_patch_suspend_all();
  ASSERT_EQ(guarded_patch_apply(&a), GUARDED_PATCH_OK);  // a is on again, b and c suspended
  ASSERT_EQ(guarded_patch_apply(&b), GUARDED_PATCH_OK);
  b_mem[1] = 0xEE;  // then someone else changes b
  // The records come in at depth 2 in three states: a is on, b is on with a foreign byte, and c is
  // suspended. All must end with the expected bytes and both flags clear.
  guarded_patch_revert_all();
  for (const uint8_t *m : {a_mem, b_mem, c_mem}) EXPECT_TRUE(holds(m, kOld));
  for (GuardedPatch *p : {&a, &b, &c}) {
    EXPECT_EQ(p->applied, 0) << p->name;
    EXPECT_EQ(p->suspended, 0) << p->name;
  }
  EXPECT_EQ(a.last_status, GUARDED_PATCH_OK);
  // The foreign byte in b is overwritten all the same; the status and the counter are what tell of
  // it, as with a single revert.
  EXPECT_EQ(b.last_status, GUARDED_PATCH_PATCH_MISMATCH);
  EXPECT_EQ(b.mismatch_count, 1u);
  // Reverting does not unregister, so a can be applied and suspended through the registry again
  // below.
  EXPECT_EQ(guarded_patch_registered_count(), 3u);

  // The depth is back to 0: one resume does nothing, one suspend acts at once.
  ASSERT_EQ(guarded_patch_apply(&a), GUARDED_PATCH_OK);
  guarded_patch_resume_all();
  EXPECT_TRUE(holds(a_mem, kNew));
  // Were the depth still above 0, this call would only count up and leave the new bytes in place.
  guarded_patch_suspend_all();
  EXPECT_TRUE(holds(a_mem, kOld));
  guarded_patch_resume_all();
  EXPECT_TRUE(holds(a_mem, kNew));
}

}  // namespace
