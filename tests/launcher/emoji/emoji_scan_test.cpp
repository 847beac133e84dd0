// The emoji scanner over one text per kind of element, and the ways a
// sequence ends: a joiner with nothing after it, a cut or invalid byte.
#include <gtest/gtest.h>

#include <string>

#include "launcher/zazuro_emoji.h"

namespace {

// One row of the table below. `start`, `offset` and `length` count bytes, and `offset` is measured
// from the beginning of `text`, not from `start`: the row that starts at 8 expects 8, not 0. Rows
// with `found` false carry zeros that are not compared.
struct ScanCase {
  const char *name;
  std::string text;
  size_t start;
  bool found;
  size_t offset, length;
};

const std::string kGrin = "\xF0\x9F\x98\x80";          // U+1F600
const std::string kVs16 = "\xEF\xB8\x8F";              // U+FE0F
const std::string kKeycap = "\xE2\x83\xA3";            // U+20E3
const std::string kZwj = "\xE2\x80\x8D";               // U+200D
const std::string kRiA = "\xF0\x9F\x87\xA6";           // regional indicator A
const std::string kRiB = "\xF0\x9F\x87\xA7";
const std::string kRiC = "\xF0\x9F\x87\xA8";
const std::string kMan = "\xF0\x9F\x91\xA8", kWoman = "\xF0\x9F\x91\xA9", kGirl = "\xF0\x9F\x91\xA7";
const std::string kWave = "\xF0\x9F\x91\x8B";          // U+1F44B
const std::string kTone = "\xF0\x9F\x8F\xBD";          // U+1F3FD, a skin-tone modifier
const std::string kBlackFlag = "\xF0\x9F\x8F\xB4";     // U+1F3F4
const std::string kSmile = "\xE2\x98\xBA";             // U+263A, text-default
const std::string kWatch = "\xE2\x8C\x9A";             // U+231A, emoji presentation

// Packs the code point into the four-byte UTF-8 form, 3 + 6 + 6 + 6 bits. For 'g' (0x67) it is
// U+E0067, giving F3 A0 81 A7. `c` must be ASCII, since a negative char would wrap in the unsigned
// sum.
std::string tag(char c) {  // U+E0000 + c
  const unsigned v = 0xE0000u + unsigned(c);
  return {char(0xF0 | (v >> 18)), char(0x80 | ((v >> 12) & 0x3F)), char(0x80 | ((v >> 6) & 0x3F)),
          char(0x80 | (v & 0x3F))};
}
const std::string kTagEnd = tag(0x7F);
// Five tags of four bytes each, so with the black flag before and the end tag after, the full
// sequence is 4 + 20 + 4 = 28 bytes.
const std::string kScotland = tag('g') + tag('b') + tag('s') + tag('c') + tag('t');

class EmojiScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(EmojiScan, FindsTheSequence) {
  const ScanCase &c = GetParam();
  // No row expects 99, so a scan that reports success without setting its outputs fails.
  size_t off = 99, len = 99;
  const int got = zazuro_emoji_scan(c.text.data(), c.text.size(), c.start, &off, &len);
  // Must be an ASSERT: after a wrong result, comparing the outputs would only add noise.
  ASSERT_EQ(got, c.found ? 1 : 0);
  if (c.found) {
    EXPECT_EQ(off, c.offset);
    EXPECT_EQ(len, c.length);
  }
}

// Expected lengths are sums of UTF-8 sizes. ZwjFamily is 4 + 3 + 4 + 3 + 4 = 18, leaving out the
// "!", and KeycapWithVs16 is 1 + 3 + 3 = 7. StartPastTheEmoji begins at byte 2, inside the emoji
// at bytes 1 to 4, so only continuation bytes and "b" remain. The lambda turns each row's name
// into part of the test name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Elements, EmojiScan,
    ::testing::Values(
        ScanCase{"BetweenLetters", "a" + kGrin + "b", 0, true, 1, 4},
        ScanCase{"PlainTextHasNone", "hello, world", 0, false, 0, 0},
        ScanCase{"KeycapDigit", "1" + kKeycap, 0, true, 0, 4},
        ScanCase{"KeycapWithVs16", "1" + kVs16 + kKeycap, 0, true, 0, 7},
        ScanCase{"KeycapHashAfterText", "x#" + kKeycap, 0, true, 1, 4},
        ScanCase{"DigitAloneIsNone", "1", 0, false, 0, 0},
        ScanCase{"DigitWithVs16ButNoKeycap", "1" + kVs16, 0, false, 0, 0},
        ScanCase{"SingleRegionalIndicator", kRiA, 0, true, 0, 4},
        ScanCase{"RegionalPair", kRiA + kRiB, 0, true, 0, 8},
        ScanCase{"ThreeIndicatorsPairFirst", kRiA + kRiB + kRiC, 0, true, 0, 8},
        ScanCase{"ThreeIndicatorsThenSingle", kRiA + kRiB + kRiC, 8, true, 8, 4},
        ScanCase{"SkinTone", kWave + kTone, 0, true, 0, 8},
        ScanCase{"ModifierDoesNotTakeAModifier", kTone + kTone, 0, true, 0, 4},
        ScanCase{"PresentationWithVs16", kWatch + kVs16, 0, true, 0, 6},
        ScanCase{"TagSequence", kBlackFlag + kScotland + kTagEnd, 0, true, 0, 28},
        ScanCase{"TagsWithoutTerminator", kBlackFlag + kScotland, 0, true, 0, 4},
        ScanCase{"TerminatorWithoutTags", kBlackFlag + kTagEnd, 0, true, 0, 4},
        ScanCase{"ZwjFamily", kMan + kZwj + kWoman + kZwj + kGirl + "!", 0, true, 0, 18},
        ScanCase{"TrailingZwjExcluded", kMan + kZwj, 0, true, 0, 4},
        ScanCase{"ZwjBeforeTextExcluded", kMan + kZwj + "x", 0, true, 0, 4},
        ScanCase{"TextDefaultAlone", kSmile, 0, false, 0, 0},
        ScanCase{"TextDefaultWithVs16", kSmile + kVs16, 0, true, 0, 6},
        ScanCase{"TextDefaultVs16AndTone", kSmile + kVs16 + kTone, 0, true, 0, 10},
        ScanCase{"InvalidByteSkipped", "\xFF" + kGrin, 0, true, 1, 4},
        ScanCase{"StrayContinuationSkipped", "\x80\xBF" + kGrin, 0, true, 2, 4},
        ScanCase{"TruncatedAtEnd", "x" + kGrin.substr(0, 3), 0, false, 0, 0},
        ScanCase{"TruncatedAfterEmoji", kGrin + kGrin.substr(0, 2), 0, true, 0, 4},
        ScanCase{"StartPastTheEmoji", "a" + kGrin + "b", 2, false, 0, 0},
        ScanCase{"StartBeyondTheText", kGrin, 9, false, 0, 0}),
    [](const ::testing::TestParamInfo<ScanCase> &i) { return std::string(i.param.name); });

TEST(EmojiScanArgs, NullDataOrOutputsFindNothing) {
  size_t off = 0, len = 0;
  // The length stays 4, so that the null pointer and not an empty text is what gets refused.
  EXPECT_EQ(zazuro_emoji_scan(nullptr, 4, 0, &off, &len), 0);
  EXPECT_EQ(zazuro_emoji_scan(kGrin.data(), kGrin.size(), 0, nullptr, &len), 0);
  EXPECT_EQ(zazuro_emoji_scan(kGrin.data(), kGrin.size(), 0, &off, nullptr), 0);
}

TEST(EmojiScanArgs, LengthBoundsTheText) {
  // The emoji lies past the given length: the scanner must not read on.
  const std::string text = "ab" + kGrin;
  size_t off = 0, len = 0;
  EXPECT_EQ(zazuro_emoji_scan(text.data(), 2, 0, &off, &len), 0);
  // Five bytes hold "ab" and three of the emoji's four. The last one does follow in memory, so a
  // scanner that read past the length would find a whole emoji and return 1.
  EXPECT_EQ(zazuro_emoji_scan(text.data(), 5, 0, &off, &len), 0);  // cut inside the emoji
}

}  // namespace
