// The registry of trusted plug-ins as the rest of the mod runtime reads it.
#pragma once
#include <string>

#include "modruntime/mod_plugins_c.h"

namespace Kestrune {

struct RegisteredPlugin {
  SnesModActivateFn activate = nullptr;
  bool presentation_only = false;
};

// The entry registered under `id`, byte for byte; null when none.
const RegisteredPlugin *registered_plugin(const std::string &id);

// The body of snes_mod_runtime_activate_plugins_c.
void mod_runtime_activate_plugins();

}  // namespace Kestrune
