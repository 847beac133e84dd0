// Hostile HD packs: the input is cut at its first zero byte into a
// definition file and a sheet (s.png, which lines of the definition may
// name, at any scale); a well-formed prefix of lines is put first half the
// time so that the sheet is decoded. Every pack is loaded from scratch.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "video/hdpack/hd_pack.h"

namespace {

const std::string &Folder() {
  static const std::string dir = [] {
    char name[] = "/tmp/fuzz_hdpack_XXXXXX";
    const char *made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

void write(const std::string &path, const void *data, size_t size) {
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &dir = Folder();
  size_t cut = 0;
  while (cut < size && data[cut] != 0) cut++;
  std::string def;
  if (size && (data[0] & 1)) def = "scale " + std::to_string(1 << (data[0] >> 1 & 3)) + "\nimage s.png\n";
  def.append(reinterpret_cast<const char *>(data), cut);
  write(dir + "/hdpack.txt", def.data(), def.size());
  const size_t sheet = cut < size ? cut + 1 : size;
  write(dir + "/s.png", data + sheet, size - sheet);
  HdPack_ResetForTesting();
  // A small budget half the time, so that a few sheets reach it.
  if (size && (data[0] & 8)) HdPack_SetPackLimitForTesting(uint64_t(1) << 20);
  HdPack_AddDir(dir.c_str());
  // Whatever was loaded answers a look-up of its first tile's hashes.
  (void)HdPack_Find(0, 0);
  HdPack_ResetForTesting();
  return 0;
}
