// One single-key edit of a 2,000-line "config.ini" by the launcher's
// binding code: the whole file read, the key found in its section, and the
// file written again beside itself and renamed over the old one. The median
// of several batches counts.
//   bench_launcher_binds [batches]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "launcher/binds/binds_file.h"
#include "launcher/binds/config_ini.h"

namespace {

constexpr int kLines = 2000;
constexpr int kPerBatch = 50;
constexpr double kFloorMs = 2.0;

// Forty sections of fifty lines each; the edited key sits in the middle one,
// between comments, blank lines and keys of similar names.
std::string make_config() {
  std::string text;
  int lines = 0;
  for (int s = 0; lines < kLines; ++s) {
    text += s == 20 ? "[GamepadMap]\n" : "[Section" + std::to_string(s) + "]\n";
    ++lines;
    for (int k = 0; k < 49 && lines < kLines; ++k, ++lines) {
      if (k % 10 == 9) text += "\n";
      else if (k % 10 == 5) text += "# ControlsP" + std::to_string(k) + " = old, chord\n";
      else text += "ControlsP" + std::to_string(k) + " = DpadUp, DpadDown, DpadLeft, DpadRight, Back\n";
    }
  }
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  char tmpl[] = "/tmp/bench-binds-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (!dir) {
    std::fprintf(stderr, "bench_launcher_binds: no scratch folder\n");
    return 1;
  }
  const std::string path = std::string(dir) + "/config.ini";
  if (!binds_write_file_atomic(path, make_config())) {
    std::fprintf(stderr, "bench_launcher_binds: cannot write %s\n", path.c_str());
    return 1;
  }
  int round = 0;
  auto step = [&] {
    const std::string value = "A, B, X, Y " + std::to_string(round++ % 10);
    launcher_ini_kv_write(path.c_str(), "GamepadMap", "Controls", value.c_str());
  };
  for (int i = 0; i < 3; i++) step();
  std::vector<double> ms;
  for (int b = 0; b < batches; b++) {
    const double t0 = bench_thread_seconds();
    for (int i = 0; i < kPerBatch; i++) step();
    ms.push_back((bench_thread_seconds() - t0) * 1e3 / kPerBatch);
  }
  std::sort(ms.begin(), ms.end());

  // The last value is in the file once, and the file kept its other lines.
  size_t len = 0;
  char *text = read_whole(path.c_str(), &len);
  const std::string after = text ? std::string(text, len) : std::string();
  std::free(text);
  const std::string last = "\nControls = A, B, X, Y " + std::to_string((round - 1) % 10) + "\n";
  const size_t at = after.find(last);
  const bool ok = at != std::string::npos && after.find("\nControls = ", at + 1) == std::string::npos &&
                  size_t(std::count(after.begin(), after.end(), '\n')) == size_t(kLines + 1);

  const double median = ms[ms.size() / 2];
  std::printf("launcher binds key write, %d-line config.ini  %.4f ms median  (min %.4f, max %.4f, %d x %d)%s  "
              "floor at most %.1f ms: %s\n",
              kLines, median, ms.front(), ms.back(), batches, kPerBatch, ok ? "" : "  WRONG RESULT", kFloorMs,
              median <= kFloorMs ? "met" : "MISSED");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ok ? 0 : 1;
}
