// The mod runtime's IPS and BPS applier over hand-made IPS files and BPS
// files from a small encoder below, whose checksums come from zlib so the
// applier's CRC-32 is checked against an independent one.
#include "modruntime/patch/rom_patch.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kLimit = 16u << 20;  // what the variant check passes

uint32_t zcrc(const Bytes &b, size_t n) { return uint32_t(::crc32(0L, b.data(), uInt(n))); }
uint32_t zcrc(const Bytes &b) { return zcrc(b, b.size()); }

Bytes text(const char *s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

struct Outcome {
  int32_t status;
  Bytes image;
};

// Runs the applier with both outs preset to garbage, so a failure that
// forgets to clear them shows.
Outcome run_patch(const Bytes &source, const Bytes &patch, size_t limit = kLimit) {
  static uint8_t garbage = 0;
  uint8_t *result = &garbage;
  size_t size = 12345;
  // An empty vector may hand out a null pointer, and a null source counts as a missing argument.
  // With the address of this byte and a size of 0, the applier sees a source that is present and
  // empty.
  const uint8_t none = 0;
  Outcome out;
  out.status = snes_rom_patch_apply(source.empty() ? &none : source.data(), source.size(), patch.data(), patch.size(),
                                    limit, &result, &size);
  if (out.status == SNES_ROM_PATCH_OK) {
    EXPECT_NE(result, nullptr);
    if (result) out.image.assign(result, result + size);
    std::free(result);
  } else {
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(size, 0u);
  }
  return out;
}

// ---- IPS files by hand ----

struct Ips {
  Bytes bytes = text("PATCH");
  // Appends a three-byte offset, a two-byte length, high byte first, and the payload: data(2,
  // {0xAA, 0xBB}) gives 00 00 02 00 02 AA BB. The payload must hold 1 to 65535 bytes, since a
  // length of 0 marks a run record and higher length bits are dropped.
  Ips &data(uint32_t offset, const Bytes &payload) {
    put24(offset);
    bytes.push_back(uint8_t(payload.size() >> 8));
    bytes.push_back(uint8_t(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
  // The zero length says that a run follows: run(14, 2, 0x55) gives 00 00 0E, 00 00, 00 02, 55. A
  // run of length 0 can be written too, and the applier has to refuse it.
  Ips &run(uint32_t offset, uint16_t length, uint8_t fill) {
    put24(offset);
    bytes.insert(bytes.end(), {0, 0, uint8_t(length >> 8), uint8_t(length), fill});
    return *this;
  }
  Ips &eof() {
    bytes.insert(bytes.end(), {'E', 'O', 'F'});
    return *this;
  }
  Ips &raw(const Bytes &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  void put24(uint32_t v) { bytes.insert(bytes.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
};

// ---- a small BPS encoder ----

void put_number(Bytes &out, uint64_t value) {
  // Writes seven bits a byte, lowest group first, and sets 0x80 on the last byte only. Zero still
  // takes one byte, 0x80, because the end test comes after the shift.
  for (;;) {
    const uint8_t low = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out.push_back(0x80 | low);
      return;
    }
    out.push_back(low);
    // Each continued byte takes one off the rest, so no value has two spellings. 128 leaves 1
    // after the shift, becomes 0 here and is written as 00 80; without this step it would be 00
    // 81, which a reader of the format takes for 256.
    value--;
  }
}

// The sign goes in bit 0 and the magnitude above it, so 7 becomes 14, -7 becomes 15 and 0 stays 0.
uint64_t offset_number(int64_t delta) {
  return delta < 0 ? (uint64_t(-delta) << 1) | 1 : uint64_t(delta) << 1;
}

void put_le32(Bytes &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// Actions land in body in the order of the calls, and the footer is added only by seal or
// seal_with. Nothing here checks that the actions add up to the target size or stay inside the
// source, so the same builder makes the patches that must be refused.
struct Bps {
  Bytes body = text("BPS1");
  Bps(uint64_t source_size, uint64_t target_size, const Bytes &metadata = {}) {
    put_number(body, source_size);
    put_number(body, target_size);
    put_number(body, metadata.size());
    body.insert(body.end(), metadata.begin(), metadata.end());
  }
  Bps &source_read(uint64_t length) { return action(0, length); }
  Bps &target_read(const Bytes &data) {
    action(1, data.size());
    body.insert(body.end(), data.begin(), data.end());
    return *this;
  }
  Bps &source_copy(uint64_t length, int64_t delta) {
    action(2, length);
    put_number(body, offset_number(delta));
    return *this;
  }
  Bps &target_copy(uint64_t length, int64_t delta) {
    action(3, length);
    put_number(body, offset_number(delta));
    return *this;
  }
  // The kind fills the low two bits and length - 1 the bits above, so source_read(3) becomes 8 and
  // goes out as 0x88, and target_copy(4, 0) starts with 15, or 0x8F. length must be at least 1,
  // because 0 would wrap round to a huge number.
  Bps &action(uint64_t kind, uint64_t length) {
    put_number(body, ((length - 1) << 2) | kind);
    return *this;
  }
  // The footer with the checksums of the given source and target.
  Bytes seal(const Bytes &source, const Bytes &target) const { return seal_with(zcrc(source), zcrc(target)); }
  Bytes seal_with(uint32_t source_crc, uint32_t target_crc) const {
    Bytes out = body;
    put_le32(out, source_crc);
    put_le32(out, target_crc);
    // The last checksum covers everything before it, including the two checksums just added, so it
    // has to be computed after them.
    put_le32(out, zcrc(out));
    return out;
  }
};

Bytes counting(size_t n, uint8_t start = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(start + i * 7);
  return b;
}

TEST(RomPatchText, EveryCodeHasItsText) {
  const struct {
    uint32_t code;
    const char *text;
  } cases[] = {
      {0, "ok"},
      {1, "patch is not a valid IPS or BPS file"},
      {2, "patch was made for a different source ROM"},
      {3, "patched result failed its own checksum"},
      {4, "patched result exceeds the size limit"},
      {5, "out of memory"},
      {6, "unknown patch error"},
      {0xFFFFFFFFu, "unknown patch error"},
  };
  for (const auto &c : cases) EXPECT_STREQ(snes_rom_patch_status_text(c.code), c.text) << c.code;
}

TEST(RomPatchDetect, MagicAndMinimumLength) {
  const Bps empty_bps(0, 0);
  // Detection goes by the magic and the length alone: PATCHxyzw counts as IPS with no EOF in it,
  // and BPS1 padded with zeros to 16 bytes counts as BPS.
  const struct {
    Bytes patch;
    int32_t kind;
  } cases[] = {
      {text("PATCH"), 0},
      {text("PATCHEO"), 0},
      {text("PATCHEOF"), 1},
      {text("PATCHxyzw"), 1},
      {empty_bps.seal_with(0, 0), 2},
      {[] {
         Bytes b = text("BPS1");
         b.resize(15);
         return b;
       }(),
       0},
      {[] {
         Bytes b = text("BPS1");
         b.resize(16);
         return b;
       }(),
       2},
      {text("UPS1............"), 0},
      {Bytes(), 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(snes_rom_patch_detect(c.patch.data(), c.patch.size()), c.kind)
        << std::string(c.patch.begin(), c.patch.end());
  EXPECT_EQ(snes_rom_patch_detect(nullptr, 64), 0);
}

TEST(RomPatchApply, MissingArgumentsAndLimitZeroAreInvalid) {
  const Bytes source = counting(8);
  const Bytes patch = Ips().eof().bytes;
  // Pointing result at itself gives a value that isn't null, so the checks below show that a
  // refused call really clears it.
  uint8_t *result = reinterpret_cast<uint8_t *>(&result);
  size_t size = 99;
  EXPECT_EQ(snes_rom_patch_apply(nullptr, 8, patch.data(), patch.size(), kLimit, &result, &size), 1);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 8, nullptr, 8, kLimit, &result, &size), 1);
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 8, patch.data(), patch.size(), 0, &result, &size), 1);
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 8, patch.data(), patch.size(), kLimit, nullptr, &size), 1);
  result = reinterpret_cast<uint8_t *>(&result);
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 8, patch.data(), patch.size(), kLimit, &result, nullptr), 1);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(run_patch(source, text("not a patch at all")).status, 1);
}

TEST(RomPatchIps, RecordsAndTheirRefusals) {
  const Bytes source = counting(16);
  auto with = [&](std::initializer_list<std::pair<size_t, uint8_t>> changes, size_t size = 16) {
    Bytes b = source;
    b.resize(size, 0);
    for (auto [at, v] : changes) b[at] = v;
    return b;
  };
  // Status 0 is success, 1 an invalid patch and 4 a result over the limit. Exactly three bytes
  // after EOF give a final length that can cut but never grow: 5 leaves 5 bytes, while 40 leaves
  // all 16. The limit is inclusive, so two bytes at 29 end at 31 and pass under a limit of 31, and
  // two bytes at 30 don't.
  const struct {
    const char *name;
    Bytes patch;
    size_t limit;
    int32_t status;
    Bytes image;
  } cases[] = {
      {"only PATCH and EOF", Ips().eof().bytes, kLimit, 0, source},
      {"data record", Ips().data(2, {0xAA, 0xBB}).eof().bytes, kLimit, 0, with({{2, 0xAA}, {3, 0xBB}})},
      {"run record", Ips().run(14, 2, 0x55).eof().bytes, kLimit, 0, with({{14, 0x55}, {15, 0x55}})},
      {"later records win", Ips().run(0, 3, 1).data(1, {9}).eof().bytes, kLimit, 0,
       with({{0, 1}, {1, 9}, {2, 1}})},
      {"past the source zero-fills the gap", Ips().data(20, {0xEE}).eof().bytes, kLimit, 0,
       with({{20, 0xEE}}, 21)},
      {"run of length 0", Ips().run(0, 0, 1).eof().bytes, kLimit, 1, {}},
      {"record past the limit", Ips().data(30, {1, 2}).eof().bytes, 31, 4, {}},
      {"record ending at the limit", Ips().data(29, {1, 2}).eof().bytes, 31, 0, with({{29, 1}, {30, 2}}, 31)},
      {"run past the limit", Ips().run(30, 2, 7).eof().bytes, 31, 4, {}},
      {"EOF and two bytes", Ips().eof().raw({0, 0}).bytes, kLimit, 1, {}},
      {"EOF and four bytes", Ips().eof().raw({0, 0, 1, 0}).bytes, kLimit, 1, {}},
      {"EOF and a longer length", Ips().eof().raw({0, 0, 40}).bytes, kLimit, 0, source},
      {"EOF and a shorter length", Ips().eof().raw({0, 0, 5}).bytes, kLimit, 0, with({}, 5)},
      {"EOF cuts after growth", Ips().data(30, {3}).eof().raw({0, 0, 18}).bytes, kLimit, 0, with({}, 18)},
      {"no EOF", Ips().data(0, {1}).bytes, kLimit, 1, {}},
      {"header cut short", Ips().raw({0, 0, 1, 0}).bytes, kLimit, 1, {}},
      {"data past the patch", Ips().raw({0, 0, 1, 0, 9, 1, 2, 3}).bytes, kLimit, 1, {}},
      {"run without its fill byte", Ips().raw({0, 0, 1, 0, 0, 0, 1}).bytes, kLimit, 1, {}},
      {"no room for EOF after a record", Ips().data(0, {1}).raw({'E', 'O'}).bytes, kLimit, 1, {}},
      {"source above the limit", Ips().eof().bytes, 15, 4, {}},
  };
  for (const auto &c : cases) {
    const Outcome got = run_patch(source, c.patch, c.limit);
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.image, c.image) << c.name;
  }
}

