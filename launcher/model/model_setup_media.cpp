// The other consoles' media and accessories: memory cards and their blank
// image, the multitap, the stylus, the Transfer Pak, the solar sensor and
// the password a title keeps inside its save file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_launch.h"
#include "launcher/model/model_media.h"
#include "launcher/model/model_setup.h"
#include "launcher/model/model_text.h"

using launcher_text::copy_bounded;
using launcher_text::copy_text;

namespace {

// Sixty-four frames of 128 bytes make one 8,192-byte block, and sixteen blocks make the
// 131,072-byte card image.
constexpr size_t kFrameSize = 128;
constexpr size_t kBlockSize = 8192;
// Used by commit_record when the model gives no positive minimum size.
constexpr int kMinPasswordFileSize = 2048;

bool memcard_slot(int slot) { return slot == 0 || slot == 1; }

// The caller has already checked m for null. The 0..3 bound guards the per-player arrays whatever
// tpak_count says.
bool tpak_slot(const LauncherModel *m, int player) { return player >= 0 && player < 4 && player < m->tpak_count; }

// The last byte of a header frame is the XOR of the 127 before it.
void seal_frame(uint8_t *frame) {
  // XOR cancels equal pairs: the card's first frame holds only 'M' (0x4D) and 'C' (0x43), so its
  // last byte becomes 0x0E.
  uint8_t x = 0;
  for (size_t i = 0; i + 1 < kFrameSize; ++i) x ^= frame[i];
  frame[kFrameSize - 1] = x;
}

// Blanks inside the text stay, and a null or all-blank text empties the field. Trimming comes
// before the cut to size, so leading blanks never use up room.
void store_trimmed(char *dst, size_t size, const char *text) {
  if (!text) {
    dst[0] = '\0';
    return;
  }
  const char *begin = text;
  while (*begin == ' ' || *begin == '\t') ++begin;
  const char *end = begin + std::strlen(begin);
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  copy_bounded(dst, size, begin, size_t(end - begin));
}

}  // namespace

// ---- Memory cards -------------------------------------------------------------

// A card nobody can read is shown as the profile's default card, else with
// a fixed sample of used blocks (three in slot 1, two in slot 2). A card
// just made, or one the host's inspector has not answered for, is empty.
uint32_t launcher_model_memcard_blocks_used(const LauncherModel *model, int slot) {
  if (!model || !memcard_slot(slot)) return 0;
  // An inspection result outranks the new-card flag, so a card made here shows its real blocks
  // once it has been inspected.
  if (model->memcard_inspected[slot]) return model->memcard_used_mask[slot];
  if (model->memcard_new[slot] || model->memcard_inspect) return 0;
  if (model->profile && model->profile->memcard_inspect) {
    ZazuroLauncherCMemcardInfo info{};
    if (model->profile->memcard_inspect(model->settings.memcard_path[slot], &info)) {
      // Bit k stands for block k of 15: used[0] and used[2] alone give 0x05.
      uint32_t mask = 0;
      for (int k = 0; k < 15; ++k)
        if (info.used[k]) mask |= 1u << k;
      return mask;
    }
  }
  // 0x25 sets bits 0, 2 and 5; 0x09 sets bits 0 and 3.
  return slot == 0 ? 0x25u : 0x09u;
}

void launcher_model_set_memcard_path(LauncherModel *model, int slot, const char *path) {
  if (!model || !memcard_slot(slot)) return;
  copy_text(model->settings.memcard_path[slot], path);
  model->memcard_new[slot] = false;
  lm_inspect_memcard(model, slot);
}

// The card is formatted first, and a failure returns before the stored path or the flag changes.
// An existing file at this path is overwritten.
void launcher_model_new_memcard(LauncherModel *model, int slot, const char *path) {
  if (!model || !memcard_slot(slot) || !path || !*path) return;
  if (zazuroui_memcard_format_file(path) != 0) return;
  copy_text(model->settings.memcard_path[slot], path);
  lm_inspect_memcard(model, slot);
  // Without an inspection result this flag makes launcher_model_memcard_blocks_used report 0
  // rather than the sample mask.
  model->memcard_new[slot] = true;
}

void launcher_model_toggle_memcard(LauncherModel *model, int slot) {
  if (!model || !memcard_slot(slot)) return;
  model->settings.memcard_enabled[slot] = model->settings.memcard_enabled[slot] ? 0 : 1;
}

