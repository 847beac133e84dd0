// The mod provider table the launcher reaches mods through, and the row
// records its get operations fill. The mod runtime fills one table, the host
// wraps it, and the launcher only ever calls through it.
#pragma once
#include <cstddef>
#include <cstdint>

// Row records that the provider's get operations fill. Every text is a
// NUL-terminated UTF-8 string cut to its field; a successful get zeroes the
// whole row first, so fields an operation does not name stay empty.

struct ZazuroLauncherCModAuthorLink {
  char name[64];  // the piece of the author text shown as a link
  char url[192];
};

// Every text length here is a multiple of 4 and the other members are 32-bit integers, so the
// compiler has no reason to pad: the row is the plain sum of its fields, 4148 bytes. A text of,
// say, 97 bytes would break that and shift everything behind it.
struct ZazuroLauncherCModPackage {
  // Package operations are keyed by this text, not by the row's index. The field holds 95 bytes
  // plus the terminator.
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  // The links sit inside the row rather than behind a pointer, so a caller has nothing to free and
  // a copied row is complete. They take 10 * 256 = 2560 bytes however many are filled.
  ZazuroLauncherCModAuthorLink author_links[10];
  // Counts the entries in use. The array ends at 10, so a loop driven by this number must stay
  // within that bound.
  int32_t author_link_count;
  char description[512];
  char license[64];
  char source_label[128];
  char source_url[256];
  char status[256];
  int32_t enabled;
  // Bounds the index for `option_get`. The table has no operation that counts options, so this
  // field is the place to learn it.
  int32_t option_count;
  int32_t removable;
  int32_t needs_attention;
};

struct ZazuroLauncherCModVersion {
  char version[32];
  int32_t selected;
  int32_t idle;  // none of this version's features is enabled
};

// `feature_count` and `feature_get` take no package, so one index runs over the features of all
// packages. The row therefore repeats the package's id, version and name, and a list can be drawn
// without a `package_get` for each feature.
struct ZazuroLauncherCModFeature {
  char id[96];
  // The `feature_*` operations that act on one feature take this text together with `id`. Keep the
  // two as a pair; `id` alone does not address a feature.
  char package_id[96];
  char version[32];  // the package's
  char package_name[128];
  char name[128];
  char author[96];
  ZazuroLauncherCModAuthorLink author_links[10];
  int32_t author_link_count;
  char description[512];
  char source_label[128];
  char source_url[256];
  char group[96];
  char status[256];
  int32_t enabled;
  int32_t option_count;
  int32_t needs_attention;
  int32_t camera_controls;
  int32_t hidden_unless_enabled;  // listed only while on
  int32_t maturity;               // 0 regular, 1 experimental, 2 developer instrument
};

// Option `kind` values.
enum { kZazuroLauncherOptionBoolean = 0, kZazuroLauncherOptionChoice = 1, kZazuroLauncherOptionInteger = 2, kZazuroLauncherOptionText = 3 };

// Filled by both `option_get` and `feature_option_get`, so a layout change affects package options
// and feature options alike.
struct ZazuroLauncherCModOption {
  char id[96];
  char label[128];
  char help[512];
  char group[96];
  // The value is text for every `kind`, and `set_option` and `feature_set_option` take text as
  // well, so numbers and booleans need converting in both directions.
  char value[128];
  char default_value[128];
  int32_t kind;  // 0 boolean, 1 choice, 2 integer, 3 text
  int64_t min, max, step;
  // Bounds the index for `choice_get` or `feature_choice_get`, since the table has no operation
  // that counts choices.
  int32_t choice_count;
  int32_t locked;
};

struct ZazuroLauncherCModChoice {
  // Same 128 bytes as `value` in the option row, so any choice that fits here also fits there
  // without being cut.
  char value[128];
  char label[128];  // empty: the launcher shows `value`
};

// Shared by `diagnostic_get`, which asks about one package and feature, and `load_failure_get`,
// which is given an index alone.
struct ZazuroLauncherCModDiagnostic {
  int32_t severity;  // 2 error
  char resource[192];
  char message[512];
  char other_package[96];
  char other_feature[96];
};

struct ZazuroLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char patterns[128];  // comma-separated
  char file_description[128];
  int32_t required;
  int32_t ok;  // the current path was accepted
  char format[64];
};

