// The definition file "hdpack.txt", its sheets and the tile table.
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/platform_file.h"
#include "video/hd/hd_fx.h"
#include "video/hdpack/hd_pack_state.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_ASSERT(x) ((void)0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

// A sheet at four times the native grid is at most this many pixels across
// and down (256 MiB decoded), and one pack's sheets and emissive maps
// together at most kMaxPackDecodedBytes: a bound on what a hostile pack can
// make us allocate, far above what a game's tiles fill.
constexpr int kMaxSheetSide = 8192;
constexpr uint64_t kMaxPackDecodedBytes = uint64_t(512) << 20;
constexpr size_t kMaxSheetFileBytes = size_t(64) << 20;
// "hdpack.txt" lists a line per tile: long, but text.
constexpr size_t kMaxDefinitionBytes = size_t(32) << 20;

// Copies the file into `out` and frees the platform's buffer. A missing file leaves `why` empty;
// other failures put their reason there.
bool read_file(const char *path, std::vector<uint8_t> *out, std::string *why) {
  const PlatformFileRead r = platform_read_file(path, kMaxSheetFileBytes);
  if (!r.data) {
    if (r.status != kPlatformReadMissing) *why = platform_read_failure(r, kMaxSheetFileBytes);
    return false;
  }
  out->assign(r.data, r.data + r.size);
  std::free(r.data);
  return true;
}

std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// What the sheets of the pack being read have taken so far, and may take.
uint64_t s_pack_decoded_bytes;
uint64_t s_pack_decoded_limit = kMaxPackDecodedBytes;