TEST(RomPatchIps, EmptySourceAndTheSixteenMebibyteLimit) {
  EXPECT_EQ(run_patch({}, Ips().eof().bytes).status, 0);
  EXPECT_TRUE(run_patch({}, Ips().eof().bytes).image.empty());
  EXPECT_EQ(run_patch({}, Ips().eof().bytes, 1).status, 0);

  // The last offset IPS can name plus one byte ends exactly at 16 MiB; the
  // gap up to it is zero and the source is kept in front.
  const Bytes source = counting(100);
  const Outcome top = run_patch(source, Ips().data(0xFFFFFF, {0x42}).eof().bytes);
  ASSERT_EQ(top.status, 0);
  ASSERT_EQ(top.image.size(), kLimit);
  EXPECT_TRUE(std::equal(source.begin(), source.end(), top.image.begin()));
  EXPECT_EQ(top.image.back(), 0x42);
  size_t nonzero = 0;
  // Leaves out the last byte, which holds 0x42, and counts instead of checking byte by byte, so a
  // bad gap gives one failure and not millions.
  for (size_t i = source.size(); i + 1 < top.image.size(); i++) nonzero += top.image[i] != 0;
  EXPECT_EQ(nonzero, 0u);

  EXPECT_EQ(run_patch(source, Ips().data(0xFFFFFF, {1, 2}).eof().bytes).status, 4);
  EXPECT_EQ(run_patch(source, Ips().run(0xFFFF00, 0xFFFF, 3).eof().bytes).status, 4);
  EXPECT_EQ(run_patch(Bytes(kLimit + 1, 1), Ips().eof().bytes).status, 4);
  EXPECT_EQ(run_patch(Bytes(kLimit, 1), Ips().eof().bytes).status, 0);
}

