// Hostile "keybinds.ini" texts under the launcher's store: load, save, load
// again must give the same table, and the written file holds no control
// byte but its line feeds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_quiet.h"
#include "launcher/binds/binds_file.h"
#include "launcher/binds/keybinds_store.h"

namespace {

std::string s_dir, s_anchor, s_path;

void scramble() {
  for (int p = 1; p <= 2; ++p)
    for (int b = 0; b < kKeybindsStoreButtons; ++b) zazuroui_keybinds_set_button(p, b, uint32_t(p * 100 + b));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  tmpl += "/kestrune-fuzz-binds-kb-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  s_dir = tmpl;
  s_anchor = s_dir + "/game";
  s_path = s_dir + "/keybinds.ini";
  // The store says every load and write on standard output.
  // libFuzzer ends without running exit handlers: each run makes the folder
  // and takes it away again.
  rmdir(s_dir.c_str());
  fuzz_quiet_target_output(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (mkdir(s_dir.c_str(), 0700) != 0) std::abort();
  FILE *f = std::fopen(s_path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Keys the input leaves out keep the defaults, which all have names.
  zazuroui_keybinds_reset_player(1);
  zazuroui_keybinds_reset_player(2);
  if (!zazuroui_keybinds_init(s_anchor.c_str())) __builtin_trap();
  ZazuroKeybindPlayer first[2];
  std::memcpy(first, zazuroui_keybinds_get(), sizeof first);
  zazuroui_keybinds_save();

  size_t n = 0;
  char *text = read_whole(s_path.c_str(), &n);
  if (!text) __builtin_trap();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) __builtin_trap();
  }
  std::free(text);

  // The written file names all sixteen keys of both players.
  scramble();
  if (!zazuroui_keybinds_init(s_anchor.c_str())) __builtin_trap();
  if (std::memcmp(first, zazuroui_keybinds_get(), sizeof first) != 0) __builtin_trap();
  std::remove(s_path.c_str());
  rmdir(s_dir.c_str());
  return 0;
}
