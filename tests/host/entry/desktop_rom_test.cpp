// The game program with files that are no SNES ROM: a ZIP, a folder, an
// empty file or a text file remembered in "rom.cfg" is refused and the
// picker (a fake zenity on PATH) opens again until a ROM is chosen or it is
// cancelled; the same files named on the command line are tried, with the
// warning, and stop the run as a ROM that cannot be loaded instead of
// running as garbage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  ASSERT_TRUE(testsupport::write_file(path, bytes)) << path;
}
void write_text(const std::string &path, const std::string &text) {
  ASSERT_TRUE(testsupport::write_text(path, text)) << path;
}
using testsupport::read_text;

struct Outcome {
  int status = -1;
  std::string out, err;
  int dialogs = 0;
  std::string warnings;  // the captions of the warning boxes shown, one a line
};

// A scratch folder with the files to offer and a fake zenity that answers
// from a queue (one path per run; an empty queue cancels).
struct Scratch {
  std::string dir = fs::canonical(testsupport::make_temp_dir()).string();
  std::string program = testsupport::private_program(KESTRUNE_GAME);
  std::string rom_cfg = fs::path(program).parent_path().string() + "/rom.cfg";
  Scratch() {
    fs::create_directory(dir + "/bin");
    write_text(dir + "/bin/zenity",
               "#!/bin/sh\n"
               "d='" + dir + "'\n"
               "case \"$1\" in --warning) echo \"${3#--title=}\" >> \"$d/warnings\"; exit 0;; esac\n"
               "echo run >> \"$d/dialogs\"\n"
               "line=$(/usr/bin/head -n 1 \"$d/queue\" 2>/dev/null)\n"
               "[ -z \"$line\" ] && exit 1\n"
               "/bin/sed -i 1d \"$d/queue\"\n"
               "printf '%s\\n' \"$line\"\n");
    chmod((dir + "/bin/zenity").c_str(), 0755);
  }
  ~Scratch() {
    fs::remove(rom_cfg);
    fs::remove_all(dir);
  }
  Outcome run(const std::string &args, const std::vector<std::string> &picks) {
    std::string queue;
    for (const std::string &p : picks) queue += p + "\n";
    write_text(dir + "/queue", queue);
    fs::remove(dir + "/dialogs");
    fs::remove(dir + "/warnings");
    const std::string cmd = "cd '" + dir + "' && PATH='" + dir +
                            "/bin' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 '" + program +
                            "' " + args + " --exit-at-frame 1 >'" + dir + "/out' 2>'" + dir + "/err'";
    const int rc = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.out = read_text(dir + "/out");
    o.err = testsupport::without_breadcrumbs(read_text(dir + "/err"));
    const std::string d = read_text(dir + "/dialogs");
    for (char c : d) o.dialogs += c == '\n';
    o.warnings = read_text(dir + "/warnings");
    return o;
  }
};

const char kHint[] =
    " Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";

// What the resolver prints for a refused file.
std::string refusal(const char *caption, const std::string &path, const std::string &message) {
  return std::string("[Launcher] ") + caption + ": '" + path + "'\n[Launcher] " + message + "\n";
}

