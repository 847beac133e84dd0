// Hostile "config.ini" texts under the launcher's single-key editor and its
// readers. The input is cut at the first 0xFF byte into the file text and a
// value. Each run writes a [GamepadMap] list, a [KeyMap] hot key and a pad
// profile's name and checks that
// - every line but the written one stays as it was, in order;
// - the written line holds no carriage return or other control byte;
// - the list and the name read back as written, wherever the two line rules
//   (the editor's and the readers') see the file alike.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_quiet.h"
#include "launcher/binds/binds_file.h"
#include "launcher/binds/config_ini.h"

namespace {

std::string s_dir, s_cfg;

void put(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string get(const std::string &path) {
  size_t n = 0;
  char *text = read_whole(path.c_str(), &n);
  std::string out = text ? std::string(text, n) : std::string();
  std::free(text);
  return out;
}

// Lines as the editor splits them; `exact` keeps every carriage return, as
// for a file the editor wrote, whose lines each end in one line feed.
std::vector<std::string> lines_of(const std::string &text, bool exact = false) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    size_t n = end - pos;
    if (!exact && nl != std::string::npos && n && text[end - 1] == '\r') --n;
    lines.push_back(text.substr(pos, n));
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

bool clean_line(const std::string &line) {
  for (unsigned char c : line)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// `after` is `before` with `line` put in place of one line, inserted, or
// appended with its section header (after one empty line when needed).
void check_edit(const std::string &before_text, const std::string &section, const std::string &line) {
  const std::vector<std::string> before = lines_of(before_text);
  const std::string after_text = get(s_cfg);
  if (after_text.empty() || after_text.back() != '\n') __builtin_trap();
  const std::vector<std::string> after = lines_of(after_text, true);
  if (!clean_line(line)) __builtin_trap();
  size_t i = 0;
  while (i < before.size() && i < after.size() && before[i] == after[i]) ++i;
  if (after.size() == before.size()) {
    if (i == before.size()) return;  // the line was already there
    if (after[i] != line) __builtin_trap();
    for (size_t k = i + 1; k < after.size(); ++k)
      if (after[k] != before[k]) __builtin_trap();
    return;
  }
  if (after.size() == before.size() + 1) {
    if (after[i] != line) __builtin_trap();
    for (size_t k = i; k < before.size(); ++k)
      if (after[k + 1] != before[k]) __builtin_trap();
    return;
  }
  const bool gap = !before.empty() && !before.back().empty();
  if (i != before.size() || after.size() != before.size() + 2 + (gap ? 1 : 0)) __builtin_trap();
  if (gap && !after[i++].empty()) __builtin_trap();
  if (after[i] != "[" + section.substr(0, 95) + "]" || after[i + 1] != line) __builtin_trap();
}

// Whether the editor and the readers split this text into the same lines
// and headers: no carriage return except one before a line feed, and every
// header closed on its own line.
bool readers_agree(const std::string &text) {
  for (const std::string &l : lines_of(text)) {
    if (l.find('\r') != std::string::npos) return false;
    const size_t a = l.find_first_not_of(" \t");
    if (a != std::string::npos && l[a] == '[' && l.find(']', a) == std::string::npos) return false;
  }
  return true;
}

const char *const kTokens[] = {"A", "B", "X", "Y", "Back", "Start", "L1", "R1", "Lb", "Rb", "DpadUp", "DpadLeft", ""};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  tmpl += "/kestrune-fuzz-binds-ini-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  s_dir = tmpl;
  s_cfg = s_dir + "/config.ini";
  g_launcher_config_path = s_cfg.c_str();
  // libFuzzer ends without running exit handlers: each run makes the folder
  // and takes it away again.
  rmdir(s_dir.c_str());
  fuzz_quiet_target_output(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *cut = static_cast<const uint8_t *>(std::memchr(data, 0xFF, size));
  const std::string text(reinterpret_cast<const char *>(data), cut ? size_t(cut - data) : size);
  const std::string value = cut ? std::string(reinterpret_cast<const char *>(cut + 1), size - (cut + 1 - data)) : "";
  std::string value_z(value.c_str());  // up to its first NUL, as a C text
  if (mkdir(s_dir.c_str(), 0700) != 0) std::abort();
  put(s_cfg, text);

  // The list: tokens picked by the input's bytes.
  char tokens[12][kSnesTokenSize];
  for (int t = 0; t < 12; ++t)
    std::snprintf(tokens[t], kSnesTokenSize, "%s", kTokens[(t < int(size) ? data[t] : t) % 13]);
  const int player_index = size && (data[size - 1] & 1);
  std::string before = get(s_cfg);
  snes_gamepad_write_config_order(player_index, tokens);
  std::string list;
  for (int t = 0; t < 12; ++t) list += std::string(t ? ", " : "") + tokens[t];
  check_edit(before, "GamepadMap", std::string(player_index ? "ControlsP2" : "Controls") + " = " + list);
  const bool agree = readers_agree(text);
  if (agree) {
    char back[12][kSnesTokenSize];
    snes_gamepad_read_config_order(player_index, back);
    for (int t = 0; t < 12; ++t)
      if (std::strcmp(back[t], tokens[t]) != 0) __builtin_trap();
  }

  // A hot key with the hostile value.
  before = get(s_cfg);
  launcher_ini_kv_write(s_cfg.c_str(), "KeyMap", "Reset", value_z.c_str());
  std::string line = "Reset = " + binds_clean_value(value_z.c_str());
  if (line.size() > 767) line.resize(767);
  check_edit(before, "KeyMap", line);

  // A pad profile's name, through a GUID that carries the input too.
  const std::string guid = "03" + value_z.substr(0, 8);
  const std::string section = "Controller." + binds_clean_value(guid.c_str());
  before = get(s_cfg);
  launcher_ini_kv_write(s_cfg.c_str(), section.c_str(), "Name", value_z.c_str());
  line = "Name = " + binds_clean_value(value_z.c_str());
  if (line.size() > 767) line.resize(767);
  check_edit(before, section, line);
  if (agree && section.find(']') == std::string::npos) {
    char name[768];
    snes_profile_get(guid.c_str(), "Name", name, sizeof name);
    std::string want = line.substr(7);
    const size_t a = want.find_first_not_of(" \t"), b = want.find_last_not_of(" \t");
    want = a == std::string::npos ? std::string() : want.substr(a, b - a + 1);
    if (want != name) __builtin_trap();
  }
  std::remove(s_cfg.c_str());
  rmdir(s_dir.c_str());
  return 0;
}
