// The game program with a stock digest of a test ROM of ours starts the mod
// runtime on the mods root of its working folder: a good package passes
// without a word, a broken one is named, and a selection saved with the
// wide view off brings today's picture at the next start. The program runs
// under a display server (the suite's Xvfb pass sets KESTRUNE_TEST_X11).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>

#include "host/config/config_writer.h"
#include "launcher/zazuro_launcher.h"
#include "modruntime/mod_plan_c.h"
#include "modruntime/mod_provider_c.h"
#include "modruntime/mod_runtime_c.h"
#include "video/hdpack/hd_pack.h"
#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_runtime.h"
#include "support/test_support.h"
#include "world_stock_seam.h"
#include "world_window_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Picture;
using worldtest::Capture;
using worldtest::Photograph;

// A working folder with the built-in settings, the window at 1280 x 720.
std::string PrepareDir() {
  const std::string dir = testsupport::make_temp_dir();
  std::string config = kDefaultConfigIniContent;
  const size_t at = config.find("WindowSize = Auto");
  if (at == std::string::npos) return {};
  config.replace(at, 17, "WindowSize = 1280x720");
  return testsupport::write_text(dir + "/config.ini", config) ? dir : std::string();
}

// Starts `program` in `dir` for `frames` frames; its standard error, and
// its exit code in `rc` when given.
std::string RunFor(const char *program, const std::string &dir, const std::string &rom, int frames,
                   int *rc = nullptr, const std::string &env = "") {
  const std::string game = testsupport::private_program(program);
  Capture("cd '" + dir + "' && " + env + " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 timeout 120 '" + game +
          "' --config '" + dir + "/config.ini' --rom '" + rom + "' --exit-at-frame " + std::to_string(frames) +
          " >'" + dir + "/out' 2>'" + dir + "/err'; echo $? >'" + dir + "/rc'");
  if (rc) *rc = std::atoi(testsupport::read_text(dir + "/rc").c_str());
  return testsupport::read_text(dir + "/err");
}

// The lines of `err` that begin "mods:".
std::string ModLines(const std::string &err) {
  std::string lines;
  for (const std::string &line : testsupport::lines_of(err))
    if (line.rfind("mods:", 0) == 0) lines += line + "\n";
  return lines;
}

std::string Manifest(const std::string &id, const std::string &digest) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"A package\"\n\n[[target]]\n" +
         "game_id = \"orvandelusa-usa\"\nrom_sha256 = \"" + digest + "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
}

// What the manifest reader says of `text`.
std::string ReaderSays(const std::string &text) {
  const std::string dir = testsupport::make_temp_dir();
  testsupport::write_text(dir + "/manifest.toml", text);
  Kestrune::Package p;
  std::string error;
  Kestrune::read_manifest(dir + "/manifest.toml", p, &error);
  return error;
}

TEST(WorldWindow, TheSeamProgramStartsTheModRuntimeAndNamesOnlyBrokenPackages) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string rom = testsupport::rom_path("world_stock_scene");
  const std::string digest = worldtest::sha256_hex(testsupport::read_file(rom));
  const std::string good = Manifest("pkg.good", digest);
  const std::string broken = "format_version = 1\nid = \"pkg.broken\"\nversion = \"1.0.0\"\n";
  const std::string says = ReaderSays(broken);
  ASSERT_FALSE(says.empty());
  const struct {
    const char *what;
    const char *program;
    const char *folder;  // below "mods", holding the manifest; null: none
    const std::string *manifest;
    std::string expected;  // every "mods:" line, the folder's path as <dir>
  } kCases[] = {
      {"a good installed package", KESTRUNE_WORLD_GAME, "preloaded/packages/pkg.good/1.0.0", &good, ""},
      {"a good loose package", KESTRUNE_WORLD_GAME, "loose", &good, ""},
      {"a broken installed package", KESTRUNE_WORLD_GAME, "preloaded/packages/pkg.broken/1.0.0", &broken,
       "mods: unavailable: " + says + "\n"},
      {"a broken loose package", KESTRUNE_WORLD_GAME, "loose", &broken, "mods: skipping <dir>: " + says + "\n"},
      // The shipped program names no digest, so it never gets that far.
      {"the shipped program", KESTRUNE_GAME, "preloaded/packages/pkg.good/1.0.0", &good,
       "mods: unavailable: invalid SNES mod target identity\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string dir = PrepareDir();
    ASSERT_FALSE(dir.empty());
    const fs::path folder = fs::path(dir) / "mods" / c.folder;
    fs::create_directories(folder);
    ASSERT_TRUE(testsupport::write_text((folder / "manifest.toml").string(), *c.manifest));
    const std::string err = RunFor(c.program, dir, rom, 30);
    std::string expected = c.expected;
    const size_t at = expected.find("<dir>");
    // The program's mods root is relative to its working folder.
    if (at != std::string::npos) expected.replace(at, 5, std::string("mods/") + c.folder);
    EXPECT_EQ(ModLines(err), expected) << err;
    // The run got as far as its frames: the refusals are not fatal.
    EXPECT_NE(err.find("QEL_EXECUTION=mixed-aot"), std::string::npos) << err;
    fs::remove_all(dir);
  }
}