// Reads one PNG and enlarges it to the 4x grid by repeating pixels. `scale` must be 1, 2 or 4,
// giving 4, 2 or 1 copies per axis. The caller frees the result; on failure it is null and nothing
// is added to the pack's sum.
uint32_t *decode_at_4x(const char *folder, const char *file, int scale, int *width, int *height) {
  char path[1024];
  std::snprintf(path, sizeof path, "%s/%s", folder, file);
  std::vector<uint8_t> bytes;
  std::string why;
  int w = 0, h = 0, channels = 0;
  uint8_t *rgba = nullptr;
  const int factor = 4 / scale;
  // Sizes are checked before anything is decoded or allocated.
  if (read_file(path, &bytes, &why) && !bytes.empty() && bytes.size() <= size_t(INT_MAX) &&
      stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels) && w > 0 && h > 0) {
    // At scale 1 a 256 x 256 sheet counts as 1024 x 1024 x 4 bytes, or 4 MiB. The side limit is
    // tested first, so at most 256 MiB is ever added to the sum.
    const uint64_t decoded = uint64_t(w) * factor * uint64_t(h) * factor * sizeof(uint32_t);
    if (w > kMaxSheetSide / factor || h > kMaxSheetSide / factor)
      why = std::to_string(uint64_t(w) * factor) + " x " + std::to_string(uint64_t(h) * factor) +
            " pixels at 4x, over the limit of " + std::to_string(kMaxSheetSide) + " x " +
            std::to_string(kMaxSheetSide);
    else if (s_pack_decoded_bytes + decoded > s_pack_decoded_limit)
      why = "the pack's sheets would take more than " + mib(s_pack_decoded_limit) + " decoded";
    else
      rgba = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
  }
  uint32_t *out = nullptr;
  if (rgba) out = static_cast<uint32_t *>(std::malloc(size_t(w) * factor * size_t(h) * factor * sizeof(uint32_t)));
  // Refused sizes, failed reads or decodes and a failed allocation all end here. Only the last has
  // pixels to free; a null is harmless.
  if (!out) {
    stbi_image_free(rgba);
    std::fprintf(stderr, "[hdpack] cannot read %s%s%s\n", path, why.empty() ? "" : ": ", why.c_str());
    return nullptr;
  }
  s_pack_decoded_bytes += uint64_t(w) * factor * uint64_t(h) * factor * sizeof(uint32_t);
  const int ow = w * factor, oh = h * factor;
  for (int y = 0; y < oh; y++)
    for (int x = 0; x < ow; x++) {
      // Integer division repeats pixels: at factor 4, output columns 0 to 3 read source column 0.
      // stb delivers bytes in the order red, green, blue, alpha, so 10 20 30 FF becomes
      // 0xFF102030.
      const uint8_t *p = rgba + (size_t(y / factor) * w + x / factor) * 4;
      out[size_t(y) * ow + x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  stbi_image_free(rgba);
  *width = ow;
  *height = oh;
  return out;
}

// A sheet name must stay inside the pack folder.
bool name_inside_pack(const char *name) {
  if (!name[0] || name[0] == '/' || name[0] == '\\') return false;
  // Checks the name one path component at a time, with either slash as separator. Only a component
  // that is exactly two dots is refused: `art/../a.png` fails, `a..b.png` passes.
  for (const char *p = name; *p;) {
    const char *end = p;
    while (*end && *end != '/' && *end != '\\') end++;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

// Mean of the opaque pixels of each 4 x 4 block, when at least 8 are.
uint32_t *make_preview(const HdPackImage &img, int x, int y) {
  uint32_t *preview = static_cast<uint32_t *>(std::calloc(64, sizeof(uint32_t)));
  if (!preview) return nullptr;
  for (int v = 0; v < 8; v++)
    for (int u = 0; u < 8; u++) {
      uint32_t n = 0, r = 0, g = 0, b = 0;
      for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
          const uint32_t p = img.pixels[size_t(y + 4 * v + j) * img.width + x + 4 * u + i];
          if (!(p & 0x80000000u)) continue;
          n++;
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
        }
      // Dividing by n keeps see-through pixels from darkening the mean, and the threshold also
      // rules out a division by zero. Blocks below it keep calloc's 0, which means transparent.
      if (n >= 8) preview[v * 8 + u] = 0xFF000000u | (r / n) << 16 | (g / n) << 8 | (b / n);
    }
  return preview;
}

bool insert(const HdPackTile &tile);

// Doubles the table, starting at 4096; the capacity must stay a power of two because probing masks
// with cap - 1. Entries land in new slots, so pointers from HdPack_Find do not outlive a growth.
// The refill cannot recurse, since the old entries fill at most a quarter of the new table.
void grow() {
  HdPackState &s = HdPackS();
  const uint32_t cap = s.map_cap ? s.map_cap * 2 : 4096;
  HdPackTile *old = s.map;
  const uint32_t old_cap = s.map_cap;
  s.map = static_cast<HdPackTile *>(std::malloc(sizeof(HdPackTile) * cap));
  s.map_cap = cap;
  for (uint32_t i = 0; i < cap; i++) s.map[i].image = -1;
  s.ntiles = 0;
  for (uint32_t i = 0; i < old_cap; i++)
    if (old[i].image >= 0) insert(old[i]);
  std::free(old);
}

// Linear probing from the pair's home slot. An existing pair wins and false is returned, in which
// case the caller still owns tile.preview; on true the table owns it.
bool insert(const HdPackTile &tile) {
  HdPackState &s = HdPackS();
  // Keeps the table at most half full, so every probe meets an empty slot and stops. With 4096
  // slots the 2048th tile still fits (2 x 2047 + 2 = 4096) and the 2049th doubles it.
  if (uint32_t(2 * s.ntiles + 2) > s.map_cap) grow();
  uint32_t slot = hd_pair_slot(tile.tile_hash, tile.palette_hash, s.map_cap);
  while (s.map[slot].image >= 0) {
    if (s.map[slot].tile_hash == tile.tile_hash && s.map[slot].palette_hash == tile.palette_hash) return false;
    slot = (slot + 1) & (s.map_cap - 1);
  }
  s.map[slot] = tile;
  s.ntiles++;
  return true;
}

// A hexadecimal field with an optional 0x, read up to its first non-digit.
uint64_t hex_field(const char *text) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  uint64_t v = 0;
  // OR with 0x20 lowers a letter, so `F` and `f` both give 15. No digits give 0, and past 16
  // digits the earliest ones are shifted out.
  for (; std::isxdigit(static_cast<unsigned char>(*text)); text++)
    v = v << 4 | uint64_t(std::isdigit(static_cast<unsigned char>(*text)) ? *text - '0' : (*text | 0x20) - 'a' + 10);
  return v;
}

}  // namespace

