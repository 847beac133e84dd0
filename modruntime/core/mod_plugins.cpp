#include "modruntime/core/mod_plugins.h"

#include <algorithm>
#include <map>
#include <vector>

#include "modruntime/core/mod_model.h"
#include "modruntime/core/mod_runtime.h"

namespace Kestrune {

namespace {

// Plug-ins register from static initialisers of other files, which may run
// before this file's. The map is therefore made on first use; the hook lists
// are constant-initialised (an empty vector is all zeros before any code
// runs), which also spares the per-frame walks a first-use guard.
std::map<std::string, RegisteredPlugin> &registered_plugins() {
  static std::map<std::string, RegisteredPlugin> plugins;
  return plugins;
}
constinit std::vector<SnesModResetFn> reset_callbacks;
constinit std::vector<SnesModFrameFn> frame_callbacks;
constinit std::vector<SnesModInputFilterFn> input_filters;
constinit std::vector<SnesModApuWriteFn> apu_write_callbacks;
constinit uint32_t synthetic_sram_size = 0;

template <typename Fn>
int add_hook(std::vector<Fn> &list, Fn fn) {
  if (!fn) return 0;
  if (std::find(list.begin(), list.end(), fn) == list.end()) list.push_back(fn);
  return 1;
}

int register_plugin(const char *id, SnesModActivateFn activate, bool presentation_only) {
  if (!id || !activate) return 0;
  const std::string key = id;
  if (!valid_id(key)) return 0;
  auto &plugins = registered_plugins();
  auto it = plugins.find(key);
  if (it == plugins.end()) {
    it = plugins.emplace(key, RegisteredPlugin{}).first;
    it->second.activate = activate;
  } else if (it->second.activate != activate) {
    return 0;
  }
  if (presentation_only) it->second.presentation_only = true;
  return 1;
}

}  // namespace

const RegisteredPlugin *registered_plugin(const std::string &id) {
  const auto &plugins = registered_plugins();
  const auto it = plugins.find(id);
  return it == plugins.end() ? nullptr : &it->second;
}

void mod_runtime_activate_plugins() {
  Runtime &runtime = state();
  if (!runtime.initialized) return;
  frame_callbacks.clear();
  input_filters.clear();
  apu_write_callbacks.clear();
  synthetic_sram_size = 0;
  // A reset callback may register another one; that one waits for the next
  // activation, like a hook added during any other walk.
  const size_t resets = reset_callbacks.size();
  for (size_t i = 0; i < resets && i < reset_callbacks.size(); i++) reset_callbacks[i]();
  // An activation function may reach the runtime (a query, a persisted
  // change); the plan is copied so that nothing it does can move it.
  const std::vector<ResolvedPlugin> plan = runtime.committed.plugins;
  for (const ResolvedPlugin &plugin : plan)
    if (plugin.activate) plugin.activate();
}

}  // namespace Kestrune

using namespace Kestrune;

int snes_mod_register_activation_plugin(const char *id, SnesModActivateFn activate) {
  return mod_entry("snes_mod_register_activation_plugin", 0, [&] { return register_plugin(id, activate, false); });
}

int snes_mod_register_presentation_plugin(const char *id, SnesModActivateFn activate) {
  return mod_entry("snes_mod_register_presentation_plugin", 0, [&] { return register_plugin(id, activate, true); });
}

int snes_mod_register_reset_callback(SnesModResetFn fn) {
  return mod_entry("snes_mod_register_reset_callback", 0, [&] { return add_hook(reset_callbacks, fn); });
}

int snes_mod_register_frame_callback(SnesModFrameFn fn) {
  return mod_entry("snes_mod_register_frame_callback", 0, [&] { return add_hook(frame_callbacks, fn); });
}

int snes_mod_register_input_filter(SnesModInputFilterFn fn) {
  return mod_entry("snes_mod_register_input_filter", 0, [&] { return add_hook(input_filters, fn); });
}

int snes_mod_register_apu_write_callback(SnesModApuWriteFn fn) {
  return mod_entry("snes_mod_register_apu_write_callback", 0, [&] { return add_hook(apu_write_callbacks, fn); });
}

void snes_mod_runtime_activate_plugins_c() {
  mod_entry("snes_mod_runtime_activate_plugins_c", 0, [] {
    mod_runtime_activate_plugins();
    return 0;
  });
}

// The walks index the list afresh on every step, since a hook may add to it
// (and so move its storage); the count taken at the start keeps a newcomer
// for the next walk, and the second bound keeps a walk inside a list that a
// hook emptied by activating again.

uint32_t snes_mod_filter_inputs_c(uint32_t input) {
  const size_t n = input_filters.size();
  if (n == 0) return input;
  uint32_t word = input;
  mod_entry("snes_mod_filter_inputs_c", 0, [&] {
    for (size_t i = 0; i < n && i < input_filters.size(); i++) word = input_filters[i](word);
    return 0;
  });
  return word;
}

void snes_mod_runtime_frame_tick_c() {
  const size_t n = frame_callbacks.size();
  if (n == 0) return;
  mod_entry("snes_mod_runtime_frame_tick_c", 0, [&] {
    for (size_t i = 0; i < n && i < frame_callbacks.size(); i++) frame_callbacks[i]();
    return 0;
  });
}

int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  const size_t n = apu_write_callbacks.size();
  if (n == 0) return 0;
  return mod_entry("snes_mod_runtime_filter_apu_write_c", 0, [&] {
    for (size_t i = 0; i < n && i < apu_write_callbacks.size(); i++)
      if (apu_write_callbacks[i](address, value)) return 1;
    return 0;
  });
}

int snes_mod_request_synthetic_sram_c(uint32_t bytes) {
  if (bytes < 1024 || bytes > 131072 || (bytes & (bytes - 1))) return 0;
  if (synthetic_sram_size != 0 && synthetic_sram_size != bytes) return 0;
  synthetic_sram_size = bytes;
  return 1;
}

uint32_t snes_mod_runtime_synthetic_sram_size_c() { return synthetic_sram_size; }

void snes_mod_hooks_clear_for_tests() {
  reset_callbacks.clear();
  frame_callbacks.clear();
  input_filters.clear();
  apu_write_callbacks.clear();
  synthetic_sram_size = 0;
}
