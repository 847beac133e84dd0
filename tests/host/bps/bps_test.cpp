// BPS patches made by the shared writer: each action kind, metadata,
// overlapping target copies; refusals for every checksum, size and bound;
// the byte buffer's growth rule; the packed-block look-ups.
#include "host/bps/bps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/bps/bps_shared_cases.h"
#include "tests/host/bps/patch_writer.h"

namespace {

using namespace patch_writer;

// The preset 12345 makes a size that ApplyBps leaves unwritten show up as a wrong length. A null
// result is the refusal, so an empty target still has to come back as a non-null buffer. The
// caller owns that buffer and releases it with free.
bool apply(const Bytes &source, const Bytes &patch, Bytes *target) {
  size_t n = 12345;
  uint8_t *out = ApplyBps(source.data(), source.size(), patch.data(), patch.size(), &n);
  if (!out) return false;
  target->assign(out, out + n);
  std::free(out);
  return true;
}

TEST(Bps, AppliesEachActionKind) {
  const Bytes source = fox_source();
  std::vector<BpsActionCase> rows = shared_bps_action_cases();
  {
    BpsActionCase r{"target copy of a whole earlier run", {}, text("abcabcabcd"), ""};
    r.w.target_read(text("abc"));
    // The cursor starts at 0 with three bytes written, so bytes four to six of the copy come from
    // bytes this same copy has just produced. A block copy that ignores the overlap would fail
    // here.
    r.w.target_copy(0, 6);
    r.w.target_read(text("d"));
    rows.push_back(r);
  }
  {
    BpsActionCase r{"metadata is skipped", {}, text("The quick brown cat"), "<meta>author</meta>"};
    r.w.source_read(16);
    r.w.target_read(text("cat"));
    rows.push_back(r);
  }
  for (const BpsActionCase &r : rows) {
    SCOPED_TRACE(r.what);
    Bytes got;
    ASSERT_TRUE(apply(source, r.w.finish(source, r.target, {.metadata = r.metadata}), &got));
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string(r.target.begin(), r.target.end()));
  }
}

TEST(Bps, LongTargetWithMultiByteNumbers) {
  Bytes source(70000);
  // The i >> 11 term adds one every 2,048 bytes. Without it the pattern would repeat every 256
  // bytes and a copy from a wrong offset could still match.
  for (size_t i = 0; i < source.size(); i++) source[i] = uint8_t(i * 7 + (i >> 11));
  Bytes target(source.begin(), source.begin() + 20000);
  Bytes run(30000, 0x5A);
  target.insert(target.end(), run.begin(), run.end());
  target.insert(target.end(), source.begin() + 60000, source.end());
  BpsWriter e;
  e.source_read(20000);
  e.target_read({0x5A});
  // The output position is 20001 after the single literal, so the cursor at 20000 stays one byte
  // behind and spreads 0x5A over the remaining 29,999 bytes.
  e.target_copy(20000, 29999);
  // SourceRead does not move the SourceCopy cursor, so the step of 60000 counts from 0. The copy
  // ends exactly at the source's last byte, 70000.
  e.source_copy(60000, 10000);
  Bytes got;
  ASSERT_TRUE(apply(source, e.finish(source, target), &got));
  EXPECT_EQ(got, target);
}