HdPackState &HdPackS() {
  // Packs live until the process ends, and the exit-time flush still reads
  // the dump: the state is never destroyed.
  static HdPackState *s = new HdPackState;
  return *s;
}

uint32_t *HdPack_DecodeAt4x(const char *folder, const char *file, int scale, int *width, int *height) {
  // A sheet on its own is held to the per-sheet limits only.
  const uint64_t saved = s_pack_decoded_bytes;
  // One sheet takes 256 MiB at most, so from a sum of zero the built-in pack limit cannot refuse
  // it.
  s_pack_decoded_bytes = 0;
  uint32_t *out = decode_at_4x(folder, file, scale, width, height);
  s_pack_decoded_bytes = saved;
  return out;
}

// Two settings carry over between lines: `scale` applies to the images named after it, and
// `emissive` and `tile` lines refer to the latest image. A bad line is skipped and the rest still
// loads. Calls add up; for a pair already in the table, the earlier entry stays.
int HdPack_AddDir(const char *folder) {
  HdPackState &s = HdPackS();
  char def[1100];
  std::snprintf(def, sizeof def, "%s/hdpack.txt", folder);
  PlatformFileRead failure;
  FILE *f = platform_open_regular_file(def, kMaxDefinitionBytes, &failure);
  if (!f) {
    // A folder without a pack is no error; a definition that is no file, or
    // far too long to be one, is.
    if (failure.status != kPlatformReadMissing)
      std::fprintf(stderr, "[hdpack] %s: %s\n", def, platform_read_failure(failure, kMaxDefinitionBytes).c_str());
    return -1;
  }
  s_pack_decoded_bytes = 0;
  int scale = 1, current = -1, added = 0, number = 0;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    number++;
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (!*p || *p == '\r' || *p == '\n' || *p == '#') continue;
    char name[400], a[32], b[32];
    int v = 0, bpp = 0, col = 0, row = 0;
    float value = 0;
    if (std::sscanf(p, "scale %d", &v) == 1) {
      if (v != 1 && v != 2 && v != 4) {
        std::fprintf(stderr, "[hdpack] %s:%d: scale must be 1, 2 or 4\n", def, number);
        v = 1;
      }
      scale = v;
    } else if (std::sscanf(p, "image %399s", name) == 1) {
      // Cleared first, so that the lines below an image that fails are dropped rather than
      // attached to the sheet before it.
      current = -1;
      if (!name_inside_pack(name)) {
        std::fprintf(stderr, "[hdpack] %s:%d: image outside the pack folder\n", def, number);
        continue;
      }
      HdPackImage img = {};
      img.pixels = decode_at_4x(folder, name, scale, &img.width, &img.height);
      if (!img.pixels) continue;
      img.scale = scale;
      s.images.push_back(img);
      current = int(s.images.size()) - 1;
    } else if (std::sscanf(p, "emissive %399s", name) == 1) {
      if (current < 0) continue;
      if (!name_inside_pack(name)) {
        std::fprintf(stderr, "[hdpack] %s:%d: image outside the pack folder\n", def, number);
        continue;
      }
      int w = 0, h = 0;
      uint32_t *em = decode_at_4x(folder, name, scale, &w, &h);
      if (!em) continue;
      HdPackImage &img = s.images[size_t(current)];
      // The look-up uses one offset and stride for both buffers, so the map must match its image
      // exactly. A refused map also gives back the bytes decode_at_4x charged for it.
      if (w != img.width || h != img.height) {
        std::fprintf(stderr, "[hdpack] %s:%d: emissive map size differs from its image\n", def, number);
        std::free(em);
        s_pack_decoded_bytes -= uint64_t(w) * uint64_t(h) * sizeof(uint32_t);
        continue;
      }
      if (img.emissive) s_pack_decoded_bytes -= uint64_t(w) * uint64_t(h) * sizeof(uint32_t);
      std::free(img.emissive);
      img.emissive = em;
    } else if (std::strncmp(p, "fx", 2) == 0 && (p[2] == ' ' || p[2] == '\t')) {
      if (std::sscanf(p, "fx %31s %f", a, &value) != 2 || !HdFx_Set(HdFx_Params(), a, value))
        std::fprintf(stderr, "[hdpack] %s:%d: unknown fx setting\n", def, number);
    } else if (std::sscanf(p, "tile %d %31s %31s %d %d", &bpp, a, b, &col, &row) == 5) {
      if (current < 0) continue;
      const HdPackImage &img = s.images[size_t(current)];
      // A 4x sheet 256 pixels wide allows columns 0 to 7. Division truncates towards zero, so a
      // 16-pixel width would give -16 / 32 = 0 and let column 0 through; the separate tests
      // against 32 stop that.
      if (col < 0 || row < 0 || col > (img.width - 32) / 32 || row > (img.height - 32) / 32 || img.width < 32 ||
          img.height < 32) {
        std::fprintf(stderr, "[hdpack] %s:%d: cell outside the image\n", def, number);
        continue;
      }
      HdPackTile tile = {};
      tile.tile_hash = hex_field(a);
      // 0 stands for any palette; HdPack_Lookup tries it after the exact hash.
      tile.palette_hash = std::strcmp(b, "*") == 0 ? 0 : hex_field(b);
      tile.image = current;
      tile.x = col * 32;
      tile.y = row * 32;
      tile.preview = make_preview(img, tile.x, tile.y);
      if (!tile.preview) continue;
      if (insert(tile))
        added++;
      else
        std::free(tile.preview);
    } else {
      std::fprintf(stderr, "[hdpack] %s:%d: not understood\n", def, number);
    }
  }
  std::fclose(f);
  std::fprintf(stderr, "[hdpack] %s: %d tiles\n", folder, added);
  return added;
}

