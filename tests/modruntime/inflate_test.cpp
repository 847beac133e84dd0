// The runtime's DEFLATE decoder against zlib's raw deflate (window bits
// -15) over every level, strategy and two memory levels, and against
// hand-made streams from a small bit writer below for the edge cases of the
// format: stored-block checks, incomplete and over-subscribed codes, the
// 288/32 header, repeats, distances and the output bound.
#include "modruntime/archive/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Kestrune::build_huffman;
using Kestrune::DeflateHuffman;
using Kestrune::inflate_deflate;

// ---- zlib as the encoder ----

Bytes zlib_deflate(const Bytes &input, int level, int strategy, int mem_level) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, mem_level, strategy), Z_OK);
  Bytes out(deflateBound(&z, uLong(input.size())) + 64);
  z.next_in = const_cast<Bytef *>(input.data());
  z.avail_in = uInt(input.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes text_input(size_t size) {
  static const char *const words[] = {"the ",   "mod ",   "archive ", "holds ", "a ",        "manifest ",
                                      "and ",   "every ", "member ",  "is ",    "stored ",   "or ",
                                      "deflated ", "at ", "install ", "time.\n", "Kestrune ", "package "};
  std::mt19937 rng(7);
  Bytes out;
  while (out.size() < size) {
    const char *w = words[rng() % (sizeof words / sizeof *words)];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

Bytes random_input(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (uint8_t &b : out) b = uint8_t(rng());
  return out;
}

// Runs of one byte, of lengths from 1 to a few thousand: long matches at
// distance 1 and matches that overlap their own output.
Bytes run_input(size_t size) {
  std::mt19937 rng(11);
  Bytes out;
  while (out.size() < size) out.insert(out.end(), 1 + rng() % 3000, uint8_t(rng()));
  out.resize(size);
  return out;
}

Bytes mixed_input(size_t size) {
  Bytes out;
  uint32_t seed = 3;
  while (out.size() < size) {
    Bytes piece = seed % 3 == 0 ? text_input(9000 + seed * 37 % 5000)
                  : seed % 3 == 1 ? random_input(4000 + seed * 53 % 3000, seed)
                                  : run_input(6000);
    out.insert(out.end(), piece.begin(), piece.end());
    ++seed;
  }
  out.resize(size);
  return out;
}

struct Input {
  const char *name;
  Bytes data;
};

const std::vector<Input> &oracle_inputs() {
  static const std::vector<Input> inputs = {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"text", text_input(20000)},
      {"random", random_input(40000, 5)},
      {"runs", run_input(100000)},
      {"mixed 300 KiB", mixed_input(300 << 10)},
  };
  return inputs;
}

TEST(InflateOracle, EveryLevelStrategyAndMemoryLevelDecodesByteIdentically) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const Input &in : oracle_inputs())
    for (int level = 0; level <= 9; ++level)
      for (int strategy : strategies)
        for (int mem_level : {1, 9}) {
          SCOPED_TRACE(std::string(in.name) + " level " + std::to_string(level) + " strategy " +
                       std::to_string(strategy) + " memLevel " + std::to_string(mem_level));
          const Bytes packed = zlib_deflate(in.data, level, strategy, mem_level);
          Bytes out{1, 2, 3};  // not empty: the decoder empties it
          ASSERT_TRUE(inflate_deflate(packed.data(), packed.size(), uint32_t(in.data.size()), out));
          ASSERT_EQ(out, in.data);
        }
}

// The expected size bounds the output: one byte less is refused; one more
// is a success holding the real length, for the caller to compare.
TEST(InflateOracle, ExpectedSizeBoundsTheOutput) {
  for (const Input &in : oracle_inputs()) {
    SCOPED_TRACE(in.name);
    const Bytes packed = zlib_deflate(in.data, 6, Z_DEFAULT_STRATEGY, 8);
    Bytes out;
    if (!in.data.empty()) EXPECT_FALSE(inflate_deflate(packed.data(), packed.size(), uint32_t(in.data.size() - 1), out));
    ASSERT_TRUE(inflate_deflate(packed.data(), packed.size(), uint32_t(in.data.size() + 1), out));
    EXPECT_EQ(out, in.data);
  }
}

