// The user's ROM patch, prepared at PLAY into a content-named cache file;
// the descriptor's MSU-1 conversion written beside the user's ROM; and the
// battery save's import and clear, each behind a backup of the old save.
// Paths are only ever handed to the C file functions, never to a shell.
#include "launcher/model/model_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host/bps/rom_patch_formats.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

using launcher_text::copy_text;

struct FreeDeleter {
  void operator()(uint8_t *p) const { std::free(p); }
};
using HeapBytes = std::unique_ptr<uint8_t, FreeDeleter>;

struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads a file into `bytes`; the block stays owned whatever happens.
bool read_owned(const char *path, HeapBytes &bytes, size_t &size) {
  uint8_t *raw = nullptr;
  if (!lm_read_whole_file(path, &raw, &size)) return false;
  bytes.reset(raw);
  return true;
}

std::string sha1_hex_of(const uint8_t *data, size_t size) {
  uint8_t digest[20];
  zazuroui_sha1_compute(data, size, digest);
  char hex[41];
  zazuroui_sha1_hex(digest, hex);
  return hex;
}

// Writes the whole block and closes the file; a failed close counts as a
// short write, since buffered bytes may not have reached the disk.
bool write_and_close(FILE *f, const uint8_t *data, size_t size) {
  const bool wrote = std::fwrite(data, 1, size, f) == size;
  const bool closed = std::fclose(f) == 0;
  return wrote && closed;
}

bool fail(LauncherModel *m, const char *message) {
  copy_text(m->patch_message, message);
  return false;
}

bool file_exists(const char *path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool file_readable(const char *path) {
  File f(std::fopen(path, "rb"));
  return f != nullptr;
}

// The ".bak" copy comes first: when it cannot be made, the save is left
// exactly as it was, since the import or clear that follows would destroy
// the only copy.
bool back_up_save(const LauncherModel *m) {
  if (!file_exists(m->sram_path)) return true;
  const std::string backup = std::string(m->sram_path) + ".bak";
  return lm_copy_file(m->sram_path, backup.c_str());
}

}  // namespace

void launcher_model_set_rom_patch(LauncherModel *model, const char *path) {
  if (!model || !model->rom_patch_offered) return;
  copy_text(model->settings.rom_patch_path, path);
  model->settings.rom_patch_enabled = model->settings.rom_patch_path[0] ? 1 : 0;
  model->patched_rom_path[0] = '\0';
  model->patched_rom_sha1[0] = '\0';
  model->patch_message[0] = '\0';
}

void launcher_model_clear_rom_patch(LauncherModel *model) {
  if (!model) return;
  ZazuroLauncherCSettings &s = model->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = '\0';
  s.patch_source_rom[0] = '\0';
  s.patched_sha1[0] = '\0';
  s.patched_crc32[0] = '\0';
  model->patched_rom_path[0] = '\0';
  model->patched_rom_sha1[0] = '\0';
  model->patch_message[0] = '\0';
}

void launcher_model_toggle_rom_patch(LauncherModel *model) {
  if (!model || !model->rom_patch_offered) return;
  ZazuroLauncherCSettings &s = model->settings;
  if (!s.rom_patch_path[0]) {
    s.rom_patch_enabled = 0;
    copy_text(model->patch_message, "Select a patch file first.");
    return;
  }
  s.rom_patch_enabled = s.rom_patch_enabled ? 0 : 1;
  model->patched_rom_path[0] = '\0';
  model->patched_rom_sha1[0] = '\0';
}