TEST(DesktopMain, RomCfgFilesThatAreNoRomReopenThePicker) {
  Scratch s;
  const std::string good = testsupport::rom_path("boot_lorom");
  const std::vector<uint8_t> rom = testsupport::read_file(good);
  ASSERT_FALSE(rom.empty());
  // A ZIP's signature in front of a whole ROM: run as it is, the machine
  // would take it for a cartridge.
  std::vector<uint8_t> zip = rom;
  zip.insert(zip.begin(), {'P', 'K', 3, 4});
  write_bytes(s.dir + "/game.zip", zip);
  fs::create_directory(s.dir + "/folder.sfc");
  write_bytes(s.dir + "/empty.sfc", {});
  std::string text;
  while (text.size() < rom.size()) text += "Not a cartridge, only a note about one.\n";
  write_text(s.dir + "/notes.txt", text);
  const std::string zip_said =
      refusal("Archive, not a ROM", s.dir + "/game.zip",
              "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.");
  const std::string folder_said =
      refusal("ROM unreadable", s.dir + "/folder.sfc",
              "This file could not be read: not a regular file (a FIFO, device or folder).");
  const std::string empty_said = refusal("ROM unreadable", s.dir + "/empty.sfc", "This file is empty.");
  const std::string text_said = "[Launcher] ROM not recognized: '" + s.dir +
                                "/notes.txt'\n[Launcher] This file does not look like a SNES ROM: no internal "
                                "cartridge header was found in it (its SHA-256 is ";
  const std::string ran = "ran 1 frames of " + good;
  const std::string stop = "\nYou must legally own a copy of Orvandel Usa.\n";

  struct Row {
    const char *what;
    std::string cfg;
    std::vector<std::string> picks;
    int status;
    int dialogs;
    std::vector<std::string> said;  // in this order on standard error
    std::string cfg_after;
    std::string boxes;  // warning boxes, by caption
  };
  const Row rows[] = {
      {"a ZIP, then the ROM picked", s.dir + "/game.zip", {good}, 0, 1, {zip_said}, good, "Archive, not a ROM\n"},
      {"a folder, a text file, then cancelled", s.dir + "/folder.sfc", {s.dir + "/notes.txt"}, 1, 2,
       {folder_said, text_said, "Orvandel Usa needs a dump of its SNES cartridge." + std::string(kHint) + "\n",
        "[Launcher] No ROM selected - exiting.\n", stop},
       s.dir + "/folder.sfc", "ROM unreadable\nROM not recognized\n"},
      {"an empty file, then an empty pick and the ROM", s.dir + "/empty.sfc", {s.dir + "/empty.sfc", good}, 0, 2,
       {empty_said, empty_said}, good, "ROM unreadable\nROM unreadable\n"},
      {"the ROM itself needs no picker", good, {}, 0, 0, {}, good, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    write_text(s.rom_cfg, r.cfg + "\n");
    const Outcome o = s.run("", r.picks);
    EXPECT_EQ(o.status, r.status) << o.err;
    EXPECT_EQ(o.dialogs, r.dialogs);
    EXPECT_EQ(o.warnings, r.boxes) << "a refused file is explained in a warning box before the picker opens again";
    size_t at = 0;
    for (const std::string &said : r.said) {
      const size_t found = o.err.find(said, at);
      EXPECT_NE(found, std::string::npos) << "missing, in order: " << said << "\n--- in:\n" << o.err;
      if (found != std::string::npos) at = found + said.size();
    }
    EXPECT_EQ(o.out.find(ran) != std::string::npos, r.status == 0) << o.out;
    EXPECT_EQ(read_text(s.rom_cfg), r.cfg_after + "\n");
  }
}

TEST(DesktopMain, CommandLineFilesThatAreNoRomStopAsUnloadable) {
  Scratch s;
  const std::vector<uint8_t> rom = testsupport::read_file(testsupport::rom_path("boot_lorom"));
  std::vector<uint8_t> zip = rom;
  zip.insert(zip.begin(), {'P', 'K', 3, 4});
  write_bytes(s.dir + "/game.zip", zip);
  std::string text;
  while (text.size() < rom.size()) text += "Not a cartridge, only a note about one.\n";
  write_text(s.dir + "/notes.txt", text);
  struct Row {
    std::string path;
    const char *caption;
  };
  const Row rows[] = {{s.dir + "/game.zip", "Archive, not a ROM"},
                      {s.dir + "/notes.txt", "ROM not recognized"},
                      {s.dir + "/missing.sfc", "ROM unreadable"}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.path);
    fs::remove(s.rom_cfg);
    const Outcome o = s.run("--rom '" + r.path + "'", {});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.dialogs, 0);
    const std::string tried = std::string("[Launcher] ") + r.caption + ": '" + r.path + "'\n";
    const size_t at = o.err.find(tried);
    ASSERT_NE(at, std::string::npos) << o.err;
    const size_t warned = o.err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n", at);
    ASSERT_NE(warned, std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Error: unable to load rom\n", warned), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("ran "), std::string::npos) << o.out;
  }
}

}  // namespace