// Flushes put empty stored blocks at any bit position, and a level change
// mid-stream switches block kinds: the byte alignment of a stored block
// after codes is exercised at many offsets.
TEST(InflateOracle, FlushesAndLevelChangesMidStream) {
  const Bytes input = mixed_input(120000);
  for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH}) {
    SCOPED_TRACE(flush);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes packed(deflateBound(&z, uLong(input.size())) + 20000);
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    size_t at = 0, step = 1;
    int round = 0;
    while (at < input.size()) {
      const size_t n = std::min(step, input.size() - at);
      z.next_in = const_cast<Bytef *>(input.data() + at);
      z.avail_in = uInt(n);
      ASSERT_EQ(deflate(&z, flush), Z_OK);
      at += n;
      step = step * 3 + 1;
      if (step > 9000) step = 1 + round % 7;
      if (++round % 5 == 0) ASSERT_EQ(deflateParams(&z, round % 10, round % 4 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY), Z_OK);
    }
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    Bytes out;
    ASSERT_TRUE(inflate_deflate(packed.data(), packed.size(), uint32_t(input.size()), out));
    EXPECT_EQ(out, input);
  }
}

// ---- hand-made streams ----

// Header fields and extra bits go least significant bit first; Huffman
// codes most significant bit first.
struct BitWriter {
  Bytes bytes;
  uint32_t acc = 0;
  int count = 0;
  void bit(uint32_t b) {
    acc |= (b & 1u) << count;
    if (++count == 8) flush_byte();
  }
  void bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) bit(value >> i);
  }
  void code(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bit(value >> i);
  }
  void align() {
    while (count) bit(0);
  }
  void flush_byte() {
    bytes.push_back(uint8_t(acc));
    acc = 0;
    count = 0;
  }
  void raw(std::initializer_list<uint8_t> list) {
    align();
    bytes.insert(bytes.end(), list);
  }
  size_t bit_length() const { return bytes.size() * 8 + count; }
  Bytes done() {
    align();
    return bytes;
  }
};

// Canonical codes from code lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> canonical_codes(const Bytes &lengths) {
  uint32_t bl_count[16] = {}, next[16] = {};
  for (uint8_t l : lengths)
    if (l) ++bl_count[l];
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + bl_count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

struct Code {
  Bytes lengths;
  std::vector<uint32_t> codes;
  explicit Code(Bytes l) : lengths(std::move(l)), codes(canonical_codes(lengths)) {}
  void put(BitWriter &w, int symbol) const { w.code(codes[symbol], lengths[symbol]); }
};

Bytes fixed_lengths() {
  Bytes l(288);
  for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}
const Code &fixed_lit() {
  static const Code c(fixed_lengths());
  return c;
}
const Code &fixed_dist() {
  static const Code c(Bytes(32, 5));
  return c;
}

void fixed_header(BitWriter &w, bool final) {
  w.bits(final, 1);
  w.bits(1, 2);
}

// A code-length symbol with its extra-bit value.
struct ClSym {
  int symbol;
  uint32_t extra = 0;
};

