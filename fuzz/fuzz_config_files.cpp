// Hostile "config.ini" and "keybinds.ini" texts: the input is cut at 0xFF
// bytes into a configuration file, a file it may include, the local overlay
// and a bindings file. The first byte adds shapes that random bytes reach
// only slowly: include chains and cycles, self-includes and very long lines.
//
// Besides surviving, two properties are checked: merging the settings into
// a text twice gives what merging once gave, and a written bindings file
// reads back into the same file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_quiet.h"
#include "host/config/config.h"
#include "host/config/config_text.h"
#include "host/config/config_writer.h"
#include "host/config/keybinds.h"
#include "host/config/keymap.h"
#include "host/config/pad_gesture.h"

namespace {

std::string s_dir;

std::string at(const char *name) { return s_dir + "/" + name; }

void put(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void remove_scratch() {
  for (const char *name : {"config.ini", "config.ini.tmp", "inc.ini", "config.local.ini", "keybinds.ini",
                           "keybinds.ini.tmp"})
    std::remove(at(name).c_str());
  rmdir(s_dir.c_str());
}

std::string get(const std::string &path) {
  size_t n = 0;
  char *text = ReadWholeFile(path.c_str(), &n);
  std::string out = text ? std::string(text, n) : std::string();
  std::free(text);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  // Every write is flushed to storage; on tmpfs that costs nothing.
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  tmpl += "/kestrune-fuzz-config-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  s_dir = tmpl;
  // libFuzzer ends without running exit handlers: each run takes its
  // folder away again.
  remove_scratch();
  // The readers report every refused line.
  fuzz_quiet_target_output(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t shape = data[0];
  std::string part[4];
  int n = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF && n < 3) ++n;
    else part[n] += char(data[i]);
  }
  if (shape & 1) part[0] += "\n!include inc.ini\n";
  if (shape & 2) part[1] += "\n!include config.ini\n";  // a cycle
  if (shape & 4) part[1] += "\n!include \"inc.ini\"\n!include inc.ini\n";  // fan-out
  if (shape & 8) part[0] += "\n[Graphics]\nShader = " + std::string(70000, 's') + "\n";
  if (shape & 16) part[3] += "\n[player1]\na = " + std::string(4000, ' ') + "Q\n";
  if (shape & 32) ConfigUseStateMenuDefaults();
  if (shape & 64) ConfigEnableRewindKeys();
  if (shape & 128) ConfigSetPadSeats(8);

  if (mkdir(s_dir.c_str(), 0700) != 0) std::abort();
  const std::string cfg = at("config.ini"), local = at("config.local.ini");
  put(cfg, part[0]);
  put(at("inc.ini"), part[1]);
  put(local, part[2]);
  put(at("keybinds.ini"), part[3]);

  ConfigLoad(cfg.c_str(), local.c_str());
  ConfigReloadKeyMap(cfg.c_str());
  ConfigReloadGamepadMap(cfg.c_str());
  char name[32];
  for (int c = -1; c <= kCmdLast + 1; ++c) ConfigCommandName(c, name, sizeof name);
  for (int i = 0; i < 8 * 17; ++i) FindCmdForGamepadButton(i, 0xFFFFFFFFu >> (i % 32));

  const std::string once = ConfigMergeText(part[0].data(), part[0].size());
  const std::string twice = ConfigMergeText(once.data(), once.size());
  if (once != twice) std::abort();
  WriteConfigFile(cfg.c_str());
  ConfigRunMigrations(cfg.c_str());

  PadGestureConfigure(&g_rewind_gesture, g_config.rewind_gesture, "Select+R3", "rewind", "RewindGesture");
  PadGestureConfigure(&g_launcher_gesture, g_config.launcher_gesture, "Select+L3", "launcher", "LauncherGesture");
  PadGesturePressed(&g_rewind_gesture, 0xFFF, 0x180);

  keybinds_load(at("keybinds.ini").c_str());
  if (!keybinds_save()) std::abort();
  const std::string written = get(at("keybinds.ini"));
  keybinds_load(at("keybinds.ini").c_str());
  if (!keybinds_save() || get(at("keybinds.ini")) != written) std::abort();

  ConfigClear();
  remove_scratch();
  return 0;
}