// The buffer must hold kMemcardImageSize bytes. Only block 0 gets structure; the fifteen blocks
// after it stay filled with 0xFF.
void lm_memcard_blank_image(uint8_t *image) {
  if (!image) return;
  std::memset(image, 0, kBlockSize);
  std::memset(image + kBlockSize, 0xFF, kMemcardImageSize - kBlockSize);
  uint8_t *frame0 = image;
  frame0[0] = 'M';
  frame0[1] = 'C';
  seal_frame(frame0);
  // One frame for each of the fifteen blocks after block 0. The two 0xFF bytes cancel in the XOR,
  // so the sealed last byte is 0xA0.
  for (int f = 1; f <= 15; ++f) {
    uint8_t *e = image + size_t(f) * kFrameSize;
    e[0] = 0xA0;
    e[8] = e[9] = 0xFF;
    seal_frame(e);
  }
  // The six 0xFF bytes cancel in pairs, so these twenty frames are sealed with 0.
  for (int f = 16; f <= 35; ++f) {
    uint8_t *e = image + size_t(f) * kFrameSize;
    std::memset(e, 0xFF, 4);
    e[8] = e[9] = 0xFF;
    seal_frame(e);
  }
  // Frame 63 starts at byte 8,064 and is the last of block 0. The copy comes after sealing, so it
  // carries the same check byte as frame 0.
  std::memcpy(image + 63 * kFrameSize, frame0, kFrameSize);
}

int zazuroui_memcard_format_file(const char *path) {
  if (!path || !*path) return -1;
  // The image is complete before the file is opened, so a failed allocation leaves an existing
  // file untouched.
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kMemcardImageSize]);
  if (!image) return -1;
  lm_memcard_blank_image(image.get());
  FILE *f = std::fopen(path, "wb");
  if (!f) return -1;
  bool ok = std::fwrite(image.get(), 1, kMemcardImageSize, f) == kMemcardImageSize;
  // The flush and the close stand left of "&&" so that both run even after a failed write.
  // Buffered bytes may fail only here, which is why their results count.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : -1;
}

// ---- Multitap and stylus --------------------------------------------------------

bool launcher_model_multitap_available(const LauncherModel *model) {
  return model && model->players > 2 && model->profile && model->profile->id &&
         std::strcmp(model->profile->id, "psx") == 0;
}

// The stored setting survives while the multitap is unavailable, but it counts only when it is
// available.
bool launcher_model_multitap_enabled(const LauncherModel *model) {
  return launcher_model_multitap_available(model) && model->settings.multitap_enabled;
}

void launcher_model_toggle_multitap(LauncherModel *model) {
  if (!model) return;
  if (launcher_model_multitap_available(model))
    model->settings.multitap_enabled = model->settings.multitap_enabled ? 0 : 1;
  // A tab past the seats still shown would edit a player nobody can pick.
  const int visible = launcher_model_visible_player_count(model);
  // With two visible players, config_player 3 becomes 1. The clamp needs a visible count of at
  // least 1.
  model->config_player = std::clamp(int(model->config_player), 0, visible - 1);
}

// A descriptor whose pads are all held in mode 2 (analog) with no mode
// switching leaves nothing for the tap seats' switch to change.
bool launcher_model_multitap_analog_available(const LauncherModel *model) {
  if (!launcher_model_multitap_available(model)) return false;
  return !(model->multitap_analog_modes == 2 && !model->pad_modes_offered_2);
}

bool launcher_model_multitap_analog_enabled(const LauncherModel *model) {
  return launcher_model_multitap_analog_available(model) && model->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *model) {
  if (launcher_model_multitap_analog_available(model))
    model->settings.multitap_analog = model->settings.multitap_analog ? 0 : 1;
}

bool launcher_model_virtual_stylus_available(const LauncherModel *model) {
  return model && model->virtual_stylus_offered;
}

bool launcher_model_virtual_stylus_enabled(const LauncherModel *model) {
  // Zero counts as on and only a negative value is off, so an untouched setting of 0 enables the
  // stylus and the first toggle stores -1.
  return launcher_model_virtual_stylus_available(model) && model->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel *model) {
  if (model) model->settings.virtual_stylus = model->settings.virtual_stylus >= 0 ? -1 : 1;
}

// ---- Transfer Pak ---------------------------------------------------------------

void lm_refresh_tpak_info(LauncherModel *model, int player) {
  if (!model || player < 0 || player >= 4) return;
  // Cleared before the early returns, so a removed ROM or a failed inspection cannot leave the
  // previous cartridge's data on show.
  std::memset(model->tpak_info[player], 0, sizeof model->tpak_info[player]);
  model->tpak_info_valid[player] = false;
  const char *rom = model->settings.tpak_rom[player];
  if (!model->tpak_inspect || !rom[0]) return;
  // The inspector fills a local record, so whatever it wrote before failing never reaches the
  // model.
  uint8_t record[kTpakInfoSize] = {};
  const char *save = model->settings.tpak_save[player][0] ? model->settings.tpak_save[player] : nullptr;
  if (!model->tpak_inspect(rom, save, record)) return;
  std::memcpy(model->tpak_info[player], record, sizeof record);
  model->tpak_info_valid[player] = true;
}

void launcher_model_set_tpak_rom(LauncherModel *model, int player, const char *path) {
  if (!model || !tpak_slot(model, player)) return;
  copy_text(model->settings.tpak_rom[player], path);
  // Choosing a ROM switches the pak on even if it was explicitly off (-1). An empty path leaves
  // the switch as it was.
  if (model->settings.tpak_rom[player][0]) model->settings.tpak_enabled[player] = 1;
  lm_refresh_tpak_info(model, player);
}

