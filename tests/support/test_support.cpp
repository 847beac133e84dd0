#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace testsupport {

std::string rom_path(const std::string &name) { return std::string(KESTRUNE_ROM_DIR) + "/" + name + ".sfc"; }

std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = read_file(path);
  return std::string(b.begin(), b.end());
}

std::string game_window_id() {
  std::string tree;
  run_command("xwininfo -root -tree 2>/dev/null | grep 'Orvandel' | head -1", &tree);
  const size_t at = tree.find("0x");
  return at == std::string::npos ? std::string() : tree.substr(at, tree.find(' ', at) - at);
}

Picture read_ppm(const std::string &path) {
  Picture p;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.w >> p.h >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || p.w <= 0 || p.h <= 0) return {};
  p.rgb.resize(size_t(p.w) * p.h * 3);
  in.read(reinterpret_cast<char *>(p.rgb.data()), std::streamsize(p.rgb.size()));
  if (!in) return {};
  return p;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

bool write_text(const std::string &path, const std::string &text) {
  return write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

namespace {
// Folders made by this process, removed when it exits: most tests leave
// theirs behind, and thousands pile up in /tmp over a few test runs. Only the
// process that made them removes them, so a forked child (a death test, a
// program started by a test) that exits normally leaves them to its parent.
struct TempDirs {
  pid_t owner = getpid();
  std::vector<std::string> dirs;
  ~TempDirs() {
    if (getpid() != owner) return;
    for (const std::string &d : dirs) {
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
  }
};
TempDirs &temp_dirs() {
  static TempDirs dirs;
  return dirs;
}
}  // namespace

std::string make_temp_dir() {
  char tmpl[] = "/tmp/kestrune-test-XXXXXX";
  const char *p = mkdtemp(tmpl);
  if (!p) return std::string();
  temp_dirs().dirs.emplace_back(p);
  return std::string(p);
}

int run_command(const std::string &cmd, std::string *output) {
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    if (output) output->append(buf, n);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string without_breadcrumbs(const std::string &err) {
  std::string out;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(at, 7, "[host +") != 0) out.append(err, at, end - at);
    at = end;
  }
  return out;
}

const std::string &private_program(const std::string &original) {
  // As with the temporary folders, only the process that made the copy
  // removes it: a forked child that exits normally leaves it to its parent.
  struct Copy {
    std::string dir, path;
    pid_t owner = getpid();
    ~Copy() {
      std::error_code ec;
      if (!dir.empty() && getpid() == owner) std::filesystem::remove_all(dir, ec);
    }
  };
  // One copy per program: a test may run more than one.
  static std::map<std::string, Copy> copies;
  Copy &copy = copies[original];
  if (copy.path.empty()) {
    copy.dir = make_temp_dir();
    const std::string path = copy.dir + "/" + std::filesystem::path(original).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(original, path, ec);
    if (!ec) copy.path = path;
  }
  return copy.path;
}

}  // namespace testsupport
