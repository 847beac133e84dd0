/*
 * Exercises the wrapper that ties a snapshot to a game identity: a 48-byte head, the payload, then
 * a 4-byte CRC over both. Finishing seals a payload that already sits in its place in the buffer,
 * and opening checks the image and hands back a pointer into it. The helpers build a predictable
 * payload and a sealed image, which the tests then compare byte by byte or damage in one respect.
 * Where the damage is in the head, the CRC is recomputed so that the refusal must come from the
 * field check itself.
 */
#include "host/services/guard/snapshot_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "runtime/common/le.h"

namespace {

const char *kId = "ORVANDEL-US-1.0";

// A guarded image of the given payload bytes.
std::vector<uint8_t> guard(const std::vector<uint8_t> &payload, const char *id) {
  // The 0xEE fill makes a byte that finishing forgets to write, such as identity padding, visible
  // in the layout checks.
  std::vector<uint8_t> buf(payload.size() + kSnapshotGuardOverhead, 0xEE);
  // The payload goes in before finishing, since finishing seals it in place. An empty vector may
  // have a null data pointer, which memcpy must not be given.
  if (!payload.empty()) std::memcpy(buf.data() + kSnapshotGuardHead, payload.data(), payload.size());
  const size_t n = snes_snapshot_guard_finish(buf.data(), buf.size(), payload.size(), id);
  // ASSERT would not compile here, as it needs a function returning void.
  EXPECT_EQ(n, buf.size());
  return buf;
}

// On success p points into img, so img has to outlive any use of it.
bool open(const std::vector<uint8_t> &img, const char *id, const uint8_t **p, size_t *n) {
  return snes_snapshot_guard_open(img.data(), img.size(), id, p, n);
}

// Gives 1, 14, 27 and so on; the pattern repeats only after 256 bytes, so shifted or swapped bytes
// show up.
std::vector<uint8_t> payload(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + 1);
  return v;
}

TEST(SnapshotGuard, IdentityValidity) {
  // The identity field is 32 bytes including its terminator, so 31 characters is the longest that
  // fits.
  const std::string id31(31, 'x'), id32(32, 'x');
  EXPECT_TRUE(snes_snapshot_guard_identity_valid("a"));
  EXPECT_TRUE(snes_snapshot_guard_identity_valid(id31.c_str()));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(id32.c_str()));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(""));
  EXPECT_FALSE(snes_snapshot_guard_identity_valid(nullptr));
}

