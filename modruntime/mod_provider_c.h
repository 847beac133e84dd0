// The launcher's view of the mod runtime: one constant table of 30 slots
// (functions and texts only) over fixed-size row records, defined with the
// launcher's interface.
#pragma once

struct ZazuroLauncherCModProvider;

// The table once the runtime has started, else null; never fails.
const ZazuroLauncherCModProvider *snes_mod_runtime_launcher_provider_c();

namespace Kestrune {
// The same table whatever the runtime's state.
const ZazuroLauncherCModProvider *mod_runtime_launcher_provider();
}  // namespace Kestrune
