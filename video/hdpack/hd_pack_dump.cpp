// The template dump: every recorded tile painted into 256 x 256 sheets
// (stored-deflate PNG files) and an "hdpack.txt" that lists them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/services/hash/hash.h"
#include "video/hdpack/hd_pack_state.h"

namespace {

void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void Chunk(FILE *f, const char *type, const uint8_t *data, uint32_t length) {
  uint8_t word[4];
  put32(word, length);
  std::fwrite(word, 1, 4, f);
  std::fwrite(type, 1, 4, f);
  if (length) std::fwrite(data, 1, length, f);
  uint32_t crc = crc32_update(0xFFFFFFFFu, type, 4);
  crc = crc32_update(crc, data, length) ^ 0xFFFFFFFFu;
  put32(word, crc);
  std::fwrite(word, 1, 4, f);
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
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::fwrite(kSignature, 1, 8, f);
  uint8_t ihdr[13] = {};
  put32(ihdr, 256);
  put32(ihdr + 4, 256);
  ihdr[8] = 8;
  ihdr[9] = 6;
  Chunk(f, "IHDR", ihdr, 13);
  Chunk(f, "IDAT", idat, uint32_t(at));
  Chunk(f, "IEND", nullptr, 0);
  return std::fclose(f) == 0;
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
  char path[1100];
  for (size_t i = 0; i < s.sheets.size(); i++) {
    std::snprintf(path, sizeof path, "%s/tiles_%03d.png", s.dump_dir, int(i));
    if (s.sheets[i]) HdPack_WritePng(path, s.sheets[i]);
  }
  std::snprintf(path, sizeof path, "%s/hdpack.txt", s.dump_dir);
  FILE *f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "[hdpack] cannot write %s\n", path);
    return;
  }
  std::fputs("# Kestrune HD pack template, dumped from your own game.\n"
             "# Redraw the sheets (keep each 8x8 cell's place), resize them by\n"
             "# 2 or 4 for more detail and set `scale` to match. Delete the\n"
             "# lines of tiles you do not change. Palette hash '*' = any palette.\n"
             "scale 1\n",
             f);
  int sheet = -1;
  for (const HdPackDumpTile &rec : s.dumped) {
    if (rec.sheet != sheet) {
      sheet = rec.sheet;
      std::fprintf(f, "image tiles_%03d.png\n", sheet);
    }
    std::fprintf(f, "tile %d %016llx %016llx %d %d", rec.bpp, static_cast<unsigned long long>(rec.tile_hash),
                 static_cast<unsigned long long>(chosen(rec).palette_hash), rec.cell % 32, rec.cell / 32);
    if (rec.npalettes > 1) std::fprintf(f, "   # seen with %d%s palettes", rec.npalettes, rec.npalettes == 8 ? "+" : "");
    std::fputc('\n', f);
  }
  std::fclose(f);
  s.dump_dirty = false;
  std::fprintf(stderr, "[hdpack] dumped %d tiles to %s\n", int(s.dumped.size()), s.dump_dir);
}