TEST(WorldWindow, TheSeamProgramRefusesAPlanItCannotPlayAndNamesABrokenMusicPack) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string stock = testsupport::rom_path("world_stock_scene");
  const std::string other = testsupport::rom_path("world_field");
  const std::string digest = worldtest::sha256_hex(testsupport::read_file(stock));
  ASSERT_NE(worldtest::sha256_hex(testsupport::read_file(other)), digest);
  const std::string good = Manifest("pkg.good", digest);
  const std::string conflict = Manifest("pkg.conflict", digest) + "default_enabled = true\nrequires = \"pkg.none/main\"\n";
  const std::string music = Manifest("pkg.music", digest) +
                            "default_enabled = true\n\n[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\n"
                            "format = \"folder\"\nidentity = \"snes.msu1.pack\"\nrequired = false\n";
  const std::string warning = "[msu1] optional pack unavailable; original audio retained: Folder not found";
  const struct {
    const char *what;
    const std::string *rom;
    const char *id;
    const std::string *manifest;
    bool pack_chosen;  // the saved selection points the pack at a missing folder
    std::string expected;  // every "mods:" line
    int rc;
  } kCases[] = {
      {"a ROM that is not the target", &other, "pkg.good", &good, false,
       "mods: plan rejected: The selected ROM does not match this mod catalog target.\n", 1},
      {"a requirement nobody offers", &stock, "pkg.conflict", &conflict, false,
       "mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n", 1},
      {"an optional music pack that is gone", &stock, "pkg.music", &music, true, "", 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string dir = PrepareDir();
    ASSERT_FALSE(dir.empty());
    const fs::path root = fs::path(dir) / "mods" / "preloaded";
    const fs::path folder = root / "packages" / c.id / "1.0.0";
    fs::create_directories(folder);
    ASSERT_TRUE(testsupport::write_text((folder / "manifest.toml").string(), *c.manifest));
    if (c.pack_chosen) {
      Kestrune::Runtime saved;
      saved.root = root;
      Kestrune::FeatureSelection &main = saved.selections[c.id].features["main"];
      main = {true, true};  // a stored feature is stored with its state
      main.resources["pack"] = dir + "/gone";
      std::string error;
      ASSERT_TRUE(Kestrune::save_state(saved, &error)) << error;
    }
    int rc = -1;
    const std::string err = RunFor(KESTRUNE_WORLD_GAME, dir, *c.rom, 30, &rc);
    EXPECT_EQ(ModLines(err), c.expected) << err;
    EXPECT_EQ(rc, c.rc) << err;
    EXPECT_EQ(err.find(warning) != std::string::npos, c.pack_chosen) << err;
    // A refused plan ends the run before the machine is built.
    EXPECT_EQ(err.find("SnesInit: ok") != std::string::npos, c.rc == 0) << err;
    fs::remove_all(dir);
  }
}

// Where the console picture lands in the window when the program shows it
// as today (no wide view): 256 x 224 at 7:6 pixels, fitted and centred.
bool ShowsToday(const Picture &win, const Picture &ref, int *wrong_out = nullptr) {
  const double aspect = 7.0 / 6.0 * 256 / 224;
  int w = win.w, h = win.h;
  if (double(w) / h > aspect) w = int(h * aspect + 0.5);
  else h = int(w / aspect + 0.5);
  const int x0 = (win.w - w) / 2, y0 = win.h - h - (win.h - h) / 2;
  int wrong = 0;
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) {
      const int wx = x0 + int((x + 0.5) * w / 256), wy = y0 + int((y + 0.5) * h / 224);
      const uint8_t *r = &ref.rgb[(size_t(y) * 256 + x) * 3], *p = &win.rgb[(size_t(wy) * win.w + wx) * 3];
      wrong += r[0] != p[0] || r[1] != p[1] || r[2] != p[2];
    }
  if (wrong_out) *wrong_out = wrong;
  return wrong == 0;
}

