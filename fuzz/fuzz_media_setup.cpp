// The media set-up's readers over hostile bytes: a remembered-media sidecar
// read back into an output of any size, the password record parser and the
// typed-password parser. A sidecar that is accepted names a file that opens
// and fits its output with its line end dropped; every accepted password
// has twelve digits 1..8, and its record, built again, reads back the same.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/model_media.h"
#include "launcher/model/model_setup.h"

namespace {

// A folder of the process's own, made once and removed at exit, with one
// file a sidecar may name ("target") and the sidecar itself.
struct Folder {
  std::string dir, target, sidecar;
  Folder() {
    char tmpl[] = "/tmp/fuzz_media_setup.XXXXXX";
    if (!mkdtemp(tmpl)) __builtin_trap();
    dir = tmpl;
    target = dir + "/target";
    sidecar = dir + "/rom.cfg";
    FILE *f = std::fopen(target.c_str(), "wb");
    if (!f) __builtin_trap();
    std::fclose(f);
  }
  ~Folder() {
    std::remove(sidecar.c_str());
    std::remove(target.c_str());
    rmdir(dir.c_str());
  }
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void sidecar_read_back(const Folder &folder, const uint8_t *data, size_t size) {
  if (size < 2) return;
  // The first byte chooses whether the line starts with a file that exists,
  // the second the output's size.
  std::string text;
  if (data[0] & 1) text = folder.target;
  const size_t out_size = 1 + data[1] % 1100;
  text.append(reinterpret_cast<const char *>(data + 2), size - 2);
  FILE *f = std::fopen(folder.sidecar.c_str(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  std::vector<char> out(out_size);
  if (!lm_try_cached_rom_name(folder.sidecar.c_str(), out.data(), out.size())) return;
  const size_t len = strnlen(out.data(), out.size());
  check(len > 0 && len < out.size());
  check(out[len - 1] != '\r' && out[len - 1] != '\n');
  FILE *named = std::fopen(out.data(), "rb");
  check(named != nullptr);
  std::fclose(named);
}

void check_digits(const uint8_t digits[12]) {
  for (int i = 0; i < 12; ++i) check(digits[i] >= 1 && digits[i] <= 8);
  uint8_t record[kPasswordRecordSize];
  lm_password_build_record(digits, record);
  uint8_t again[12];
  check(lm_password_parse_record(record, sizeof record, again));
  check(std::memcmp(again, digits, 12) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const Folder folder;
  sidecar_read_back(folder, data, size);

  // The record parser reads exactly what it is given.
  std::vector<uint8_t> record(data, data + size);
  uint8_t digits[12];
  if (lm_password_parse_record(record.data(), record.size(), digits)) {
    check_digits(digits);
    uint8_t rebuilt[kPasswordRecordSize];
    lm_password_build_record(digits, rebuilt);
    check(std::memcmp(rebuilt, record.data(), sizeof rebuilt) == 0);
  }

  const std::string text(reinterpret_cast<const char *>(data), size);
  if (lm_password_parse_text(text.c_str(), digits)) check_digits(digits);
  return 0;
}
