// Hostile binding files of the five other consoles (the first byte picks
// the format): loading, writing every binding back and loading again must
// give the same bindings, and no line the store writes of its own may hold
// a control byte.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "launcher/binds/console_binds.h"
#include "launcher/binds/console_binds_text.h"

namespace {

// One file in a folder of its own, both removed at exit (kept alive past
// the static destructors that run before the exit handler).
const std::string &scratch_file() {
  static const std::string *path = [] {
    char templ[] = "/tmp/fuzz_binds_consoles.XXXXXX";
    const char *dir = mkdtemp(templ);
    if (!dir) __builtin_trap();
    auto *p = new std::string(std::string(dir) + "/binds.ini");
    std::atexit([] {
      const std::string &f = scratch_file();
      std::remove(f.c_str());
      rmdir(f.substr(0, f.rfind('/')).c_str());
    });
    return p;
  }();
  return *path;
}

std::vector<int> read_all(int format, const char *p) {
  std::vector<int> out;
  switch (format) {
    case 0:
      for (int pl = 0; pl < 5; ++pl)
        for (int b = 0; b < 24; ++b)
          for (int s = 0; s < 2; ++s) out.push_back(rui_psx_binds_get_slot(p, pl, b, s));
      break;
    case 1:
      for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 18; ++i)
          for (int x = 0; x < 2; ++x) {
            int kind = 0, value = 0;
            rui_n64_binds_get(p, d, i, x, &kind, &value);
            out.push_back(kind);
            out.push_back(value);
          }
      break;
    case 2: {
      for (int pl = 0; pl < 2; ++pl)
        for (int b = 0; b < 8; ++b) out.push_back(rui_nes_binds_get(p, pl, b));
      for (int k = 0; k < 12; ++k) out.push_back(rui_nes_camera_bind_get(p, k));
      bool mouse = false, crosshair = false;
      rui_nes_zapper_get(p, &mouse, &crosshair);
      out.push_back(mouse);
      out.push_back(crosshair);
      break;
    }
    case 3:
      for (int pl = 0; pl < 2; ++pl)
        for (int b = 0; b < 12; ++b) {
          int kind = 0, index = 0, direction = 0;
          rui_genesis_binds_get_pad(p, pl, b, &kind, &index, &direction);
          out.insert(out.end(), {rui_genesis_binds_get_key(p, pl, b), kind, index, direction});
        }
      break;
    default:
      for (int a = 0; a < 8; ++a)
        for (int s = 0; s < 2; ++s) out.push_back(rui_gb_binds_get_slot(p, a, s));
      break;
  }
  return out;
}

void init(int format, const char *p) {
  switch (format) {
    case 0: rui_psx_binds_init(p); break;
    case 1: rui_n64_binds_init(p); break;
    case 2: rui_nes_binds_init(p); break;
    case 3: rui_genesis_binds_init(p); break;
    default: rui_gb_binds_init(p); break;
  }
}

// Every binding set again to what it holds, through the store's setters.
void write_all(int format, const char *p, const std::vector<int> &v) {
  size_t n = 0;
  switch (format) {
    case 0:
      rui_psx_binds_save(p);
      break;
    case 1:
      for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 18; ++i)
          for (int x = 0; x < 2; ++x, n += 2) rui_n64_binds_set(p, d, i, x, v[n], v[n + 1]);
      break;
    case 2:
      for (int pl = 0; pl < 2; ++pl)
        for (int b = 0; b < 8; ++b) rui_nes_binds_set(p, pl, b, v[n++]);
      for (int k = 0; k < 12; ++k) rui_nes_camera_bind_set(p, k, v[n++]);
      rui_nes_zapper_set(p, v[n] != 0, v[n + 1] != 0);
      break;
    case 3:
      for (int pl = 0; pl < 2; ++pl)
        for (int b = 0; b < 12; ++b, n += 4) {
          rui_genesis_binds_set_key(p, pl, b, v[n]);
          rui_genesis_binds_set_pad(p, pl, b, v[n + 1], v[n + 2], v[n + 3]);
        }
      break;
    default:
      for (int a = 0; a < 8; ++a)
        for (int s = 0; s < 2; ++s) rui_gb_binds_set_slot(p, a, s, v[n++]);
      break;
  }
}

bool has_control_byte(const std::string &line) {
  for (unsigned char c : line)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::string without_trailing_cr(std::string line) {
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int format = data[0] % 5;
  const std::string &path = scratch_file();
  {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) __builtin_trap();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  // Line ends are compared without their carriage returns: a kept line
  // ending in CR reads back as a CR LF line once the writer adds its feed,
  // so every round trip may take one more CR off an old line.
  std::set<std::string> kept;
  for (const std::string &line : console_file_lines(path.c_str(), nullptr)) kept.insert(without_trailing_cr(line));

  init(format, path.c_str());
  const std::vector<int> first = read_all(format, path.c_str());
  write_all(format, path.c_str(), first);

  // Lines the store did not take over from the old file are its own.
  for (const std::string &line : console_file_lines(path.c_str(), nullptr))
    if (has_control_byte(line) && !kept.count(without_trailing_cr(line))) __builtin_trap();

  init(format, path.c_str());
  if (read_all(format, path.c_str()) != first) __builtin_trap();
  std::remove(path.c_str());
  return 0;
}