TEST(RomPatchBps, ActionsBuildTheTarget) {
  const Bytes source = text("abcdefghij");
  // source read "abc", target read "XY", source copy "hij" (from 7), then
  // source copy "de" backwards from 10 to 3, target copy "XYhi" from 3.
  const Bytes target = text("abcXYhijdeXYhi");
  const Bytes patch = Bps(source.size(), target.size(), text("meta"))
                          .source_read(3)
                          .target_read(text("XY"))
                          .source_copy(3, 7)
                          .source_copy(2, -7)
                          .target_copy(4, 3)
                          .seal(source, target);
  const Outcome got = run_patch(source, patch);
  ASSERT_EQ(got.status, 0);
  EXPECT_EQ(std::string(got.image.begin(), got.image.end()), "abcXYhijdeXYhi");
}

TEST(RomPatchBps, ChecksumsAndSources) {
  const Bytes source = counting(24);
  Bytes target = source;
  target[5] = 0xFE;
  const Bytes good = Bps(source.size(), target.size()).source_read(5).target_read({0xFE}).source_read(18)
                         .seal(source, target);
  ASSERT_EQ(run_patch(source, good).status, 0);
  EXPECT_EQ(run_patch(source, good).image, target);

  // One byte changed anywhere, the magic and the checksums included.
  for (size_t at = 0; at < good.size(); at++) {
    Bytes bad = good;
    bad[at] ^= 0x10;
    // A flipped source or target checksum gives 1 as well, not 2 or 3, because the patch's own
    // checksum covers those fields.
    EXPECT_EQ(run_patch(source, bad).status, 1) << "byte " << at;
  }

  Bytes other = source;
  other[0] ^= 1;
  EXPECT_EQ(run_patch(other, good).status, 2);
  Bytes longer = source;
  longer.push_back(0);
  EXPECT_EQ(run_patch(longer, good).status, 2);

  // seal_with computes the patch checksum over the altered target checksum, so the patch itself is
  // intact and only the finished target fails to match.
  const Bytes wrong_target = Bps(source.size(), target.size()).source_read(5).target_read({0xFE}).source_read(18)
                                 .seal_with(zcrc(source), zcrc(target) ^ 1);
  EXPECT_EQ(run_patch(source, wrong_target).status, 3);
}