const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block header: HLIT/HDIST counts, the code-length code (every
// one of the 19 entries written), and the code-length symbols. Unless told
// otherwise every code-length symbol has length 5, so its code is its own
// value in five bits (an incomplete code, which is allowed).
void dynamic_header(BitWriter &w, bool final, int lit_count, int dist_count, const std::vector<ClSym> &sequence,
                    Bytes cl_lengths = Bytes(19, 5)) {
  w.bits(final, 1);
  w.bits(2, 2);
  w.bits(uint32_t(lit_count - 257), 5);
  w.bits(uint32_t(dist_count - 1), 5);
  w.bits(15, 4);
  for (uint8_t sym : kOrder) w.bits(cl_lengths[sym], 3);
  const Code cl(cl_lengths);
  for (const ClSym &s : sequence) {
    cl.put(w, s.symbol);
    if (s.symbol == 16) w.bits(s.extra, 2);
    if (s.symbol == 17) w.bits(s.extra, 3);
    if (s.symbol == 18) w.bits(s.extra, 7);
  }
}

// Writes the header for these two codes, one code-length symbol per length,
// and returns the codes to write the block's data with.
std::pair<Code, Code> dynamic_block(BitWriter &w, bool final, const Bytes &lit, const Bytes &dist) {
  std::vector<ClSym> seq;
  for (uint8_t l : lit) seq.push_back({l});
  for (uint8_t l : dist) seq.push_back({l});
  dynamic_header(w, final, int(lit.size()), int(dist.size()), seq);
  return {Code(lit), Code(dist)};
}

// Lengths by symbol: everything else 0.
Bytes lengths_of(size_t n, std::initializer_list<std::pair<int, int>> set) {
  Bytes l(n, 0);
  for (auto [symbol, length] : set) l[symbol] = uint8_t(length);
  return l;
}

Bytes str(const char *s) { return Bytes(s, s + std::strlen(s)); }

struct Case {
  const char *name;
  Bytes stream;
  uint32_t expected;
  bool ok;
  Bytes output;  // when ok
};

void check_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out{9, 9};
    const bool ok = inflate_deflate(c.stream.data(), c.stream.size(), c.expected, out);
    EXPECT_EQ(ok, c.ok);
    if (ok && c.ok) EXPECT_EQ(out, c.output);
    if (ok) EXPECT_LE(out.size(), c.expected);
  }
}

// Fixed-code streams.
Bytes fixed_stream(const std::vector<int> &symbols_and_extras) {
  // A list of literal/length symbols; a length symbol is followed by its
  // distance symbol, and neither has extra bits in the cases below.
  BitWriter w;
  fixed_header(w, true);
  for (size_t i = 0; i < symbols_and_extras.size(); ++i) {
    const int s = symbols_and_extras[i];
    fixed_lit().put(w, s);
    if (s > 256) fixed_dist().put(w, symbols_and_extras[++i]);
  }
  fixed_lit().put(w, 256);
  return w.done();
}

TEST(InflateHandMade, FixedAndStoredBlocks) {
  const Bytes ab = str("ab");
  std::vector<Case> cases = {
      {"0x03 0x00: a final fixed block holding only its end", {0x03, 0x00}, 0, true, {}},
      {"the same with room to spare", {0x03, 0x00}, 100, true, {}},
      {"bytes after the final block are ignored", {0x03, 0x00, 0xFF, 0xFF, 0x07, 0x12}, 0, true, {}},
      {"final stored block of LEN 0", {0x01, 0x00, 0x00, 0xFF, 0xFF}, 0, true, {}},
      {"stored NLEN not the complement", {0x01, 0x01, 0x00, 0xFF, 0xFF, 'x'}, 1, false, {}},
      {"stored NLEN off by one bit", {0x01, 0x01, 0x00, 0xFE, 0x7F, 'x'}, 1, false, {}},
      {"stored block", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'a', 'b'}, 2, true, ab},
      {"stored block longer than expected", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'a', 'b'}, 1, false, {}},
      {"stored block spanning the input's end", {0x01, 0x0A, 0x00, 0xF5, 0xFF, 'a', 'b', 'c'}, 10, false, {}},
      {"stored header cut short", {0x01, 0x0A, 0x00, 0xF5}, 10, false, {}},
      {"block type 3", {0x07, 0x00, 0x00}, 10, false, {}},
      {"block type 3, not final", {0x06, 0x00, 0x00}, 10, false, {}},
      {"empty input", {}, 10, false, {}},
      {"a non-final block ending at the input's end", {0x02, 0x00}, 10, false, {}},
      {"literal then match 258 at distance 1", fixed_stream({'q', 285, 0}), 259, true, Bytes(259, 'q')},
      {"the same one byte short of room", fixed_stream({'q', 285, 0}), 258, false, {}},
      {"three literals, expected exact", fixed_stream({'a', 'b', 'c'}), 3, true, str("abc")},
      {"three literals, one more expected: shorter output", fixed_stream({'a', 'b', 'c'}), 4, true, str("abc")},
      {"three literals, one fewer expected", fixed_stream({'a', 'b', 'c'}), 2, false, {}},
      {"a literal into expected size 0", fixed_stream({'a'}), 0, false, {}},
      {"distance before the first byte", fixed_stream({'a', 257, 1}), 10, false, {}},
      {"a match with no output yet", fixed_stream({257, 0}), 10, false, {}},
      {"distance exactly back to the first byte", fixed_stream({'a', 'b', 257, 1}), 5, true, str("ababa")},
      {"fixed length symbol 286", fixed_stream({'a', 286, 0}), 10, false, {}},
      {"fixed length symbol 287", fixed_stream({'a', 287, 0}), 10, false, {}},
      {"fixed distance symbol 30", fixed_stream({'a', 257, 30}), 10, false, {}},
      {"fixed distance symbol 31", fixed_stream({'a', 257, 31}), 10, false, {}},
  };
  // Distance symbol 30 after more output than the distance Deflate64
  // gives it: still refused, not read as that extension.
  BitWriter w;
  w.bits(0, 3);
  w.raw({0xFF, 0xFF, 0x00, 0x00});
  w.bytes.insert(w.bytes.end(), 65535, 'w');
  fixed_header(w, true);
  fixed_lit().put(w, 257);
  fixed_dist().put(w, 30);
  w.bits(0, 14);
  fixed_lit().put(w, 256);
  cases.push_back({"distance symbol 30 after 64 KiB", w.done(), 70000, false, {}});
  check_cases(cases);
}

