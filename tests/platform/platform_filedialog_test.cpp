// The open-file dialog runs zenity, else kdialog, each argument passed on its
// own; fake programs on PATH stand in for both.
#include "platform/posix/platform_filedialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Each case sets up a FakeDialogs, which points PATH at a folder holding just the scripts the case
// writes, then calls platform_open_file_dialog and checks the returned path and, where a dialog
// should answer, the arguments its script recorded. A script's printed answer and exit status play
// the part of the user. PATH belongs to the whole process, so the destructor has to restore it
// before other tests look up programs.
void write_text(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

struct FakeDialogs {
  std::string dir = testsupport::make_temp_dir();
  // Copied into a string before the constructor changes PATH, because setenv may invalidate the
  // pointer getenv returned.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The old PATH is replaced, not extended, so a dialog program installed on the machine cannot be
  // picked up.
  FakeDialogs() { setenv("PATH", (dir + "/bin").c_str(), 1); fs::create_directory(dir + "/bin"); }
  ~FakeDialogs() {
    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(dir);
  }
  // A program that records its arguments one per line, prints `answer` and
  // exits with `status`.
  void program(const char *name, const std::string &answer, int status) {
    const std::string path = dir + "/bin/" + name;
    // The script names /bin/sh by its full path because PATH no longer leads to the system's
    // programs. Arguments are appended to a file per program, so a test can tell which one was
    // called.
    write_text(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + dir + "/args." + name +
                         "'; done\nprintf '%s' '" + answer + "'\nexit " + std::to_string(status) + "\n");
    chmod(path.c_str(), 0755);
  }
  std::string args(const char *name) { return read_text(dir + "/args." + name); }
};

const PlatformFileFilter kFilters[] = {{"ROMs (*.sfc;*.smc)", "*.sfc;*.smc"}, {"All", "*"}};

TEST(PlatformFileDialog, ZenityTakesEachArgumentAsGiven) {
  FakeDialogs f;
  const std::string rom = f.dir + "/my rom.sfc";
  write_text(rom, "x");
  f.program("zenity", rom + "\n", 0);
  f.program("kdialog", "/wrong", 0);
  char out[1024];
  // A shell would expand $HOME and run `id` in this title; the recorded arguments must hold it
  // unchanged.
  ASSERT_TRUE(platform_open_file_dialog("Pick \"it\"; echo $HOME `id`", kFilters, 2, out, sizeof out));
  EXPECT_EQ(std::string(out), rom);
  EXPECT_EQ(f.args("zenity"),
            "--file-selection\n--title=Pick \"it\"; echo $HOME `id`\n--file-filter=ROMs (*.sfc;*.smc) | *.sfc *.smc\n"
            "--file-filter=All | *\n");
  EXPECT_EQ(f.args("kdialog"), "");
}

TEST(PlatformFileDialog, KdialogWhenZenityIsMissing) {
  FakeDialogs f;
  const std::string rom = f.dir + "/game.smc";
  write_text(rom, "x");
  f.program("kdialog", rom + "\n", 0);
  char out[1024];
  ASSERT_TRUE(platform_open_file_dialog("Select", kFilters, 2, out, sizeof out));
  EXPECT_EQ(std::string(out), rom);
  EXPECT_EQ(f.args("kdialog"), "--title\nSelect\n--getopenfilename\n.\n*.sfc *.smc|ROMs (*.sfc;*.smc)\n*|All\n");
}

TEST(PlatformFileDialog, CancelledAnswers) {
  const std::string exists = "/etc/hostname";
  // No row installs kdialog, so nothing else can answer after zenity's result is turned down. In
  // the last row the 13 characters of the path need 14 bytes with the terminator, and the size
  // given is 13.
  struct Row {
    const char *what;
    bool zenity;
    std::string answer;
    int status;
    size_t size;
  } rows[] = {
      {"no dialog program", false, "", 0, 1024},
      {"the user cancelled", true, exists, 1, 1024},
      {"an empty answer", true, "\n", 0, 1024},
      {"a file that does not exist", true, "/no/such/file.sfc\n", 0, 1024},
      {"a directory", true, "/tmp\n", 0, 1024},
      {"an answer that does not fit", true, exists, 0, exists.size()},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    FakeDialogs f;
    if (r.zenity) f.program("zenity", r.answer, r.status);
    // Filled beforehand, so an empty string afterwards proves that the call cleared it.
    char out[1024] = "left over";
    EXPECT_FALSE(platform_open_file_dialog("T", kFilters, 2, out, r.size));
    EXPECT_STREQ(out, "");
  }
}

}  // namespace
