// The launcher's native pickers over fake zenity and kdialog programs put
// first on PATH: each records its arguments one per line, prints a chosen
// path and exits with a given status.
#include "launcher/window/platform/launcher_pickers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "launcher/files/file_listing.h"
#include "platform/posix/platform_filedialog.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The whole text a refusal must show. ChosenFilesAgainstTheFilter compares it exactly, so a change
// of wording in the pickers has to be made here too.
const char *const kRefusal =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

// Title and text of each message box, in the order shown. It lives outside the fixture because the
// hook is a plain function pointer and cannot carry a `this`; SetUp empties it so no test sees
// another's boxes.
std::vector<std::pair<std::string, std::string>> g_boxes;
void record_box(const char *title, const char *text) { g_boxes.emplace_back(title, text); }

// Unset and empty both come back as "". A test that must put a variable back as unset has to ask
// getenv separately.
std::string env_or_empty(const char *name) { return getenv(name) ? getenv(name) : ""; }

// Gives each test its own temporary folder, with the fake programs in bin/ and their recorded
// arguments beside it. The message box hook and PATH are process-wide, so TearDown puts both back
// before the next test.
class LauncherPickers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(fs::create_directory(dir_ + "/bin"));
    saved_path_ = env_or_empty("PATH");
    // PATH is replaced, not extended, so a real zenity or kdialog on the machine can never answer.
    // The fakes still run because they name /bin/sh by its full path.
    setenv("PATH", (dir_ + "/bin").c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // zenity is handed the current folder as an absolute path, so the expected arguments are built
    // from this.
    cwd_ = cwd;
    g_boxes.clear();
    launcher_pickers_set_message_box(record_box);
  }
  void TearDown() override {
    launcher_pickers_set_message_box(nullptr);
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // Writes the fake as a shell script. `>>` appends, so arguments pile up over several runs until
  // forget_args. The answer sits between single quotes in the script and so must not contain one;
  // printing it through '%s' keeps percent signs and backslashes as they are.
  void program(const char *name, const std::string &answer, int status) {
    const std::string path = dir_ + "/bin/" + name;
    ASSERT_TRUE(testsupport::write_text(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + dir_ +
                                                  "/args." + name + "'; done\nprintf '%s\\n' '" + answer + "'\nexit " +
                                                  std::to_string(status) + "\n"));
    // Without the execute bit the script could not be started as a program from PATH.
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  // A program that never ran has no args file; DialogArguments counts on that reading as an empty
  // string.
  std::string args(const char *name) const { return testsupport::read_text(dir_ + "/args." + name); }
  // Needed before a run whose arguments are compared exactly, because the scripts append.
  // fs::remove just returns false for a file that is not there, so it does not matter which
  // program ran before.
  void forget_args() {
    fs::remove(dir_ + "/args.zenity");
    fs::remove(dir_ + "/args.kdialog");
  }

  std::string dir_, saved_path_, cwd_;
};

const char *const kRoms[] = {"*.sfc", "*.smc"};
const char *const kAny[] = {"*"};
const char *const kAnyDotted[] = {"*.*"};
// The null and empty entries come first: they must neither end the search before `*.cue` nor count
// as a pattern that lets everything through.
const char *const kCue[] = {nullptr, "", "*.cue"};
const char *const kSfcAmongEmpty[] = {nullptr, "*.sfc", ""};

// Picks the same answer through both entry points: launcher_try_pick_file with its int result,
// then launcher_pick_file, which must be true exactly when that result is 1. For
// "/games.sfc/README" the only dot is in the folder name, so the file has no extension and is
// refused, and the null title becomes "Select file". A count of 0 means no filter, even with kRoms
// passed.
TEST_F(LauncherPickers, ChosenFilesAgainstTheFilter) {
  struct Row {
    const char *answer;
    const char *title;
    const char *const *patterns;
    int count;
    int result;
    const char *box_title;  // null: no message box
  } rows[] = {
      {"/games/Game.SFC", "Pick ROM", kRoms, 2, 1, nullptr},
      {"/games/game.smc", "Pick ROM", kRoms, 2, 1, nullptr},
      {"/games/game.sfc.bak", "Pick ROM", kRoms, 2, 0, "Pick ROM"},
      {"/games/README", "Pick ROM", kRoms, 2, 0, "Pick ROM"},
      {"/games.sfc/README", nullptr, kRoms, 2, 0, "Select file"},
      {"/games/game.sf", "", kRoms, 2, 0, "Select file"},
      {"/games/README", nullptr, kAny, 1, 1, nullptr},
      {"/games/x.bin", nullptr, kAny, 1, 1, nullptr},
      {"/games/README", nullptr, kAnyDotted, 1, 1, nullptr},
      {"/games/x.bin", nullptr, kAnyDotted, 1, 1, nullptr},
      {"/discs/Disc 1.CUE", nullptr, kCue, 3, 1, nullptr},
      {"/discs/Disc 1.bin", nullptr, kCue, 3, 0, "Select file"},
      {"/games/README", nullptr, nullptr, 0, 1, nullptr},
      {"/games/README", nullptr, kRoms, 0, 1, nullptr},
  };
  program("zenity", "", 0);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.answer);
    program("zenity", r.answer, 0);
    // The second pick of the row before may have added a box of its own.
    g_boxes.clear();
    // Filled beforehand so that a refusal is seen to empty the buffer, not merely to leave it
    // alone.
    char buf[256] = "left over";
    EXPECT_EQ(launcher_try_pick_file(r.title, r.patterns, r.count, "ROMs", buf, sizeof buf), r.result);
    EXPECT_EQ(std::string(buf), r.result == 1 ? r.answer : "");
    if (r.box_title) {
      // Stops the test here when the count is wrong, since the next lines index the first box.
      ASSERT_EQ(g_boxes.size(), 1u);
      EXPECT_EQ(g_boxes[0].first, r.box_title);
      EXPECT_EQ(g_boxes[0].second, kRefusal);
    } else {
      EXPECT_TRUE(g_boxes.empty());
    }
    char again[256] = "left over";
    EXPECT_EQ(launcher_pick_file(r.title, r.patterns, r.count, "ROMs", again, sizeof again), r.result == 1);
    EXPECT_STREQ(again, buf);
  }
}

