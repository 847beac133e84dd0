// Any file as the launcher's ROM, with expectations taken from the input's
// first bytes: the model's texts stay terminated in their fields, the size
// label is "--" or a size, the SHA-1 text is empty or 40 lower-case digits
// of the image, an expectation set to the image's own digests is met, and
// the MSU-1 suggestion needs a matched CRC.
//
// Input: byte 0 switches, byte 1 the path kind and SBI answer, bytes 2-5 a
// CRC-32, bytes 6-37 a SHA-256 entry, byte 38 a SHA-1 entry length, then up
// to 45 bytes of SHA-1 entry text; the rest of the input is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/model/launcher_model.h"

namespace {

constexpr size_t kHead = 39 + 45;

void require(bool condition) {
  if (!condition) std::abort();
}

// One temporary file per process, rewritten for every input.
const std::string &rom_file() {
  static const std::string path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz_launcher_rom_XXXXXX").string();
    const int fd = mkstemp(tmpl.data());
    require(fd >= 0);
    close(fd);
    return tmpl;
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] { unlink(path.c_str()); });
    return true;
  }();
  (void)removed_at_exit;
  return path;
}

template <size_t N>
void require_terminated(const char (&field)[N]) {
  require(std::memchr(field, '\0', N) != nullptr);
}

int g_sbi_answer;

int fake_sbi_convert(const char *, const char *, char *out, size_t out_size, char *message, size_t message_size) {
  // Fills the message to its end without a terminator: the model must cut it.
  std::memset(message, 'm', message_size);
  std::snprintf(out, out_size, "%s", rom_file().c_str());
  return g_sbi_answer;
}

int fake_disc_identify(const char *, void *record) {
  std::memset(record, 'i', kDiscIdentitySize);
  return 1;
}

