// The command line: every option into its field, the value and range rules,
// the rewritten vector, and the exact messages of each refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/host_args.h"
#include "runtime/coverage/coverage.h"

namespace {

// Calls the command line parser inside the test process and compares the record it fills, the
// words it leaves and the exact text it prints. Most tests go through parse, which builds a
// writable argument vector, captures standard error around the call and returns everything in one
// Parsed. Expected usage text is fetched from the usage function itself, so the refusal tests hold
// whatever its wording; the last test checks that wording. A parse also hands the coverage choice
// to state outside the record, which outlives the parse.
std::string cwd_join(const std::string &name) {
  char cwd[4096];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  return std::string(cwd) + "/" + name;
}

// One parse of a command line, with what it printed and what it left over.
// The parsed record points into the words and into its own buffers, so one
// parse lives in one place (on the heap) for as long as the test looks at it.
struct Parsed {
  bool ok = false;
  std::string err;
  std::vector<std::string> words;  // the command line the record points into
  std::vector<std::string> rest;   // the vector after parsing, argv[0] included
  HostArgs args{};
};

// Takes the words without a program name and puts one in front. That insertion must come before
// the pointers are collected, since it can move the strings; from then on r->words must not
// change, or the pointers in the vector and the record would dangle.
std::unique_ptr<Parsed> parse(std::vector<std::string> words) {
  auto r = std::make_unique<Parsed>();
  r->words = std::move(words);
  r->words.insert(r->words.begin(), "orvandel");
  std::vector<char *> v;
  for (std::string &w : r->words) v.push_back(w.data());
  v.push_back(nullptr);
  int argc = int(r->words.size());
  char **argv = v.data();
  testing::internal::CaptureStderr();
  r->ok = kestrune_host_args_parse(&argc, &argv, &r->args);
  r->err = testing::internal::GetCapturedStderr();
  // Reads through argv rather than v, because the parser is given the address of argv and may
  // change it. The words are copied, as v ends with this function.
  for (int i = 0; i < argc; i++) r->rest.push_back(argv[i] ? argv[i] : "(null)");
  EXPECT_EQ(argv[argc], nullptr) << "the vector ends in a null entry";
  return r;
}

std::string usage_text(const char *program) {
  testing::internal::CaptureStderr();
  kestrune_host_args_usage(program, nullptr);
  return testing::internal::GetCapturedStderr();
}

// Building a std::string from a null pointer is undefined, so an unset field becomes a text that a
// comparison can show.
std::string str(const char *s) { return s ? s : "(null)"; }

TEST(HostArgs, DefaultsWithoutArguments) {
  const auto r = parse({});
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->err, "");
  const HostArgs &a = r->args;
  for (const char *text : {a.rom, a.config, a.script, a.framedump, a.load_state, a.resume_state, a.capture_out,
                           a.capture_wav, a.input_script})
    EXPECT_EQ(text, nullptr);
  EXPECT_EQ(a.paused + a.launcher + a.no_launcher + a.expose_coverage_mod + a.help, 0);
  EXPECT_EQ(a.capture_width, 0);
  EXPECT_EQ(a.capture_height, 0);
  // The frame numbers and the coverage choice use -1 for "not given", because 0 is a real value
  // for them: frame 0 can start a capture, and 0 means coverage capture off.
  EXPECT_EQ(a.capture_from, -1);
  EXPECT_EQ(a.capture_to, -1);
  EXPECT_EQ(a.capture_every, 1);
  EXPECT_EQ(a.exit_at_frame, -1);
  EXPECT_EQ(a.coverage_capture, -1);
  EXPECT_EQ(r->rest, std::vector<std::string>{"orvandel"});
}

