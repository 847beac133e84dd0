// Taking a file as the game's ROM: its size label, the verdicts against the
// identities the descriptor supplies, the disc bookkeeping of multi-disc
// titles and the MSU-1 suggestion. Runs on the main thread whenever the ROM
// changes; a whole cartridge image is read and hashed in memory.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

using launcher_text::copy_text;

bool ends_with_sbi(const char *path) {
  const size_t len = std::strlen(path);
  if (len < 4) return false;
  const char *ext = path + len - 4;
  return ext[0] == '.' && std::tolower((unsigned char)ext[1]) == 's' && std::tolower((unsigned char)ext[2]) == 'b' &&
         std::tolower((unsigned char)ext[3]) == 'i';
}

const char *after_last_separator(const char *path) {
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// The file name without folder and extension, lower case, at most 127
// characters: how a remembered disc is recognised after its folder moved.
std::string disc_stem(const char *path) {
  const char *name = after_last_separator(path);
  const char *dot = std::strrchr(name, '.');
  size_t len = dot ? size_t(dot - name) : std::strlen(name);
  if (len > 127) len = 127;
  std::string stem(name, len);
  for (char &c : stem) c = char(std::tolower((unsigned char)c));
  return stem;
}

// A descriptor's SHA-1 entry matches only when it is exactly 40 characters;
// letters compare in lower case.
bool sha1_entry_matches(const char *entry, const char *hex) {
  if (!entry) return false;
  for (int i = 0; i < 40; ++i)
    if (!entry[i] || std::tolower((unsigned char)entry[i]) != hex[i]) return false;
  return entry[40] == '\0';
}

// Reads the whole file with one read; false when the size is out of reach or
// the read comes up short.
bool read_whole(FILE *f, long size, std::vector<uint8_t> &out) {
  if (size <= 0 || size > kLauncherHashLimit) return false;
  if (std::fseek(f, 0, SEEK_SET) != 0) return false;
  try {
    out.resize(size_t(size));
  } catch (...) {
    return false;
  }
  return std::fread(out.data(), 1, out.size(), f) == out.size();
}

void judge_image(LauncherModel *m, const uint8_t *image, size_t len) {
  if (m->has_crc32) m->crc32_matched = zazuroui_crc32_compute(image, len) == m->expected_crc32;
  if (m->sha256_list && m->sha256_count) {
    uint8_t digest[32];
    zazuroui_sha256_compute(image, len, digest);
    for (uint64_t i = 0; i < m->sha256_count && !m->sha256_matched; ++i)
      m->sha256_matched = std::memcmp(m->sha256_list[i], digest, 32) == 0;
  }
  if (m->sha1_list && m->sha1_count) {
    uint8_t digest[20];
    zazuroui_sha1_compute(image, len, digest);
    zazuroui_sha1_hex(digest, m->rom_sha1);
    for (uint64_t i = 0; i < m->sha1_count && !m->sha1_matched; ++i)
      m->sha1_matched = sha1_entry_matches(m->sha1_list[i], m->rom_sha1);
  }
}

void identify_cartridge(LauncherModel *m, bool disc_verdicts) {
  FILE *f = std::fopen(m->rom_path, "rb");
  if (!f) return;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size > 0)
    std::snprintf(m->rom_size_label, sizeof m->rom_size_label, "%.2f MB (%ld Mbit)", double(size) / (1024.0 * 1024.0),
                  long((size >> 17) & 0xFFF));
  std::vector<uint8_t> data;
  if (!disc_verdicts && read_whole(f, size, data)) {
    size_t skip = (data.size() % 1024 == 512) ? 512 : 0;
    if (data.size() > 16 && std::memcmp(data.data(), "NES\x1a", 4) == 0) skip = 16;
    judge_image(m, data.data() + skip, data.size() - skip);
  }
  std::fclose(f);
}