bool is_lower_hex(const char *s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto at = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
  const uint8_t sw = at(0), kind = at(1);
  const std::string &path = rom_file();
  const uint8_t *file = data + (size < kHead ? size : kHead);
  const size_t file_size = size < kHead ? 0 : size - kHead;
  {
    FILE *f = std::fopen(path.c_str(), "wb");
    require(f != nullptr);
    if (file_size) require(std::fwrite(file, 1, file_size, f) == file_size);
    std::fclose(f);
  }

  // The image as the model must take it, and its own digests.
  size_t skip = (file_size % 1024 == 512) ? 512 : 0;
  if (file_size > 16 && std::memcmp(file, "NES\x1a", 4) == 0) skip = 16;
  const uint8_t *image = file + skip;
  const size_t image_len = file_size - skip;
  const uint32_t own_crc = zazuroui_crc32_compute(image, image_len);
  uint8_t own_sha256[32], own_sha1[20];
  zazuroui_sha256_compute(image, image_len, own_sha256);
  zazuroui_sha1_compute(image, image_len, own_sha1);
  char own_hex[41];
  zazuroui_sha1_hex(own_sha1, own_hex);

  static LauncherModel *m = new LauncherModel();
  std::memset(m, 0, sizeof *m);
  const bool sbi_kind = (kind & 3) == 2;
  if (sbi_kind) {
    // A disc is present for the SBI file to be converted for; a refusal must
    // leave it as it was.
    m->rom_present = true;
    std::strcpy(m->rom_path, "/media/disc one.cue");
    std::strcpy(m->rom_name, "disc one.cue");
    std::strcpy(m->rom_size_label, "--");
  } else {
    // Fields the call must rewrite start unterminated.
    std::memset(m->rom_path, 'p', sizeof m->rom_path);
    std::memset(m->rom_sha1, 's', sizeof m->rom_sha1);
    std::memset(m->rom_name, 'n', sizeof m->rom_name);
    std::memset(m->rom_size_label, 'l', sizeof m->rom_size_label);
  }
  std::memset(m->patch_message, 'g', sizeof m->patch_message);

  // Switches: bit 0 CRC, 1 SHA-256, 2 SHA-1, 3 the expectations are the
  // image's own digests, 4 MSU-1 offered with a patch, 5 declined, 6 a disc
  // profile, 7 a two-disc table.
  const bool own = sw & 8;
  m->has_crc32 = sw & 1;
  m->expected_crc32 = own ? own_crc : uint32_t(at(2)) | uint32_t(at(3)) << 8 | uint32_t(at(4)) << 16 |
                                          uint32_t(at(5)) << 24;
  uint8_t sha256_entry[1][32];
  for (int i = 0; i < 32; ++i) sha256_entry[0][i] = own ? own_sha256[i] : at(6 + i);
  if (sw & 2) {
    m->sha256_list = sha256_entry;
    m->sha256_count = 1;
  }
  char sha1_text[46] = {};
  if (own) {
    std::memcpy(sha1_text, own_hex, 41);
    for (int i = 0; i < 40; i += 3)  // the upper case of some letters still matches
      if (at(39 + i / 3) & 1 && sha1_text[i] >= 'a') sha1_text[i] = char(sha1_text[i] - 32);
  } else {
    const size_t len = at(38) % 46;
    for (size_t i = 0; i < len; ++i) sha1_text[i] = char(at(39 + i));
  }
  const char *sha1_entries[] = {nullptr, sha1_text};
  if (sw & 4) {
    m->sha1_list = sha1_entries;
    m->sha1_count = 2;
  }
  m->msu1_offered = sw & 16;
  if (sw & 16) std::strcpy(m->msu1_patch_path, "msu1.ips");
  m->msu1_declined = sw & 32;
  static LauncherSystemProfile disc_profile = [] {
    LauncherSystemProfile p{};
    p.id = "fuzz-disc";
    p.disc_verdicts = 1;
    return p;
  }();
  if (sw & 64) {
    m->profile = &disc_profile;
    if (kind & 16) m->disc_identify = fake_disc_identify;
  }
  static const ZazuroLauncherCDisc discs[2] = {{0, "", "/media/disc one.cue"}, {2, "Two", nullptr}};
  if (sw & 128) {
    m->discs = discs;
    m->disc_usable = 2;
    m->disc_selected = int8_t(at(5));
  }
  m->sbi_convert = fake_sbi_convert;
  g_sbi_answer = kind & 4;

  // Path kinds: the file, null, an SBI file, a missing file.
  const std::string sbi = path + ".SbI", missing = path + ".missing";
  const char *given = nullptr;
  switch (kind & 3) {
    case 0: given = path.c_str(); break;
    case 1: given = nullptr; break;
    case 2: given = sbi.c_str(); break;
    case 3: given = missing.c_str(); break;
  }
  const bool pending = launcher_model_set_rom(m, given);

  require_terminated(m->rom_path);
  require_terminated(m->rom_sha1);
  require_terminated(m->rom_name);
  require_terminated(m->rom_size_label);
  require_terminated(m->patch_message);
  for (const auto &p : m->disc_paths) require_terminated(p);
  require_terminated(m->disc_identity.serial);
  require_terminated(m->disc_identity.region);
  require_terminated(m->disc_identity.title);
  require_terminated(m->disc_identity.note);

  const bool took_file = (kind & 3) == 0 || ((kind & 3) == 2 && g_sbi_answer);
  const size_t label_len = std::strlen(m->rom_size_label);
  require(std::strcmp(m->rom_size_label, "--") == 0 ||
          (label_len > 5 && std::strcmp(m->rom_size_label + label_len - 5, "Mbit)") == 0));
  const size_t sha1_len = std::strlen(m->rom_sha1);
  require(sha1_len == 0 || (sha1_len == 40 && is_lower_hex(m->rom_sha1, 40)));
  if (sbi_kind && !g_sbi_answer) {
    // A refused conversion leaves the ROM as it was and the converter's
    // message cut to its field.
    require(std::strcmp(m->rom_path, "/media/disc one.cue") == 0 && m->rom_present);
    require(std::strlen(m->patch_message) == sizeof m->patch_message - 1);
  }
  if (took_file) {
    require(m->rom_present && path == m->rom_path);
    require((file_size == 0) == (std::strcmp(m->rom_size_label, "--") == 0));
    const bool hashed = file_size > 0 && !(sw & 64);
    if (hashed && (sw & 4)) require(std::strcmp(m->rom_sha1, own_hex) == 0);
    if (hashed && own) {
      require(m->crc32_matched == bool(sw & 1));
      require(m->sha256_matched == bool(sw & 2));
      require(m->sha1_matched == bool(sw & 4));
    }
    if (!hashed) require(!m->crc32_matched && !m->sha256_matched && !m->sha1_matched);
  }
  if ((kind & 3) == 1 || (kind & 3) == 3) {
    require(std::strcmp(m->rom_size_label, "--") == 0);
    require(!m->crc32_matched && !m->sha256_matched && !m->sha1_matched);
    require(m->rom_present == ((kind & 3) == 3));
  }
  // A refused SBI file stops before the disc bookkeeping.
  if (m->disc_usable && !(sbi_kind && !g_sbi_answer)) require(m->disc_selected >= 0 && m->disc_selected < 2);
  require(pending == m->msu1_pending);
  if (pending) require(m->crc32_matched && m->rom_present && !m->msu1_declined && m->msu1_offered);
  return 0;
}