TEST(HostArgs, PathOptionsBecomeAbsolute) {
  struct Case {
    const char *option;
    const char *HostArgs::*field;
    char (HostArgs::*buffer)[kHostArgsPathChars];
  };
  const Case kCases[] = {
      {"--rom", &HostArgs::rom, &HostArgs::rom_abs},
      {"--config", &HostArgs::config, &HostArgs::config_abs},
      {"--script", &HostArgs::script, &HostArgs::script_abs},
      {"--framedump", &HostArgs::framedump, &HostArgs::framedump_abs},
      {"--resume-state", &HostArgs::resume_state, &HostArgs::resume_state_abs},
      {"--load-state", &HostArgs::load_state, &HostArgs::load_state_abs},
      {"--capture-out", &HostArgs::capture_out, &HostArgs::capture_out_abs},
      {"--capture-wav", &HostArgs::capture_wav, &HostArgs::capture_wav_abs},
      {"--input-script", &HostArgs::input_script, &HostArgs::input_script_abs},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.option);
    // The path is made absolute and its dot parts are resolved: in the folder /w, sub/../file.x
    // becomes /w/file.x.
    auto r = parse({c.option, "sub/../file.x"});
    ASSERT_TRUE(r->ok) << r->err;
    EXPECT_EQ(str(r->args.*c.field), cwd_join("file.x"));
    // This compares addresses, not text: a field still pointing at the argument word would fail
    // even if the path read the same.
    EXPECT_EQ(r->args.*c.field, r->args.*c.buffer) << "points into its own buffer";
    r = parse({c.option, "/abs/one", c.option, "/abs/./two"});
    ASSERT_TRUE(r->ok) << r->err;
    EXPECT_EQ(str(r->args.*c.field), "/abs/two") << "a repeated option keeps its last value";
    EXPECT_EQ(r->rest, std::vector<std::string>{"orvandel"}) << "both words consumed";
  }
}

TEST(HostArgs, FlagsAndNumbers) {
  struct Case {
    std::vector<std::string> words;
    int HostArgs::*field;
    int want;
  };
  const Case kCases[] = {
      {{"--paused"}, &HostArgs::paused, 1},
      {{"--launcher"}, &HostArgs::launcher, 1},
      {{"--no-launcher"}, &HostArgs::no_launcher, 1},
      {{"--expose-coverage-mod"}, &HostArgs::expose_coverage_mod, 1},
      {{"--help"}, &HostArgs::help, 1},
      {{"-h"}, &HostArgs::help, 1},
      {{"--coverage-capture=on"}, &HostArgs::coverage_capture, 1},
      {{"--coverage-capture=off"}, &HostArgs::coverage_capture, 0},
      {{"--exit-at-frame", "300"}, &HostArgs::exit_at_frame, 300},
      {{"--exit-at-frame", "1"}, &HostArgs::exit_at_frame, 1},
      {{"--exit-at-frame", "2147483647"}, &HostArgs::exit_at_frame, 2147483647},
      {{"--exit-at-frame", "010"}, &HostArgs::exit_at_frame, 10},  // decimal, not octal
      {{"--capture-from", "0"}, &HostArgs::capture_from, 0},
      {{"--capture-from", "12"}, &HostArgs::capture_from, 12},
      {{"--capture-to", "900"}, &HostArgs::capture_to, 900},
      {{"--capture-every", "1"}, &HostArgs::capture_every, 1},
      {{"--capture-every", "2"}, &HostArgs::capture_every, 2},
      {{"--capture-every", "30"}, &HostArgs::capture_every, 30},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    const auto r = parse(c.words);
    ASSERT_TRUE(r->ok) << r->err;
    EXPECT_EQ(r->args.*c.field, c.want);
    // Only the program name may remain, so an option that takes a value must have removed both
    // words.
    EXPECT_EQ(r->rest.size(), 1u);
  }
}