TEST_F(LauncherPickers, CancelledUnusableAndMissing) {
  // Each picker as one call on a buffer of the given size.
  using Pick = int (*)(char *buf, size_t size);
  // The lambdas capture nothing, so they convert to Pick; the bool results are cast to int to
  // share one table with launcher_try_pick_file.
  const std::pair<const char *, Pick> pickers[] = {
      {"rom", [](char *b, size_t n) { return int(launcher_pick_rom(b, n)); }},
      {"folder", [](char *b, size_t n) { return int(launcher_pick_folder(nullptr, b, n)); }},
      {"save", [](char *b, size_t n) { return int(launcher_pick_save_file(nullptr, kRoms, 2, nullptr, b, n)); }},
      {"file", [](char *b, size_t n) { return launcher_try_pick_file(nullptr, kRoms, 2, nullptr, b, n); }},
  };
  // Only launcher_try_pick_file tells the cases apart: 0 when the user cancelled, -1 when no
  // dialog could be run or there is no buffer to fill. The fakes print a path even when
  // cancelling, so the exit status alone must decide.
  struct Row {
    const char *what;
    bool zenity, kdialog;
    int status;
    bool null_buffer;
    size_t size;
    int file_result;  // launcher_try_pick_file's; the others give 0 for all of these
  } rows[] = {
      {"zenity cancelled", true, false, 1, false, 64, 0},    {"kdialog cancelled", false, true, 1, false, 64, 0},
      {"no dialog program", false, false, 0, false, 64, -1}, {"null buffer", true, false, 0, true, 64, -1},
      {"zero size", true, false, 0, false, 0, -1},
  };
  for (const Row &r : rows) {
    // Both go first, so that a row finds only the programs it asks for and not those of the row
    // before.
    fs::remove(dir_ + "/bin/zenity");
    fs::remove(dir_ + "/bin/kdialog");
    if (r.zenity) program("zenity", "/games/game.sfc", r.status);
    if (r.kdialog) program("kdialog", "/games/game.sfc", r.status);
    for (const auto &[name, pick] : pickers) {
      SCOPED_TRACE(std::string(r.what) + ", " + name);
      char buf[64] = "left over";
      const int got = pick(r.null_buffer ? nullptr : buf, r.size);
      EXPECT_EQ(got, std::string(name) == "file" ? r.file_result : 0);
      // A size of 0 leaves no room even for the terminator, so the buffer stays untouched. With a
      // null buffer, `buf` is never passed at all. In the other rows a failed pick must empty it.
      EXPECT_STREQ(buf, r.size == 0 || r.null_buffer ? "left over" : "");
    }
  }
  // Boxes are not cleared between rows, so this one check covers every picker in every row.
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(LauncherPickers, AnswersAreTruncatedToTheBuffer) {
  const std::string answer = "/games/a rather long name.sfc";
  program("zenity", answer, 0);
  // The answer has 29 characters. Size 1 holds just the terminator, 8 keeps "/games/", 29 loses
  // the final "c" and 30 is the first to hold it whole. A shortened path still counts as a
  // successful pick.
  for (size_t size : {size_t(1), size_t(8), answer.size(), answer.size() + 1, size_t(200)}) {
    SCOPED_TRACE(size);
    char buf[256];
    // The fill also provides the guard byte at buf[size], so the sizes must stay below 256.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_TRUE(launcher_pick_rom(buf, size));
    EXPECT_EQ(std::string(buf), answer.substr(0, size - 1));
    EXPECT_EQ(buf[size], 'x');  // nothing written past the size
    std::memset(buf, 'x', sizeof buf);
    EXPECT_TRUE(launcher_pick_folder("F", buf, size));
    EXPECT_EQ(std::string(buf), answer.substr(0, size - 1));
  }
}

// Compares the complete command line of each dialog. zenity gets the current folder with a slash
// at the end, kdialog just ".". With no description the pattern takes its place, giving
// `*.sfc|*.sfc`; with no patterns kdialog gets no filter argument, even when a description is
// passed.
TEST_F(LauncherPickers, DialogArguments) {
  struct Row {
    const char *what;
    bool zenity;
    int (*pick)(char *buf, size_t size);
    std::string args;  // "@" stands for the current folder
  } rows[] = {
      {"rom, zenity", true, [](char *b, size_t n) { return int(launcher_pick_rom(b, n)); },
       "--file-selection\n--title=Select game file\n--filename=@/\n"},
      {"rom, kdialog", false, [](char *b, size_t n) { return int(launcher_pick_rom(b, n)); },
       "--title\nSelect game file\n--getopenfilename\n.\n"},
      {"file, zenity", true,
       [](char *b, size_t n) { return launcher_try_pick_file(nullptr, kRoms, 2, "SNES ROM", b, n); },
       // GTK's globs match by case; the zenity filter spells both cases.
       "--file-selection\n--title=Select file\n--filename=@/\n--file-filter=SNES ROM | *.[sS][fF][cC] "
       "*.[sS][mM][cC]\n"},
      {"file, kdialog", false,
       [](char *b, size_t n) { return launcher_try_pick_file("Patch", kSfcAmongEmpty, 3, nullptr, b, n); },
       "--title\nPatch\n--getopenfilename\n.\n*.sfc|*.sfc\n"},
      {"folder, zenity", true, [](char *b, size_t n) { return int(launcher_pick_folder(nullptr, b, n)); },
       "--file-selection\n--title=Select folder\n--directory\n--filename=@/\n"},
      {"folder, kdialog", false, [](char *b, size_t n) { return int(launcher_pick_folder("MSU-1 folder", b, n)); },
       "--title\nMSU-1 folder\n--getexistingdirectory\n.\n"},
      {"save, zenity", true,
       [](char *b, size_t n) { return int(launcher_pick_save_file(nullptr, kRoms, 2, "ROM", b, n)); },
       "--file-selection\n--title=Save file\n--save\n--confirm-overwrite\n--filename=@/\n--file-filter=ROM | "
       "*.[sS][fF][cC] *.[sS][mM][cC]\n"},
      {"save, kdialog", false,
       [](char *b, size_t n) { return int(launcher_pick_save_file("Export", nullptr, 0, "ROM", b, n)); },
       "--title\nExport\n--getsavefilename\n.\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(dir_ + "/bin/zenity");
    fs::remove(dir_ + "/bin/kdialog");
    forget_args();
    program(r.zenity ? "zenity" : "kdialog", "/games/x.sfc", 0);
    char buf[64];
    EXPECT_EQ(r.pick(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/games/x.sfc");
    std::string want = r.args;
    // The search goes on behind the inserted folder, so an "@" in the folder's own name is not
    // expanded again.
    for (size_t at = want.find('@'); at != std::string::npos; at = want.find('@', at + cwd_.size()))
      want.replace(at, 1, cwd_);
    EXPECT_EQ(args(r.zenity ? "zenity" : "kdialog"), want);
    // The program that is not installed must have recorded nothing.
    EXPECT_EQ(args(r.zenity ? "kdialog" : "zenity"), "");
  }
}

// A folder name that begins with a dash would be taken for a switch if passed bare. kdialog must
// get it as "./-rf"; zenity gets it made absolute inside the `--filename=` argument.
TEST_F(LauncherPickers, AStartFolderNeverReadsAsAnOption) {
  for (const char *start : {"-rf", "--help", "-"}) {
    SCOPED_TRACE(start);
    std::string path;
    // The round before leaves zenity in place, and it would be run instead of kdialog.
    fs::remove(dir_ + "/bin/zenity");
    forget_args();
    program("kdialog", "/chosen", 0);
    EXPECT_EQ(platform_dialog_folder("T", start, &path), PlatformDialogOutcome::Chosen);
    EXPECT_EQ(path, "/chosen");
    EXPECT_EQ(args("kdialog"), std::string("--title\nT\n--getexistingdirectory\n./") + start + "\n");
    // kdialog is still on PATH here; the arguments checked below show that zenity is preferred
    // when both exist.
    program("zenity", "/chosen", 0);
    EXPECT_EQ(platform_dialog_save_file("T", start, nullptr, 0, nullptr, &path), PlatformDialogOutcome::Chosen);
    EXPECT_EQ(args("zenity"),
              "--file-selection\n--title=T\n--save\n--confirm-overwrite\n--filename=" + cwd_ + "/" + start + "/\n");
  }
}

// Either display variable will do, but one set to an empty string counts as unset: "" with
// "wayland-0" is available, "" with "" is not. A display without a program is not enough either.
TEST_F(LauncherPickers, AvailableOnlyWithADisplayAndAProgram) {
  const std::string display = env_or_empty("DISPLAY"), wayland = env_or_empty("WAYLAND_DISPLAY");
  // env_or_empty cannot tell unset from empty, so these remember which one it was.
  const bool had_display = getenv("DISPLAY"), had_wayland = getenv("WAYLAND_DISPLAY");
  struct Row {
    const char *display, *wayland;  // null: unset
    const char *program;            // null: none on PATH
    bool available;
  } rows[] = {
      {":0", nullptr, "zenity", true},     {nullptr, "wayland-0", "kdialog", true},
      {":0", "wayland-0", nullptr, false}, {nullptr, nullptr, "zenity", false},
      {"", "", "zenity", false},           {"", "wayland-0", "zenity", true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << (r.display ? r.display : "unset") << " / " << (r.wayland ? r.wayland : "unset")
                                    << " / " << (r.program ? r.program : "none"));
    fs::remove(dir_ + "/bin/zenity");
    fs::remove(dir_ + "/bin/kdialog");
    if (r.program) program(r.program, "", 0);
    if (r.display)
      setenv("DISPLAY", r.display, 1);
    else
      unsetenv("DISPLAY");
    if (r.wayland)
      setenv("WAYLAND_DISPLAY", r.wayland, 1);
    else
      unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(launcher_native_file_picker_available(), r.available);
  }
  // Setting "" in place of a missing variable would leave it defined for the tests that follow.
  if (had_display)
    setenv("DISPLAY", display.c_str(), 1);
  else
    unsetenv("DISPLAY");
  if (had_wayland)
    setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  else
    unsetenv("WAYLAND_DISPLAY");
}

// Needs no fixture, as it only compares strings. Both slashes separate folders, and case is
// ignored in pattern and path alike. A bare "*." or a pattern without "*." accepts nothing. A
// count of 0 refuses here, while launcher_try_pick_file accepts it, so "no filter" has to be
// settled before this function is asked.
TEST(PickerExtension, EdgeCases) {
  const char *const upper[] = {"*.CUE"};
  const char *const bare[] = {"*."};
  const char *const noglob[] = {"sfc", ".sfc"};
  struct Row {
    const char *path;
    const char *const *patterns;
    int count;
    bool accepted;
  } rows[] = {
      {"game.sfc", kRoms, 2, true},
      {"GAME.SmC", kRoms, 2, true},
      {"dir.sfc/game", kRoms, 2, false},
      {"dir.sfc\\game", kRoms, 2, false},
      {"dir\\game.sfc", kRoms, 2, true},
      {"game.", kRoms, 2, false},
      {".sfc", kRoms, 2, true},
      {"game.sfcx", kRoms, 2, false},
      {"game", kAny, 1, true},
      {"game", kAnyDotted, 1, true},
      {"", kAny, 1, true},
      {"game", kRoms, 2, false},
      {"disc.cue", upper, 1, true},
      {"game.", bare, 1, false},
      {"game.x", bare, 1, false},
      {"game.sfc", noglob, 2, false},
      {"game.sfc", kCue, 3, false},
      {"game.sfc", kCue, 0, false},
      {"game.sfc", nullptr, 0, false},
  };
  // The count is printed because two rows share the path and kCue and differ only in it.
  for (const Row &r : rows)
    EXPECT_EQ(picker_extension_accepted(r.path, r.patterns, r.count), r.accepted) << r.path << " / " << r.count;
}

}  // namespace
