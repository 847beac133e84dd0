// SDL start-up, the game window and the audio device: the platform side of
// the host's bring-up. Callers see plain types; SDL stays in this folder.
#pragma once
#include <cstdint>

struct SDL_Window;

// Window flags, with SDL's bit values.
constexpr uint32_t kWinFullscreen = 0x1;
constexpr uint32_t kWinOpenGL = 0x2;
constexpr uint32_t kWinHidden = 0x8;
constexpr uint32_t kWinBorderless = 0x10;
constexpr uint32_t kWinResizable = 0x20;

// Capture mode brings up video alone; otherwise audio, video and gamepads.
bool PlatformSdlInit(bool video_only);
void PlatformSdlQuit();
const char *PlatformSdlError();
// Current drivers, "(none)" when absent.
const char *PlatformVideoDriver();
const char *PlatformAudioDriver();
// Whether a display can be had at all (a display server, or a driver chosen
// explicitly through SDL_VIDEODRIVER).
bool PlatformDisplayAvailable();

// The largest window side SDL creates.
constexpr int kMaxWindowSide = 16384;
// The first display's usable area (without panels and docks); false, with
// the sizes untouched, when video is not up or the display is unknown.
bool PlatformDisplayUsableSize(int *width, int *height);

// Creates the game window centred, with the drag and resize hit test.
SDL_Window *PlatformCreateWindow(const char *title, int width, int height, uint32_t flags);
void PlatformDestroyWindow(SDL_Window *window);
void PlatformWindowSize(SDL_Window *window, int *width, int *height);

// Playback devices for the log.
int PlatformAudioDeviceCount();
// Why SDL's audio could not start, or null when it did.
const char *PlatformAudioInitError();
const char *PlatformAudioDeviceName(int index);