bool launcher_model_prepare_rom_patch(LauncherModel *model) {
  if (!model) return false;
  LauncherModel *m = model;
  ZazuroLauncherCSettings &s = m->settings;
  if (!m->rom_patch_offered || !s.rom_patch_enabled) {
    m->patched_rom_path[0] = '\0';
    m->patched_rom_sha1[0] = '\0';
    copy_text(s.patch_source_rom, m->rom_path);
    s.patched_sha1[0] = '\0';
    s.patched_crc32[0] = '\0';
    return true;
  }

  // The cache name is built from the ROM's SHA-1, so a ROM whose SHA-1 was
  // never taken (the descriptor lists none) cannot be patched either.
  if (!launcher_model_rom_verified(m) || !m->rom_sha1[0])
    return fail(m, "The source ROM must verify before applying a patch.");
  if (!s.rom_patch_path[0] || !m->patch_cache_dir[0]) return fail(m, "Patch file or cache directory is unavailable.");

  HeapBytes rom, patch;
  size_t rom_size = 0, patch_size = 0;
  if (!read_owned(m->rom_path, rom, rom_size) || !read_owned(s.rom_patch_path, patch, patch_size))
    return fail(m, "Could not read the source ROM or patch file.");

  uint8_t *raw_image = nullptr;
  size_t image_size = 0;
  if (!rom_patch_apply(rom.get(), rom_size, patch.get(), patch_size, &raw_image, &image_size))
    return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
  const HeapBytes image(raw_image);

  const std::string patch_sha1 = sha1_hex_of(patch.get(), patch_size);
  const std::string image_sha1 = sha1_hex_of(image.get(), image_size);
  if (m->patch_release_sha1[0] && image_sha1 != m->patch_release_sha1)
    return fail(m, "This executable was built for a different patch release.");

  std::snprintf(s.patched_crc32, sizeof s.patched_crc32, "%08x",
                unsigned(zazuroui_crc32_compute(image.get(), image_size)));

  const char *dir = m->patch_cache_dir;
  const size_t dir_len = std::strlen(dir);
  const char *separator = (dir[dir_len - 1] == '/' || dir[dir_len - 1] == '\\') ? "" : "/";
  char cache_path[512];
  char temp_path[520];
  const int cache_len = std::snprintf(cache_path, sizeof cache_path, "%s%s%s-%s%s", dir, separator, m->rom_sha1,
                                      patch_sha1.c_str(), lm_path_extension(m->rom_path));
  const int temp_len =
      cache_len >= 0 ? std::snprintf(temp_path, sizeof temp_path, "%s.tmp", cache_path) : int(sizeof temp_path);
  if (cache_len < 0 || size_t(cache_len) >= sizeof cache_path || temp_len < 0 || size_t(temp_len) >= sizeof temp_path)
    return fail(m, "The patched-ROM cache path is too long.");

  FILE *out = std::fopen(temp_path, "wb");
  if (!out || !write_and_close(out, image.get(), image_size)) {
    std::remove(temp_path);
    return fail(m, "Could not write the patched-ROM cache.");
  }
  std::remove(cache_path);
  if (std::rename(temp_path, cache_path) != 0) {
    std::remove(temp_path);
    return fail(m, "Could not publish the patched-ROM cache.");
  }

  copy_text(m->patched_rom_path, cache_path);
  copy_text(m->patched_rom_sha1, image_sha1.c_str());
  copy_text(s.patch_source_rom, m->rom_path);
  copy_text(s.patched_sha1, image_sha1.c_str());
  copy_text(m->patch_message, "Patch prepared and checksum-verified.");
  return true;
}