// A value that is not a plain decimal number in range ends the parse with a
// message naming the option, the range and the text; nothing else is printed.
TEST(HostArgs, MalformedNumbersAreRefused) {
  const char *const kOptions[] = {"--exit-at-frame", "--capture-from", "--capture-to", "--capture-every"};
  // Several of these would pass a plain strtol call, which skips leading blanks, takes a sign and
  // stops at the first odd character. 2147483648 is one above the largest 32-bit int, and the last
  // text does not fit in 64 bits either.
  const char *const kBad[] = {"abc", "-5", "10x", "", " 5", "5 ", "+5", "0x10", "1e3", "2147483648",
                              "99999999999999999999999"};
  for (const char *option : kOptions) {
    // No frame limit is not a number one can type, nor is a step of none.
    const bool from_one = !std::strcmp(option, "--exit-at-frame") || !std::strcmp(option, "--capture-every");
    const std::string lo = from_one ? "1" : "0";
    for (const char *text : kBad) {
      SCOPED_TRACE(std::string(option) + " '" + text + "'");
      const auto r = parse({option, text, "--paused"});
      EXPECT_FALSE(r->ok);
      EXPECT_EQ(r->err, std::string(option) + " expects a whole number from " + lo + " to 2147483647, got '" +
                            text + "'\n");
    }
  }
  // Zero is tested apart from the bad texts above because --capture-from and --capture-to accept
  // it.
  for (const char *option : {"--exit-at-frame", "--capture-every"}) {
    const auto r = parse({option, "0"});
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->err, std::string(option) + " expects a whole number from 1 to 2147483647, got '0'\n");
  }
}

// A frame range that holds no frame is refused; one frame, or an open end,
// is a range.
TEST(HostArgs, CaptureRangeMustHoldAFrame) {
  // The second row gives the end before the start, so the two can be compared only after the whole
  // line is read. An open side holds -1 and must stay out of the comparison: --capture-from 5
  // alone would otherwise look like 5 after -1 and be refused.
  const struct {
    std::vector<std::string> words;
    const char *err;  // null: accepted
  } cases[] = {
      {{"--capture-from", "10", "--capture-to", "5"},
       "--capture-from 10 is after --capture-to 5: no frame would be captured\n"},
      {{"--capture-to", "0", "--capture-from", "1"},
       "--capture-from 1 is after --capture-to 0: no frame would be captured\n"},
      {{"--capture-from", "5", "--capture-to", "5"}, nullptr},
      {{"--capture-from", "5"}, nullptr},
      {{"--capture-to", "5"}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    const auto r = parse(c.words);
    EXPECT_EQ(r->ok, c.err == nullptr);
    EXPECT_EQ(r->err, c.err ? c.err : "");
  }
}

TEST(HostArgs, CaptureSizeNeedsTwoNumbersFrom16To16384) {
  struct Case {
    const char *text;
    int w, h;  // 0: refused
  };
  // Both limits are tried on each side: 16 and 16384 pass, 15 and 16385 do not. The separator is a
  // lower-case x, and nothing may stand before, between or after the numbers.
  const Case kCases[] = {
      {"16x16", 16, 16},     {"16384x16384", 16384, 16384}, {"1920x1080", 1920, 1080},
      {"8x600", 0, 0},       {"600x8", 0, 0},               {"15x16", 0, 0},
      {"16385x100", 0, 0},   {"100x16385", 0, 0},           {"640", 0, 0},
      {"x480", 0, 0},        {"640X480", 0, 0},             {"", 0, 0},
      {"-640x480", 0, 0},    {"640x480x", 0, 0},            {"640x480p", 0, 0},
      {" 640x480", 0, 0},    {"640x-480", 0, 0},            {"640x 480", 0, 0},
      {"+640x480", 0, 0},    {"99999999999x480", 0, 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.text);
    const auto r = parse({"--capture-size", c.text});
    // A width of 0 can mark a refused row because the smallest accepted width is 16.
    if (c.w) {
      ASSERT_TRUE(r->ok) << r->err;
      EXPECT_EQ(r->args.capture_width, c.w);
      EXPECT_EQ(r->args.capture_height, c.h);
      EXPECT_EQ(r->err, "");
    } else {
      EXPECT_FALSE(r->ok);
      EXPECT_EQ(r->err, std::string("--capture-size expects WxH, got '") + c.text + "'\n") << "no usage after it";
    }
  }
}

TEST(HostArgs, MissingValuesAndPathsPrintTheUsage) {
  const std::string usage = usage_text("orvandel");
  for (const char *option : {"--capture-out", "--capture-wav", "--input-script", "--capture-size", "--capture-from",
                             "--capture-to", "--capture-every", "--exit-at-frame"}) {
    // The option stands last, so no word is left to be its value. A good flag before it does not
    // change the message.
    const auto r = parse({"--paused", option});
    EXPECT_FALSE(r->ok) << option;
    EXPECT_EQ(r->err, std::string(option) + " requires a value\n\n" + usage);
  }
  for (const char *option : {"--rom", "--config", "--script", "--framedump", "--resume-state", "--load-state"}) {
    const auto r = parse({option});
    EXPECT_FALSE(r->ok) << option;
    EXPECT_EQ(r->err, std::string(option) + " requires a path\n\n" + usage);
  }
}

TEST(HostArgs, CoverageCaptureChoiceAndItsHandOver) {
  // The choice is part of the same word and is compared with case, so ON is refused like any other
  // text.
  for (const char *bad : {"--coverage-capture=maybe", "--coverage-capture=", "--coverage-capture=ON"}) {
    const auto r = parse({bad});
    EXPECT_FALSE(r->ok) << bad;
    EXPECT_EQ(r->err, "--coverage-capture requires on or off\n") << "no usage";
  }
  // Without "=" the word is not the option: it stays behind as unknown.
  auto r = parse({"--coverage-capture"});
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->rest, (std::vector<std::string>{"orvandel", "--coverage-capture"}));

  r = parse({"--expose-coverage-mod", "--coverage-capture=on"});
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(tier2_capture_exposed(), 1);
  EXPECT_STREQ(tier2_capture_setting_source(), "launch");
  // The exposure set by the parse before is still in force here; an empty command line must put it
  // back to 0, or one parse would decide for the next.
  r = parse({});
  EXPECT_EQ(tier2_capture_exposed(), 0) << "every parse hands its choice over";
}