// A stream cut anywhere inside its last block fails: the final code's last
// bit lies in the last byte.
TEST(InflateHandMade, EveryProperPrefixFails) {
  const Bytes streams[] = {fixed_stream({'a', 'b', 'c', 257, 0, 200, 285, 0}),
                           {0x01, 0x03, 0x00, 0xFC, 0xFF, 'x', 'y', 'z'},
                           zlib_deflate(text_input(3000), 9, Z_DEFAULT_STRATEGY, 9)};
  for (const Bytes &s : streams) {
    Bytes whole;
    ASSERT_TRUE(inflate_deflate(s.data(), s.size(), 4000, whole));
    for (size_t n = 0; n < s.size(); ++n) {
      Bytes out;
      EXPECT_FALSE(inflate_deflate(s.data(), n, 4000, out)) << "prefix of " << n << " of " << s.size() << " bytes";
    }
  }
}

// The last code may end on the input's last bit, at every alignment: a
// decoder that looks ahead must not ask for bits the stream does not need.
// Nine-bit literals shift the end through all eight bit positions; a
// non-final fixed block before a stored one moves the stored header's
// alignment the same way.
TEST(InflateHandMade, CodesEndingAtEveryBitPosition) {
  for (int k = 0; k <= 8; ++k) {
    SCOPED_TRACE(k);
    BitWriter w;
    fixed_header(w, true);
    for (int i = 0; i < k; ++i) fixed_lit().put(w, 0xF0 + i);
    fixed_lit().put(w, 256);
    const Bytes s = w.done();
    Bytes expected;
    for (int i = 0; i < k; ++i) expected.push_back(uint8_t(0xF0 + i));
    Bytes out;
    ASSERT_TRUE(inflate_deflate(s.data(), s.size(), uint32_t(k), out));
    EXPECT_EQ(out, expected);

    BitWriter m;
    fixed_header(m, false);
    for (int i = 0; i < k; ++i) fixed_lit().put(m, 0xF0 + i);
    fixed_lit().put(m, 256);
    m.bits(1, 1);
    m.bits(0, 2);
    m.raw({0x02, 0x00, 0xFD, 0xFF, 'o', 'k'});
    const Bytes ms = m.done();
    expected.push_back('o');
    expected.push_back('k');
    ASSERT_TRUE(inflate_deflate(ms.data(), ms.size(), uint32_t(k + 2), out));
    EXPECT_EQ(out, expected);
  }
  // The same with one-bit and two-bit codes of an incomplete dynamic code:
  // 'a' is "0", the end "10".
  for (int k = 0; k <= 8; ++k) {
    SCOPED_TRACE(k);
    BitWriter w;
    auto [lit, dist] = dynamic_block(w, true, lengths_of(257, {{'a', 1}, {256, 2}}), Bytes{0});
    for (int i = 0; i < k; ++i) lit.put(w, 'a');
    lit.put(w, 256);
    const Bytes s = w.done();
    Bytes out;
    ASSERT_TRUE(inflate_deflate(s.data(), s.size(), uint32_t(k), out));
    EXPECT_EQ(out, Bytes(size_t(k), 'a'));
  }
}

