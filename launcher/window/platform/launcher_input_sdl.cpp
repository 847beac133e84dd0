// The launcher's gamepads through SDL2's game-controller API. A pad stays
// open from the poll that first lists it until the poll that no longer
// does: SDL only sends controller events for open pads, so the views'
// navigation and the binding captures depend on this table as much as the
// pad list does.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/window/platform/launcher_input.h"

namespace {

struct OpenPad {
  uint32_t id;
  SDL_GameController *pad;  // null: the entry is free
  bool gyro_on;
};

OpenPad s_open[kLauncherMaxOpenPads];

// Outside these the pad counts as moved.
constexpr int kRestAxisLimit = 7999;
// The interface speaks of 26 buttons, the count of newer SDL releases; SDL
// 2.26 knows 21, and the ones it does not know are never held.
constexpr int kButtonCount = 26;
constexpr int kKnownButtons = kButtonCount < SDL_CONTROLLER_BUTTON_MAX ? kButtonCount : SDL_CONTROLLER_BUTTON_MAX;

OpenPad *find_open(uint32_t id) {
  for (OpenPad &e : s_open)
    if (e.pad && e.id == id) return &e;
  return nullptr;
}

void close_entry(OpenPad &e) {
  if (!e.pad) return;
  if (e.gyro_on) SDL_GameControllerSetSensorEnabled(e.pad, SDL_SENSOR_GYRO, SDL_FALSE);
  // Dear ImGui's SDL back end opens the first pad for itself every frame;
  // SDL counts the openings, so this only drops ours.
  SDL_GameControllerClose(e.pad);
  e = OpenPad{};
}

void close_all() {
  for (OpenPad &e : s_open) close_entry(e);
}

void copy_text(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src ? src : ""); }

OpenPad *open_pad(int device, const LauncherGamepad &rec) {
  OpenPad *free_entry = nullptr;
  for (OpenPad &e : s_open)
    if (!e.pad) {
      free_entry = &e;
      break;
    }
  if (!free_entry) return nullptr;
  SDL_GameController *pad = SDL_GameControllerOpen(device);
  if (!pad) return nullptr;
  *free_entry = OpenPad{rec.id, pad, false};
  char *mapping = SDL_GameControllerMappingForDeviceIndex(device);
  std::printf("[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", rec.id, rec.name,
              rec.guid[0] ? rec.guid : "unknown", mapping ? mapping : "");
  std::fflush(stdout);
  SDL_free(mapping);
  return free_entry;
}

void update_gyro(OpenPad &e, LauncherGamepad &rec, bool with_gyro) {
  if (!with_gyro) {
    if (e.gyro_on) {
      SDL_GameControllerSetSensorEnabled(e.pad, SDL_SENSOR_GYRO, SDL_FALSE);
      e.gyro_on = false;
    }
    return;
  }
  if (!e.gyro_on && SDL_GameControllerHasSensor(e.pad, SDL_SENSOR_GYRO) &&
      SDL_GameControllerSetSensorEnabled(e.pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
    e.gyro_on = true;
  float v[3] = {0.0f, 0.0f, 0.0f};
  if (SDL_GameControllerGetSensorData(e.pad, SDL_SENSOR_GYRO, v, 3) == 0) {
    rec.gyro_valid = 1;
    rec.gyro = v[2];
  }
}

}  // namespace

int launcher_input_poll(LauncherGamepad *out, int max, bool with_gyro) {
  if (!out || max < 1) return 0;
  const int limit = max < kLauncherMaxOpenPads ? max : kLauncherMaxOpenPads;
  std::memset(out, 0, sizeof(LauncherGamepad) * size_t(limit));
  const int devices = SDL_NumJoysticks();
  int count = 0;
  for (int i = 0; i < devices && count < limit; i++) {
    if (!SDL_IsGameController(i)) continue;
    LauncherGamepad &rec = out[count];
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id < 0) continue;
    rec.id = uint32_t(id);
    const char *name = SDL_GameControllerNameForIndex(i);
    copy_text(rec.name, sizeof rec.name, name && name[0] ? name : "Gamepad");
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), rec.guid, int(sizeof rec.guid));
    count++;
    OpenPad *e = find_open(rec.id);
    if (!e) e = open_pad(i, rec);
    if (e) update_gyro(*e, rec, with_gyro);
  }
  if (count == 0) {
    close_all();
    return 0;
  }
  for (OpenPad &e : s_open) {
    if (!e.pad) continue;
    bool listed = false;
    for (int k = 0; k < count && !listed; k++) listed = out[k].id == e.id;
    if (!listed) close_entry(e);
  }
  return count;
}

bool launcher_input_gamepad_at_rest(uint32_t id) {
  const OpenPad *e = find_open(id);
  if (!e) return true;
  for (int b = 0; b < kKnownButtons; b++)
    if (SDL_GameControllerGetButton(e->pad, SDL_GameControllerButton(b))) return false;
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) {
    const int v = SDL_GameControllerGetAxis(e->pad, SDL_GameControllerAxis(a));
    if (v < -kRestAxisLimit || v > kRestAxisLimit) return false;
  }
  return true;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t id) {
  const OpenPad *e = find_open(id);
  if (!e) return 0;
  uint32_t mask = 0;
  for (int b = 0; b < kKnownButtons; b++)
    if (SDL_GameControllerGetButton(e->pad, SDL_GameControllerButton(b))) mask |= 1u << b;
  return mask;
}

void launcher_input_shutdown() { close_all(); }