TEST(HostArgs, PositionalRomAndWhatStaysInTheVector) {
  auto r = parse({"a.sfc", "b.sfc"});
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(str(r->args.rom), cwd_join("a.sfc"));
  EXPECT_EQ(r->rest, (std::vector<std::string>{"orvandel", "b.sfc"})) << "the second positional stays";

  // An empty word, a lone dash and unknown options are not taken as the ROM, and they do not stop
  // the parse: rom.sfc and --paused after them still count. What is left keeps its order.
  r = parse({"-x", "", "-", "--unknown=1", "rom.sfc", "--paused"});
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(str(r->args.rom), cwd_join("rom.sfc"));
  EXPECT_EQ(r->args.paused, 1);
  EXPECT_EQ(r->rest, (std::vector<std::string>{"orvandel", "-x", "", "-", "--unknown=1"}));

  // The ROM flag wins; the note names both only when they differ.
  r = parse({"--rom", "/r/x.sfc", "y.sfc"});
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(str(r->args.rom), "/r/x.sfc");
  EXPECT_EQ(r->err, "note: --rom /r/x.sfc overrides the positional ROM y.sfc\n");
  // The positional comes first this time. Naming the same path twice gives no note, and neither
  // word stays behind.
  r = parse({"/r/x.sfc", "--rom", "/r/x.sfc"});
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->err, "");
  EXPECT_EQ(r->rest.size(), 1u);
}

TEST(HostArgs, LauncherChoicesExcludeEachOtherUnlessHelpIsAsked) {
  auto r = parse({"--launcher", "--no-launcher"});
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->err, "--launcher and --no-launcher are mutually exclusive\n\n" + usage_text("orvandel"));
  // A request for help lifts the conflict, so the parse succeeds and the caller can see the help
  // flag.
  r = parse({"--launcher", "--no-launcher", "--help"});
  EXPECT_TRUE(r->ok);
  EXPECT_EQ(r->args.help, 1);
  EXPECT_EQ(r->err, "");
}

