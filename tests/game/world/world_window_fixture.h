// Runs a game program under the display server and photographs its window.
#pragma once
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace worldtest {

inline std::string Capture(const std::string &cmd) {
  std::string out;
  testsupport::run_command(cmd, &out);
  return out;
}

// Runs the program in `dir` (its working folder, with config.ini there) and
// photographs its window until `shown` accepts the screenshot, or until a
// generous deadline; the last screenshot of the window's size is returned.
template <typename Shown>
testsupport::Picture Photograph(const std::string &program, const std::string &dir, const std::string &env, const std::string &args,
                   int win_w, int win_h, Shown shown) {
  const std::string game = testsupport::private_program(program);
  const std::string pid = Capture("cd '" + dir + "' && " + env +
                                  " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KESTRUNE_LOG_FILE=0 '" + game +
                                  "' --config '" + dir + "/config.ini' " + args +
                                  " --exit-at-frame 3600 >'" + dir + "/out' 2>'" + dir + "/err' & echo $!");
  struct Stop {
    std::string pid;
    ~Stop() {
      // Gone, window and all, before the next run looks for its window.
      if (!pid.empty())
        std::system(("kill " + pid + " 2>/dev/null; for i in $(seq 100); do kill -0 " + pid +
                     " 2>/dev/null || break; sleep 0.05; done")
                        .c_str());
    }
  } stop{pid.substr(0, pid.find('\n'))};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  std::string id;
  while (id.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    id = testsupport::game_window_id();
  }
  if (id.empty()) return {};
  testsupport::Picture win;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (std::system(("import -window " + id + " -depth 8 '" + dir + "/shot.ppm'").c_str()) != 0) continue;
    testsupport::Picture shot = testsupport::read_ppm(dir + "/shot.ppm");
    if (shot.w != win_w || shot.h != win_h) continue;
    win = std::move(shot);
    if (shown(win)) break;
  }
  return win;
}

// The runner's picture of `rom` after 60 frames, through a PNG in `dir`;
// an empty picture when the runner or the conversion failed.
inline testsupport::Picture HeadlessPicture(const char *headless, const std::string &rom, const std::string &dir) {
  const std::string cmd = std::string("'") + headless + "' --rom '" + rom + "' --frames 60 --png '" + dir +
                          "/ref.png' >/dev/null 2>&1 && convert '" + dir + "/ref.png' -depth 8 '" + dir + "/ref.ppm'";
  if (std::system(cmd.c_str()) != 0) return {};
  return testsupport::read_ppm(dir + "/ref.ppm");
}

}  // namespace worldtest
