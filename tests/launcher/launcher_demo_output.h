// What the stand-in host printed, without the binding stores' own
// "[Keybinds] ..." lines, which come first whenever the stores load.
#pragma once
#include <string>

inline std::string launcher_demo_results(const std::string &out) {
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    if (out.compare(at, 11, "[Keybinds] ") != 0) kept.append(out, at, end - at);
    at = end;
  }
  return kept;
}
