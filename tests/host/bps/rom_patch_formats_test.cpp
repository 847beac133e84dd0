// The three patch appliers at their edges: IPS records that grow, fill or
// end the image early; the minimum sizes; BPS patches made by the shared
// writer (numbers, actions, metadata, the three CRCs) for every action kind
// and every refusal; the number encoding's ten-byte rule; the output cap;
// the dispatch by magic.
#include "host/bps/rom_patch_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/bps/bps_shared_cases.h"
#include "tests/host/bps/patch_writer.h"

namespace {

using namespace patch_writer;

using Applier = bool (*)(const uint8_t *, size_t, const uint8_t *, size_t, uint8_t **, size_t *);

// Runs an applier with outputs preset to marks: on failure they must still
// hold the marks (nothing was handed out), on success the image is copied
// out and released.
bool run(Applier f, const Bytes &source, const Bytes &patch, Bytes *result) {
  // A static byte gives an address that is neither null nor something the heap returns, so a null,
  // a fresh buffer and an untouched output can all be told apart.
  static uint8_t mark;
  uint8_t *out = &mark;
  size_t out_size = 0x5A5A;
  // Empty images go in as null with size 0, whatever data() of an empty vector would return, so
  // the appliers must accept that pair for a source.
  const bool ok = f(source.empty() ? nullptr : source.data(), source.size(), patch.empty() ? nullptr : patch.data(),
                    patch.size(), &out, &out_size);
  if (!ok) {
    EXPECT_EQ(out, &mark) << "the output pointer changed on failure";
    EXPECT_EQ(out_size, 0x5A5Au) << "the output size changed on failure";
    return false;
  }
  EXPECT_NE(out, &mark);
  EXPECT_NE(out, nullptr);
  // The expectations above do not stop the function. Without this return a bad pointer would be
  // read from and then passed to free, which is undefined for the static mark.
  if (!out || out == &mark) return false;
  result->assign(out, out + out_size);
  // The caller owns the image on success and releases it with free, so an applier must allocate it
  // with malloc or its relatives.
  std::free(out);
  return true;
}

TEST(IpsApply, RecordsAndMinimumSizes) {
  const Bytes abcd = text("abcd");
  // The source ends at 4 and the record starts at 0x100000, so everything between must come out as
  // zeros.
  Bytes far(0x100000 + 3, 0);
  std::memcpy(far.data(), "abcd", 4);
  std::memcpy(far.data() + 0x100000, "xyz", 3);
  // A run of count 0 at offset 10 writes nothing, yet the image becomes 10 bytes long: "abcd" and
  // six zeros.
  Bytes run_to_offset(10, 0);
  std::memcpy(run_to_offset.data(), "abcd", 4);
  // Offset 0x01000000 is one more than three offset bytes can hold, so the row passes only if the
  // fourth byte is read.
  Bytes ips32_far(0x01000002, 0);
  std::memcpy(ips32_far.data(), "abcd", 4);
  std::memcpy(ips32_far.data() + 0x01000000, "hi", 2);

  // Taking .p instead of calling end() gives a patch without its terminator. The hand-written byte
  // rows stop inside a record at offset 1: after one of the two size bytes, after two of three
  // data bytes, and after one of the two count bytes of a run.
  struct Row {
    const char *what;
    Bytes source, patch;
    bool ok;
    Bytes want;
  } rows[] = {
      {"a record without the terminator applies", abcd, IpsWriter(3).data(2, text("xy")).p, true, text("abxy")},
      {"a record far past the end grows with zeros", abcd, IpsWriter(3).data(0x100000, text("xyz")).end(), true, far},
      {"an empty run past the end still extends to its offset", abcd, IpsWriter(3).run(10, 0, 'z').end(), true,
       run_to_offset},
      {"a run fills its count", abcd, IpsWriter(3).run(1, 5, 'z').end(), true, text("azzzzz")},
      {"records apply in order, a later one over an earlier", abcd,
       IpsWriter(3).data(0, text("1234")).data(1, text("x")).end(), true, text("1x34")},
      {"a record inside the image never shrinks it", abcd, IpsWriter(3).data(0, text("Z")).end(), true,
       text("Zbcd")},
      {"bytes after the terminator are ignored", abcd, IpsWriter(3).data(0, text("Q")).end("\x01\x02junk"), true,
       text("Qbcd")},
      {"an empty source is built from nothing", {}, IpsWriter(3).data(1, text("ab")).end(), true, Bytes{0, 'a', 'b'}},
      {"IPS32: a record, then its own terminator", abcd, IpsWriter(4).data(0, text("m")).end(), true,
       text("mbcd")},
      {"IPS32: a 32-bit offset lands above 16 MiB", abcd, IpsWriter(4).data(0x01000000, text("hi")).end(), true,
       ips32_far},
      {"a size field cut short", abcd, Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0}, false, {}},
      {"data cut short", abcd, Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 3, 'x', 'y'}, false, {}},
      {"a run cut short", abcd, Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 0, 0, 4}, false, {}},
      {"a BPS magic is not IPS", abcd, text("BPS1xxxxxxxxxxxxxxxxxxxx"), false, {}},
      {"an unknown magic", abcd, text("PATCXEOF"), false, {}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Bytes got;
    ASSERT_EQ(run(ips_apply, r.source, r.patch, &got), r.ok);
    if (r.ok) {
      // The length is asserted first, so a wrong size is reported as two numbers before the
      // contents are compared.
      ASSERT_EQ(got.size(), r.want.size());
      EXPECT_TRUE(got == r.want);
    }
  }
}