// Dynamic blocks: header edge cases.
TEST(InflateHandMade, DynamicBlocks) {
  std::vector<Case> cases;
  const auto add = [&](const char *name, BitWriter &w, uint32_t expected, bool ok, Bytes output = {}) {
    // Padding, so that a refused code fails for what it is rather than for
    // running out of input.
    w.bits(0, 32);
    cases.push_back({name, w.done(), expected, ok, std::move(output)});
  };
  {
    BitWriter w;
    auto [lit, dist] = dynamic_block(w, true, lengths_of(257, {{'a', 1}, {256, 2}}), Bytes{0});
    lit.put(w, 'a');
    lit.put(w, 'a');
    lit.put(w, 256);
    add("incomplete code, one distance length 0, literals only", w, 2, true, str("aa"));
  }
  {
    BitWriter w;
    auto [lit, dist] = dynamic_block(w, true, lengths_of(257, {{'a', 1}, {256, 2}}), Bytes{0});
    lit.put(w, 'a');
    w.code(0b11, 2);  // the unassigned half
    w.bits(0x7FFF, 15);
    add("incomplete code meets an unassigned code (ones)", w, 10, false);
  }
  {
    BitWriter w;
    auto [lit, dist] = dynamic_block(w, true, lengths_of(257, {{'a', 1}, {256, 2}}), Bytes{0});
    w.code(0b11, 2);
    add("incomplete code meets an unassigned code (zeros after)", w, 10, false);
  }
  {
    BitWriter w;
    auto [lit, dist] = dynamic_block(w, true, lengths_of(258, {{'a', 1}, {256, 2}, {257, 2}}), Bytes{0});
    lit.put(w, 'a');
    lit.put(w, 257);
    add("no distance codes, then a length symbol", w, 10, false);
  }
  {
    BitWriter w;
    auto [lit, dist] = dynamic_block(w, true, lengths_of(258, {{'a', 1}, {256, 2}, {257, 2}}), Bytes{1});
    lit.put(w, 'a');
    lit.put(w, 257);
    dist.put(w, 0);
    lit.put(w, 256);
    add("a single one-bit distance code", w, 4, true, str("aaaa"));
  }
  {
    BitWriter w;
    auto [lit, dist] = dynamic_block(w, true, lengths_of(258, {{'a', 1}, {256, 2}, {257, 2}}), Bytes{0, 1});
    lit.put(w, 'a');
    lit.put(w, 257);
    w.code(1, 1);  // distance code "1": unassigned
    add("a distance code left unassigned", w, 10, false);
  }
  // 288 literal/length and 32 distance lengths, all used codes of 9 and 5
  // bits: the header is taken; symbols 286, 287 and distances 30, 31 are
  // refused only when they appear.
  const auto wide = [&](const char *name, int length_symbol, int distance_symbol, bool ok) {
    BitWriter w;
    auto [lit, dist] = dynamic_block(w, true, Bytes(288, 9), Bytes(32, 5));
    lit.put(w, 'z');
    lit.put(w, length_symbol);
    if (length_symbol <= 285) dist.put(w, distance_symbol);
    lit.put(w, 256);
    add(name, w, 4, ok, ok ? str("zzzz") : Bytes{});
  };
  wide("HLIT 288 / HDIST 32 with symbols in range", 257, 0, true);
  wide("HLIT 288: symbol 286 decoded", 286, 0, false);
  wide("HLIT 288: symbol 287 decoded", 287, 0, false);
  wide("HDIST 32: distance 30 decoded", 257, 30, false);
  wide("HDIST 32: distance 31 decoded", 257, 31, false);
  {
    // Were the repeat taken as zeros, the rest would make a valid block.
    BitWriter w;
    dynamic_header(w, true, 257, 1, {{16, 0}, {18, 127}, {18, 104}, {1}, {0}});
    Code(lengths_of(257, {{256, 1}})).put(w, 256);
    add("repeat 16 first", w, 10, false);
  }
  {
    // 'a' 1 and four lengths of 2, the last two by a repeat.
    BitWriter w;
    std::vector<ClSym> seq;
    for (int s = 0; s < 256; ++s) seq.push_back({s == 'a' ? 1 : 0});
    seq.push_back({2});      // 256
    seq.push_back({2});      // 257
    seq.push_back({16, 0});  // 258, 259 and the one distance length
    dynamic_header(w, true, 260, 1, seq);
    add("a repeat making the literal code over-subscribed", w, 10, false);
  }
  {
    // A repeat runs on from the literal/length lengths into the distance
    // lengths: both are one sequence.
    BitWriter w;
    std::vector<ClSym> seq;
    for (int s = 0; s < 255; ++s) seq.push_back({0});
    seq.push_back({2});      // 255
    seq.push_back({2});      // 256
    seq.push_back({16, 0});  // 257 258 and distance 0, all 2
    dynamic_header(w, true, 259, 1, seq);
    const Code lit(lengths_of(259, {{255, 2}, {256, 2}, {257, 2}, {258, 2}}));
    lit.put(w, 255);
    lit.put(w, 258);  // length 4
    w.code(0, 2);     // distance 1
    lit.put(w, 256);
    add("a repeat crossing into the distance lengths", w, 5, true, Bytes(5, 255));
  }
  {
    BitWriter w;
    // 256 zeros, the end code 1 bit, then three zeros where one is left.
    dynamic_header(w, true, 257, 1, {{18, 127}, {18, 107}, {1}, {17, 0}});
    Code(lengths_of(257, {{256, 1}})).put(w, 256);
    add("a repeat running past the total", w, 10, false);
  }
  {
    BitWriter w;
    dynamic_header(w, true, 257, 1, {{18, 127}, {18, 107}, {1}, {0}});  // 138 + 118 zeros, 256: 1, distance 0
    const Code lit(lengths_of(257, {{256, 1}}));
    lit.put(w, 256);
    add("zeros by 18, the end code alone", w, 0, true, {});
  }
  {
    BitWriter w;
    dynamic_header(w, true, 257, 1, {{18, 127}, {18, 108}, {1}});  // 138 + 119 zeros + distance 1
    add("every literal/length length 0", w, 10, false);
  }
  {
    BitWriter w;
    std::vector<ClSym> seq;
    for (int i = 0; i < 258; ++i) seq.push_back({1});
    dynamic_header(w, true, 257, 1, seq);
    add("over-subscribed literal/length lengths", w, 10, false);
  }
  {
    BitWriter w;
    Bytes cl(19, 0);
    cl[0] = 1, cl[1] = 1, cl[2] = 1;
    dynamic_header(w, true, 257, 1, {}, cl);
    add("over-subscribed code-length code", w, 10, false);
  }
  {
    BitWriter w;
    dynamic_header(w, true, 257, 1, {}, Bytes(19, 0));
    add("code-length code all 0", w, 10, false);
  }
  {
    // Distances over-subscribed: not the all-zero exception.
    BitWriter w;
    auto [lit, dist] = dynamic_block(w, true, lengths_of(257, {{'a', 1}, {256, 1}}), Bytes{1, 1, 1});
    lit.put(w, 256);
    add("over-subscribed distance lengths", w, 10, false);
  }
  {
    BitWriter w;
    dynamic_header(w, true, 257, 1, {{8}});  // the header ends after one length
    cases.push_back({"a header ending mid-lengths", w.done(), 10, false, {}});
  }
  check_cases(cases);
}

