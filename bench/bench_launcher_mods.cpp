// Processor time of one Mods-page frame with a large mod collection: 2,000
// features in 40 groups across 500 packages, served by a provider over plain
// vectors, drawn through draw_ui in a headless Dear ImGui context at
// 1100x880 (no GL). The page rebuilds and sorts the whole feature list every
// frame, so this is the cost a user with many mods pays per frame. Both
// tabs are measured; the median of several batches counts.
//   bench_launcher_mods [batches]
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "launcher/zazuro_launcher.h"
#include "tests/launcher/mods/fake_mod_provider.h"

namespace {

constexpr int kW = 1100, kH = 880;
constexpr int kFramesPerBatch = 50;
constexpr double kFloorMs = 8.0;
// Works out to four features per package and fifty per group.
constexpr int kPackages = 500, kFeatures = 2000, kGroups = 40;

// Fills the provider with the same collection on every run, as all ids, names and groups derive
// from the loop index.
void fill(FakeModProvider &p) {
  char id[64], name[96], group[64];
  for (int i = 0; i < kPackages; i++) {
    std::snprintf(id, sizeof id, "package-%03d", i);
    std::snprintf(name, sizeof name, "Package number %d", i);
    FakeModPackage &pkg = p.add_package(id, name, "1.2.0");
    std::snprintf(pkg.row.author, sizeof pkg.row.author, "Author %d", i % 37);
    std::snprintf(pkg.row.description, sizeof pkg.row.description,
                  "A package that changes several things about the game; number %d of the collection.", i);
  }
  for (int i = 0; i < kFeatures; i++) {
    std::snprintf(id, sizeof id, "feature-%04d", i);
    // 7919 shares no factor with 2000, so each number from 0 to 1999 appears once but out of
    // order: features 0, 1 and 2 are named 0, 1919 and 1838. That gives the page's sort real work.
    std::snprintf(name, sizeof name, "Feature %d", (i * 7919) % kFeatures);
    std::snprintf(group, sizeof group, "Group %02d", i % kGroups);
    char package[64];
    // Package and group cycle at different lengths, so a package's features fall into two groups:
    // package-000 owns features 0, 500, 1000 and 1500, in groups 00, 20, 00 and 20.
    std::snprintf(package, sizeof package, "package-%03d", i % kPackages);
    FakeModFeature &f = p.add_feature(package, id, name, group);
    std::snprintf(f.row.package_name, sizeof f.row.package_name, "Package number %d", i % kPackages);
    std::snprintf(f.row.version, sizeof f.row.version, "1.2.0");
    std::snprintf(f.row.description, sizeof f.row.description, "What feature %d does, in a sentence or two.", i);
    f.row.enabled = i % 3 == 0;
    // Must match the number of options pushed below; only the first feature has any.
    f.row.option_count = i == 0 ? 2 : 0;
    if (i == 0) {
      f.options.push_back(FakeModProvider::integer_option("level", "Level", 1, 64, 4, "9"));
      f.options.push_back(FakeModProvider::text_option("name", "Name", "hello"));
    }
  }
}

int frame(LauncherModel *m) {
  return bench_imgui_frame([m] { draw_ui(m, launcher_theme_default(), kW, kH); });
}

// Ten untimed frames let the windows settle first. *ok is only ever cleared, so a single frame
// without vertices marks the whole measurement as failed.
BenchFigure measure(LauncherModel *m, int batches, bool *ok) {
  for (int i = 0; i < 10; i++) frame(m);
  return bench_batches(batches, kFramesPerBatch, [&] { *ok &= frame(m) > 0; });
}

}  // namespace

int main(int argc, char **argv) {
  const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  if (!bench_imgui_begin(kW, kH)) {
    std::fprintf(stderr, "bench_launcher_mods: the font atlas did not build\n");
    // The context exists even when the fonts failed to build, so it is destroyed on this path too.
    ImGui::DestroyContext();
    return 1;
  }

  // The provider and its table are declared before the model that is given them, so they are
  // destroyed after it.
  FakeModProvider provider;
  fill(provider);
  const ZazuroLauncherCModProvider table = provider.table();
  ZazuroLauncherCSpec spec{};
  spec.title = "Bench Game";
  spec.console_name = "SUPER NINTENDO";
  spec.mods = &table;
  std::unique_ptr<LauncherModel> m(new LauncherModel);
  launcher_model_init(m.get(), nullptr, &spec, nullptr);
  launcher_model_set_view(m.get(), kViewMods);

  bool all_ok = m->mod_provider != nullptr && m->view == kViewMods;
  const struct {
    const char *name;
    uint8_t tab;
  } tabs[] = {{"Features tab", 0}, {"Installed packages tab", 1}};
  for (const auto &tab : tabs) {
    m->mods_tab = tab.tab;
    bool ok = true;
    const BenchFigure f = measure(m.get(), batches, &ok);
    // If drawing had switched tabs, the figure would belong to the other page, so the tab is
    // checked again after the timing.
    ok &= m->mods_tab == tab.tab;
    all_ok &= ok;
    std::printf("launcher Mods page, no GL (%s, %d features, %d packages, %dx%d)  %.3f ms median  (min %.3f, max "
                "%.3f, %d x %d frames)%s  floor at most %.1f ms: %s\n",
                tab.name, kFeatures, kPackages, kW, kH, f.median, f.lo, f.hi, batches, kFramesPerBatch,
                ok ? "" : "  PAGE NOT DRAWN", kFloorMs, f.median <= kFloorMs ? "met" : "MISSED");
  }
  ImGui::DestroyContext();
  // A missed floor is only printed; the exit code reports whether the pages were drawn.
  return all_ok ? 0 : 1;
}