TEST(Bps, RefusesMismatchesAndOutOfBoundsActions) {
  const BpsRefusalBase b;
  const Bytes &source = b.source, &target = b.target, &base = b.patch;
  const BpsWriter &good = b.good;
  Bytes got;
  // The unmodified patch must apply first, otherwise the refusals below could all come from a
  // fault in the base.
  ASSERT_TRUE(apply(source, base, &got));

  std::vector<BpsRefusal> rows = shared_bps_refusals(b);
  rows.push_back({"declared source size differs", source, good.finish(source, target, {.source_size = 9})});
  rows.push_back(
      {"target size above the bound", source, good.finish(source, target, {.target_size = kBpsMaxTarget + 1})});
  {
    Bytes p = base;
    p[0] = 'U';
    // The patch CRC covers the magic too, so it is made to match again and the refusal has to come
    // from the magic.
    reseal(p);
    rows.push_back({"wrong magic", source, p});
  }
  // Four bytes of magic and three 4-byte checksums make 16, so 15 is one short.
  rows.push_back({"shorter than magic and footer", source, Bytes(base.begin(), base.begin() + 15)});
  {
    BpsWriter e;
    e.source_read(11);
    rows.push_back({"source read past the source", source, e.finish(source, Bytes(11, 0))});
  }
  {
    BpsWriter e;
    e.target_read(text("ab"));
    // The cursor 2 equals the output position, where nothing has been written yet; the nearest
    // readable byte is one behind.
    e.target_copy(2, 2);
    rows.push_back({"target copy past the target", source, e.finish(source, text("abab"))});
  }
  {
    BpsWriter e;
    e.actions.push_back(0x01);  // a number whose end byte never comes
    rows.push_back({"unterminated number", source, e.finish(source, {})});
  }
  {
    Bytes p = text("BPS1");
    for (int i = 0; i < 6; i++) p.push_back(0x7F);  // a source size beyond 32 bits
    p.push_back(0x80);
    put_le32(p, crc_of(source));
    put_le32(p, 0);
    // The patch CRC goes in last because it covers everything before it, the other two checksums
    // included.
    put_le32(p, crc_of(p));
    rows.push_back({"a size beyond 32 bits", source, p});
  }
  {
    Bytes p = text("BPS1");
    put_number(p, source.size());
    put_number(p, 0);
    put_number(p, 1000);  // metadata longer than the patch
    put_le32(p, crc_of(source));
    put_le32(p, crc_of({}));
    put_le32(p, crc_of(p));
    rows.push_back({"metadata longer than the patch", source, p});
  }
  for (const BpsRefusal &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(apply(r.source, r.patch, &got));
  }
  EXPECT_EQ(ApplyBps(source.data(), source.size(), nullptr, 0, nullptr), nullptr);
}

// When the needed size exceeds the capacity, the new capacity is the larger of that size and
// capacity + capacity / 2 + 8. From 100, one more byte gives 100 + 50 + 8 = 158; from 0, 100 bytes
// outweigh the 8 and give exactly 100.
TEST(ByteArray, GrowthRule) {
  struct Row {
    uint64_t start_size;  // appended first
    uint64_t append;
    uint64_t want_capacity;
  } rows[] = {{0, 1, 8}, {0, 100, 100}, {100, 1, 158}, {8, 1, 20}, {0, 0, 0}};
  for (const Row &r : rows) {
    ByteArray a = {};
    Bytes fill(r.start_size + r.append, 0);
    for (size_t i = 0; i < fill.size(); i++) fill[i] = uint8_t(i);
    if (r.start_size) ByteArray_AppendData(&a, fill.data(), r.start_size);
    ByteArray_AppendData(&a, fill.data() + r.start_size, r.append);
    EXPECT_EQ(a.capacity, r.want_capacity) << r.start_size << "+" << r.append;
    EXPECT_EQ(a.size, r.start_size + r.append);
    if (a.size) {
      EXPECT_EQ(std::memcmp(a.data, fill.data(), fill.size()), 0);
    }
    ByteArray_Destroy(&a);
    EXPECT_EQ(a.data, nullptr);
  }
  ByteArray a = {};
  ByteArray_Resize(&a, 10);
  EXPECT_EQ(a.capacity, 10u);
  // Shrinking changes only the size. The next growth therefore starts from capacity 10 and gives
  // 10 + 5 + 8 = 23.
  ByteArray_Resize(&a, 3);
  EXPECT_EQ(a.size, 3u);
  EXPECT_EQ(a.capacity, 10u);
  ByteArray_Resize(&a, 11);
  EXPECT_EQ(a.capacity, 23u);
  ByteArray_Destroy(&a);
}

// A packed element table: elements back to back after their end offsets,
// 16-bit offsets (bit 15) or 32-bit, an optional remap (bit 14).
Bytes packed(const std::vector<std::string> &elements, bool wide, const Bytes &remap = {}) {
  Bytes b;
  // Only the first count - 1 end offsets are stored, since the last element runs up to the
  // trailer. The list must hold at least one element, or this wraps.
  const uint32_t c = uint32_t(elements.size()) - 1;
  uint32_t end = 0;
  for (uint32_t i = 0; i < c; i++) {
    end += uint32_t(elements[i].size());
    if (wide) put_le32(b, end);
    else b.insert(b.end(), {uint8_t(end), uint8_t(end >> 8)});
  }
  for (const std::string &e : elements) b.insert(b.end(), e.begin(), e.end());
  uint16_t t = wide ? 0 : 0x8000;
  if (!remap.empty()) {
    b.insert(b.end(), remap.begin(), remap.end());
    b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8)});
    // With a remap the low 14 bits hold the remap's length minus one, and the element count minus
    // one moves to the word before the trailer.
    t |= 0x4000 | uint16_t(remap.size() - 1);
  } else {
    t |= uint16_t(c);
  }
  b.insert(b.end(), {uint8_t(t), uint8_t(t >> 8)});
  return b;
}