TEST(HostArgs, NullArgumentsAndNullEntries) {
  HostArgs a;
  int argc = 1;
  char arg0[] = "orvandel";
  char *v[] = {arg0, nullptr};
  char **argv = v;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(kestrune_host_args_parse(nullptr, &argv, &a));
  EXPECT_FALSE(kestrune_host_args_parse(&argc, nullptr, &a));
  EXPECT_FALSE(kestrune_host_args_parse(&argc, &argv, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  char paused[] = "--paused", rom[] = "/r/a.sfc";
  // The count of 5 takes in the nulls at positions 1 and 3 but not the closing one. The parser
  // must go by that count: stopping at the first null would miss both --paused and the ROM.
  char *w[] = {arg0, nullptr, paused, nullptr, rom, nullptr};
  argc = 5;
  argv = w;
  ASSERT_TRUE(kestrune_host_args_parse(&argc, &argv, &a));
  EXPECT_EQ(a.paused, 1);
  EXPECT_STREQ(a.rom, "/r/a.sfc");
  EXPECT_EQ(argc, 1) << "null entries are skipped, not kept";
}

TEST(HostArgs, UnknownOptionsAreRefusedWithTheUsage) {
  struct Case {
    std::vector<std::string> rest;
    const char *refused;  // null: accepted
  };
  // These are vectors as a parse leaves them. Spare positionals, a lone dash and an empty word
  // pass; of several unknown options the first is named, here -x and not --y.
  const Case kCases[] = {
      {{"orvandel"}, nullptr},
      {{"orvandel", "b.sfc", "-", ""}, nullptr},
      {{"orvandel", "b.sfc", "-x", "--y"}, "-x"},
      {{"orvandel", "--coverage-capture"}, "--coverage-capture"},
  };
  for (const Case &c : kCases) {
    std::vector<std::string> words = c.rest;
    std::vector<char *> v;
    for (std::string &w : words) v.push_back(w.data());
    v.push_back(nullptr);
    testing::internal::CaptureStderr();
    const bool ok = kestrune_host_args_reject_unknown(int(words.size()), v.data(), nullptr, "extra words\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.refused == nullptr);
    if (c.refused) {
      // GoogleTest allows one capture of standard error at a time, so the expected usage is
      // fetched only after the first capture has been read.
      testing::internal::CaptureStderr();
      kestrune_host_args_usage("orvandel", "extra words\n");
      const std::string usage = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err, std::string("unknown option: ") + c.refused + "\n\n" + usage) << "program name from argv[0]";
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(HostArgs, UsageTextFrame) {
  // A null or empty program name is shown as <game>. rfind with position 0 can match only at the
  // very start, which makes it a "starts with" test.
  const std::string u = usage_text(nullptr);
  EXPECT_EQ(u.rfind("usage: <game> [options] [<rom>]\n\n  <rom>                 ROM to run.", 0), 0u);
  EXPECT_EQ(usage_text("").rfind("usage: <game> ", 0), 0u);
  const std::string tail = "  --help, -h            this message.\n";
  // Without this check a shorter text would make the unsigned subtraction below wrap around, and
  // substr would throw.
  ASSERT_GE(u.size(), tail.size());
  EXPECT_EQ(u.substr(u.size() - tail.size()), tail);
  // Every option the parser knows is named in the text.
  for (const char *option : {"--rom", "--no-launcher", "--launcher", "--config", "--expose-coverage-mod",
                             "--coverage-capture=on|off", "--paused", "--script", "--framedump", "--capture-out",
                             "--capture-size", "--capture-from", "--capture-to", "--capture-every",
                             "--capture-wav", "--input-script", "--exit-at-frame", "--load-state",
                             "--resume-state"})
    EXPECT_NE(u.find(option), std::string::npos) << option;
  // The 2 stands for the usage line and the blank one after it, the 23 for the lines that follow,
  // 25 line ends in all. Adding or removing a line of the text means changing this count.
  EXPECT_EQ(std::count(u.begin(), u.end(), '\n'), 2 + 23);
}

}  // namespace
