// The operations behind the launcher's provider table. Each takes the
// table's user pointer first (ignored), answers 1 or 0, and runs under the
// entry frame with its own name. The reads fill caller-zeroed rows and
// leave a row untouched when they refuse; the changes touch only memory
// (the commit saves "state.toml") and empty the last error on success.
#pragma once

struct ZazuroLauncherCModPackage;
struct ZazuroLauncherCModVersion;
struct ZazuroLauncherCModFeature;
struct ZazuroLauncherCModOption;
struct ZazuroLauncherCModChoice;
struct ZazuroLauncherCModDiagnostic;
struct ZazuroLauncherCModResource;

namespace Kestrune {

// ---- reads ----
int provider_package_count(void *user);
int provider_package_get(void *user, int index, ZazuroLauncherCModPackage *row);
int provider_option_get(void *user, const char *package_id, int index, ZazuroLauncherCModOption *row);
int provider_choice_get(void *user, const char *package_id, const char *option_id, int index,
                        ZazuroLauncherCModChoice *row);
int provider_version_count(void *user, const char *package_id);
int provider_version_get(void *user, const char *package_id, int index, ZazuroLauncherCModVersion *row);
const char *provider_error(void *user);
int provider_feature_count(void *user);
int provider_feature_get(void *user, int index, ZazuroLauncherCModFeature *row);
int provider_feature_option_get(void *user, const char *package_id, const char *feature_id, int index,
                                ZazuroLauncherCModOption *row);
int provider_feature_choice_get(void *user, const char *package_id, const char *feature_id, const char *option_id,
                                int index, ZazuroLauncherCModChoice *row);
int provider_diagnostic_count(void *user, const char *package_id, const char *feature_id);
int provider_diagnostic_get(void *user, const char *package_id, const char *feature_id, int index,
                            ZazuroLauncherCModDiagnostic *row);
int provider_feature_resource_count(void *user, const char *package_id, const char *feature_id);
int provider_feature_resource_get(void *user, const char *package_id, const char *feature_id, int index,
                                  ZazuroLauncherCModResource *row);

// ---- changes ----
int provider_install(void *user, const char *archive_path);
int provider_remove(void *user, const char *package_id, const char *version);
int provider_enable(void *user, const char *package_id, int enabled);
int provider_select(void *user, const char *package_id, const char *version);
int provider_set_option(void *user, const char *package_id, const char *option_id, const char *value);
int provider_commit(void *user, const char *rom_path);
int provider_feature_resource_set_path(void *user, const char *package_id, const char *feature_id,
                                       const char *resource_id, const char *path);

}  // namespace Kestrune
