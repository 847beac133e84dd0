// The update check's readers over hostile release answers and manifests:
// the member reader must stay inside the text and always end its output,
// and the version rule must stay inside both texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/toolchain/toolchain_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the output size (1..64), the second the member
  // name; the rest is the text, copied so that it ends exactly at its
  // terminator and any read past it is caught.
  const size_t out_size = size_t(data[0] % 64) + 1;
  static const char *const kNames[] = {"version", "tag_name", "v", ""};
  const char *name = kNames[data[1] % 4];
  std::vector<char> text(data + 2, data + size);
  text.push_back('\0');
  std::vector<char> out(out_size + 1, 'Z');
  const bool found = json_get_string(text.data(), name, out.data(), out_size);
  if (strnlen(out.data(), out_size) >= out_size) abort();
  if (out[out_size] != 'Z') abort();
  if (found != (out[0] != '\0')) abort();
  // The text split at its first newline into two version texts.
  char *split = std::strchr(text.data(), '\n');
  if (split) {
    *split = '\0';
    const bool less = toolchain_version_less(text.data(), split + 1);
    if (less && toolchain_version_less(split + 1, text.data())) abort();
  }
  toolchain_version_less(out.data(), text.data());
  return 0;
}
