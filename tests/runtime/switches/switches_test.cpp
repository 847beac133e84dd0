/*
 * Tests the switch registry on two levels. The parse tests hand switch_parse a made-up entry and a
 * raw text, without touching the environment, and compare the resulting value with a table row.
 * The registry tests set real variables through EnvGuard and read them back by SwitchId; the guard
 * has to reload because cached switches keep their old value until switches_reload runs. The last
 * test checks the registry table itself against the order of the SwitchId and SwitchRule enums.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "runtime/switches/switches.h"

namespace {

using R = SwitchRule;
// Used as the bounds of rows that should have no limit: no int64_t lies outside them, so the range
// step changes nothing.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Sets or clears one variable for the life of the guard and reloads the
// registry on both ends.
class EnvGuard {
 public:
  // Keeps the name pointer without copying it, so the name must outlive the guard. A null value
  // removes the variable, which is different from setting it to an empty text.
  EnvGuard(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) {
      had_ = true;
      // The old value is copied because the setenv below may change or free the storage getenv
      // points into.
      old_ = old;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
    // Without this, switches already cached would go on showing the value from before the guard.
    switches_reload();
  }
  // had_ tells a variable that was set to an empty text from one that was not set, so each comes
  // back as it was. The reload follows the restoring, so no test value stays cached for the next
  // test.
  ~EnvGuard() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
    switches_reload();
  }

 private:
  const char *name_;
  bool had_ = false;
  std::string old_;
};

// SwitchId::Count belongs to no registered switch, so the result can depend only on the entry
// passed in. The numeric default is 0 for every rule, so a flag that is on when unset gets that
// from its rule.
SwitchInfo flag_entry(R rule) { return {SwitchId::Count, "T", SwitchKind::Flag, rule, false, 0, 0, 0, {}, nullptr, "t"}; }

TEST(SwitchParse, FlagRules) {
  struct Row {
    R rule;
    const char *raw;
    // The two are independent: under Standard "0" is set but off, while under DefaultOn a missing
    // value is not set but on.
    bool set, on;
    // Only the Tri rule gives -1, for undecided; under the other rules this repeats on as 0 or 1.
    int tri;
  };
  const Row rows[] = {
      // The common rule: set, not empty, not beginning with "0".
      {R::Standard, nullptr, false, false, 0},
      {R::Standard, "", false, false, 0},
      {R::Standard, "0", true, false, 0},
      {R::Standard, "00", true, false, 0},
      {R::Standard, "0x1", true, false, 0},
      {R::Standard, "1", true, true, 1},
      {R::Standard, "yes", true, true, 1},
      // Presence alone, whatever the value.
      {R::Present, nullptr, false, false, 0},
      {R::Present, "", true, true, 1},
      {R::Present, "0", true, true, 1},
      // On by default.
      {R::DefaultOn, nullptr, false, true, 1},
      {R::DefaultOn, "", false, true, 1},
      {R::DefaultOn, "0", true, false, 0},
      {R::DefaultOn, "07", true, false, 0},
      {R::DefaultOn, "no", true, true, 1},
      // Only the exact text "0" turns these off.
      {R::UnlessExactZero, nullptr, false, true, 1},
      {R::UnlessExactZero, "0", true, false, 0},
      {R::UnlessExactZero, "00", true, true, 1},
      {R::PresentNotExactZero, nullptr, false, false, 0},
      {R::PresentNotExactZero, "", true, true, 1},
      {R::PresentNotExactZero, "0", true, false, 0},
      {R::PresentNotExactZero, "00", true, true, 1},
      // A leading "1".
      {R::LeadingOne, nullptr, false, false, 0},
      {R::LeadingOne, "1", true, true, 1},
      {R::LeadingOne, "10", true, true, 1},
      {R::LeadingOne, "2", true, false, 0},
      {R::LeadingOne, "yes", true, false, 0},
      // Three states: empty is undecided like unset.
      {R::Tri, nullptr, false, false, -1},
      {R::Tri, "", false, false, -1},
      {R::Tri, "0", true, false, 0},
      {R::Tri, "0x", true, false, 0},
      {R::Tri, "2", true, true, 1},
  };
  for (const Row &row : rows) {
    const SwitchValue v = switch_parse(flag_entry(row.rule), row.raw);
    SCOPED_TRACE(testing::Message() << "rule " << int(row.rule) << " raw " << (row.raw ? row.raw : "(unset)"));
    EXPECT_EQ(v.set, row.set);
    EXPECT_EQ(v.on, row.on);
    EXPECT_EQ(v.tri, row.tri);
  }
}

TEST(SwitchParse, IntegerRules) {
  struct Row {
    R rule;
    int64_t dflt, lo, hi;
    SwitchRange range;
    const char *raw;
    // False whenever the text is missing or refused, and num is then the default of the row.
    bool set;
    int64_t num;
  };
  // Clamp moves a value to the nearest bound and keeps it as set: 5 with a lower bound of 1000
  // gives 1000. Default drops it: 0 with a lower bound of 1 gives the default 60 and counts as not
  // set.
  const SwitchRange C = SwitchRange::Clamp, D = SwitchRange::Default;
  // Decimal reads as far as the digits go, so "12abc" is 12 and "0x10" is 0. AnyBase follows the C
  // prefixes, making "0x10" 16 and "010" octal 8. WholeDecimal refuses any leftover, even a
  // leading space.
  const Row rows[] = {
      {R::Decimal, 5, kMin, kMax, C, nullptr, false, 5},
      {R::Decimal, 5, kMin, kMax, C, "", false, 5},
      {R::Decimal, 5, kMin, kMax, C, "abc", false, 5},
      {R::Decimal, 5, kMin, kMax, C, "12abc", true, 12},
      {R::Decimal, 5, kMin, kMax, C, "-3", true, -3},
      {R::Decimal, 5, kMin, kMax, C, "0x10", true, 0},
      {R::AnyBase, 5, kMin, kMax, C, "0x10", true, 16},
      {R::AnyBase, 5, kMin, kMax, C, "010", true, 8},
      {R::AnyBase, 5, kMin, kMax, C, "10", true, 10},
      {R::Hex, -1, 0, kMax, D, "C0FFEE", true, 0xC0FFEE},
      {R::Hex, -1, 0, kMax, D, "zz", false, -1},
      // Out of range: clamped, or the default.
      {R::Decimal, 2000000, 1000, 0x7FFFFFFF, C, "5", true, 1000},
      {R::Decimal, 2000000, 1000, 0x7FFFFFFF, C, "99999999999", true, 0x7FFFFFFF},
      {R::Decimal, 60, 1, kMax, D, "0", false, 60},
      {R::Decimal, 60, 1, kMax, D, "-4", false, 60},
      // The whole value must be a number.
      {R::WholeDecimal, 7, kMin, kMax, C, "42", true, 42},
      {R::WholeDecimal, 7, kMin, kMax, C, "-42", true, -42},
      {R::WholeDecimal, 7, kMin, kMax, C, "42x", false, 7},
      {R::WholeDecimal, 7, kMin, kMax, C, "-", false, 7},
      {R::WholeDecimal, 7, kMin, kMax, C, " 4", false, 7},
      // One digit in range.
      {R::Digit, -1, 0, 4, D, "3", true, 3},
      {R::Digit, -1, 0, 4, D, "5", false, -1},
      {R::Digit, -1, 0, 4, D, "12", false, -1},
      {R::Digit, -1, 0, 4, D, "x", false, -1},
      // Levels: "0..." is off, anything else at least 1.
      {R::Level, 0, kMin, kMax, C, nullptr, false, 0},
      {R::Level, 0, kMin, kMax, C, "0", false, 0},
      {R::Level, 0, kMin, kMax, C, "03", false, 0},
      {R::Level, 0, kMin, kMax, C, "2", true, 2},
      {R::Level, 0, kMin, kMax, C, "on", true, 1},
      {R::Level, 0, kMin, kMax, C, "-5", true, 1},
  };
  for (const Row &row : rows) {
    const SwitchInfo info{SwitchId::Count, "T", SwitchKind::Integer, row.rule, false, row.dflt, row.lo, row.hi,
                          row.range, nullptr, "t"};
    const SwitchValue v = switch_parse(info, row.raw);
    SCOPED_TRACE(testing::Message() << "rule " << int(row.rule) << " raw " << (row.raw ? row.raw : "(unset)"));
    EXPECT_EQ(v.set, row.set);
    EXPECT_EQ(v.num, row.num);
  }
}

TEST(SwitchParse, TextRules) {
  struct Row {
    R rule;
    // The default comes before the raw text here, the reverse of reading order in the messages
    // below.
    const char *dflt, *raw;
    bool set;
    const char *text;
  };
  const Row rows[] = {
      {R::Text, nullptr, nullptr, false, nullptr},
      {R::Text, nullptr, "", false, nullptr},
      {R::Text, nullptr, "0", true, "0"},
      {R::Text, "fallback", nullptr, false, "fallback"},
      {R::Text, "fallback", "", false, "fallback"},
      {R::Text, "fallback", "mine", true, "mine"},
      {R::TextNotZero, nullptr, "0", false, nullptr},
      {R::TextNotZero, nullptr, "00", true, "00"},
      {R::TextNotZero, nullptr, "journal.jsonl", true, "journal.jsonl"},
  };
  for (const Row &row : rows) {
    const SwitchInfo info{SwitchId::Count, "T", SwitchKind::Text, row.rule, false, 0, 0, 0, {}, row.dflt, "t"};
    const SwitchValue v = switch_parse(info, row.raw);
    SCOPED_TRACE(testing::Message() << "rule " << int(row.rule) << " raw " << (row.raw ? row.raw : "(unset)"));
    EXPECT_EQ(v.set, row.set);
    // EXPECT_STREQ takes two null pointers as equal but null and "" as different, so a row
    // expecting null also rules out an empty text.
    EXPECT_STREQ(v.text, row.text);
  }
}

// The switches whose own rules differ from the common one, read through the
// environment.
TEST(SwitchRegistry, SpecialRulesOfNamedSwitches) {
  struct Row {
    SwitchId id;
    const char *raw;
    int64_t expect;  // flags: on (Tri: tri); integers: the number
  };
  // Out-of-range numbers go both ways here: WsExtra "300" is clamped to 272 and "-9" to 0, while
  // FrameBmpStep "0" falls back to 60. InterpStepCap also accepts a hex prefix, so "0x1000" is
  // 4096.
  const Row rows[] = {
      {SwitchId::YieldDiag, "0", 1},          // any value turns it on
      {SwitchId::HvLog, "", 0},               // empty counts as unset
      {SwitchId::HvLog, "0", 0},
      {SwitchId::LleBounce, nullptr, 1},      // on by default
      {SwitchId::LleBounce, "0", 0},
      {SwitchId::ShortLine, nullptr, -1},     // follows the pacing mode
      {SwitchId::ShortLine, "0", 0},
      {SwitchId::AudioShadow, "0", 0},
      {SwitchId::AudioShadow, "", 1},             // only unset or exactly "0" is off
      {SwitchId::AudioShadow, "00", 1},
      {SwitchId::QelNativeContinuations, "00", 1},
      {SwitchId::QelNativeContinuations, "0", 0},
      {SwitchId::QelStateBattery, "1", 1},
      {SwitchId::QelStateBattery, "yes", 0},
      {SwitchId::InterpStepCap, nullptr, 2000000},
      {SwitchId::InterpStepCap, "1000", 1000},
      {SwitchId::InterpStepCap, "5", 1000},
      {SwitchId::InterpStepCap, "0x1000", 4096},
      {SwitchId::LleApuFlushThresh, nullptr, 1024},
      {SwitchId::LleApuFlushThresh, "-7", 0},
      {SwitchId::WsExtra, nullptr, -1},
      {SwitchId::WsExtra, "300", 272},
      {SwitchId::WsExtra, "-9", 0},
      {SwitchId::QelWorldMapGpu, "3", 3},
      {SwitchId::QelWorldMapGpu, "12", -1},
      {SwitchId::FrameBmpStep, "0", 60},
      {SwitchId::FrameBmpStep, "12x", 60},
      {SwitchId::DspKonDelay, nullptr, 5},
      {SwitchId::DspKonDelay, "0", 0},
      {SwitchId::ApuPortLog, "0", 0},
      {SwitchId::ApuPortLog, "x", 1},
      {SwitchId::ApuPortLog, "2", 2},
      {SwitchId::ApuTouchCycles, "0", 256},
      {SwitchId::ApuTouchCycles, "512", 512},
  };
  for (const Row &row : rows) {
    const SwitchInfo &info = switch_info(row.id);
    SCOPED_TRACE(testing::Message() << info.name << "=" << (row.raw ? row.raw : "(unset)"));
    // The guard lives for one row, so each row starts from the surrounding environment. The name
    // comes from the registry entry and outlives it.
    EnvGuard env(info.name, row.raw);
    // The entry's own kind and rule pick the accessor, so changing either in the registry also
    // changes what expect means for its rows.
    if (info.kind == SwitchKind::Integer)
      EXPECT_EQ(switch_int(row.id), row.expect);
    else if (info.rule == R::Tri)
      EXPECT_EQ(switch_tri(row.id), row.expect);
    else
      EXPECT_EQ(switch_on(row.id), row.expect != 0);
  }
  {
    // For this switch "0" means no text at all, so the result is null and not the string "0".
    EnvGuard env("KESTRUNE_TIER2_JOURNAL", "0");
    EXPECT_EQ(switch_text(SwitchId::Tier2Journal), nullptr);
  }
  {
    // An empty text counts as unset, so the built-in default comes back.
    EnvGuard env("KESTRUNE_WLOG_FUNC_PREFIX", "");
    EXPECT_STREQ(switch_text(SwitchId::WlogFuncPrefix), "vram_payload_handler_M");
  }
}

// The reload hook takes no arguments, so its count has to live outside the test. The test clears
// it just before use, as each guard also triggers reloads.
int s_forgotten;
void count_forget() { s_forgotten++; }

TEST(SwitchRegistry, ReloadReadsTheChangedEnvironment) {
  // The direct setenv and unsetenv calls below need no clean-up of their own: the guard remembers
  // the state from before the test and puts that back.
  EnvGuard env("KESTRUNE_DMA_LEAD", "12");
  EXPECT_EQ(switch_int(SwitchId::DmaLead), 12);
  setenv("KESTRUNE_DMA_LEAD", "40", 1);
  EXPECT_EQ(switch_int(SwitchId::DmaLead), 12) << "read once and cached";
  switches_reload();
  EXPECT_EQ(switch_int(SwitchId::DmaLead), 40);
  unsetenv("KESTRUNE_DMA_LEAD");
  switches_reload();
  // With the variable gone the switch returns to its default of 30, not to the last value read.
  EXPECT_EQ(switch_int(SwitchId::DmaLead), 30);

  // Cached texts are copies: changing the variable does not change them.
  EnvGuard path("KESTRUNE_WLOG", "one.log");
  // This pointer is only compared before the next reload; after it the text is fetched anew.
  const char *before = switch_text(SwitchId::Wlog);
  setenv("KESTRUNE_WLOG", "two.log", 1);
  EXPECT_STREQ(before, "one.log");
  switches_reload();
  EXPECT_STREQ(switch_text(SwitchId::Wlog), "two.log");

  // Forget functions run once per reload however often they were handed in.
  s_forgotten = 0;
  switches_on_reload(count_forget);
  switches_on_reload(count_forget);
  switches_reload();
  EXPECT_EQ(s_forgotten, 1);
}

TEST(SwitchRegistry, LiveSwitchesNeedNoReload) {
  // Starts from unset whatever the surrounding environment holds, and restores that at the end.
  EnvGuard env("KESTRUNE_TIMER_TRACE", nullptr);
  EXPECT_FALSE(switch_on(SwitchId::TimerTrace));
  // No reload follows, so a cached switch would still read as off. The value "0" turns this one on
  // because its presence alone counts.
  setenv("KESTRUNE_TIMER_TRACE", "0", 1);
  EXPECT_TRUE(switch_on(SwitchId::TimerTrace));
}

TEST(SwitchRegistry, EveryEntryIsUniqueDocumentedAndConsistent) {
  std::set<std::string> names;
  size_t index = 0;
  for (const SwitchInfo &info : switch_registry()) {
    SCOPED_TRACE(info.name ? info.name : "(null)");
    // Fatal, unlike most checks here, because the name is used to build strings below and a null
    // would be invalid there.
    ASSERT_NE(info.name, nullptr);
    // Entries must stand in the order of the enum, each id equal to its place in the table; a new
    // switch goes to the same place in both.
    EXPECT_EQ(size_t(info.id), index++);
    EXPECT_TRUE(names.insert(info.name).second) << "registered twice";
    const std::string name = info.name;
    // SNES_MULTITAP is the one name accepted without either prefix.
    EXPECT_TRUE(name.rfind("KESTRUNE_", 0) == 0 || name.rfind("QEL_", 0) == 0 || name == "SNES_MULTITAP");
    ASSERT_NE(info.doc, nullptr);
    EXPECT_GT(std::string(info.doc).size(), 8u);
    EXPECT_EQ(std::string(info.doc).find('\n'), std::string::npos) << "one line";
    // The checks compare rules by number, so SwitchRule must keep its groups together: flag rules
    // up to Tri, then Decimal to Level, then Text and what follows. A rule added in the wrong
    // group would fail here or let a mismatched entry through.
    switch (info.kind) {
      case SwitchKind::Flag: EXPECT_LE(int(info.rule), int(R::Tri)); break;
      case SwitchKind::Integer:
        EXPECT_GE(int(info.rule), int(R::Decimal));
        EXPECT_LE(int(info.rule), int(R::Level));
        EXPECT_LE(info.lo, info.hi);
        break;
      case SwitchKind::Text: EXPECT_GE(int(info.rule), int(R::Text)); break;
    }
  }
  // Together with the id check above, this shows that every id below Count has exactly one entry.
  EXPECT_EQ(index, size_t(SwitchId::Count));
}

}  // namespace