int HdPack_TileCount() { return HdPackS().ntiles; }

const HdPackImage *HdPack_Image(int index) {
  const HdPackState &s = HdPackS();
  return index >= 0 && size_t(index) < s.images.size() ? &s.images[size_t(index)] : nullptr;
}

int HdPack_ImageCount() { return int(HdPackS().images.size()); }

// Finds exactly this pair; trying palette 0 as a fallback is up to the caller. The early return
// matters because the mask map_cap - 1 would wrap for an empty table.
const HdPackTile *HdPack_Find(uint64_t tile_hash, uint64_t palette_hash) {
  const HdPackState &s = HdPackS();
  if (!s.map_cap) return nullptr;
  for (uint32_t slot = hd_pair_slot(tile_hash, palette_hash, s.map_cap); s.map[slot].image >= 0;
       slot = (slot + 1) & (s.map_cap - 1))
    if (s.map[slot].tile_hash == tile_hash && s.map[slot].palette_hash == palette_hash) return &s.map[slot];
  return nullptr;
}

void HdPack_SetPackLimitForTesting(uint64_t bytes) { s_pack_decoded_limit = bytes ? bytes : kMaxPackDecodedBytes; }

void HdPack_ResetForTesting() {
  s_pack_decoded_limit = kMaxPackDecodedBytes;
  HdPackState &s = HdPackS();
  for (HdPackImage &img : s.images) {
    std::free(img.pixels);
    std::free(img.emissive);
  }
  // grow() sets only `image` in empty slots, so their preview pointer is not initialised and must
  // not be freed.
  for (uint32_t i = 0; i < s.map_cap; i++)
    if (s.map[i].image >= 0) std::free(s.map[i].preview);
  std::free(s.map);
  for (uint32_t *sheet : s.sheets) std::free(sheet);
  std::free(s.dump_dir);
  // The state is rebuilt at the same address, because HdPackS() keeps its pointer for good.
  // `registered` is carried over since an atexit handler stays registered; losing it would add
  // HdPack_Flush a second time.
  const bool registered = s.registered;
  s.~HdPackState();
  new (&s) HdPackState();
  s.registered = registered;
}
