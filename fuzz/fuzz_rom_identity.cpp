// Any file as a ROM candidate: the identity check hashes it, tests the
// archive signatures and describes whatever internal header it finds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "host/rom/rom_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const SnesRomRevision kRows[] = {{"Known", "00", nullptr, "12345678", "note"},
                                          {"", nullptr, nullptr, "0000000", nullptr}};
  char msg[1536];
  SnesRomIdentity id;
  for (const char *title : {"Game", static_cast<const char *>(nullptr)}) {
    const int v = snes_rom_identity_check_image(data, size, kRows, 2, "ab", title, "hint", &id, msg, sizeof msg);
    if (v < 0 || v > 4 || std::strlen(msg) >= sizeof msg) std::abort();
  }
  char buf[96];
  describe_header(data, size, 1, buf, sizeof buf);
  return 0;
}
