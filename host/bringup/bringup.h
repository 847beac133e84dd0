// The second half of start-up: SDL, the renderer back end, the machine built
// from the ROM, the window and the audio device; and the release of what
// bring-up took.
#pragma once
#include <cstddef>
#include <cstdint>

struct GameHostDescriptor;

// The rules bring-up applies to the settings, apart from SDL.
struct WindowSizeInput {
  int window_width, window_height;  // [Graphics] WindowSize, 0 x 0 when unset
  int window_scale;                 // [Graphics] WindowScale, 0 meaning 2
  int picture_width;
  int hook_width, hook_height;  // the game's window size hooks, -1 when absent
};
// The window's size and the scale it used (1..10).
void BringUpWindowSize(const WindowSizeInput &in, int *width, int *height, int *scale);
// Shrinks a window size that does not fit in max_width x max_height to the
// largest one of the same shape that does; false when it already fit.
bool BringUpFitWindow(int *width, int *height, int max_width, int max_height);
// AudioFreq outside 11,025..48,000 becomes 44,100; AudioChannels other than 1
// or 2 becomes 2; AudioSamples not a power of two becomes 2,048.
void BringUpAudioSettings(int *freq, int *channels, int *samples);
// Frames of one 534-sample block at the device rate.
int BringUpFramesPerBlock(int rate);
// Side space of a widescreen-capable picture on each side.
int BringUpWidescreenExtra(bool widescreen_capable, int picture_width);

// A capture's size when the command line gives none: the picture at its own
// height, as wide as the display aspect draws it (256 x 224 at 8:7, 299 x
// 224 at 4:3), so that the picture fills the frame one line to one line.
void BringUpNativeCaptureSize(int picture_width, int picture_height, int display_aspect, int *width, int *height);

// The presentation back end of the run, in [Graphics] OutputMethod and
// Renderer: a Renderer that names a renderer wins; with Renderer auto (or
// none) a back end that OutputMethod names stays; with neither, the
// renderer choice's auto rule picks (OpenGL while Mode7Enabled is on).
void BringUpChooseRenderer();
// [Rewind] Enabled, Depth and Interval for rewind's next configuration.
void BringUpRewindSettings();

// The HD packs and the template dump, from the HDPACK and HDPACK_DUMP
// switches, with the tile look-up installed on the machine's PPU.
void LoadHdPacks();

// KESTRUNE_DEBUG_PORT's value is a port number (decimal, "0x" hexadecimal or
// leading-"0" octal, the whole text) from 1 to 65,535.
bool BringUpDebugPortValid(const char *text);

// The window flags passed to window creation (kept in step with the window),
// its scale (1..10), and the machine's state generation at the loop's start.
extern uint32_t g_win_flags;
extern int g_current_window_scale;
extern uint64_t g_state_generation;

// What bring-up started, released again by HostBringDown.
struct HostSession {
  uint8_t *rom = nullptr;
  size_t rom_size = 0;
  void *window = nullptr;  // the SDL window
  uint32_t audio_device = 0;
  int audio_rate = 0;
  const char *program = nullptr;  // argv[0], for the controller bindings beside it
};

// Steps from SDL initialisation to "entering main loop". On a failure the
// process ends (status 1) with the failure's line, as start-up does.
void HostBringUp(const GameHostDescriptor *desc, const char *rom_path, const char *window_title, bool capture,
                 HostSession *session);
void HostBringDown(HostSession *session);