TEST(SnapshotGuard, LayoutOfFinishedImage) {
  const std::vector<uint8_t> pl = payload(10);
  const std::vector<uint8_t> img = guard(pl, kId);
  // 48 bytes of head + 10 of payload + 4 of CRC = 62.
  ASSERT_EQ(img.size(), 62u);
  EXPECT_EQ(std::memcmp(img.data(), "RSGUARD\x01", 8), 0);
  const uint8_t len_le[8] = {10, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(img.data() + 8, len_le, 8), 0);
  EXPECT_EQ(std::strcmp(reinterpret_cast<const char *>(img.data() + 16), kId), 0);
  // strcmp stops at the first zero, so the rest of the field is checked here: the 15-character
  // identity leaves bytes 31 to 47.
  for (size_t i = 16 + std::strlen(kId); i < 48; ++i) EXPECT_EQ(img[i], 0) << i;
  EXPECT_EQ(std::memcmp(img.data() + 48, pl.data(), pl.size()), 0);
  // The CRC covers head and payload, 48 + 10 = 58 bytes, and is stored low byte first whatever the
  // host's byte order.
  const uint32_t crc = crc32_compute(img.data(), 58);
  const uint8_t crc_le[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
  EXPECT_EQ(std::memcmp(img.data() + 58, crc_le, 4), 0);
}

TEST(SnapshotGuard, RoundTrip) {
  const std::string id31(31, 'q');
  for (const char *id : {kId, "a", id31.c_str()}) {
    for (size_t n : {size_t(0), size_t(1), size_t(1000)}) {
      const std::vector<uint8_t> pl = payload(n);
      const std::vector<uint8_t> img = guard(pl, id);
      const uint8_t *p = nullptr;
      // Starts at a value no row uses, so that even a length of 0 must have been written by the
      // call.
      size_t len = 99;
      ASSERT_TRUE(open(img, id, &p, &len)) << id << " " << n;
      // The payload is returned in place, not copied.
      EXPECT_EQ(p, img.data() + 48);
      EXPECT_EQ(len, n);
      if (n) {
        EXPECT_EQ(std::memcmp(p, pl.data(), n), 0);
      }
    }
  }
}

// Zero runs the writer lists are stepped over, not read, and the image comes
// out the same as when every byte is read: runs at either end, side by side,
// empty, or listed out of order or past the payload (those are read instead).
TEST(SnapshotGuard, ListedZeroRunsGiveTheSameImage) {
  struct Row {
    const char *what;
    std::vector<StateZeroRun> runs;
  };
  const size_t n = 9000;
  const Row rows[] = {
      {"none", {}},
      {"at the start", {{0, 3000}}},
      {"at the end", {{5000, 4000}}},
      {"the whole payload", {{0, n}}},
      {"two apart and an empty one", {{100, 200}, {300, 0}, {4000, 4500}}},
      {"side by side", {{10, 20}, {30, 8000}}},
      {"out of order", {{6000, 100}, {10, 20}}},
      {"past the payload", {{8000, 1001}}},
      {"starting past the payload", {{9001, 0}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> pl = payload(n);
    StateZeroRuns zeros{};
    for (const StateZeroRun &r : row.runs) {
      // Runs are added in the row's order, so the out-of-order row really reaches the writer
      // unsorted.
      zeros.run[zeros.count++] = r;
      // Listed bytes must truly be zero, because the writer takes the list's word for it. Clipping
      // at n matters for {8000, 1001}, which ends at 9001, one past the 9000-byte payload.
      for (size_t i = r.at; i < r.at + r.length && i < n; ++i) pl[i] = 0;
    }
    // The reference image is sealed without a list, so every payload byte is read.
    const std::vector<uint8_t> want = guard(pl, kId);
    std::vector<uint8_t> got(want.size(), 0xEE);
    std::memcpy(got.data() + kSnapshotGuardHead, pl.data(), n);
    ASSERT_EQ(snes_snapshot_guard_finish(got.data(), got.size(), n, kId, &zeros), got.size());
    EXPECT_EQ(got, want);
  }
}

TEST(SnapshotGuard, FinishRefusals) {
  std::vector<uint8_t> buf(100);
  const std::string id32(32, 'x');
  // Size query.
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 0, kId), 52u);
  // A null buffer asks for the total size: 48 + 52 = 100. A bad identity still gives 0.
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 48, kId), 100u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 5, ""), 0u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, 5, id32.c_str()), 0u);
  // Capacity one byte short, and a length whose total would wrap.
  EXPECT_EQ(snes_snapshot_guard_finish(buf.data(), 99, 48, kId), 0u);
  // SIZE_MAX - 51 plus the 52 bytes of overhead wraps to exactly 0, which would pass a plain
  // capacity check. One less gives SIZE_MAX, the largest total that still fits.
  EXPECT_EQ(snes_snapshot_guard_finish(buf.data(), buf.size(), SIZE_MAX - 51, kId), 0u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, SIZE_MAX - 51, kId), 0u);
  EXPECT_EQ(snes_snapshot_guard_finish(nullptr, 0, SIZE_MAX - 52, kId), SIZE_MAX);
  EXPECT_EQ(snes_snapshot_guard_finish(buf.data(), buf.size(), 48, nullptr), 0u);
  EXPECT_EQ(snes_snapshot_guard_finish(buf.data(), buf.size(), 48, id32.c_str()), 0u);
  // Refusals wrote nothing.
  for (uint8_t b : buf) ASSERT_EQ(b, 0);
}

// Reseals an image after an edit; the CRC occupies the last four bytes and covers everything
// before them, so img must hold at least four.
void refresh_crc(std::vector<uint8_t> &img) {
  const uint32_t crc = crc32_compute(img.data(), img.size() - 4);
  le_store32(img.data() + img.size() - 4, crc);
}