// Whether the console picture's middle pixel is where the wide picture of a
// 16:9 window (598 x 336, the console picture at 171, 56) puts it.
bool ShowsWideMiddle(const Picture &win, const Picture &ref) {
  const int wx = int((171 + 128.5) * win.w / 598), wy = int((56 + 112.5) * win.h / 336);
  const uint8_t *r = &ref.rgb[(112 * 256 + 128) * 3], *p = &win.rgb[(size_t(wy) * win.w + wx) * 3];
  return r[0] == p[0] && r[1] == p[1] && r[2] == p[2];
}

TEST(WorldWindow, ASelectionSavedWithTheWideViewOffShowsTodaysPictureAtTheNextStart) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  const std::string rom = testsupport::rom_path("world_stock_scene");
  const std::string refdir = testsupport::make_temp_dir();
  const Picture ref = worldtest::HeadlessPicture(KESTRUNE_HEADLESS, rom, refdir);
  ASSERT_EQ(ref.w, 256);
  ASSERT_EQ(ref.h, 224);
  // Saved on, the wide view stays; saved off, today's picture comes back.
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "saved on" : "saved off");
    const std::string dir = PrepareDir();
    ASSERT_FALSE(dir.empty());
    Kestrune::Runtime saved;
    saved.root = fs::path(dir) / "mods" / "preloaded";
    fs::create_directories(saved.root);
    saved.selections["qel.graphics"].features["wide_view"] = {on, true};
    std::string error;
    ASSERT_TRUE(Kestrune::save_state(saved, &error)) << error;
    const Picture win = Photograph(KESTRUNE_WORLD_GAME, dir, "", "--rom '" + rom + "'", 1280, 720, [&](const Picture &w) {
      return on ? ShowsWideMiddle(w, ref) : ShowsToday(w, ref);
    });
    ASSERT_EQ(win.w, 1280) << testsupport::read_text(dir + "/err");
    int wrong = 0;
    if (on) {
      EXPECT_TRUE(ShowsWideMiddle(win, ref)) << "the wide picture should be shown";
    }
    EXPECT_EQ(ShowsToday(win, ref, &wrong), !on) << wrong << " console pixels differ from today's picture";
    EXPECT_EQ(ModLines(testsupport::read_text(dir + "/err")), "");
    fs::remove_all(dir);
  }
  fs::remove_all(refdir);
}

// The HD pack template the program dumps of the stock-scene ROM, its sheet
// redrawn with every other opaque pixel magenta, as the "hdpack" folder of
// a package; false when the dump or the redraw failed.
bool WriteRedrawnPack(const std::string &rom, const fs::path &package) {
  const std::string dir = PrepareDir();
  if (dir.empty()) return false;
  const std::string dump = dir + "/dump";
  fs::create_directories(dump);
  RunFor(KESTRUNE_WORLD_GAME, dir, rom, 40, nullptr, "KESTRUNE_HDPACK_DUMP='" + dump + "'");
  HdPack_ResetForTesting();
  int w = 0, h = 0;
  uint32_t *sheet = HdPack_DecodeAt4x(dump.c_str(), "tiles_000.png", 4, &w, &h);
  if (!sheet || w != 256 || h != 256) return std::free(sheet), false;
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++)
      if ((sheet[y * 256 + x] & 0x80000000u) && (x + y) % 2) sheet[y * 256 + x] = 0xFFFF00FFu;
  fs::create_directories(package / "hdpack");
  const bool written = HdPack_WritePng((package / "hdpack" / "sheet.png").c_str(), sheet);
  std::free(sheet);
  std::ofstream def(package / "hdpack" / "hdpack.txt");
  def << "image sheet.png\n";
  std::istringstream lines(testsupport::read_text(dump + "/hdpack.txt"));
  int tiles = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("tile ", 0) == 0) def << line << "\n", tiles++;
  fs::remove_all(dir);
  return written && tiles > 0 && def.good();
}

