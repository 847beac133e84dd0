// HD picture settings around the launcher and start-up: the GPU mode-7
// renderer shown in the launcher's mod list as one built-in package backed
// by the host's Mode7 settings, and the collection of HD pack folders.
#pragma once
#include <cstddef>

#include "launcher/zazuro_launcher.h"
#include "modruntime/mod_plan_c.h"

// The provider table the launcher would otherwise get (all zero when none),
// and the copy of it with the HD package's entries in place.
extern ZazuroLauncherCModProvider g_hd_parent;
extern ZazuroLauncherCModProvider g_hd_provider;

// Where the built-in package reads and writes its settings: the host's
// [Graphics] Mode7Enabled, Mode7Scale, Mode7Supersample and its
// configuration-changed mark.
struct HdMode7Binding {
  unsigned char *enabled;
  unsigned *scale;
  unsigned *supersample;
  bool *dirty;
};
void HdProviderBind(const HdMode7Binding *binding);

// Builds g_hd_provider over a copy of `parent` (may be null) and returns it.
const ZazuroLauncherCModProvider *HdProviderBuild(const ZazuroLauncherCModProvider *parent);

// The replaced entries.
int HdPackageCount(void *user);
int HdPackageGet(void *user, int index, ZazuroLauncherCModPackage *row);
int HdLegacyOption(void *user, const char *package, int index, ZazuroLauncherCModOption *row);
int HdLegacyEnable(void *user, const char *package, int on);
int HdLegacySetOption(void *user, const char *package, const char *option, const char *value);
int HdCommit(void *user, const char *rom_path);
int HdFeatureCount(void *user);
int HdFeatureGet(void *user, int index, ZazuroLauncherCModFeature *row);
int HdOption(void *user, const char *package, const char *feature, int index, ZazuroLauncherCModOption *row);
int HdEnable(void *user, const char *package, const char *feature, int on);
int HdSetOption(void *user, const char *package, const char *feature, const char *option, const char *value);

// What the HD pack start-up step drives: the pack loader, the template-dump
// folder, the picture unit's tile look-up, and the mod runtime's plan rows
// and package folders (either may be null when the mod runtime is not
// running).
struct HdPackLoadOps {
  void (*add_dir)(const char *folder);
  void (*set_dump_dir)(const char *folder);  // null: dumping off
  void (*install)();
  int (*plan_rows)(SnesModPlanRow *rows, int max);
  int (*package_root)(const char *package, const char *version, char *out, size_t size);
};

// Loads the packs of `pack_list` (the HDPACK switch: folders separated by
// ';', empty pieces skipped), then the "hdpack" folder of every package of
// the mod plan, sets the dump folder (the HDPACK_DUMP switch, empty = off)
// and installs the look-up.
void LoadHdPacksWith(const char *pack_list, const char *dump_dir, const HdPackLoadOps *ops);