// Codes of length 15 and 14, the deepest there are: 'A'..'M' have lengths
// 1..13, the end 14, 'N' and length symbol 257 15.
TEST(InflateHandMade, FifteenBitCodes) {
  Bytes lit(258, 0);
  for (int i = 0; i < 13; ++i) lit['A' + i] = uint8_t(i + 1);
  lit[256] = 14;
  lit['N'] = 15;
  lit[257] = 15;
  BitWriter w;
  auto [l, d] = dynamic_block(w, true, lit, Bytes{1});
  for (int s : std::initializer_list<int>{'A', 'N', 'B', 257, 'M', 'N', 'N', 'L'}) {
    l.put(w, s);
    if (s == 257) d.put(w, 0);
  }
  l.put(w, 256);
  const Bytes s = w.done();
  Bytes out;
  ASSERT_TRUE(inflate_deflate(s.data(), s.size(), 10, out));
  EXPECT_EQ(out, str("ANBBBBMNNL"));
}

// Many empty fixed blocks, each a table the decoder must not pay for
// again and again: a megabyte of them then a final one completes.
TEST(InflateHandMade, AMegabyteOfEmptyFixedBlocks) {
  BitWriter w;
  while (w.bit_length() < (8u << 20)) {
    fixed_header(w, false);
    fixed_lit().put(w, 256);
  }
  fixed_header(w, true);
  fixed_lit().put(w, 'e');
  fixed_lit().put(w, 256);
  const Bytes s = w.done();
  Bytes out;
  ASSERT_TRUE(inflate_deflate(s.data(), s.size(), 1, out));
  EXPECT_EQ(out, str("e"));
}