TEST(SnapshotGuard, OpenRefusals) {
  const std::vector<uint8_t> good = guard(payload(64), kId);
  struct Case {
    const char *what;
    std::vector<uint8_t> img;
    const char *id;
  };
  std::vector<Case> cases;
  cases.push_back({"other identity", good, "ORVANDEL-JP-1.0"});
  cases.push_back({"identity prefix", good, "ORVANDEL"});
  cases.push_back({"null identity", good, nullptr});
  cases.push_back({"empty identity", good, ""});
  {
    Case c{"payload byte changed", good, kId};
    // Byte 17 of the payload, which starts at offset 48; the CRC is left stale on purpose.
    c.img[48 + 17] ^= 1;
    cases.push_back(c);
  }
  {
    Case c{"crc byte changed", good, kId};
    c.img.back() ^= 0x80;
    cases.push_back(c);
  }
  {
    Case c{"trailing byte added", good, kId};
    c.img.push_back(0);
    cases.push_back(c);
  }
  {
    Case c{"last byte removed", good, kId};
    c.img.pop_back();
    cases.push_back(c);
  }
  {
    Case c{"truncated below 52", good, kId};
    // Even an empty payload needs 52 bytes, so 51 cannot be a guarded image.
    c.img.resize(51);
    cases.push_back(c);
  }
  // Huge lengths whose bounds arithmetic (48 + len + 4, len + 52) wraps.
  for (uint64_t huge : {~uint64_t(0), ~uint64_t(0) - 19, ~uint64_t(0) - 51, uint64_t(1) << 63}) {
    Case c{"crafted huge length", good, kId};
    // The length field is at offset 8. With wrapping, len + 52 comes to 51, 32 and 0 for the first
    // three values, small enough to look in bounds.
    le_store64(c.img.data() + 8, huge);
    refresh_crc(c.img);
    cases.push_back(c);
  }
  {
    Case c{"length off by one with valid crc", good, kId};
    // 63 + 52 = 115, but the image is 116 bytes, so the stored length must match the size exactly
    // and not merely fit.
    le_store64(c.img.data() + 8, 63);
    refresh_crc(c.img);
    cases.push_back(c);
  }
  {
    Case c{"identity padding not zero", good, kId};
    // Byte 47 is the last of the identity field, far beyond the terminator, so a string compare
    // alone would still accept this image.
    c.img[47] = 'z';
    refresh_crc(c.img);
    cases.push_back(c);
  }
  for (Case &c : cases) {
    // A refusal must leave both outputs untouched, which the sentinel address and the odd length
    // make visible.
    const uint8_t sentinel = 0;
    const uint8_t *p = &sentinel;
    size_t len = 7777;
    EXPECT_FALSE(open(c.img, c.id, &p, &len)) << c.what;
    EXPECT_EQ(p, &sentinel) << c.what;
    EXPECT_EQ(len, 7777u) << c.what;
  }
  // Null image or outputs.
  const uint8_t *p;
  size_t len;
  EXPECT_FALSE(snes_snapshot_guard_open(nullptr, 0, nullptr, &p, &len));
  EXPECT_FALSE(snes_snapshot_guard_open(good.data(), good.size(), kId, nullptr, &len));
  EXPECT_FALSE(snes_snapshot_guard_open(good.data(), good.size(), kId, &p, nullptr));
}

// An image without the head is handed back whole when the caller names no identity, and refused
// when one is required.
TEST(SnapshotGuard, UnguardedImagesOpenOnlyWithoutIdentity) {
  std::vector<std::vector<uint8_t>> images = {
      {},
      {'R', 'S', 'G', 'U', 'A', 'R', 'D'},                  // 7 bytes: too short to be a head
      {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x02, 1, 2, 3},  // other version
      payload(300),
  };
  for (const auto &img : images) {
    // An empty vector may give a null pointer, and a null image is refused, so the empty case
    // borrows a real address.
    const uint8_t dummy = 0;
    const uint8_t *data = img.empty() ? &dummy : img.data();
    const uint8_t *p = nullptr;
    size_t len = 1;
    ASSERT_TRUE(snes_snapshot_guard_open(data, img.size(), nullptr, &p, &len)) << img.size();
    EXPECT_EQ(p, data);
    EXPECT_EQ(len, img.size());
    EXPECT_FALSE(snes_snapshot_guard_open(data, img.size(), kId, &p, &len)) << img.size();
  }
}

}  // namespace