TEST(RomPatchBps, RefusedActions) {
  const Bytes source = counting(8);
  // The target checksum can be 0 because each case must be refused with 1 before it matters; a
  // target that was built in full and didn't match would give 3.
  auto sealed = [&](const Bps &b) { return b.seal_with(zcrc(source), 0); };
  Bps metadata_too_long(8, 8);
  metadata_too_long.body.back() = 0x80 | 100;  // the metadata length claims 100 bytes
  // Each patch is sealed with a right source checksum and a right checksum of its own, so only the
  // fault in its row can be refused. The copy rows sit at the edges: source_copy(4, 5) would end
  // at 9 of 8 bytes, and a target copy at delta 1 after one byte of output reads a byte not
  // written yet.
  const struct {
    const char *name;
    Bytes patch;
  } cases[] = {
      {"target copy first", sealed(Bps(8, 4).target_copy(4, 0))},
      {"action longer than what is missing", sealed(Bps(8, 4).source_read(5))},
      {"source read past the source", sealed(Bps(8, 12).source_read(12))},
      {"target read past the footer", [&] {
         Bps b(8, 4);
         b.action(1, 4);
         b.body.push_back(1);
         return sealed(b);
       }()},
      {"source copy below 0", sealed(Bps(8, 4).source_copy(4, -1))},
      {"source copy past the source", sealed(Bps(8, 4).source_copy(4, 5))},
      {"target copy at the output position", sealed(Bps(8, 4).target_read({1}).target_copy(3, 1))},
      {"target copy below 0", sealed(Bps(8, 4).target_read({1}).target_copy(3, -1))},
      {"output short of the target", sealed(Bps(8, 8).source_read(7))},
      {"metadata past the footer", sealed(metadata_too_long)},
      {"header cut short", [&] {
         Bytes b = text("BPS1");
         b.push_back(0x88);  // source size, and then nothing
         put_le32(b, zcrc(source));
         put_le32(b, 0);
         put_le32(b, zcrc(b));
         return b;
       }()},
      {"offset number cut short", [&] {
         Bps b(8, 4);
         b.action(2, 4);
         b.body.push_back(0x01);  // a number without its end bit
         return sealed(b);
       }()},
  };
  for (const auto &c : cases) EXPECT_EQ(run_patch(source, c.patch).status, 1) << c.name;
}