// Magenta window pixels: only a redrawn tile shows that colour here.
int MagentaPixels(const Picture &win) {
  int n = 0;
  for (size_t i = 0; i + 2 < win.rgb.size(); i += 3) n += win.rgb[i] == 255 && win.rgb[i + 1] == 0 && win.rgb[i + 2] == 255;
  return n;
}

TEST(WorldWindow, AnArchiveInstalledThroughTheLauncherTableJoinsThePlanAndItsHdPackShows) {
  if (!getenv("KESTRUNE_TEST_X11") || !getenv("DISPLAY")) GTEST_SKIP() << "needs a display server";
  if (std::system("python3 -c 'import zipfile' 2>/dev/null") != 0) GTEST_SKIP() << "needs python3";
  const std::string rom = testsupport::rom_path("world_stock_scene");
  const std::string digest = worldtest::sha256_hex(testsupport::read_file(rom));
  const Picture ref = worldtest::HeadlessPicture(KESTRUNE_HEADLESS, rom, testsupport::make_temp_dir());
  ASSERT_EQ(ref.w, 256);

  // The package as an author ships it: a deflated ".snesmod" made by an
  // outside ZIP writer.
  const fs::path source = fs::path(testsupport::make_temp_dir()) / "pkg";
  ASSERT_TRUE(WriteRedrawnPack(rom, source));
  ASSERT_TRUE(testsupport::write_text((source / "manifest.toml").string(), Manifest("pkg.hd", digest)));
  const std::string archive = source.parent_path().string() + "/pkg.hd.snesmod";
  ASSERT_EQ(std::system(("cd '" + source.string() + "' && python3 -c \"import os, zipfile\n"
                         "with zipfile.ZipFile('" + archive + "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    for d, _, files in os.walk('.'):\n"
                         "        for f in files: z.write(os.path.join(d, f))\"")
                            .c_str()),
            0);

  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "feature on" : "feature off");
    const std::string dir = PrepareDir();
    ASSERT_FALSE(dir.empty());
    const std::string root = dir + "/mods/preloaded";
    // What the launcher does: install through the table, switch the
    // feature, commit before play.
    snes_mod_runtime_reset_c();
    ASSERT_EQ(snes_mod_runtime_initialize_c(root.c_str(), "orvandelusa-usa", digest.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    const ZazuroLauncherCModProvider *table = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->install(table->user, archive.c_str()), 1) << table->error(table->user);
    ASSERT_EQ(table->feature_enable(table->user, "pkg.hd", "main", on ? 1 : 0), 1) << table->error(table->user);
    ASSERT_EQ(table->commit(table->user, rom.c_str()), 1) << table->error(table->user);
    SnesModPlanRow rows[4] = {};
    const int planned = snes_mod_runtime_plan_rows_c(rows, 4);
    ASSERT_EQ(planned, on ? 1 : 0);
    if (on) {
      EXPECT_STREQ(rows[0].package_id, "pkg.hd");
      EXPECT_STREQ(rows[0].version, "1.0.0");
      EXPECT_STREQ(rows[0].features, "main");
    }
    snes_mod_runtime_reset_c();

    const Picture win = Photograph(KESTRUNE_WORLD_GAME, dir, "", "--rom '" + rom + "'", 1280, 720, [&](const Picture &w) {
      return on ? MagentaPixels(w) > 0 : ShowsWideMiddle(w, ref);
    });
    ASSERT_EQ(win.w, 1280) << testsupport::read_text(dir + "/err");
    const std::string err = testsupport::read_text(dir + "/err");
    EXPECT_EQ(ModLines(err), "") << err;
    // The program's mods root is relative to its working folder.
    const std::string loaded = "[hdpack] mods/preloaded/packages/pkg.hd/1.0.0/hdpack: ";
    EXPECT_EQ(err.find(loaded) != std::string::npos, on) << err;
    if (on) {
      EXPECT_GT(MagentaPixels(win), 1000) << "the redrawn tiles should show";
    } else {
      EXPECT_EQ(MagentaPixels(win), 0);
      EXPECT_TRUE(ShowsWideMiddle(win, ref));
    }
    fs::remove_all(dir);
  }
  fs::remove_all(source.parent_path());
}

}  // namespace