void launcher_model_set_tpak_save(LauncherModel *model, int player, const char *path) {
  if (!model || !tpak_slot(model, player)) return;
  copy_text(model->settings.tpak_save[player], path);
  lm_refresh_tpak_info(model, player);
}

void launcher_model_clear_tpak(LauncherModel *model, int player) {
  if (!model || !tpak_slot(model, player)) return;
  model->settings.tpak_rom[player][0] = '\0';
  model->settings.tpak_save[player][0] = '\0';
  // Zero means "follow the ROM", and with the ROM just emptied that reads as off.
  model->settings.tpak_enabled[player] = 0;
  lm_refresh_tpak_info(model, player);
}

bool launcher_model_tpak_enabled(const LauncherModel *model, int player) {
  if (!model || player < 0 || player >= 4) return false;
  const int32_t value = model->settings.tpak_enabled[player];
  // Three states: positive is on, negative is off, and 0 is on exactly when a ROM is set.
  return value > 0 || (value == 0 && model->settings.tpak_rom[player][0]);
}

void launcher_model_toggle_tpak(LauncherModel *model, int player) {
  if (!model || player < 0 || player >= 4) return;
  // Off is stored as -1 because 0 would still read as on while a ROM is set.
  model->settings.tpak_enabled[player] = launcher_model_tpak_enabled(model, player) ? -1 : 1;
}

// ---- Solar sensor -----------------------------------------------------------------

void launcher_model_set_solar_zip(LauncherModel *model, const char *text) {
  if (model && model->solar_offered) store_trimmed(model->settings.solar_zip, sizeof model->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel *model, const char *text) {
  if (model && model->solar_offered)
    store_trimmed(model->settings.solar_country, sizeof model->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel *model, int value) {
  if (model && model->solar_offered) model->settings.solar_source = std::clamp(value, 0, 1);
}

void launcher_model_set_solar_manual_step(LauncherModel *model, int value) {
  if (model && model->solar_offered) model->settings.solar_manual_step = std::clamp(value, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *model, int value) {
  // Out-of-range values are pulled to the nearest end: 250 becomes 300 and 1,500 becomes 1,200.
  if (model && model->solar_offered) model->settings.solar_full_sun = std::clamp(value, 300, 1200);
}

// ---- Password -----------------------------------------------------------------------

bool lm_password_parse_text(const char *text, uint8_t digits[12]) {
  if (!text || !digits) return false;
  int count = 0;
  for (const char *p = text; *p; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') continue;
    // Testing the count before storing refuses a thirteenth digit, which would land past the
    // array's end.
    if (c < '1' || c > '8' || count == kPasswordDigits) return false;
    digits[count++] = uint8_t(c - '0');
  }
  return count == kPasswordDigits;
}

namespace {

// The record written into the title's save at its offset, the file first
// grown with zero bytes to the size the title expects of a save.
void commit_record(const LauncherModel *m, const uint8_t digits[kPasswordDigits]) {
  const long offset = std::max<long>(0, m->password_offset);
  const long min_size = m->password_file_min_size > 0 ? m->password_file_min_size : kMinPasswordFileSize;
  // With offset 4,096, a 22-byte record and a minimum of 2,048, the file must reach 4,118 bytes;
  // with offset 0 it must reach 2,048.
  const long need = std::max(offset + long(kPasswordRecordSize), min_size);
  // "r+b" keeps the save's other contents. "w+b" empties a file, so it is tried only when the
  // first open fails.
  FILE *f = std::fopen(m->password_file_path, "r+b");
  if (!f) f = std::fopen(m->password_file_path, "w+b");
  if (!f) return;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  bool ok = size >= 0;
  // The seek to the end left the position there, so these zeros append. A file already long enough
  // gets none and is never shortened.
  for (long at = size; ok && at < need; ++at) ok = std::fputc(0, f) != EOF;
  uint8_t record[kPasswordRecordSize];
  lm_password_build_record(digits, record);
  // Only the record's own bytes are overwritten; the rest of the save stays.
  if (ok && std::fseek(f, offset, SEEK_SET) == 0) std::fwrite(record, 1, sizeof record, f);
  std::fclose(f);
}

}  // namespace

void launcher_model_password_commit(LauncherModel *model, const char *text) {
  if (!model || !text) return;
  // The record file takes precedence: when its path is set, the text file is not touched, even if
  // the password is refused.
  if (model->password_file_path[0]) {
    uint8_t digits[kPasswordDigits];
    if (!lm_password_parse_text(text, digits)) return;
    commit_record(model, digits);
    // Runs whether or not the write succeeded, since commit_record reports no result.
    launcher_model_password_reload(model);
    return;
  }
  if (!model->password_text_path[0]) return;
  // The old text is replaced whole, and the new text is written without any digit check.
  FILE *f = std::fopen(model->password_text_path, "wb");
  if (!f) return;
  std::fputs(text, f);
  std::fputc('\n', f);
  // Closing hands the buffered text to the file before the reload that follows.
  std::fclose(f);
  launcher_model_password_reload(model);
}