TEST(IpsApply, MinimumSizes) {
  // The size given is what counts, not the bytes that happen to follow:
  // each shorter case is the same terminated patch with its size cut.
  const uint8_t src[4] = {'a', 'b', 'c', 'd'};
  // With no records the smallest patch is magic plus terminator: 5 + 3 = 8 bytes for IPS, 5 + 4 =
  // 9 for IPS32. The output is then the source unchanged.
  struct Row {
    const char *bytes;
    size_t size;
    bool ok;
  } rows[] = {
      {"PATCHEOF", 8, true}, {"PATCHEOF", 7, false}, {"IPS32EEOF", 9, true}, {"IPS32EEOF", 8, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.bytes, r.size));
    uint8_t *out = nullptr;
    size_t size = 0;
    ASSERT_EQ(ips_apply(src, 4, reinterpret_cast<const uint8_t *>(r.bytes), r.size, &out, &size), r.ok);
    if (r.ok) {
      EXPECT_EQ(std::string(out, out + size), "abcd");
      std::free(out);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
}

TEST(IpsApply, OutputCap) {
  const Bytes abcd = text("abcd");
  // The cap applies to where a record ends: cap - 2 plus two bytes is exactly the cap, while cap -
  // 10 plus a run of 11 is one past it. An empty run extends the image to its offset, so a large
  // offset alone must be refused. The writer keeps only the low 32 bits of an offset, so these
  // rows need a cap that fits in them.
  struct Row {
    const char *what;
    Bytes patch;
    bool ok;
  } rows[] = {
      {"a record ending at the cap", IpsWriter(4).data(kRomPatchMaxOutput - 2, text("yz")).end(), true},
      {"a record ending one past the cap", IpsWriter(4).data(kRomPatchMaxOutput - 1, text("yz")).end(), false},
      {"a run ending past the cap", IpsWriter(4).run(kRomPatchMaxOutput - 10, 11, 1).end(), false},
      {"an empty run at an offset past the cap", IpsWriter(4).run(0xFFFFFFFFu, 0, 1).end(), false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Bytes got;
    ASSERT_EQ(run(ips_apply, abcd, r.patch, &got), r.ok);
    if (r.ok) {
      ASSERT_EQ(got.size(), kRomPatchMaxOutput);
      EXPECT_EQ(std::string(got.end() - 2, got.end()), "yz");
      EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "abcd");
    }
  }
}

TEST(IpsApply, RefusesBadArguments) {
  const Bytes patch = IpsWriter(3).data(0, text("x")).end();
  const uint8_t src[2] = {1, 2};
  uint8_t *out = nullptr;
  size_t size = 0;
  // Each call spoils one pointer and leaves its size as it was, so a null with a nonzero size is
  // refused for the source and the patch alike.
  EXPECT_FALSE(ips_apply(nullptr, 2, patch.data(), patch.size(), &out, &size));
  EXPECT_FALSE(ips_apply(src, 2, nullptr, patch.size(), &out, &size));
  EXPECT_FALSE(ips_apply(src, 2, patch.data(), patch.size(), nullptr, &size));
  EXPECT_FALSE(ips_apply(src, 2, patch.data(), patch.size(), &out, nullptr));
  EXPECT_EQ(out, nullptr);
  // Null is allowed for a source of size 0: the record at offset 0 then makes a one-byte image on
  // its own.
  ASSERT_TRUE(ips_apply(nullptr, 0, patch.data(), patch.size(), &out, &size));
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(out[0], 'x');
  std::free(out);
}

TEST(BpsApply, ActionKinds) {
  const Bytes source = fox_source();
  std::vector<BpsActionCase> rows = shared_bps_action_cases();
  {
    BpsActionCase r{"TargetCopy steps back over what it wrote", {}, text("abcdefcdab"), ""};
    r.w.target_read(text("abcdef"));
    // The step moves a cursor that starts at 0 and persists between TargetCopy actions; it does
    // not count back from the write position. Here 0 + 2 = 2 and two bytes are read.
    r.w.target_copy(2, 2);   // "cd", the cursor ends at 4
    r.w.target_copy(-4, 2);  // "ab" from 0
    rows.push_back(r);
  }
  {
    BpsActionCase r{"TargetCopy three behind repeats a run", {}, text("abcabcabcab!"), ""};
    r.w.target_read(text("abc"));
    // Only three bytes are written when this copy of eight starts at 0, so from the fourth on it
    // reads its own output. It has to go byte by byte in ascending order; a block copy would read
    // bytes not yet written.
    r.w.target_copy(0, 8);
    r.w.target_read(text("!"));
    rows.push_back(r);
  }
  {
    BpsActionCase r{"metadata is skipped", {}, text("The cat"), "<author>someone</author>"};
    r.w.source_read(4);
    r.w.target_read(text("cat"));
    rows.push_back(r);
  }
  for (const BpsActionCase &r : rows) {
    SCOPED_TRACE(r.what);
    Bytes got;
    // Naming only the metadata leaves the other Seal fields at -1 or empty, so the sizes and CRCs
    // come from the real images.
    ASSERT_TRUE(run(bps_apply, source, r.w.finish(source, r.target, {.metadata = r.metadata}), &got));
    EXPECT_EQ(std::string(got.begin(), got.end()), std::string(r.target.begin(), r.target.end()));
  }
}

TEST(BpsApply, MinimumPatchOfNineteenBytes) {
  // Four bytes of magic, three numbers of value 0 at one byte each (0x80), and three CRCs of four
  // bytes: 4 + 3 + 12 = 19.
  const Bytes p = BpsWriter{}.finish({}, {});
  ASSERT_EQ(p.size(), 19u);
  // The old contents must be gone afterwards. Even an empty image needs a non-null output pointer,
  // since run() checks for one.
  Bytes got = text("stale");
  ASSERT_TRUE(run(bps_apply, {}, p, &got));
  EXPECT_TRUE(got.empty());
}

TEST(BpsApply, Refusals) {
  const BpsRefusalBase b;
  const Bytes &source = b.source, &target = b.target, &base = b.patch;
  const BpsWriter &good = b.good;
  Bytes got;
  // The unmodified patch has to apply first; otherwise the refusals below could all come from a
  // broken base.
  ASSERT_TRUE(run(bps_apply, source, base, &got));
  ASSERT_EQ(got, target);

  std::vector<BpsRefusal> rows = shared_bps_refusals(b);
  rows.push_back({"another source of another size", text("012345678"), base});
  rows.push_back({"declared source size differs, CRC matches", source,
                  good.finish(source, target, {.source_size = 11, .source_crc = crc_of(source)})});
  // 0x80 decodes as 0, which is a complete SourceRead of one byte. The extra byte is thus a
  // well-formed action that would write past a target already full.
  rows.push_back({"a trailing byte before the footer", source, good.finish(source, target, {.trailing = {0x80}})});
  rows.push_back({"a target size no memory holds", source, good.finish(source, target, {.target_size = INT64_MAX})});
  rows.push_back({"18 bytes", source, Bytes(base.begin(), base.begin() + 18)});
  {
    Bytes p = base;
    p[3] = '2';
    rows.push_back({"another magic", source, p});
  }
  {
    BpsWriter w;
    w.source_read(11);
    // The target is declared as 11 bytes too, so the read fits the output and only the source runs
    // short.
    rows.push_back({"SourceRead past the source", source, w.finish(source, Bytes(11, 'x'))});
  }
  {
    BpsWriter w;
    w.target_read(text("ab"));
    // Two bytes are written and the cursor moves to 2, the first unwritten position. The target
    // has room for a third byte, so only the place read from is wrong.
    w.target_copy(2, 1);
    rows.push_back({"TargetCopy at the write position", source, w.finish(source, text("abx"))});
  }
  {
    BpsWriter w;
    // This leaves the source cursor at 2 (step 1, then one byte copied). Adding INT64_MAX to it
    // next would overflow a signed 64-bit cursor, so the sum has to be checked before it is made.
    w.source_copy(1, 1);
    put_number(w.actions, 0 << 2 | 2);
    put_step(w.actions, false, uint64_t(INT64_MAX));
    rows.push_back({"a displacement past the signed cursor", source, w.finish(source, text("1x"))});
  }
  {
    BpsWriter w;
    // Without the high bit this byte asks for another, and the bytes after it are the footer's
    // CRCs. The number must be refused at the end of the actions, not completed from the footer.
    w.actions.push_back(0x01);
    rows.push_back({"a number that never ends", source, w.finish(source, text("x"))});
  }
  {
    Bytes p = good.finish(source, target, {.metadata = "m"});
    // Index 6 is the metadata size only while the source and target sizes take one byte each,
    // after four bytes of magic. The new value reads as 100.
    p[6] = 0x80 | 100;  // metadata size, now past the footer
    // Without a new patch CRC the edit would be refused for its checksum, and the metadata length
    // would go untested.
    reseal(p);
    rows.push_back({"metadata longer than the patch", source, p});
  }
  for (const BpsRefusal &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(run(bps_apply, r.source, r.patch, &got));
  }
  uint8_t *out = nullptr;
  size_t size = 0;
  EXPECT_FALSE(bps_apply(nullptr, source.size(), base.data(), base.size(), &out, &size));
  EXPECT_FALSE(bps_apply(source.data(), source.size(), nullptr, base.size(), &out, &size));
  EXPECT_FALSE(bps_apply(source.data(), source.size(), base.data(), base.size(), nullptr, &size));
  EXPECT_FALSE(bps_apply(source.data(), source.size(), base.data(), base.size(), &out, nullptr));
  EXPECT_EQ(out, nullptr);
}

TEST(BpsApply, TargetSizeCap) {
  // Whole, correctly sealed patches of one byte and a repeat: only the size
  // tells them apart.
  for (const uint64_t size : {kRomPatchMaxOutput, kRomPatchMaxOutput + 1}) {
    SCOPED_TRACE(size);
    Bytes target(size, 0xA5);
    target[0] = 0x11;
    BpsWriter w;
    w.target_read({0x11, 0xA5});
    // The cursor moves to 1, one behind the write position of 2, so the copy repeats 0xA5. Two
    // literal bytes plus size - 2 copied ones make up the whole target.
    w.target_copy(1, size - 2);
    Bytes got;
    ASSERT_EQ(run(bps_apply, {}, w.finish({}, target), &got), size <= kRomPatchMaxOutput);
    if (size <= kRomPatchMaxOutput) {
      EXPECT_TRUE(got == target);
    }
  }
}

TEST(BpsReadNumber, Encoding) {
  // Round trips, and the byte counts where each continuation byte starts:
  // one byte to 127, two to 128 + 128^2 - 1, and so on up to ten bytes.
  struct Trip {
    // Taking one away before each further byte gives every value a single encoding: 127 is 0xFF,
    // while 128 is 0x00 0x80, not a longer spelling of a smaller number.
    uint64_t value;
    size_t bytes;
  } trips[] = {{0, 1}, {127, 1}, {128, 2}, {16511, 2}, {16512, 3}, {1ull << 32, 5},
               {1ull << 63, 9}, {UINT64_MAX, 10}};
  for (const Trip &t : trips) {
    Bytes b;
    put_number(b, t.value);
    ASSERT_EQ(b.size(), t.bytes) << t.value;
    size_t cursor = 0;
    uint64_t v = 0;
    ASSERT_TRUE(bps_read_number(b.data(), b.size(), &cursor, &v)) << t.value;
    EXPECT_EQ(v, t.value);
    EXPECT_EQ(cursor, b.size());
    if (t.bytes == 10) {
      // Nine bytes carry 63 bits of data, and the powers added by the continuations cover the
      // rest, so even the largest value has nothing left for its tenth byte.
      EXPECT_EQ(b[9], 0x80);
    }
  }

  Bytes nine_zero_then_end(9, 0x00);
  nine_zero_then_end.push_back(0x80);
  uint64_t powers = 0;  // 128 + 128^2 + ... + 128^9
  // The last term is 1 << 63, so the sum still fits in 64 bits.
  for (int i = 1; i <= 9; i++) powers += 1ull << (7 * i);
  Bytes nine_zero_then_one(9, 0x00);
  // The tenth byte's data bit stands for 2^63, which the sum of powers already contains, so the
  // total passes 64 bits.
  nine_zero_then_one.push_back(0x81);
  // The data bits make 2^63 - 1 and the powers exceed 2^63. The tenth byte is the permitted 0x80
  // here, so the overflow must be caught in the addition.
  Bytes nine_full_then_end(9, 0x7F);
  nine_full_then_end.push_back(0x80);
  Bytes eleven(10, 0x00);
  eleven.push_back(0x80);
  // The limit is an end index into the buffer, not a length from the start, and may lie before the
  // last byte. Reading 0x01 0x81 from index 1 gives 1 + 128 + 1 * 128 = 257 and leaves the cursor
  // at 3. A refused row's value and end are not looked at.
  struct Row {
    const char *what;
    Bytes bytes;
    size_t start, limit;
    bool ok;
    uint64_t value;
    size_t end;
  } rows[] = {
      {"one end byte", {0x85}, 0, 1, true, 5, 1},
      {"a continuation adds the next power", {0x00, 0x80}, 0, 2, true, 128, 2},
      {"the first byte's bits and the power", {0x7F, 0x80}, 0, 2, true, 255, 2},
      {"read from inside the buffer", {0xFF, 0x01, 0x81}, 1, 3, true, 1 + 128 + 128, 3},
      {"ten bytes whose tenth is 0x80 and that fit", nine_zero_then_end, 0, 10, true, powers, 10},
      {"ten bytes whose tenth carries data", nine_zero_then_one, 0, 10, false, 0, 0},
      {"ten bytes ending in 0x80 that overflow", nine_full_then_end, 0, 10, false, 0, 0},
      {"eleven bytes", eleven, 0, 11, false, 0, 0},
      {"no end byte before the buffer ends", {0x00, 0x00}, 0, 2, false, 0, 0},
      {"the end byte at the limit", {0x00, 0x80}, 0, 1, false, 0, 0},
      {"a cursor at the limit", {0x80}, 1, 1, false, 0, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    size_t cursor = r.start;
    uint64_t v = 0xDEAD;
    ASSERT_EQ(bps_read_number(r.bytes.data(), r.limit, &cursor, &v), r.ok);
    if (r.ok) {
      EXPECT_EQ(v, r.value);
      EXPECT_EQ(cursor, r.end);
    } else {
      // A refused read must leave both the cursor and the value as they were, even when it failed
      // after several bytes.
      EXPECT_EQ(cursor, r.start);
      EXPECT_EQ(v, 0xDEADu);
    }
  }
}

TEST(RomPatchApply, DispatchByMagic) {
  const Bytes source = text("0123456789");
  BpsWriter w;
  w.source_read(3);
  // The literal data spells the start of a magic, which must have no effect inside an action. The
  // result is "012" from the source plus these three bytes.
  w.target_read(text("BPS"));
  struct Row {
    const char *what;
    Bytes patch;
    bool ok;
    Bytes want;
  } rows[] = {
      {"BPS1 goes to the BPS applier", w.finish(source, text("012BPS")), true, text("012BPS")},
      {"PATCH goes to the IPS applier", IpsWriter(3).data(9, text("!")).end(), true, text("012345678!")},
      {"IPS32 goes to the IPS applier", IpsWriter(4).data(0, text("#")).end(), true, text("#123456789")},
      {"another magic", text("UPS1xxxxxxxxxxxxxxxxxxxxxx"), false, {}},
      {"a magic of one case lower", text("patchEOF"), false, {}},
      {"three bytes", text("BPS"), false, {}},
      {"an empty patch", {}, false, {}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Bytes got;
    ASSERT_EQ(run(rom_patch_apply, source, r.patch, &got), r.ok);
    if (r.ok) {
      EXPECT_EQ(std::string(got.begin(), got.end()), std::string(r.want.begin(), r.want.end()));
    }
  }
}

TEST(IpsDetectFormat, Magics) {
  // Detection needs only the magic, so "BPS1" alone is recognised although a whole patch takes at
  // least 19 bytes. The size given decides: "PATCH" cut to 4 is unknown even though its fifth byte
  // is there in memory.
  struct Row {
    const char *bytes;
    size_t size;
    int format;
  } rows[] = {
      {"BPS", 3, kRomPatchUnknown},    {"BPS1", 4, kRomPatchBps},     {"BPS1...", 7, kRomPatchBps},
      {"PATCH", 5, kRomPatchIps},      {"PATCH", 4, kRomPatchUnknown}, {"IPS32", 5, kRomPatchIps32},
      {"IPS32", 4, kRomPatchUnknown},  {"IPS3", 4, kRomPatchUnknown}, {"PATC", 4, kRomPatchUnknown},
      {"bps1", 4, kRomPatchUnknown},   {"UPS1", 4, kRomPatchUnknown}, {"IPS33", 5, kRomPatchUnknown},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t *>(r.bytes), r.size), r.format)
        << r.bytes << " / " << r.size;
  }
  // The size is large enough for a magic, so the null pointer itself must be checked before any
  // byte is read.
  EXPECT_EQ(ips_detect_format(nullptr, 5), kRomPatchUnknown);
}

}  // namespace
