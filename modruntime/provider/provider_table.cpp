// The one provider table the launcher reaches the mod runtime through.
// Constant data: the host copies it by value and lays its own entries over
// some slots.
#include "launcher/zazuro_launcher.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/core/mod_validate.h"
#include "modruntime/mod_provider_c.h"
#include "modruntime/provider/provider_ops.h"

namespace Kestrune {

namespace {

// Applying a lobby's mods and the load-failure list belong to the launcher's
// side; this runtime offers neither, and the launcher skips null slots.
constexpr ZazuroLauncherCModProvider kProvider = {
    .user = nullptr,
    .package_count = provider_package_count,
    .package_get = provider_package_get,
    .option_get = provider_option_get,
    .choice_get = provider_choice_get,
    .version_count = provider_version_count,
    .version_get = provider_version_get,
    .install = provider_install,
    .remove = provider_remove,
    .enable = provider_enable,
    .select = provider_select,
    .set_option = provider_set_option,
    .commit = provider_commit,
    .error = provider_error,
    .feature_count = provider_feature_count,
    .feature_get = provider_feature_get,
    .feature_option_get = provider_feature_option_get,
    .feature_choice_get = provider_feature_choice_get,
    .feature_enable = provider_feature_enable,
    .feature_set_option = provider_feature_set_option,
    .diagnostic_count = provider_diagnostic_count,
    .diagnostic_get = provider_diagnostic_get,
    .archive_extension = ".snesmod",
    .archive_filter_label = "Kestrune mod package (.snesmod)",
    .apply_mods_for_rom = nullptr,
    .feature_resource_count = provider_feature_resource_count,
    .feature_resource_get = provider_feature_resource_get,
    .feature_resource_set_path = provider_feature_resource_set_path,
    .load_failure_count = nullptr,
    .load_failure_get = nullptr,
};
static_assert(!kProvider.user && !kProvider.apply_mods_for_rom && !kProvider.load_failure_count && !kProvider.load_failure_get,
              "the user pointer and the launcher-side slots stay null");

}  // namespace

const ZazuroLauncherCModProvider *mod_runtime_launcher_provider() { return &kProvider; }

}  // namespace Kestrune

const ZazuroLauncherCModProvider *snes_mod_runtime_launcher_provider_c() {
  try {
    return Kestrune::state().initialized ? &Kestrune::kProvider : nullptr;
  } catch (...) {
    // Building the runtime record can only fail for want of memory; no
    // table then, as before initialisation.
    return nullptr;
  }
}
