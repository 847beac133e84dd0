// Coverage capture inside a test: a fresh temporary coverage folder, the
// capture's environment switches cleared, no identity, checkpoint hook or
// entry probe (as before any ROM was loaded; loading one installs them),
// the switch turned on or off through the launch override; the switch, the
// environment and the folder are put back on destruction.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/coverage/coverage.h"
#include "runtime/switches/switches.h"
#include "support/test_support.h"

namespace coveragetest {

// Sets or clears environment variables and restores them on destruction.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->was_set)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
    switches_reload();
  }
  // value null = unset.
  void set(const char *name, const char *value) {
    const char *old = std::getenv(name);
    saved_.push_back({name, old ? old : "", old != nullptr});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
    switches_reload();
  }

 private:
  struct Saved {
    std::string name, value;
    bool was_set;
  };
  std::vector<Saved> saved_;
};

// The names of every environment switch the capture reads.
inline const char *const kCaptureSwitches[] = {"KESTRUNE_TIER2_CAPTURE",  "KESTRUNE_TIER2",
                                              "KESTRUNE_TIER2_JOURNAL",  "KESTRUNE_TIER2_MANIFEST",
                                              "KESTRUNE_COVERAGE_DIR"};

class ScopedCoverageCapture {
 public:
  explicit ScopedCoverageCapture(bool on = true) : dir_(testsupport::make_temp_dir()) {
    for (const char *name : kCaptureSwitches) env_.set(name, nullptr);
    env_.set("KESTRUNE_COVERAGE_DIR", dir_.c_str());
    tier2_capture_set_checkpoint_hook(nullptr);
    tier2_capture_set_entry_probe(nullptr);
    // Closes any journal and forgets paths computed for another folder.
    tier2_capture_set_identity(nullptr, nullptr, nullptr, nullptr);
    tier2_capture_configure(0, -1, on ? 1 : 0);
  }
  ScopedCoverageCapture(const ScopedCoverageCapture &) = delete;
  ScopedCoverageCapture &operator=(const ScopedCoverageCapture &) = delete;
  ~ScopedCoverageCapture() {
    tier2_capture_set_checkpoint_hook(nullptr);
    tier2_capture_configure(0, -1, 0);
    tier2_capture_set_identity(nullptr, nullptr, nullptr, nullptr);
    tier2_capture_configure(0, -1, -1);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string &dir() const { return dir_; }
  ScopedEnv &env() { return env_; }

 private:
  std::string dir_;
  ScopedEnv env_;
};

}  // namespace coveragetest