void track_disc(LauncherModel *m) {
  const int usable = m->disc_usable < kLauncherMaxDiscs ? m->disc_usable : kLauncherMaxDiscs;
  if (m->disc_selected < 0 || m->disc_selected >= usable) m->disc_selected = 0;
  if (m->rom_path[0]) {
    auto candidate = [&](int i) -> const char * {
      if (m->disc_paths[i][0]) return m->disc_paths[i];
      return (m->discs && m->discs[i].path) ? m->discs[i].path : "";
    };
    int found = -1;
    for (int i = 0; i < usable && found < 0; ++i)
      if (std::strcmp(candidate(i), m->rom_path) == 0) found = i;
    if (found < 0) {
      const std::string want = disc_stem(m->rom_path);
      for (int i = 0; i < usable && found < 0; ++i)
        if (candidate(i)[0] && disc_stem(candidate(i)) == want) found = i;
    }
    if (found >= 0) m->disc_selected = found;
  }
  if (m->rom_present) copy_text(m->disc_paths[m->disc_selected], m->rom_path);
  const int number = m->discs ? m->discs[m->disc_selected].number : 0;
  m->settings.selected_disc = number >= 1 ? number : m->disc_selected + 1;
}

void identify_disc(LauncherModel *m) {
  LauncherDiscIdentity &id = m->disc_identity;
  std::memset(&id, 0, sizeof id);
  if (m->disc_identify && m->rom_present) {
    LauncherDiscIdentity got{};
    if (m->disc_identify(m->rom_path, &got)) {
      // The host's texts need not be terminated; the model's always are.
      std::memcpy(id.serial, got.serial, 15);
      std::memcpy(id.region, got.region, 7);
      id.identified = got.identified ? 1 : 0;
      id.disc_number = got.disc_number;
      id.disc_count = got.disc_count;
      id.value_a = got.value_a;
      std::memcpy(id.title, got.title, 64);
      std::memcpy(id.note, got.note, 159);
      id.value_b = got.value_b;
      return;
    }
  }
  if (m->profile && m->profile->disc_identify) {
    if (m->profile->disc_identify(m, &id)) {
      id.serial[sizeof id.serial - 1] = id.region[sizeof id.region - 1] = '\0';
      id.title[sizeof id.title - 1] = id.note[sizeof id.note - 1] = '\0';
      return;
    }
    std::memset(&id, 0, sizeof id);
  }
  if (!m->rom_present) return;
  copy_text(id.serial, "SLUS-00000");
  copy_text(id.region, m->subtitle[0] ? m->subtitle : "NTSC-U");
  id.identified = 1;
  id.disc_number = 1;
}

}  // namespace

bool launcher_model_set_rom(LauncherModel *model, const char *path) {
  if (!model) return false;
  LauncherModel *m = model;
  // The caller may hand in one of the model's own fields (the ROM path, a
  // disc path), which the steps below overwrite.
  const std::string given = path ? path : "";

  if (ends_with_sbi(given.c_str())) {
    m->patch_message[0] = '\0';
    if (m->rom_present && m->sbi_convert) {
      char out[kLauncherPathSize] = {};
      const int ok = m->sbi_convert(m->rom_path, given.c_str(), out, sizeof out, m->patch_message,
                                    sizeof m->patch_message);
      m->patch_message[sizeof m->patch_message - 1] = '\0';
      out[sizeof out - 1] = '\0';
      // A converter that answers with another SBI file would send us round
      // in circles; that answer counts as a failure.
      if (!ok || ends_with_sbi(out)) return false;
      return launcher_model_set_rom(m, out);
    }
    copy_text(m->patch_message, "Select a supported disc first, then select its matching SBI file.");
    return false;
  }

  m->patch_message[0] = '\0';
  m->rom_present = !given.empty();
  copy_text(m->rom_path, given.c_str());
  m->rom_sha1[0] = '\0';
  m->patched_rom_path[0] = '\0';
  m->patched_rom_sha1[0] = '\0';
  copy_text(m->rom_name, m->rom_present ? after_last_separator(m->rom_path) : "(none)");
  m->rom_size_label[0] = '\0';
  m->crc32_matched = m->sha256_matched = m->sha1_matched = false;

  const bool disc_verdicts = m->profile && m->profile->disc_verdicts;
  if (m->rom_present) identify_cartridge(m, disc_verdicts);
  if (!m->rom_size_label[0]) copy_text(m->rom_size_label, "--");

  if (m->disc_usable > 0) track_disc(m);
  if (disc_verdicts) identify_disc(m);

  m->msu1_pending = m->msu1_offered && m->msu1_patch_path[0] && m->rom_present && m->crc32_matched &&
                    !m->msu1_declined;
  return m->msu1_pending;
}