// 30 pointer-sized slots, functions and texts only, so a table can be copied
// by value. Slot 0 is the user pointer every operation gets back first.
// Operations answer 1 on success and 0 otherwise; counts answer the count.
// A null slot is an operation not offered.
struct ZazuroLauncherCModProvider {
  // Copying the table copies only this pointer, so every copy works on the same provider state.
  void *user;                                                                                          // 0
  int (*package_count)(void *user);                                                                    // 1
  int (*package_get)(void *user, int index, ZazuroLauncherCModPackage *out);                           // 2
  int (*option_get)(void *user, const char *package_id, int index, ZazuroLauncherCModOption *out);     // 3
  int (*choice_get)(void *user, const char *package_id, const char *option_id, int index,
                    ZazuroLauncherCModChoice *out);                                                    // 4
  int (*version_count)(void *user, const char *package_id);                                            // 5
  int (*version_get)(void *user, const char *package_id, int index, ZazuroLauncherCModVersion *out);   // 6
  int (*install)(void *user, const char *archive_path);                                                // 7
  int (*remove)(void *user, const char *package_id, const char *version);                              // 8
  int (*enable)(void *user, const char *package_id, int enabled);                                      // 9
  int (*select)(void *user, const char *package_id, const char *version);                              // 10
  int (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);     // 11
  int (*commit)(void *user, const char *rom_path);                                                     // 12
  // An exception to the 1 or 0 answers: this one returns text, so its result must not be tested as
  // a success flag.
  const char *(*error)(void *user);                                                                    // 13
  int (*feature_count)(void *user);                                                                    // 14
  int (*feature_get)(void *user, int index, ZazuroLauncherCModFeature *out);                           // 15
  int (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int index,
                            ZazuroLauncherCModOption *out);                                            // 16
  int (*feature_choice_get)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                            int index, ZazuroLauncherCModChoice *out);                                 // 17
  int (*feature_enable)(void *user, const char *package_id, const char *feature_id, int enabled);      // 18
  int (*feature_set_option)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                            const char *value);                                                        // 19
  int (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);                 // 20
  int (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int index,
                        ZazuroLauncherCModDiagnostic *out);                                            // 21
  // This slot and the next are plain data, read without a call. A copied table shares the texts,
  // so they have to outlive every copy.
  const char *archive_extension;                                                                       // 22
  const char *archive_filter_label;                                                                    // 23
  int (*apply_mods_for_rom)(void *user, const char *rom_path);                                         // 24
  int (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);           // 25
  int (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int index,
                              ZazuroLauncherCModResource *out);                                        // 26
  // Answers only 1 or 0. The resulting `ok`, `status` and `path` have to be read again through
  // `feature_resource_get`.
  int (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                   const char *resource_id, const char *path);                         // 27
  int (*load_failure_count)(void *user);                                                               // 28
  int (*load_failure_get)(void *user, int index, ZazuroLauncherCModDiagnostic *out);                   // 29
};

