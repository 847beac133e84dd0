/*
 * Checks how a gesture text becomes a mask of SNES buttons and a mask of other pad buttons, and
 * when a press of that chord is reported. Texts go through configure, which captures the printed
 * messages so they can be compared along with the masks. The second test passes one gesture object
 * through a series of calls, because the result depends on what the previous call saw.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/config/key_codes.h"
#include "host/config/pad_gesture.h"

namespace {

constexpr uint32_t kSelect = 0x004, kStart = 0x008, kR = 0x800;
constexpr uint32_t kL3 = 1u << pad::kL3, kR3 = 1u << pad::kR3;

struct Configured {
  PadGesture g;
  std::string out;
};

// Standard output is captured around the call alone, so out holds exactly what PadGestureConfigure
// printed.
Configured configure(const char *text) {
  Configured c{};
  ::testing::internal::CaptureStdout();
  PadGestureConfigure(&c.g, text, "Select+R3", "rewind", "RewindGesture");
  c.out = ::testing::internal::GetCapturedStdout();
  return c;
}

TEST(PadGesture, ParsingAndFallback) {
  const struct {
    const char *text;
    uint32_t snes, pad;
    bool active;
    const char *message;
  } cases[] = {
      {"Select+R3", kSelect, kR3, true, ""},
      {"  select + r3 ", kSelect, kR3, true, ""},
      {nullptr, kSelect, kR3, true, ""},
      {"", kSelect, kR3, true, ""},
      {"Start+L3+R", kStart | kR, kL3, true, ""},
      {"Back+Start", kSelect | kStart, 0, true, ""},
      {"Select R3", kSelect, kR3, true, "[rewind] \"select r3\" is not a usable gesture; using Select+R3\n"},
      {"Start", kSelect, kR3, true, "[rewind] \"start\" is not a usable gesture; using Select+R3\n"},
      {"Select+Turbo", kSelect, kR3, true,
       "[rewind] unknown button \"turbo\" in [Controller] RewindGesture\n"
       "[rewind] \"select+turbo\" is not a usable gesture; using Select+R3\n"},
      {"NONE", 0, 0, false, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
  };
  // A rejected text still ends active with the fallback's masks; NONE is the row that leaves the
  // gesture inactive.
  for (const auto &c : cases) {
    const Configured got = configure(c.text);
    EXPECT_EQ(got.g.snes_mask, c.snes) << (c.text ? c.text : "(null)");
    EXPECT_EQ(got.g.pad_mask, c.pad) << (c.text ? c.text : "(null)");
    EXPECT_EQ(got.g.active, c.active) << (c.text ? c.text : "(null)");
    EXPECT_EQ(got.out, c.message) << (c.text ? c.text : "(null)");
  }
  uint32_t s, p;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(PadGestureParse("a+b+x+y+l+r+up+down+left+right", &s, &p, "t", "K"), 10);
  EXPECT_EQ(PadGestureParse("a+A", &s, &p, "t", "K"), -1) << "words are matched after lowering only";
  ::testing::internal::GetCapturedStdout();
}

TEST(PadGesture, FiresOnceWhenTheChordCompletes) {
  Configured c = configure("Select+R3");
  EXPECT_FALSE(PadGesturePressed(&c.g, kSelect, 0));
  EXPECT_TRUE(PadGesturePressed(&c.g, kSelect | kStart, kR3 | kL3)) << "extra buttons do not matter";
  EXPECT_FALSE(PadGesturePressed(&c.g, kSelect, kR3)) << "held";
  // Letting go of R3 alone re-arms the gesture, while Select stays down.
  EXPECT_FALSE(PadGesturePressed(&c.g, kSelect, 0));
  EXPECT_TRUE(PadGesturePressed(&c.g, kSelect, kR3)) << "released and pressed again";
  EXPECT_FALSE(PadGesturePressed(&c.g, kSelect | 0x10000, kR3)) << "bits above 16 are not compared";

  Configured off = configure("none");
  // A zero mask is contained in any input, so the inactive state has to be what stops this press.
  EXPECT_FALSE(PadGesturePressed(&off.g, 0xFFFF, 0xFFFFFFFF));
}

}  // namespace
