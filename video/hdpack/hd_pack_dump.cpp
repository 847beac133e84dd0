// The template dump: every recorded tile painted into 256 x 256 sheets
// (stored-deflate PNG files) and an "hdpack.txt" that lists them, each file
// put in place whole.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/services/hash/hash.h"
#include "platform/posix/platform_paths.h"
#include "video/hdpack/hd_pack_state.h"

namespace {

void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Appends one chunk at `out` and returns the bytes it took.
size_t Chunk(uint8_t *out, const char *type, const uint8_t *data, uint32_t length) {
  put32(out, length);
  std::memcpy(out + 4, type, 4);
  if (length) std::memcpy(out + 8, data, length);
  uint32_t crc = crc32_update(0xFFFFFFFFu, type, 4);
  crc = crc32_update(crc, data, length) ^ 0xFFFFFFFFu;
  put32(out + 8 + length, crc);
  return 12 + size_t(length);
}

// Every dump file is made whole in memory and put in place by a rename, so a
// full disk or a kill leaves the previous file (or none), never a cut or
// empty one. The system's reason is said with the file.
bool WriteWhole(const char *path, const void *data, size_t size) {
  errno = 0;
  if (platform_write_file_atomic(path, data, size)) return true;
  const int err = errno;
  if (err)
    std::fprintf(stderr, "[hdpack] cannot write %s: %s\n", path, std::strerror(err));
  else
    std::fprintf(stderr, "[hdpack] cannot write %s\n", path);
  return false;
}

// The palette a record is painted with: the most often seen, the first
// recorded among equals.
const HdPackDumpPalette &chosen(const HdPackDumpTile &rec) {
  int best = 0;
  for (int i = 1; i < rec.npalettes; i++)
    if (rec.palettes[i].seen > rec.palettes[best].seen) best = i;
  return rec.palettes[best];
}

uint32_t widen(uint16_t c) {
  const uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
  return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

}  // namespace

bool HdPack_WritePng(const char *path, const uint32_t *pixels) {
  constexpr size_t kRaw = 256 * (1 + 256 * 4);  // 262,400
  static uint8_t idat[262431];
  static uint8_t raw[kRaw];
  for (int y = 0; y < 256; y++) {
    uint8_t *row = raw + size_t(y) * (1 + 1024);
    row[0] = 0;
    for (int x = 0; x < 256; x++) {
      const uint32_t p = pixels[y * 256 + x];
      row[1 + 4 * x] = uint8_t(p >> 16);
      row[2 + 4 * x] = uint8_t(p >> 8);
      row[3 + 4 * x] = uint8_t(p);
      row[4 + 4 * x] = uint8_t(p >> 24);
    }
  }
  size_t at = 0;
  idat[at++] = 0x78;
  idat[at++] = 0x01;
  for (size_t done = 0; done < kRaw;) {
    const size_t n = kRaw - done < 65535 ? kRaw - done : 65535;
    idat[at++] = done + n == kRaw ? 1 : 0;
    idat[at++] = uint8_t(n);
    idat[at++] = uint8_t(n >> 8);
    idat[at++] = uint8_t(~n);
    idat[at++] = uint8_t(~n >> 8);
    std::memcpy(idat + at, raw + done, n);
    at += n;
    done += n;
  }
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < kRaw; i++) {
    a = (a + raw[i]) % 65521;
    b = (b + a) % 65521;
  }
  put32(idat + at, b << 16 | a);
  at += 4;
  static uint8_t file[8 + 25 + 12 + sizeof idat + 12];
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::memcpy(file, kSignature, 8);
  size_t size = 8;
  uint8_t ihdr[13] = {};
  put32(ihdr, 256);
  put32(ihdr + 4, 256);
  ihdr[8] = 8;
  ihdr[9] = 6;
  size += Chunk(file + size, "IHDR", ihdr, 13);
  size += Chunk(file + size, "IDAT", idat, uint32_t(at));
  size += Chunk(file + size, "IEND", nullptr, 0);
  return WriteWhole(path, file, size);
}

void HdPack_SetDumpDir(const char *folder) {
  HdPackState &s = HdPackS();
  std::free(s.dump_dir);
  s.dump_dir = nullptr;
  if (!folder || !*folder) return;
  s.dump_dir = strdup(folder);
  if (!s.registered) {
    s.registered = true;
    std::atexit(HdPack_Flush);
  }
}

void HdPack_Flush() {
  HdPackState &s = HdPackS();
  if (!s.dump_dir || !s.dump_dirty) return;
  for (const HdPackDumpTile &rec : s.dumped) {
    const HdPackDumpPalette &pal = chosen(rec);
    uint32_t *sheet = s.sheets[size_t(rec.sheet)];
    if (!sheet) continue;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        const uint8_t i = rec.indices[y * 8 + x];
        sheet[size_t((rec.cell / 32) * 8 + y) * 256 + (rec.cell % 32) * 8 + x] = i ? widen(pal.colors[i]) : 0;
      }
  }
  // The sheets first, then the template that names their cells: a sheet that
  // cannot be written ends the flush with the previous template in place
  // (still true of the sheets, whose cells never move) and the dump pending.
  char path[1100];
  for (size_t i = 0; i < s.sheets.size(); i++) {
    std::snprintf(path, sizeof path, "%s/tiles_%03d.png", s.dump_dir, int(i));
    if (s.sheets[i] && !HdPack_WritePng(path, s.sheets[i])) return;
  }
  std::string text =
      "# Kestrune HD pack template, dumped from your own game.\n"
      "# Redraw the sheets (keep each 8x8 cell's place), resize them by\n"
      "# 2 or 4 for more detail and set `scale` to match. Delete the\n"
      "# lines of tiles you do not change. Palette hash '*' = any palette.\n"
      "scale 1\n";
  int sheet = -1;
  char line[160];
  for (const HdPackDumpTile &rec : s.dumped) {
    if (rec.sheet != sheet) {
      sheet = rec.sheet;
      std::snprintf(line, sizeof line, "image tiles_%03d.png\n", sheet);
      text += line;
    }
    std::snprintf(line, sizeof line, "tile %d %016llx %016llx %d %d", rec.bpp,
                  static_cast<unsigned long long>(rec.tile_hash),
                  static_cast<unsigned long long>(chosen(rec).palette_hash), rec.cell % 32, rec.cell / 32);
    text += line;
    if (rec.npalettes > 1) {
      std::snprintf(line, sizeof line, "   # seen with %d%s palettes", rec.npalettes, rec.npalettes == 8 ? "+" : "");
      text += line;
    }
    text += '\n';
  }
  std::snprintf(path, sizeof path, "%s/hdpack.txt", s.dump_dir);
  if (!WriteWhole(path, text.data(), text.size())) return;
  s.dump_dirty = false;
  std::fprintf(stderr, "[hdpack] dumped %d tiles to %s\n", int(s.dumped.size()), s.dump_dir);
}
