// Temporary stand-ins for the Mods page's own functions, so the feature list
// links before the page lands.
#include "launcher/window/ui/mods_view.h"

// Lets code that uses the page's functions link without the page: drawing and installing do
// nothing, while the archive and feature queries give real answers. It can't be linked together
// with mods_page.cpp, which defines the same functions.
void draw_mods_page(LauncherModel *, const LauncherTheme &) {}

const char *mod_archive_extension(const ZazuroLauncherCModProvider *provider) {
  return provider && provider->archive_extension && provider->archive_extension[0] ? provider->archive_extension
                                                                                  : ".psxmod";
}
const char *mod_archive_filter_label(const ZazuroLauncherCModProvider *provider) {
  return provider && provider->archive_filter_label && provider->archive_filter_label[0]
             ? provider->archive_filter_label
             : "Pallisk mod package (.psxmod)";
}
bool mod_provider_has_features(const ZazuroLauncherCModProvider *provider) {
  return provider && provider->feature_count && provider->feature_get && provider->feature_option_get &&
         provider->feature_enable && provider->feature_set_option;
}

void mod_install_request(LauncherModel *, const char *) {}
void mod_install_poll(LauncherModel *, const LauncherTheme &) {}
// Agrees with the empty request above: nothing is ever queued, so nothing is pending.
bool mod_install_pending() { return false; }
