#include "host/entry/config_anchor.h"

#include <cstdio>
#include <cstring>

#include "host/services/state/host_state.h"
#include "platform/posix/platform_paths.h"
#include "runtime/rtl/game_host_descriptor.h"

const char kDefaultConfigIniContent[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Skip drawing frames when this machine cannot keep up (consoles)\n"
    "FrameSkip = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Screenshot = PrintScreen\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

namespace {
// The stretch that the state-menu key defaults replace: the built-in lines
// for SaveStateMenu, Rewind, Screenshot and Load.
constexpr size_t kStateKeysFrom = 1245;
constexpr size_t kStateKeysTo = 1391;
const char kStateMenuKeys[] =
    "SaveStateMenu = F7\n"
    "Rewind = F8\n"
    "Screenshot = PrintScreen\n"
    "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n";

bool write_text(const char *path, const std::string &text) {
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool opens(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}
}  // namespace

std::string DefaultConfigText(const GameHostDescriptor *game) {
  if (game && game->default_config_text) return game->default_config_text;
  const std::string built_in = kDefaultConfigIniContent;
  if (!game || !game->state_menu_default_keys) return built_in;
  return built_in.substr(0, kStateKeysFrom) + kStateMenuKeys + built_in.substr(kStateKeysTo);
}

void EnsureConfigIniNextToExe(const char *argv0) {
  if (opens("config.ini")) return;
  const std::string text = DefaultConfigText(g_game);
  if (write_text("config.ini", text)) {
    std::puts("[config.ini] Generated config.ini in the anchored directory");
    return;
  }
  if (!argv0) return;
  const char *slash = std::strrchr(argv0, '/');
  const char *back = std::strrchr(argv0, '\\');
  const char *sep = back > slash ? back : slash;
  if (!sep) return;
  const size_t dir_len = size_t(sep - argv0);
  if (dir_len >= 1012) return;
  const std::string dir(argv0, dir_len);
  const std::string path = dir + "/config.ini";
  if (!write_text(path.c_str(), text)) {
    std::printf("Warning: could not write default config.ini to %s\n", path.c_str());
    return;
  }
  std::printf("[config.ini] Generated %s\n", path.c_str());
  if (!platform_change_dir(dir.c_str())) std::printf("Warning: could not chdir to %s\n", dir.c_str());
}