// Null data reads as "<empty>", which keeps a failed look-up apart from an element of length zero.
std::string view(const MemBlk &m) { return m.data ? std::string(m.data, m.data + m.size) : "<empty>"; }

TEST(MemBlk, PackedElementTable) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "32-bit offsets" : "16-bit offsets");
    const Bytes b = packed({"alpha", "", "gamma", "delta!"}, wide);
    const MemBlk blk = {b.data(), b.size()};
    const char *want[] = {"alpha", "", "gamma", "delta!", "<empty>"};
    for (uint32_t i = 0; i < 5; i++) {
      MemBlk out;
      FindIndexInMemblk(&out, blk, i);
      // Only the size is checked for the zero-length element, which leaves open whether its data
      // pointer is null.
      if (i == 1) EXPECT_EQ(out.size, 0u);
      else EXPECT_EQ(view(out), want[i]) << i;
    }
  }
  // Each index goes through the remap first: index 0 reads 2 and gives "two", index 3 reads 1 and
  // gives "one". Index 4 lies past the remap.
  const Bytes r = packed({"zero", "one", "two"}, false, {2, 0, 2, 1});
  const MemBlk blk = {r.data(), r.size()};
  const char *want[] = {"two", "zero", "two", "one", "<empty>"};
  for (uint32_t i = 0; i < 5; i++) {
    MemBlk out;
    FindIndexInMemblk(&out, blk, i);
    EXPECT_EQ(view(out), want[i]) << i;
  }
  MemBlk out;
  const uint8_t one = 0;
  FindIndexInMemblk(&out, {&one, 1}, 0);
  EXPECT_EQ(out.data, nullptr);
  // A count whose offset table does not fit.
  const uint8_t bad[] = {1, 2, 0x09, 0x80};
  // The trailer 0x8009 announces nine 16-bit offsets, 18 bytes, where only two precede it.
  FindIndexInMemblk(&out, {bad, sizeof bad}, 0);
  EXPECT_EQ(out.data, nullptr);
  // An offset beyond the region.
  const uint8_t far[] = {0x40, 0x00, 'x', 0x01, 0x80};
  // The single offset is 0x40, but the element data is one byte long.
  FindIndexInMemblk(&out, {far, sizeof far}, 0);
  EXPECT_EQ(out.data, nullptr);
}

// The map is a 16-bit count, then the 3-byte keys, then the 3-byte data offsets, all
// little-endian. An address belongs to the last key not above it and lands at that key's offset
// plus the distance: 0x8003 gives 20 + 3 = 23. The block is 30 bytes long, so 0x9005 reaches its
// last byte and 0x9006 falls outside.
TEST(MemBlk, AddressMap) {
  // Keys 0x8000 and 0x9000 map to data offsets 20 and 24.
  Bytes b = {2, 0, 0x00, 0x80, 0x00, 0x00, 0x90, 0x00, 20, 0, 0, 24, 0, 0};
  b.resize(30, 0xEE);
  const MemBlk blk = {b.data(), b.size()};
  struct Row {
    uint32_t address;
    int offset;  // -1: null
  } rows[] = {{0x7FFF, -1}, {0x8000, 20}, {0x8003, 23}, {0x8FFF, -1}, {0x9000, 24}, {0x9005, 29}, {0x9006, -1}};
  for (const Row &r : rows) {
    const uint8_t *p = FindAddrInMemblk(blk, r.address);
    if (r.offset < 0) EXPECT_EQ(p, nullptr) << std::hex << r.address;
    else EXPECT_EQ(p, b.data() + r.offset) << std::hex << r.address;
  }
  const Bytes empty_map = {0, 0, 1, 2};
  EXPECT_EQ(FindAddrInMemblk({empty_map.data(), empty_map.size()}, 0), nullptr);
  EXPECT_EQ(FindAddrInMemblk({b.data(), 13}, 0x8000), nullptr);  // shorter than 2 + 6N
}

}  // namespace
