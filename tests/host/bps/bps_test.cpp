// BPS patches made by a small encoder here: each action kind, metadata,
// overlapping target copies; refusals for every checksum, size and bound;
// the byte buffer's growth rule; the packed-block look-ups.
#include "host/bps/bps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_number(Bytes &out, uint64_t v) {
  for (;;) {
    const uint8_t x = v & 0x7F;
    v >>= 7;
    if (v == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    v--;
  }
}

void put32(Bytes &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

void put_signed(Bytes &out, int64_t v) { put_number(out, uint64_t(v < 0 ? -v : v) << 1 | (v < 0)); }

// Actions in the patch's own encoding; finish() adds the header and footer.
struct Encoder {
  Bytes actions;
  void source_read(uint64_t len) { put_number(actions, (len - 1) << 2 | 0); }
  void target_read(const Bytes &b) {
    put_number(actions, (b.size() - 1) << 2 | 1);
    actions.insert(actions.end(), b.begin(), b.end());
  }
  void source_copy(int64_t delta, uint64_t len) {
    put_number(actions, (len - 1) << 2 | 2);
    put_signed(actions, delta);
  }
  void target_copy(int64_t delta, uint64_t len) {
    put_number(actions, (len - 1) << 2 | 3);
    put_signed(actions, delta);
  }
  // Sizes and CRCs are those of `source` and `target` unless overridden.
  Bytes finish(const Bytes &source, const Bytes &target, const std::string &meta = "",
               int64_t source_size = -1, int64_t target_size = -1, int64_t target_crc = -1) const {
    Bytes p = {'B', 'P', 'S', '1'};
    put_number(p, source_size >= 0 ? uint64_t(source_size) : source.size());
    put_number(p, target_size >= 0 ? uint64_t(target_size) : target.size());
    put_number(p, meta.size());
    p.insert(p.end(), meta.begin(), meta.end());
    p.insert(p.end(), actions.begin(), actions.end());
    put32(p, crc32_compute(source.data(), source.size()));
    put32(p, target_crc >= 0 ? uint32_t(target_crc) : crc32_compute(target.data(), target.size()));
    put32(p, crc32_compute(p.data(), p.size()));
    return p;
  }
};

// Re-seals a patch after an edit so that only the edit is wrong.
void reseal(Bytes &p) {
  const uint32_t c = crc32_compute(p.data(), p.size() - 4);
  for (int i = 0; i < 4; i++) p[p.size() - 4 + i] = uint8_t(c >> (8 * i));
}

bool apply(const Bytes &source, const Bytes &patch, Bytes *target) {
  size_t n = 12345;
  uint8_t *out = ApplyBps(source.data(), source.size(), patch.data(), patch.size(), &n);
  if (!out) return false;
  target->assign(out, out + n);
  std::free(out);
  return true;
}

Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

TEST(Bps, AppliesEachActionKind) {
  const Bytes source = text("The quick brown fox jumps over the lazy dog");
  struct Row {
    const char *what;
    Encoder enc;
    Bytes target;
    std::string meta;
  };
  std::vector<Row> rows;
  {
    Row r{"source read keeps the same positions", {}, text("The quick brown cat"), ""};
    r.enc.source_read(16);
    r.enc.target_read(text("cat"));
    rows.push_back(r);
  }
  {
    Row r{"source copy moves backwards and forwards", {}, text("lazy dog quick"), ""};
    r.enc.source_copy(35, 8);   // "lazy dog"; the cursor ends at 43
    r.enc.source_copy(-40, 1);  // the space at 3
    r.enc.source_copy(0, 5);    // "quick" at 4
    rows.push_back(r);
  }
  {
    Row r{"target copy one behind repeats that byte", {}, text("xyyyyyyyyz"), ""};
    r.enc.target_read(text("xy"));
    r.enc.target_copy(1, 7);  // cursor 1, one byte behind the output position 2
    r.enc.target_read(text("z"));
    rows.push_back(r);
  }
  {
    Row r{"target copy of a whole earlier run", {}, text("abcabcabcd"), ""};
    r.enc.target_read(text("abc"));
    r.enc.target_copy(0, 6);
    r.enc.target_read(text("d"));
    rows.push_back(r);
  }
  {
    Row r{"metadata is skipped", {}, text("The quick brown cat"), "<meta>author</meta>"};
    r.enc.source_read(16);
    r.enc.target_read(text("cat"));
    rows.push_back(r);
  }
  {
    Row r{"empty target", {}, {}, ""};
    rows.push_back(r);
  }
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Bytes got;
    ASSERT_TRUE(apply(source, r.enc.finish(source, r.target, r.meta), &got));
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string(r.target.begin(), r.target.end()));
  }
}

TEST(Bps, LongTargetWithMultiByteNumbers) {
  Bytes source(70000);
  for (size_t i = 0; i < source.size(); i++) source[i] = uint8_t(i * 7 + (i >> 11));
  Bytes target(source.begin(), source.begin() + 20000);
  Bytes run(30000, 0x5A);
  target.insert(target.end(), run.begin(), run.end());
  target.insert(target.end(), source.begin() + 60000, source.end());
  Encoder e;
  e.source_read(20000);
  e.target_read({0x5A});
  e.target_copy(20000, 29999);
  e.source_copy(60000, 10000);
  Bytes got;
  ASSERT_TRUE(apply(source, e.finish(source, target), &got));
  EXPECT_EQ(got, target);
}

