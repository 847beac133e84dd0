// The built-in file browser over a folder of 10,000 game files: reading,
// filtering and sorting the folder as the browser does whenever the folder
// changed, and one whole browser frame drawn headless (font atlas built to
// memory, draw data left unread) over a folder that did not change, so the
// frame costs a folder check plus the screenful of rows in view. The median of several batches counts.
//   bench_launcher_browser [batches]
#include <imgui.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_imgui.h"
#include "launcher/files/file_listing.h"
#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/file_browser.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kPerBatch = 20;
constexpr double kListFloorMs = 50.0, kFrameFloorMs = 3.0;
const std::vector<std::string> kSnes = {"*.sfc", "*.smc", "*.fig", "*.swc"};

// A folder of game files named out of order, with a few that the filter
// leaves out; null on failure.
std::string make_folder() {
  char tmpl[] = "/tmp/bench-browser-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (!dir) return {};
  const char *const ext[] = {".sfc", ".SMC", ".fig", ".txt"};
  for (int i = 0; i < kFiles; i++) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/Game %05d%s", dir, (i * 7919) % kFiles, ext[i % 4]);
    if (FILE *f = std::fopen(name, "wb")) std::fclose(f);
  }
  // A folder the user browses was last changed a while ago, not within the
  // seconds in which the browser reads a changed folder every frame.
  const timespec an_hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  utimensat(AT_FDCWD, dir, an_hour_ago, 0);
  return dir;
}

template <class Step>
BenchFigure measure(int batches, Step step) {
  for (int i = 0; i < 3; i++) step();  // the folder in the page cache, windows settled
  return bench_batches(batches, kPerBatch, step);
}

void print(const char *what, const BenchFigure &f, int batches, double floor_ms, bool ok) {
  std::printf("%s  %.4f ms median  (min %.4f, max %.4f, %d x %d)%s  floor at most %.1f ms: %s\n", what, f.median,
              f.lo, f.hi, batches, kPerBatch, ok ? "" : "  WRONG RESULT", floor_ms,
              f.median <= floor_ms ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv) {
  const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string dir = make_folder();
  if (dir.empty()) {
    std::fprintf(stderr, "bench_launcher_browser: no scratch folder\n");
    return 1;
  }
  bool ok = true;

  std::vector<ListedEntry> entries;
  const BenchFigure list = measure(batches, [&] { ok &= list_picker_folder(dir, kSnes, false, &entries); });
  ok &= entries.size() == size_t(kFiles / 4 * 3);
  print("launcher browser listing, 10000 files (read, filter, sort)", list, batches, kListFloorMs, ok);

  bool frame_ok = bench_imgui_begin(1100, 880);
  const LauncherTheme &theme = launcher_theme_default();

  std::unique_ptr<LauncherModel> model(new LauncherModel());
  const char *const patterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
  open_builtin_file_picker(model.get(), kPickGame, nullptr, patterns, 4, "SNES ROM", false);
  std::snprintf(g_rom_picker.directory, sizeof g_rom_picker.directory, "%s", dir.c_str());
  int vertices = 0;
  const BenchFigure frame = measure(
      batches, [&] { vertices = bench_imgui_frame([&] { draw_builtin_rom_picker_popup(model.get(), theme); }); });
  // A frame that drew the browser open, and only a screenful of rows: far
  // fewer vertices than 7,500 labels would need.
  frame_ok &= g_rom_picker.open && vertices > 0 && vertices < 40000;
  print("launcher browser frame, 10000 files (popup drawn, no GL)", frame, batches, kFrameFloorMs, frame_ok);
  ImGui::DestroyContext();

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ok && frame_ok ? 0 : 1;
}
