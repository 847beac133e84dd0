// A mod provider table over plain vectors, for the Mods page's tests and
// benchmark: every operation is recorded, changes land in the vectors, and
// chosen calls can be made to fail with an error text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/zazuro_launcher_mods.h"

struct FakeModOption {
  ZazuroLauncherCModOption row{};
  std::vector<ZazuroLauncherCModChoice> choices;
};

struct FakeModPackage {
  ZazuroLauncherCModPackage row{};
  std::vector<FakeModOption> options;
  std::vector<ZazuroLauncherCModVersion> versions;
};

struct FakeModFeature {
  ZazuroLauncherCModFeature row{};
  std::vector<FakeModOption> options;
  std::vector<ZazuroLauncherCModResource> resources;
  std::vector<ZazuroLauncherCModDiagnostic> diagnostics;
};

class FakeModProvider {
 public:
  FakeModProvider();

  // The table over this provider, every slot filled; tests null slots in
  // their own copy to take operations away.
  ZazuroLauncherCModProvider table() const;

  // Row builders: ids and names, the rest left empty.
  FakeModPackage &add_package(const char *id, const char *name, const char *version = "1.0");
  FakeModFeature &add_feature(const char *package_id, const char *id, const char *name, const char *group = "");
  static FakeModOption integer_option(const char *id, const char *label, int64_t min, int64_t max, int64_t step,
                                      const char *value);
  static FakeModOption text_option(const char *id, const char *label, const char *value);

  std::vector<FakeModPackage> packages;
  std::vector<FakeModFeature> features;
  std::vector<ZazuroLauncherCModDiagnostic> load_failures;
  const char *extension = ".snesmod";
  const char *filter_label = "Test mod package (.snesmod)";

  // Every call, as "name arg arg ...".
  std::vector<std::string> calls;
  // The Nth (1-based) call of the named operation fails with `error`; 0 none.
  std::string fail_operation;
  int fail_at = 0;
  std::string error = "";
  int commits = 0;

  // For the slot functions.
  bool should_fail(const char *operation);
  int count_calls(const char *prefix) const;

 private:
  int operation_calls_ = 0;
};