TEST(Bps, RefusesMismatchesAndOutOfBoundsActions) {
  const Bytes source = text("0123456789");
  const Bytes target = text("01234abc");
  Encoder good;
  good.source_read(5);
  good.target_read(text("abc"));
  const Bytes base = good.finish(source, target);
  Bytes got;
  ASSERT_TRUE(apply(source, base, &got));

  struct Row {
    const char *what;
    Bytes source, patch;
  };
  std::vector<Row> rows;
  rows.push_back({"another source", text("0123456788"), base});
  {
    Bytes p = base;
    p[p.size() - 14] ^= 1;  // a body byte; the patch CRC no longer holds
    rows.push_back({"a changed body byte", source, p});
  }
  rows.push_back({"wrong target CRC", source, good.finish(source, target, "", -1, -1, 0x12345678)});
  rows.push_back({"declared source size differs", source, good.finish(source, target, "", 9)});
  rows.push_back({"declared target size above what the actions make", source, good.finish(source, target, "", -1, 9)});
  rows.push_back({"declared target size below what the actions make", source, good.finish(source, target, "", -1, 7)});
  rows.push_back({"target size above the bound", source, good.finish(source, target, "", -1, kBpsMaxTarget + 1)});
  {
    Bytes p = base;
    p[0] = 'U';
    reseal(p);
    rows.push_back({"wrong magic", source, p});
  }
  rows.push_back({"shorter than magic and footer", source, Bytes(base.begin(), base.begin() + 15)});
  {
    Encoder e;
    e.source_read(11);
    rows.push_back({"source read past the source", source, e.finish(source, Bytes(11, 0))});
  }
  {
    Encoder e;
    e.source_copy(-1, 1);
    rows.push_back({"source copy before the start", source, e.finish(source, text("0"))});
  }
  {
    Encoder e;
    e.source_copy(8, 3);
    rows.push_back({"source copy past the end", source, e.finish(source, text("89x"))});
  }
  {
    Encoder e;
    e.target_read(text("ab"));
    e.target_copy(2, 2);
    rows.push_back({"target copy past the target", source, e.finish(source, text("abab"))});
  }
  {
    Encoder e;
    e.target_copy(-3, 1);
    rows.push_back({"target copy before the start", source, e.finish(source, text("a"))});
  }
  {
    Encoder e;
    put_number(e.actions, 9 << 2 | 1);  // a ten-byte target read with three bytes left
    e.actions.insert(e.actions.end(), {'a', 'b', 'c'});
    rows.push_back({"target read into the footer", source, e.finish(source, text("abc"))});
  }
  {
    Encoder e;
    e.actions.push_back(0x01);  // a number whose end byte never comes
    rows.push_back({"unterminated number", source, e.finish(source, {})});
  }
  {
    Bytes p = {'B', 'P', 'S', '1'};
    for (int i = 0; i < 6; i++) p.push_back(0x7F);  // a source size beyond 32 bits
    p.push_back(0x80);
    put32(p, crc32_compute(source.data(), source.size()));
    put32(p, 0);
    put32(p, crc32_compute(p.data(), p.size()));
    rows.push_back({"a size beyond 32 bits", source, p});
  }
  {
    Bytes p = {'B', 'P', 'S', '1'};
    put_number(p, source.size());
    put_number(p, 0);
    put_number(p, 1000);  // metadata longer than the patch
    put32(p, crc32_compute(source.data(), source.size()));
    put32(p, crc32_compute(nullptr, 0));
    put32(p, crc32_compute(p.data(), p.size()));
    rows.push_back({"metadata longer than the patch", source, p});
  }
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(apply(r.source, r.patch, &got));
  }
  EXPECT_EQ(ApplyBps(source.data(), source.size(), nullptr, 0, nullptr), nullptr);
}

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
  const uint32_t c = uint32_t(elements.size()) - 1;
  uint32_t end = 0;
  for (uint32_t i = 0; i < c; i++) {
    end += uint32_t(elements[i].size());
    if (wide) put32(b, end);
    else b.insert(b.end(), {uint8_t(end), uint8_t(end >> 8)});
  }
  for (const std::string &e : elements) b.insert(b.end(), e.begin(), e.end());
  uint16_t t = wide ? 0 : 0x8000;
  if (!remap.empty()) {
    b.insert(b.end(), remap.begin(), remap.end());
    b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8)});
    t |= 0x4000 | uint16_t(remap.size() - 1);
  } else {
    t |= uint16_t(c);
  }
  b.insert(b.end(), {uint8_t(t), uint8_t(t >> 8)});
  return b;
}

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
      if (i == 1) EXPECT_EQ(out.size, 0u);
      else EXPECT_EQ(view(out), want[i]) << i;
    }
  }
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
  FindIndexInMemblk(&out, {bad, sizeof bad}, 0);
  EXPECT_EQ(out.data, nullptr);
  // An offset beyond the region.
  const uint8_t far[] = {0x40, 0x00, 'x', 0x01, 0x80};
  FindIndexInMemblk(&out, {far, sizeof far}, 0);
  EXPECT_EQ(out.data, nullptr);
}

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