TEST(RomPatchBps, TargetCopyRepeatsItsOwnOutput) {
  const Bytes source = counting(4);
  const Bytes target = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
  // Four bytes are copied from 0 when only one is there, so the copy has to run forwards byte by
  // byte, each reading what the one before wrote. A block copy would read bytes that aren't filled
  // in yet.
  const Outcome got = run_patch(source, Bps(4, 5).target_read({0x5A}).target_copy(4, 0).seal(source, target));
  ASSERT_EQ(got.status, 0);
  EXPECT_EQ(got.image, target);
}

TEST(RomPatchBps, TheSixteenMebibyteLimit) {
  const Bytes source = counting(4);
  // One written byte repeated to fill the whole limit, and one byte more.
  Bytes full(kLimit, 0x77);
  const Outcome at_limit = run_patch(source, Bps(4, kLimit).target_read({0x77}).target_copy(kLimit - 1, 0)
                                             .seal(source, full));
  ASSERT_EQ(at_limit.status, 0);
  EXPECT_EQ(at_limit.image.size(), kLimit);
  EXPECT_EQ(at_limit.image, full);
  full.push_back(0x77);
  EXPECT_EQ(run_patch(source, Bps(4, kLimit + 1).target_read({0x77}).target_copy(kLimit, 0).seal(source, full)).status,
            4);
  // An empty target still gets a buffer.
  EXPECT_EQ(run_patch(source, Bps(4, 0).seal(source, {})).status, 0);
}

// Numbers of nine bytes are read in full; a tenth byte, or a length or
// offset far past any buffer, is refused rather than wrapped.
TEST(RomPatchBps, WideNumbersAreRefusedNotWrapped) {
  const Bytes source = counting(8);
  auto sealed = [&](const Bps &b) { return b.seal_with(zcrc(source), 0); };
  Bytes nine;
  // The asserts pin the widths: nine bytes are enough for 2^62, while all 64 bits set take ten. If
  // put_number changed, the cases below would no longer test what their names say.
  put_number(nine, uint64_t(1) << 62);
  ASSERT_EQ(nine.size(), 9u);
  Bytes ten;
  put_number(ten, ~uint64_t(0));
  ASSERT_EQ(ten.size(), 10u);

  // The two sizes get different answers: the nine-byte one is read and found over the limit, which
  // is 4, while the ten-byte one is no valid number, which is 1.
  EXPECT_EQ(run_patch(source, sealed(Bps(8, uint64_t(1) << 62))).status, 4) << "nine-byte target size";
  EXPECT_EQ(run_patch(source, sealed(Bps(8, ~uint64_t(0)))).status, 1) << "ten-byte target size";
  // action turns a length of 2^61 into 2^63 - 4, which still fits nine bytes, so it is the length
  // that gets refused here and not the number.
  EXPECT_EQ(run_patch(source, sealed(Bps(8, 8).action(0, uint64_t(1) << 61))).status, 1) << "huge length";
  EXPECT_EQ(run_patch(source, sealed(Bps(8, 8).source_copy(4, int64_t(1) << 61))).status, 1) << "huge forward copy";
  EXPECT_EQ(run_patch(source, sealed(Bps(8, 8).source_copy(4, -(int64_t(1) << 61)))).status, 1) << "huge backward";
  EXPECT_EQ(run_patch(source, sealed(Bps(8, 8).target_read({1}).target_copy(7, int64_t(1) << 61))).status, 1);
}

}  // namespace