// The layout is shared with a launcher built separately: pin it.
#define ZAZURO_SLOT(field, n) \
  static_assert(offsetof(ZazuroLauncherCModProvider, field) == (n) * sizeof(void *), "slot " #n " is " #field)
// Catches a slot added at the end, which leaves every earlier offset unchanged and would pass all
// the checks below. With 8-byte pointers the table is 240 bytes.
static_assert(sizeof(ZazuroLauncherCModProvider) == 30 * sizeof(void *), "the provider table has 30 slots");
// These checks tie each name to its position. `package_count`, `feature_count` and
// `load_failure_count` have the same type, so swapping two of them would still compile at every
// call and reach the wrong function; here the swap stops the build.
ZAZURO_SLOT(user, 0);
ZAZURO_SLOT(package_count, 1);
ZAZURO_SLOT(package_get, 2);
ZAZURO_SLOT(option_get, 3);
ZAZURO_SLOT(choice_get, 4);
ZAZURO_SLOT(version_count, 5);
ZAZURO_SLOT(version_get, 6);
ZAZURO_SLOT(install, 7);
ZAZURO_SLOT(remove, 8);
ZAZURO_SLOT(enable, 9);
ZAZURO_SLOT(select, 10);
ZAZURO_SLOT(set_option, 11);
ZAZURO_SLOT(commit, 12);
ZAZURO_SLOT(error, 13);
ZAZURO_SLOT(feature_count, 14);
ZAZURO_SLOT(feature_get, 15);
ZAZURO_SLOT(feature_option_get, 16);
ZAZURO_SLOT(feature_choice_get, 17);
ZAZURO_SLOT(feature_enable, 18);
ZAZURO_SLOT(feature_set_option, 19);
ZAZURO_SLOT(diagnostic_count, 20);
ZAZURO_SLOT(diagnostic_get, 21);
ZAZURO_SLOT(archive_extension, 22);
ZAZURO_SLOT(archive_filter_label, 23);
ZAZURO_SLOT(apply_mods_for_rom, 24);
ZAZURO_SLOT(feature_resource_count, 25);
ZAZURO_SLOT(feature_resource_get, 26);
ZAZURO_SLOT(feature_resource_set_path, 27);
ZAZURO_SLOT(load_failure_count, 28);
ZAZURO_SLOT(load_failure_get, 29);
#undef ZAZURO_SLOT

// The size is checked as well as the offset because padding can hide a change. If the option row's
// `kind` grew from 4 to 8 bytes, it would fill the gap behind it and `min` would still start at
// 1096; only the size test would fail.
#define ZAZURO_FIELD(row, field, offset, size)                                              \
  static_assert(offsetof(row, field) == (offset) && sizeof(row::field) == (size), #row "." #field)
ZAZURO_FIELD(ZazuroLauncherCModAuthorLink, name, 0, 64);
ZAZURO_FIELD(ZazuroLauncherCModAuthorLink, url, 64, 192);
static_assert(sizeof(ZazuroLauncherCModAuthorLink) == 256, "author link row");

ZAZURO_FIELD(ZazuroLauncherCModPackage, id, 0, 96);
ZAZURO_FIELD(ZazuroLauncherCModPackage, version, 96, 32);
ZAZURO_FIELD(ZazuroLauncherCModPackage, name, 128, 128);
ZAZURO_FIELD(ZazuroLauncherCModPackage, author, 256, 96);
// 352 + 10 * 256 = 2912, where the count begins. Changing the number of links moves every later
// field by 256 bytes per entry.
ZAZURO_FIELD(ZazuroLauncherCModPackage, author_links, 352, 2560);
ZAZURO_FIELD(ZazuroLauncherCModPackage, author_link_count, 2912, 4);
ZAZURO_FIELD(ZazuroLauncherCModPackage, description, 2916, 512);
ZAZURO_FIELD(ZazuroLauncherCModPackage, license, 3428, 64);
ZAZURO_FIELD(ZazuroLauncherCModPackage, source_label, 3492, 128);
ZAZURO_FIELD(ZazuroLauncherCModPackage, source_url, 3620, 256);
ZAZURO_FIELD(ZazuroLauncherCModPackage, status, 3876, 256);
ZAZURO_FIELD(ZazuroLauncherCModPackage, enabled, 4132, 4);
ZAZURO_FIELD(ZazuroLauncherCModPackage, option_count, 4136, 4);
ZAZURO_FIELD(ZazuroLauncherCModPackage, removable, 4140, 4);
ZAZURO_FIELD(ZazuroLauncherCModPackage, needs_attention, 4144, 4);
// The last field starts at 4144 and takes 4 bytes. The total guards against a field appended after
// it, which no offset check would see.
static_assert(sizeof(ZazuroLauncherCModPackage) == 4148, "package row");

ZAZURO_FIELD(ZazuroLauncherCModVersion, version, 0, 32);
ZAZURO_FIELD(ZazuroLauncherCModVersion, selected, 32, 4);
ZAZURO_FIELD(ZazuroLauncherCModVersion, idle, 36, 4);
static_assert(sizeof(ZazuroLauncherCModVersion) == 40, "version row");

ZAZURO_FIELD(ZazuroLauncherCModFeature, id, 0, 96);
ZAZURO_FIELD(ZazuroLauncherCModFeature, package_id, 96, 96);
ZAZURO_FIELD(ZazuroLauncherCModFeature, version, 192, 32);
ZAZURO_FIELD(ZazuroLauncherCModFeature, package_name, 224, 128);
ZAZURO_FIELD(ZazuroLauncherCModFeature, name, 352, 128);
ZAZURO_FIELD(ZazuroLauncherCModFeature, author, 480, 96);
ZAZURO_FIELD(ZazuroLauncherCModFeature, author_links, 576, 2560);
ZAZURO_FIELD(ZazuroLauncherCModFeature, author_link_count, 3136, 4);
ZAZURO_FIELD(ZazuroLauncherCModFeature, description, 3140, 512);
ZAZURO_FIELD(ZazuroLauncherCModFeature, source_label, 3652, 128);
ZAZURO_FIELD(ZazuroLauncherCModFeature, source_url, 3780, 256);
ZAZURO_FIELD(ZazuroLauncherCModFeature, group, 4036, 96);
ZAZURO_FIELD(ZazuroLauncherCModFeature, status, 4132, 256);
ZAZURO_FIELD(ZazuroLauncherCModFeature, enabled, 4388, 4);
ZAZURO_FIELD(ZazuroLauncherCModFeature, option_count, 4392, 4);
ZAZURO_FIELD(ZazuroLauncherCModFeature, needs_attention, 4396, 4);
ZAZURO_FIELD(ZazuroLauncherCModFeature, camera_controls, 4400, 4);
ZAZURO_FIELD(ZazuroLauncherCModFeature, hidden_unless_enabled, 4404, 4);
ZAZURO_FIELD(ZazuroLauncherCModFeature, maturity, 4408, 4);
// 4408 + 4 = 4412, so nothing follows `maturity`.
static_assert(sizeof(ZazuroLauncherCModFeature) == 4412, "feature row");

ZAZURO_FIELD(ZazuroLauncherCModOption, id, 0, 96);
ZAZURO_FIELD(ZazuroLauncherCModOption, label, 96, 128);
ZAZURO_FIELD(ZazuroLauncherCModOption, help, 224, 512);
ZAZURO_FIELD(ZazuroLauncherCModOption, group, 736, 96);
ZAZURO_FIELD(ZazuroLauncherCModOption, value, 832, 128);
ZAZURO_FIELD(ZazuroLauncherCModOption, default_value, 960, 128);
ZAZURO_FIELD(ZazuroLauncherCModOption, kind, 1088, 4);
// `kind` ends at 1092, but a 64-bit integer aligned to 8 starts at 1096, leaving 4 bytes of
// padding. An ABI that aligns `int64_t` to 4 inside structs, as 32-bit x86 Linux does, would put
// this at 1092 and stop the build here.
ZAZURO_FIELD(ZazuroLauncherCModOption, min, 1096, 8);
ZAZURO_FIELD(ZazuroLauncherCModOption, max, 1104, 8);
ZAZURO_FIELD(ZazuroLauncherCModOption, step, 1112, 8);
ZAZURO_FIELD(ZazuroLauncherCModOption, choice_count, 1120, 4);
ZAZURO_FIELD(ZazuroLauncherCModOption, locked, 1124, 4);
// 1128 is 141 * 8, so the row needs no tail padding and an array of rows is packed without gaps.
static_assert(sizeof(ZazuroLauncherCModOption) == 1128, "option row");

ZAZURO_FIELD(ZazuroLauncherCModChoice, value, 0, 128);
ZAZURO_FIELD(ZazuroLauncherCModChoice, label, 128, 128);
static_assert(sizeof(ZazuroLauncherCModChoice) == 256, "choice row");

ZAZURO_FIELD(ZazuroLauncherCModDiagnostic, severity, 0, 4);
ZAZURO_FIELD(ZazuroLauncherCModDiagnostic, resource, 4, 192);
ZAZURO_FIELD(ZazuroLauncherCModDiagnostic, message, 196, 512);
ZAZURO_FIELD(ZazuroLauncherCModDiagnostic, other_package, 708, 96);
ZAZURO_FIELD(ZazuroLauncherCModDiagnostic, other_feature, 804, 96);
// 4 + 192 + 512 + 96 + 96 = 900. The leading integer is why every text here starts 4 bytes later
// than the text lengths alone suggest.
static_assert(sizeof(ZazuroLauncherCModDiagnostic) == 900, "diagnostic row");

ZAZURO_FIELD(ZazuroLauncherCModResource, id, 0, 96);
ZAZURO_FIELD(ZazuroLauncherCModResource, label, 96, 128);
ZAZURO_FIELD(ZazuroLauncherCModResource, description, 224, 512);
ZAZURO_FIELD(ZazuroLauncherCModResource, path, 736, 1024);
ZAZURO_FIELD(ZazuroLauncherCModResource, status, 1760, 256);
ZAZURO_FIELD(ZazuroLauncherCModResource, patterns, 2016, 128);
ZAZURO_FIELD(ZazuroLauncherCModResource, file_description, 2144, 128);
ZAZURO_FIELD(ZazuroLauncherCModResource, required, 2272, 4);
ZAZURO_FIELD(ZazuroLauncherCModResource, ok, 2276, 4);
ZAZURO_FIELD(ZazuroLauncherCModResource, format, 2280, 64);
// `format` comes after the two flags, so the row ends in text: 2280 + 64 = 2344.
static_assert(sizeof(ZazuroLauncherCModResource) == 2344, "resource row");
#undef ZAZURO_FIELD