bool lm_read_whole_file(const char *path, uint8_t **out, size_t *out_size) {
  if (!path || !out || !out_size) return false;
  File f(std::fopen(path, "rb"));
  if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  const long size = std::ftell(f.get());
  // Nothing the launcher patches comes near the cap; a larger file is not a
  // ROM or a patch, and reading it would only exhaust memory.
  if (size < 0 || uint64_t(size) > kRomPatchMaxOutput || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;
  HeapBytes bytes(static_cast<uint8_t *>(std::malloc(size > 0 ? size_t(size) : 1)));
  if (!bytes) return false;
  if (std::fread(bytes.get(), 1, size_t(size), f.get()) != size_t(size)) return false;
  *out = bytes.release();
  *out_size = size_t(size);
  return true;
}

const char *lm_path_extension(const char *path) {
  const char *name = launcher_text::file_name_part(path);
  const char *dot = std::strrchr(name, '.');
  if (!dot || std::strlen(dot) >= 13) return ".rom";
  return dot;
}

bool lm_msu1_target_path(const char *rom_path, char out[600]) {
  out[0] = '\0';
  if (!rom_path) return false;
  const char *name = launcher_text::file_name_part(rom_path);
  const char *dot = std::strrchr(name, '.');
  const char *ext = dot ? dot : "";
  const int dir_len = int(name - rom_path);
  const int stem_len = dot ? int(dot - name) : int(std::strlen(name));
  const int n = std::snprintf(out, 600, "%.*s%.*s.msu1%s", dir_len, rom_path, stem_len, name, ext);
  if (n < 0 || n >= 600) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool lm_copy_file(const char *source, const char *destination) {
  if (!source || !destination) return false;
  File in(std::fopen(source, "rb"));
  if (!in) return false;
  const std::string temp = std::string(destination) + ".tmp";
  FILE *out = std::fopen(temp.c_str(), "wb");
  if (!out) return false;
  uint8_t chunk[8192];
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, in.get());
    if (got > 0 && std::fwrite(chunk, 1, got, out) != got) {
      ok = false;
      break;
    }
    if (got < sizeof chunk) {
      ok = !std::ferror(in.get());
      break;
    }
  }
  if (std::fclose(out) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), destination) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

void launcher_model_apply_msu1_patch(LauncherModel *model) {
  if (!model || !model->msu1_pending || !model->rom_present || !model->msu1_patch_path[0]) return;
  HeapBytes rom, patch;
  size_t rom_size = 0, patch_size = 0;
  if (!read_owned(model->rom_path, rom, rom_size) || !read_owned(model->msu1_patch_path, patch, patch_size)) return;

  // The port carries its MSU-1 conversion as IPS; anything else handed in
  // its place is refused rather than guessed at.
  uint8_t *raw_image = nullptr;
  size_t image_size = 0;
  if (!ips_apply(rom.get(), rom_size, patch.get(), patch_size, &raw_image, &image_size)) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", model->msu1_patch_path);
    return;
  }
  const HeapBytes image(raw_image);

  char target[600];
  // A ROM path is at most 511 bytes, so its twin always fits; the check
  // only keeps a broken name from being opened.
  FILE *out = lm_msu1_target_path(model->rom_path, target) ? std::fopen(target, "wb") : nullptr;
  if (!out) {
    std::fprintf(stderr, "launcher: cannot write %s\n", target[0] ? target : model->rom_path);
    return;
  }
  if (!write_and_close(out, image.get(), image_size)) {
    std::fprintf(stderr, "launcher: short write to %s\n", target);
    return;
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
  // Marked before the new ROM is taken, so identifying it cannot offer the
  // conversion again.
  model->msu1_pending = false;
  model->msu1_declined = true;
  launcher_model_set_rom(model, target);
}

void launcher_model_skip_msu1_patch(LauncherModel *model) {
  if (!model || !model->msu1_pending) return;
  model->msu1_pending = false;
  model->msu1_declined = true;
}

bool launcher_model_import_sram(LauncherModel *model, const char *path) {
  if (!model || !model->sram_path[0] || !path || !path[0]) return false;
  const bool imported = back_up_save(model) && lm_copy_file(path, model->sram_path);
  model->sram_present = file_readable(model->sram_path);
  return imported;
}

bool launcher_model_clear_sram(LauncherModel *model) {
  if (!model || !model->sram_path[0]) return false;
  if (back_up_save(model)) std::remove(model->sram_path);
  model->sram_present = file_readable(model->sram_path);
  return !file_exists(model->sram_path);
}
