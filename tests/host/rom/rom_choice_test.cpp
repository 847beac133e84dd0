// Which file becomes the ROM at start-up: the command line (never refused),
// "rom.cfg", and the file picker (a fake zenity on PATH) repeated until a
// file passes; the refusal with the usage; the catalogue and the decoded
// identity built from the descriptor.
#include "host/rom/rom_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/launch/launcher_handoff.h"
#include "host/services/hash/hash.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/state/host_state.h"
#include "runtime/rtl/game_host_descriptor.h"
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

// The i >> 8 term sets each 256-byte page apart from the one before, since i * 31 alone repeats
// every 256 bytes: image(1) has 1 at index 0 and 2 at index 256. Seeds 1, 2 and 3 below give
// images that differ at every index, so they count as three separate dumps.
std::vector<uint8_t> image(uint8_t seed, size_t size = 0x8000) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; i++) v[i] = uint8_t(i * 31 + seed + (i >> 8));
  return v;
}

std::string sha_hex(const std::vector<uint8_t> &v) {
  uint8_t d[32];
  sha256_compute(v.data(), v.size(), d);
  char out[65];
  for (int i = 0; i < 32; i++) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return out;
}

std::string crc_hex(const std::vector<uint8_t> &v) {
  char out[9];
  std::snprintf(out, sizeof out, "%08x", crc32_compute(v.data(), v.size()));
  return out;
}

std::string s_launcher_pick;
// Passed as a plain function pointer, which can carry no captured state, so the path it answers
// with comes from s_launcher_pick. It reports Play at once, without a window, and cuts a path that
// does not fit rom_out.
int play_window(const char *, ZazuroLauncherCSettings *, const ZazuroLauncherCSpec *, const char *, const char *,
                char *rom_out, size_t size) {
  std::snprintf(rom_out, size, "%s", s_launcher_pick.c_str());
  return kLauncherPlay;
}

std::vector<std::string> s_boxes;
// Caption and text are joined with "|" so that one comparison covers both, and the length of the
// list tells how many boxes were shown.
void record_box(const char *caption, const char *text) { s_boxes.push_back(std::string(caption) + "|" + text); }

int s_usages;
void count_usage(const char *) { s_usages++; }

// A scratch folder holding ROM files and a fake "zenity" that answers from
// a queue file (one path per run; an empty queue cancels) and records its
// arguments one per line.
struct Scratch {
  std::string dir = testsupport::make_temp_dir();
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  char old_cwd[1024] = {};
  Scratch() {
    EXPECT_TRUE(getcwd(old_cwd, sizeof old_cwd));
    fs::create_directory(dir + "/bin");
    // The script calls head and sed by full path because PATH will hold nothing but this bin
    // folder. It takes the first line off the queue after reading it, so successive dialogs get
    // successive answers. With no line left, or no queue file at all, it exits 1, which stands for
    // a cancelled picker.
    write_text(dir + "/bin/zenity",
               "#!/bin/sh\n"
               "d='" + dir + "'\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/args\"; done\n"
               "line=$(/usr/bin/head -n 1 \"$d/queue\" 2>/dev/null)\n"
               "[ -z \"$line\" ] && exit 1\n"
               "/bin/sed -i 1d \"$d/queue\"\n"
               "printf '%s\\n' \"$line\"\n");
    chmod((dir + "/bin/zenity").c_str(), 0755);
    // PATH is replaced, not extended, so that a real picker installed on the machine is not found
    // through it and opens no window.
    setenv("PATH", (dir + "/bin").c_str(), 1);
  }
  ~Scratch() {
    setenv("PATH", old_path.c_str(), 1);
    // StartupResolutionScenarios changes into dir, so the old working folder has to be restored
    // before dir is deleted; tests that run later in the same process then start where this one
    // did.
    EXPECT_EQ(chdir(old_cwd), 0);
    fs::remove_all(dir);
  }
  void queue(const std::vector<std::string> &answers) {
    std::string text;
    for (const std::string &a : answers) text += a + "\n";
    write_text(dir + "/queue", text);
  }
  // Counts picker runs since the args file was last removed, as each run records
  // "--file-selection" once; at++ steps past a match so the search goes on behind it. The script
  // appends, so the count grows across scenarios unless a block removes args first.
  int dialogs() {
    const std::string args = read_text(dir + "/args");
    int n = 0;
    for (size_t at = 0; (at = args.find("--file-selection", at)) != std::string::npos; at++) n++;
    return n;
  }
};

