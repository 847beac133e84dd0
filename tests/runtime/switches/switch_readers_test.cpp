// Every switch is read through the registry: no source file outside it looks
// up a KESTRUNE_ or QEL_ name itself, and none hands a computed name to the
// environment (the way the old per-module helpers did).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Folders are relative to the source root. The tests folder is not among them, so the sample lines
// further down are not reported.
const char *const kSourceFolders[] = {"runtime", "snes", "host", "game", "tools", "platform",
                                      "video",   "modruntime", "launcher", "src", "zazuro"};

// A prefix test with forward slashes, which is why the caller passes a generic_string path.
bool exempt(const std::string &relative) { return relative.rfind("runtime/switches/", 0) == 0; }

struct Finding {
  std::string where, line;
};

// Environment look-ups on a line (comments cut off), with their first argument.
void scan_line(const std::string &where, std::string line, std::vector<Finding> *out) {
  const size_t comment = line.find("//");
  if (comment != std::string::npos) line.resize(comment);
  // The group takes the first argument up to a comma or closing bracket. If the call breaks off
  // after its opening bracket, the group is empty and the line counts as a computed name.
  static const std::regex kCall(R"(\b(?:std::)?(?:getenv|secure_getenv|platform_getenv|SDL_getenv|HostGetenv)\s*\(\s*([^,)]*))");
  for (std::sregex_iterator it(line.begin(), line.end(), kCall), end; it != end; ++it) {
    const std::string arg = (*it)[1];
    const bool literal = !arg.empty() && arg[0] == '"';
    const bool switch_name = arg.rfind("\"KESTRUNE_", 0) == 0 || arg.rfind("\"QEL_", 0) == 0;
    // A literal name outside the two prefixes, such as "HOME", passes; anything that is not a
    // literal is reported, since its value cannot be seen here.
    if (!literal || switch_name) out->push_back({where, line});
  }
}

std::vector<Finding> scan_tree(const fs::path &root) {
  std::vector<Finding> found;
  for (const char *folder : kSourceFolders) {
    const fs::path dir = root / folder;
    if (!fs::exists(dir)) continue;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
      const std::string relative = fs::relative(entry.path(), root).generic_string();
      if (exempt(relative)) continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int n = 1; std::getline(in, line); n++) scan_line(relative + ":" + std::to_string(n), line, &found);
    }
  }
  return found;
}

// Proves the scanner on known lines first, because a pattern that matched nothing would let the
// tree test pass.
TEST(SwitchReaders, TheScanSeesTheReadersItLooksFor) {
  std::vector<Finding> found;
  scan_line("a", R"(  const char *v = std::getenv("KESTRUNE_HV_LOG");)", &found);
  scan_line("b", R"(  if (platform_getenv("QEL_HDMA_LIVE")) return;)", &found);
  scan_line("c", R"(  const char *v = std::getenv(name);)", &found);
  scan_line("d", R"(  const char *home = std::getenv("HOME");)", &found);
  scan_line("e", R"(  // std::getenv("KESTRUNE_HV_LOG") used to be read here)", &found);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].where, "a");
  EXPECT_EQ(found[1].where, "b");
  EXPECT_EQ(found[2].where, "c");
}

TEST(SwitchReaders, NoSourceOutsideTheRegistryReadsASwitch) {
  const fs::path root = KESTRUNE_SOURCE_DIR;
  // scan_tree skips folders that do not exist, so a wrong root would find nothing and pass; this
  // stops the test instead.
  ASSERT_TRUE(fs::exists(root / "runtime" / "switches" / "switches.cpp")) << root;
  // ADD_FAILURE does not end the test, so one run lists all findings.
  for (const Finding &f : scan_tree(root))
    ADD_FAILURE() << f.where << " reads the environment itself; use the switch registry:\n" << f.line;
}

}  // namespace
