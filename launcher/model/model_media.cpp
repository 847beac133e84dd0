// Media state the model reads back from disk: remembered media paths, the
// BIOS verdict, memory-card summaries and a title's password.
#include "launcher/model/model_media.h"

#include <cstdio>
#include <cstring>

#include "host/services/paths/exe_paths.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"

using launcher_text::copy_bounded;
using launcher_text::copy_text;

namespace {

// Fills launcher state from small files on disk and from the host's checks. The refresh functions
// reset their verdict or text first and fill it in afterwards, so an early return leaves the reset
// value standing. They read paths from the model and write the results back into it; a remembered
// ROM path goes to a caller's buffer instead, and only when the file it names opens. Building,
// checking and parsing a password record share one byte layout and must change together.
constexpr char kPasswordMagic[8] = {'K', 'V', 'T', 'P', 'A', 'S', 'S', '\0'};
constexpr uint8_t kPasswordSeed = 0xA5;
constexpr uint8_t kPasswordMultiplier = 31;

bool file_opens(const char *path) {
  if (!path || !*path) return false;
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The first line of a file (without its CR/LF) into out; false when the
// file does not open. Lines longer than the buffer are cut.
bool read_first_line(const char *path, char *out, size_t out_size) {
  out[0] = '\0';
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  // The file is open in binary mode, so "a\r\n" arrives with both end characters, and the loop
  // below strips them.
  const bool got = std::fgets(out, int(out_size), f) != nullptr;
  std::fclose(f);
  // An empty file still counts as opened: the result is true with an empty line, which callers
  // must test for themselves.
  if (!got) out[0] = '\0';
  size_t len = std::strlen(out);
  while (len && (out[len - 1] == '\n' || out[len - 1] == '\r')) out[--len] = '\0';
  return true;
}

bool sidecar_names_file(const char *sidecar, char *out, size_t out_size) {
  char line[1024];
  if (!read_first_line(sidecar, line, sizeof line) || !line[0] || !file_opens(line)) return false;
  // An over-long path is refused, because a cut one would name a different file.
  if (std::strlen(line) >= out_size) return false;
  copy_bounded(out, out_size, line);
  return true;
}

}  // namespace

bool lm_try_cached_rom_name(const char *name, char *out, size_t out_size) {
  if (!name || !*name || !out || out_size == 0) return false;
  // The name as given wins; the copy in the executable's folder is tried only when that one yields
  // no file that opens.
  if (sidecar_names_file(name, out, out_size)) return true;
  char beside_exe[1024];
  if (kestrune_exe_dir_path(name, beside_exe, sizeof beside_exe) && sidecar_names_file(beside_exe, out, out_size))
    return true;
  return false;
}

void launcher_model_refresh_bios_status(LauncherModel *model) {
  if (!model) return;
  LauncherModel *m = model;
  m->bios_verified = m->bios_second_flag = m->bios_needs_regen = false;
  m->bios_status[0] = '\0';
  // A title that needs no BIOS starts out verified, but a path set below can still turn that
  // verdict to false.
  if (!m->bios_required) m->bios_verified = true;

  // The host's message field need not be terminated.
  auto take_message = [m](const ZazuroLauncherCBiosCheck &r) {
    copy_bounded(m->bios_status, sizeof m->bios_status, r.message, sizeof r.message);
  };
  const char *path = m->settings.bios_path;
  if (path[0]) {
    if (m->bios_check) {
      ZazuroLauncherCBiosCheck r{};
      // When the check itself fails, bios_verified keeps the value set above, so only the message
      // reports the failure.
      if (m->bios_check(path, &r)) {
        m->bios_verified = r.usable != 0;
        m->bios_second_flag = r.second_flag != 0;
        m->bios_needs_regen = r.needs_regen != 0;
        take_message(r);
      } else {
        copy_text(m->bios_status, "BIOS verification failed.");
      }
    } else if (file_opens(path)) {
      m->bios_verified = true;
    } else {
      m->bios_verified = false;
      copy_text(m->bios_status, "BIOS file not found.");
    }
    return;
  }
  if (m->bios_check) {
    ZazuroLauncherCBiosCheck r{};
    // An empty path asks the host about running without a BIOS file; bios_needs_regen stays false
    // on this route.
    if (m->bios_check("", &r)) {
      m->bios_verified = r.usable != 0;
      m->bios_second_flag = r.second_flag != 0;
      take_message(r);
      if (!m->bios_status[0] && m->bios_verified) copy_text(m->bios_status, "Using OpenBIOS.");
    } else {
      copy_text(m->bios_status, "BIOS verification failed.");
    }
    return;
  }
  m->bios_verified = true;
  copy_text(m->bios_status, "Using OpenBIOS.");
}

void lm_inspect_memcard(LauncherModel *model, int slot) {
  if (!model || slot < 0 || slot > 1) return;
  LauncherModel *m = model;
  // Both flags drop before the card is read. The used mask is not reset, so it means something
  // only while memcard_inspected is true.
  m->memcard_inspected[slot] = false;
  m->memcard_formatted[slot] = false;
  const char *path = m->settings.memcard_path[slot];
  if (!m->memcard_inspect || !path[0]) return;
  ZazuroLauncherCMemcardInfo info{};
  if (!m->memcard_inspect(path, &info)) return;
  uint32_t mask = 0;
  // Bit k stands for used[k]: entries 0 and 3 in use give 1 + 8 = 9.
  for (int k = 0; k < 15; ++k)
    if (info.used[k]) mask |= 1u << k;
  m->memcard_used_mask[slot] = mask;
  m->memcard_formatted[slot] = info.valid != 0;
  m->memcard_inspected[slot] = true;
}

uint8_t lm_password_check(const uint8_t digits[kPasswordDigits]) {
  // Each step multiplies by 31, keeps the low byte and mixes in the next digit, so order matters:
  // digits 1, 2 give 0xA4, then 0xDC ^ 2 = 0xDE.
  uint8_t h = uint8_t(digits[0] ^ kPasswordSeed);
  for (int i = 1; i < kPasswordDigits; ++i) h = uint8_t(uint8_t(h * kPasswordMultiplier) ^ digits[i]);
  return h;
}

void lm_password_build_record(const uint8_t digits[kPasswordDigits], uint8_t record[kPasswordRecordSize]) {
  std::memcpy(record, kPasswordMagic, sizeof kPasswordMagic);
  // Bytes 0 to 7 hold the magic, 8 the version, 9 to 20 the digits and 21 the check byte. Digit
  // ranges are not tested here, but the parser refuses any outside 1 to 8.
  record[8] = 1;
  std::memcpy(record + 9, digits, kPasswordDigits);
  record[21] = lm_password_check(digits);
}

bool lm_password_parse_record(const uint8_t *record, size_t size, uint8_t digits[12]) {
  if (!record || !digits || size < size_t(kPasswordRecordSize)) return false;
  if (std::memcmp(record, kPasswordMagic, sizeof kPasswordMagic) != 0 || record[8] != 1) return false;
  const uint8_t *d = record + 9;
  for (int i = 0; i < kPasswordDigits; ++i)
    if (d[i] < 1 || d[i] > 8) return false;
  if (lm_password_check(d) != record[21]) return false;
  // The caller's digits are written only after every test has passed, so a refused record leaves
  // them untouched.
  std::memcpy(digits, d, kPasswordDigits);
  return true;
}

void launcher_model_password_reload(LauncherModel *model) {
  if (!model) return;
  LauncherModel *m = model;
  m->password_text[0] = '\0';
  // A record file takes precedence: if it is missing or refused, the text stays empty and the text
  // file is not tried.
  if (m->password_file_path[0]) {
    FILE *f = std::fopen(m->password_file_path, "rb");
    if (!f) return;
    uint8_t rec[kPasswordRecordSize];
    const bool placed = m->password_offset <= 0 || std::fseek(f, m->password_offset, SEEK_SET) == 0;
    const bool read = placed && std::fread(rec, 1, sizeof rec, f) == sizeof rec;
    std::fclose(f);
    uint8_t d[kPasswordDigits];
    if (!read || !lm_password_parse_record(rec, sizeof rec, d)) return;
    std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
                  d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  if (m->password_text_path[0]) read_first_line(m->password_text_path, m->password_text, sizeof m->password_text);
}