// "rom.cfg" lives beside the test program; it is kept and put back.
struct RomCfgGuard {
  std::string path;
  std::vector<uint8_t> saved;
  // Kept apart from saved because an empty rom.cfg and an absent one both leave saved empty, and
  // the destructor has to rewrite the first but remove the second.
  bool existed;
  RomCfgGuard() {
    char p[1024];
    EXPECT_TRUE(kestrune_exe_dir_path("rom.cfg", p, sizeof p));
    path = p;
    existed = fs::exists(path);
    if (existed) saved = testsupport::read_file(path);
  }
  ~RomCfgGuard() {
    if (existed) write_bytes(path, saved);
    else fs::remove(path);
  }
  void set(const std::string &text) { write_text(path, text); }
  void clear() { fs::remove(path); }
  std::string get() { return read_text(path); }
};

struct Outcome {
  int ok;
  std::string path, err, out;
};

// The blocks run in order on one Scratch and one RomCfgGuard. The working folder set in the second
// block stays for the rest, and rom.cfg, the queue and the recorded arguments carry over unless a
// block resets them, so moving or dropping a block can change what later ones see.
TEST(RomChoice, StartupResolutionScenarios) {
  Scratch s;
  RomCfgGuard cfg;
  const std::vector<uint8_t> usa = image(1), jpn = image(2), other = image(3);
  // The catalogue row and the descriptor below keep c_str() pointers into these strings, so the
  // strings must stay alive and unchanged for as long as g_game points at d.
  const std::string usa_sha = sha_hex(usa), usa_crc = crc_hex(usa), jpn_sha = sha_hex(jpn);
  const std::string good = s.dir + "/good.sfc", wrong = s.dir + "/japan.sfc", unknown = s.dir + "/unknown.sfc";
  write_bytes(good, usa);
  write_bytes(wrong, jpn);
  write_bytes(unknown, other);
  SnesRomRevision extra[] = {{"Orvandel (Japan)", jpn_sha.c_str(), nullptr, nullptr, nullptr}};
  GameHostDescriptor d = {};
  d.display_name = "Orvandel";
  d.region_label = "USA";
  d.rom_sha256_hex = usa_sha.c_str();
  d.rom_crc32_hex = usa_crc.c_str();
  d.default_rom_name = "orvandel.sfc";
  d.rom_catalog_extra = extra;
  d.rom_catalog_extra_count = 1;
  g_game = &d;
  HostBuildRomCatalog();
  ASSERT_EQ(DecodeRomIdentity(), 1);
  kestrune_rom_set_warning_box(record_box);

  auto run = [&](const char *cmdline) {
    s_boxes.clear();
    s_usages = 0;
    Outcome o;
    // Filled beforehand to prove that a refusal empties the buffer: the scenario with no ROM
    // anywhere expects an empty path afterwards.
    char out[1024] = "stale";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    o.ok = HostResolveStartupRom("kestrune-test", cmdline, out, sizeof out, count_usage);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testsupport::without_breadcrumbs(testing::internal::GetCapturedStderr());
    o.path = out;
    return o;
  };

  {
    SCOPED_TRACE("the expected dump on the command line");
    cfg.clear();
    const Outcome o = run(good.c_str());
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(o.path, good);
    EXPECT_EQ(o.out, "[Launcher] ROM: " + good + "\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(cfg.get(), good + "\n");
  }
  {
    SCOPED_TRACE("an unknown dump named relatively on the command line runs after the warning");
    ASSERT_EQ(chdir(s.dir.c_str()), 0);
    const Outcome o = run("unknown.sfc");
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(o.path, unknown);
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means that the
    // text begins with this prefix.
    EXPECT_EQ(o.err.rfind("[Launcher] ROM not recognized: '" + unknown + "'\n[Launcher] This file does not match", 0),
              0u)
        << o.err;
    EXPECT_NE(o.err.find("Orvandel needs Orvandel (USA) (SHA-256 " + usa_sha + "). Headered (.smc)"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("\n[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos);
    EXPECT_TRUE(s_boxes.empty());
    EXPECT_EQ(s.dialogs(), 0);
  }
  {
    SCOPED_TRACE("a missing file on the command line is not refused either");
    const Outcome o = run("/no/such/rom.sfc");
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(o.path, "/no/such/rom.sfc");
    EXPECT_NE(o.err.find("[Launcher] ROM unreadable: '/no/such/rom.sfc'\n[Launcher] This file could not be read."),
              std::string::npos)
        << o.err;
  }
  {
    SCOPED_TRACE("the default ROM in the working folder stands in for the command line");
    // Found by its bare name because the working folder is still s.dir from the relative path
    // scenario. It is removed at the end of the block; left there, it could answer the later runs
    // that expect the picker or a refusal.
    write_bytes(s.dir + "/orvandel.sfc", usa);
    const Outcome o = run(nullptr);
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(o.path, s.dir + "/orvandel.sfc");
    fs::remove(s.dir + "/orvandel.sfc");
  }
  {
    SCOPED_TRACE("no ROM anywhere and no dialog program");
    cfg.clear();
    // Copied into a string because the setenv below may invalidate the text that getenv returned.
    const std::string path = std::getenv("PATH");
    setenv("PATH", (s.dir + "/none").c_str(), 1);
    const Outcome o = run("");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.path, "");
    EXPECT_EQ(s_usages, 1);
    EXPECT_EQ(o.err, "[Launcher] No ROM selected - exiting.\n\nYou must legally own a copy of Orvandel.\n");
  }
  {
    SCOPED_TRACE("rom.cfg names the expected dump");
    cfg.set(good + "\r\n");
    const Outcome o = run(nullptr);
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(o.path, good);
    EXPECT_EQ(s.dialogs(), 0);
    EXPECT_EQ(cfg.get(), good + "\n");
  }
  {
    SCOPED_TRACE("rom.cfg holding only a line end reads as no path; the dialog is cancelled");
    cfg.set("\r\n");
    const Outcome o = run(nullptr);
    EXPECT_EQ(o.ok, 0);
    // One dialog in all: no earlier scenario opened the picker, so args needs no reset here. No
    // queue has been written yet either, which is what makes the script cancel.
    EXPECT_EQ(s.dialogs(), 1);
    EXPECT_EQ(s_usages, 1);
  }
  {
    SCOPED_TRACE("a wrong dump in rom.cfg is refused with a box and the dialog opens until a good pick");
    cfg.set(wrong + "\n");
    std::filesystem::remove(s.dir + "/args");
    // The Japanese dump in rom.cfg gives the first box and opens the picker; its first answer,
    // unknown, gives the second box and opens it again; good is then accepted. That makes two
    // dialogs and two boxes.
    s.queue({unknown, good});
    const Outcome o = run(nullptr);
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(o.path, good);
    EXPECT_EQ(s.dialogs(), 2);
    ASSERT_EQ(s_boxes.size(), 2u);
    EXPECT_EQ(s_boxes[0], "Wrong ROM|This is Orvandel (Japan). Orvandel needs Orvandel (USA) (SHA-256 " + usa_sha +
                              "). Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming "
                              "a file does not change which dump it is.\n\nPlease select the correct ROM file.");
    EXPECT_EQ(s_boxes[1].rfind("ROM not recognized|This file does not match any known dump", 0), 0u) << s_boxes[1];
    EXPECT_EQ(cfg.get(), good + "\n");
    // The picker's arguments, each passed on its own.
    const std::string args = read_text(s.dir + "/args");
    // Both dialogs recorded the same arguments, so the first half of the file is what a single run
    // received.
    EXPECT_EQ(args.substr(0, args.size() / 2),
              "--file-selection\n--title=Select SNES ROM\n--file-filter=SNES ROMs (*.sfc;*.smc) | *.sfc *.smc\n"
              "--file-filter=All Files (*.*) | *\n");
  }
  {
    SCOPED_TRACE("a stale rom.cfg entry falls through to the dialog without a box");
    cfg.set(s.dir + "/moved-away.sfc\n");
    std::filesystem::remove(s.dir + "/args");
    s.queue({good});
    const Outcome o = run(nullptr);
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(o.path, good);
    EXPECT_TRUE(s_boxes.empty());
    EXPECT_EQ(s.dialogs(), 1);
  }
  {
    SCOPED_TRACE("with no expected digest any SNES image passes; what cannot be one is refused, and so is a "
                 "vanished one");
    d.rom_sha256_hex = "";
    ASSERT_EQ(DecodeRomIdentity(), 0);
    const std::string snes = testsupport::rom_path("boot_lorom"), zip = s.dir + "/game.zip",
                      empty = s.dir + "/empty.sfc";
    write_bytes(zip, {'P', 'K', 3, 4, 20, 0, 0, 0});
    write_bytes(empty, {});
    cfg.set(zip + "\n");
    std::filesystem::remove(s.dir + "/args");
    // Four candidates are tried in turn: the ZIP from rom.cfg, then unknown, empty and snes from
    // the picker. The first three are refused with a box each, and each refusal opens a dialog,
    // hence three boxes and three dialogs.
    s.queue({unknown, empty, snes});
    Outcome o = run(nullptr);
    EXPECT_EQ(o.ok, 1);
    EXPECT_EQ(o.path, snes);
    EXPECT_EQ(s.dialogs(), 3);
    const std::string hint =
        " Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
        "which dump it is.";
    const std::string again = "\n\nPlease select the correct ROM file.";
    ASSERT_EQ(s_boxes.size(), 3u);
    EXPECT_EQ(s_boxes[0], "Archive, not a ROM|This is a ZIP archive, not a ROM. Extract it first, then select the "
                          ".sfc or .smc file that was inside." + again);
    EXPECT_EQ(s_boxes[1], "ROM not recognized|This file does not look like a SNES ROM: no internal cartridge header "
                          "was found in it (its SHA-256 is " + sha_hex(other) +
                          "). Orvandel needs a dump of its SNES cartridge." + hint + again);
    EXPECT_EQ(s_boxes[2], "ROM unreadable|This file is empty." + again);
    EXPECT_EQ(o.err.rfind("[Launcher] Archive, not a ROM: '" + zip + "'\n[Launcher] This is a ZIP archive", 0), 0u)
        << o.err;
    EXPECT_EQ(cfg.get(), snes + "\n");
    cfg.set(s.dir + "/moved-away.sfc\n");
    s.queue({});
    o = run(nullptr);
    EXPECT_EQ(o.ok, 0);
    EXPECT_TRUE(s_boxes.empty());
    d.rom_sha256_hex = usa_sha.c_str();
  }
  {
    SCOPED_TRACE("the launcher's play takes its ROM without a check and remembers it");
    cfg.clear();
    // The Japanese dump is in the catalogue but is not the expected one. The same path was refused
    // when it came from rom.cfg, so accepting it here shows that the hand-off applies no identity
    // check.
    s_launcher_pick = wrong;
    ZazuroLauncherCSpec spec = {};
    ZazuroLauncherCSettings settings = {};
    char rom[1024];
    EXPECT_EQ(LauncherHandOff("T", &spec, &settings, nullptr, rom, sizeof rom, play_window, nullptr, nullptr),
              kHandOffPlay);
    EXPECT_EQ(std::string(rom), wrong);
    EXPECT_EQ(cfg.get(), wrong + "\n");
  }
  {
    SCOPED_TRACE("rom.cfg lines");
    // Small on purpose: the last row's path is longer than the buffer, so the read keeps 15
    // characters and the terminator, "/0123456789abcd", and still reports success.
    char buf[16];
    struct Row {
      const char *text;
      int ok;
      const char *want;
    } rows[] = {{"/a/b.sfc\n", 1, "/a/b.sfc"}, {"/a/b.sfc\r\nsecond\n", 1, "/a/b.sfc"}, {"\n", 0, ""},
                {"", 0, ""}, {"/0123456789abcdefghij\n", 1, "/0123456789abcd"}};
    for (const Row &r : rows) {
      cfg.set(r.text);
      EXPECT_EQ(kestrune_rom_cache_read(buf, sizeof buf), r.ok) << r.text;
      EXPECT_STREQ(buf, r.want);
    }
    cfg.clear();
    EXPECT_EQ(kestrune_rom_cache_read(buf, sizeof buf), 0);
    EXPECT_EQ(kestrune_rom_cache_write(""), 0);
    EXPECT_FALSE(fs::exists(cfg.path));
    EXPECT_EQ(kestrune_rom_cache_write("/x/y.smc"), 1);
    EXPECT_EQ(cfg.get(), "/x/y.smc\n");
  }
  kestrune_rom_set_warning_box(nullptr);
  // d is a local of this test, so the global pointer must be cleared before it goes out of scope.
  // Building the catalogue again with no descriptor then drops the rows that came from d.
  g_game = nullptr;
  HostBuildRomCatalog();
}

TEST(RomChoice, CatalogueAndDecodedIdentity) {
  const std::string sha(64, 'A'), sha_lower(64, 'a'), sha63 = sha.substr(1), sha_g = "g" + sha.substr(1);
  // "Same" carries the expected digest in lower case while the descriptor has it in upper case.
  // With both extras in use no further row may be added, which shows that digests are compared
  // without regard to case.
  SnesRomRevision extra[] = {{"Beta", "b", "b1", nullptr, "Beta has other text."},
                             {"Same", sha_lower.c_str(), nullptr, "00", nullptr}};
  struct Row {
    const char *what;
    const char *sha256, *crc32, *region;
    int extra_count;
    // Counts the extra rows plus one made from the descriptor, unless an extra already has its
    // digest: one extra gives 1 + 1 = 2, two extras give 2 + 0 = 2, and a count of -3 is taken as
    // none, giving 0 + 1 = 1. A 63-digit digest adds no row, while 64 characters with a bad one
    // among them still do.
    int want_rows;
    const char *last_label;
    int decoded;
    uint32_t crc;
  } rows[] = {
      {"synthesised row with region", sha.c_str(), "DEADbeef", "USA", 0, 1, "Game (USA)", 1, 0xDEADBEEF},
      {"synthesised row without region", sha.c_str(), "0000000A", "", 0, 1, "Game", 1, 10},
      {"extras first, then the synthesised row", sha.c_str(), "00000001", "USA", 1, 2, "Game (USA)", 1, 1},
      {"an extra row already carries the digest", sha.c_str(), "00000001", "USA", 2, 2, "Same", 1, 1},
      {"negative extra count", sha.c_str(), "00000001", "", -3, 1, "Game", 1, 1},
      {"63 digits: no row, no identity", sha63.c_str(), "00000001", "", 0, 0, nullptr, 0, 0},
      {"a non-hex digit", sha_g.c_str(), "00000001", "", 0, 1, "Game", 0, 0},
      {"a short CRC", sha.c_str(), "0001", "", 0, 1, "Game", 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    GameHostDescriptor d = {};
    d.display_name = "Game";
    d.rom_sha256_hex = r.sha256;
    d.rom_crc32_hex = r.crc32;
    d.region_label = r.region;
    d.rom_catalog_extra = extra;
    d.rom_catalog_extra_count = r.extra_count;
    g_game = &d;
    HostBuildRomCatalog();
    // This has to stop the test on a mismatch, because the label check below uses the expected
    // count as an index. The row that expects an empty catalogue has a null last_label, which
    // keeps that index from becoming -1.
    ASSERT_EQ(g_rom_catalog_count, r.want_rows);
    if (r.last_label) {
      EXPECT_STREQ(g_rom_catalog[r.want_rows - 1].label, r.last_label);
    }
    if (r.extra_count > 0) {
      // An extra row is copied whole, its SHA-1 and note with it.
      EXPECT_STREQ(g_rom_catalog[0].sha1_hex, "b1");
      EXPECT_STREQ(g_rom_catalog[0].note, "Beta has other text.");
    }
    EXPECT_EQ(DecodeRomIdentity(), r.decoded);
    EXPECT_EQ(g_rom_identity_ok, r.decoded);
    if (r.decoded) {
      EXPECT_EQ(g_rom_crc32, r.crc);
      for (int i = 0; i < 32; i++) EXPECT_EQ(g_rom_sha256[i], 0xAA);
    }
  }
  g_game = nullptr;
  HostBuildRomCatalog();
  EXPECT_EQ(g_rom_catalog_count, 0);
}

TEST(RomChoice, ImagesAndSameness) {
  const std::string dir = testsupport::make_temp_dir();
  const std::vector<uint8_t> body = image(7, 2048);
  // 512 + 2048 = 2560 bytes, 512 more than a multiple of 1024, so the first 512 are taken as a
  // copier header. The 0xEE filler would show up in the comparison if any of the header were left
  // in the image.
  std::vector<uint8_t> headered(512 + body.size(), 0xEE);
  std::copy(body.begin(), body.end(), headered.begin() + 512);
  write_bytes(dir + "/a.sfc", body);
  write_bytes(dir + "/a.smc", headered);
  write_bytes(dir + "/copy.sfc", body);
  write_bytes(dir + "/empty.sfc", {});
  RomImage img;
  ASSERT_EQ(rom_image_load((dir + "/a.smc").c_str(), &img), 1);
  ASSERT_EQ(img.size, body.size());
  EXPECT_EQ(std::memcmp(img.data, body.data(), body.size()), 0);
  // data points into the allocation, past the copier header, so the block has to be released
  // through allocation and not through data.
  EXPECT_EQ(img.data, img.allocation + 512);
  std::free(img.allocation);
  EXPECT_EQ(rom_image_load((dir + "/empty.sfc").c_str(), &img), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_image_load((dir + "/none.sfc").c_str(), &img), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Cannot open '" + dir + "/none.sfc'\n");

  EXPECT_EQ(SameRomImage((dir + "/a.sfc").c_str(), (dir + "/copy.sfc").c_str()), 1);
  // Sameness is decided on the files as they are: the same cartridge data behind a copier header
  // counts as different. The next two checks show that an empty first name passes as the same, and
  // so does one path given twice even though it cannot be read.
  EXPECT_EQ(SameRomImage((dir + "/a.sfc").c_str(), (dir + "/a.smc").c_str()), 0);
  EXPECT_EQ(SameRomImage("", (dir + "/a.smc").c_str()), 1);
  EXPECT_EQ(SameRomImage("/no/such", "/no/such"), 1);
  EXPECT_EQ(SameRomImage((dir + "/a.sfc").c_str(), "/no/such"), 0);

  // The secondary validators hash the headerless image.
  const uint32_t crc = crc32_compute(body.data(), body.size());
  EXPECT_EQ(kestrune_rom_verify_crc32((dir + "/a.smc").c_str(), crc), 1);
  EXPECT_EQ(kestrune_rom_verify_crc32((dir + "/none.sfc").c_str(), 0), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrune_rom_verify_crc32((dir + "/a.smc").c_str(), 0x12345678), 0);
  char want[160];
  std::snprintf(want, sizeof want,
                "[Launcher] ROM CRC32 mismatch.\n\nExpected: 12345678\nGot:      %08X\n\nPlease select the correct "
                "ROM file.\n",
                crc);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
  uint8_t digests[2][32] = {};
  sha256_compute(body.data(), body.size(), digests[1]);
  // The result is the index of the matching digest: entry 0 is zero filler and entry 1 is the
  // digest of body, so two entries give 1. With the count cut to one, the match is out of reach
  // and the call below gives -1.
  EXPECT_EQ(kestrune_rom_match_sha256((dir + "/a.smc").c_str(), digests, 2), 1);
  EXPECT_EQ(kestrune_rom_verify_sha256((dir + "/a.sfc").c_str(), digests[1]), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kestrune_rom_match_sha256((dir + "/a.smc").c_str(), digests, 1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[Launcher] ROM SHA-256 ", 0), 0u);
  fs::remove_all(dir);
}

}  // namespace