// ---- build_huffman ----

struct TableCase {
  const char *name;
  Bytes lengths;
  bool ok;
  std::vector<uint16_t> count;  // entries 0..15, when ok
  std::vector<uint16_t> symbol;
};

TEST(BuildHuffman, CountsAndSymbolsWorkedByHand) {
  const std::vector<TableCase> cases = {
      // RFC 1951's example A..H = 3 3 3 3 3 2 4 4.
      {"the RFC's example", {3, 3, 3, 3, 3, 2, 4, 4}, true, {0, 0, 1, 5, 2}, {5, 0, 1, 2, 3, 4, 6, 7}},
      {"gaps count as symbols without a code", {0, 2, 0, 1, 2}, true, {2, 1, 2}, {3, 1, 4}},
      {"one code of one bit (incomplete)", {0, 0, 1}, true, {2, 1}, {2}},
      {"fifteen bits", {15, 1, 0, 15}, true, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, {1, 0, 3}},
      {"complete two-bit code", {2, 2, 2, 2}, true, {0, 0, 4}, {0, 1, 2, 3}},
      {"a length of 16", {3, 16, 3}, false, {}, {}},
      {"a length of 255", {255}, false, {}, {}},
      {"all lengths 0", {0, 0, 0, 0}, false, {}, {}},
      {"no lengths", {}, false, {}, {}},
      {"over-subscribed by one", {1, 1, 1}, false, {}, {}},
      {"over-subscribed deep", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15}, false, {}, {}},
      {"complete deep", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, true,
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const TableCase &c : cases) {
    SCOPED_TRACE(c.name);
    DeflateHuffman t;
    t.count[4] = 99;  // stale contents: the build clears them
    t.symbol = {7, 7, 7};
    const bool ok = build_huffman(c.lengths, t);
    EXPECT_EQ(ok, c.ok);
    if (!ok || !c.ok) continue;
    std::vector<uint16_t> count(c.count);
    count.resize(16, 0);
    EXPECT_EQ(std::vector<uint16_t>(t.count, t.count + 16), count);
    EXPECT_EQ(t.symbol, c.symbol);
  }
}

}  // namespace
