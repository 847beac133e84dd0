/*
 * Writes numbered files for chosen frames into one folder. FrameDump_Init must succeed first: it
 * checks the folder, fills the shared g_framedump settings and installs framedump_callback as the
 * runtime's hook. From then on the hook, FrameDump_Present and FrameDump_Ppu each test the frame
 * against those settings and build their paths through frame_file.
 */
#include "host/diag/frame_dump.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/services/hash/hash.h"
#include "host/services/state/host_state.h"
#include "runtime/common/le.h"
#include "runtime/switches/switches.h"
#include "snes/ppu/ppu.h"

// With pixels false, the picture and PPU dumps return early until FrameDump_Init has run.
FrameDumpSettings g_framedump = {"", false, 0, 0xFFFFFFFFu};

namespace {

constexpr uint32_t kWramBytes = 131072;

// Both ends are included; a start above the end selects no frame.
bool in_range(uint32_t frame) { return frame >= g_framedump.start && frame <= g_framedump.end; }

std::string frame_file(uint32_t frame, const char *suffix) {
  char name[64];
  // Frame 42 with ".bmp" gives "/frame_000042.bmp"; the padding keeps names in frame order up to
  // 999999.
  std::snprintf(name, sizeof name, "/frame_%06u%s", frame, suffix);
  return std::string(g_framedump.dir) + name;
}

// A number with its base prefix; unset or empty keeps `fallback`.
uint32_t number_or(SwitchId id, uint32_t fallback) {
  const char *v = switch_text(id);
  // Base 0 reads "0x10" as 16 and "010" as 8; text that is not a number gives 0, not the fallback.
  return v && *v ? uint32_t(std::strtoul(v, nullptr, 0)) : fallback;
}

bool exactly_one(SwitchId id) {
  const char *v = switch_text(id);
  return v && std::strcmp(v, "1") == 0;
}

void write_file(const std::string &path, const void *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

bool FrameDump_Init(const char *dir) {
  // The path must leave room for its terminator, so the copy into g_framedump.dir below is not
  // cut.
  if (!dir || !*dir || std::strlen(dir) >= sizeof g_framedump.dir) {
    std::fprintf(stderr, "framedump: '%s' is not a usable folder path (1 to %zu characters)\n", dir ? dir : "",
                 sizeof g_framedump.dir - 1);
    return false;
  }
  // The folder is made and checked now: a run whose frames would all be
  // lost is refused before it starts.
  struct stat st;
  // Only the last folder of the path is made, so its parents must exist. EEXIST is accepted here
  // but may mean an ordinary file, which the stat check below rules out.
  if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "framedump: cannot create folder '%s': %s\n", dir, std::strerror(errno));
    return false;
  }
  if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "framedump: '%s' is not a folder\n", dir);
    return false;
  }
  // Creating a file in a folder takes both write and search permission.
  if (access(dir, W_OK | X_OK) != 0) {
    std::fprintf(stderr, "framedump: cannot write to folder '%s': %s\n", dir, std::strerror(errno));
    return false;
  }
  // Settings change only after every check has passed, so a refused folder leaves them and the
  // hook as they were.
  std::snprintf(g_framedump.dir, sizeof g_framedump.dir, "%s", dir);
  g_framedump.pixels = exactly_one(SwitchId::FramedumpPixels);
  g_framedump.start = number_or(SwitchId::FramedumpStart, 0);
  g_framedump.end = number_or(SwitchId::FramedumpEnd, 0xFFFFFFFFu);
  g_framedump_callback = framedump_callback;
  std::printf("framedump: writing to '%s' frames %u..%u\n", g_framedump.dir, g_framedump.start, g_framedump.end);
  return true;
}

void framedump_callback(uint32_t frame, const uint8_t *wram) {
  if (!wram || !in_range(frame)) return;
  if (FILE *f = std::fopen(frame_file(frame, ".json").c_str(), "wb")) {
    std::fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame, kWramBytes,
                 crc32_compute(wram, kWramBytes));
    std::fclose(f);
  }
  write_file(frame_file(frame, "_wram.bin"), wram, kWramBytes);
}

void FrameDumpBmpHeader32(uint8_t *h, int width, int height) {
  std::memset(h, 0, 54);
  // For 256 by 224 the pixels take 229376 bytes, and the file size stored at offset 2 is 229430
  // with the 54 header bytes.
  const uint32_t image = uint32_t(width) * uint32_t(height) * 4;
  h[0] = 'B';
  h[1] = 'M';
  le_store32(h + 2, 54 + image);
  le_store32(h + 10, 54);
  le_store32(h + 14, 40);
  le_store32(h + 18, uint32_t(width));
  // A negative height marks the rows as top-down, the order in which FrameDump_Present writes
  // them.
  le_store32(h + 22, uint32_t(-height));
  le_store16(h + 26, 1);
  le_store16(h + 28, 32);
  le_store32(h + 34, image);
}

void FrameDump_Present(uint32_t frame, const uint32_t *pixels, int pitch, int width, int height) {
  // The 16384 limits keep the largest image at 2^30 bytes, which fits the header's 32-bit sizes,
  // and the pitch test keeps each row's read inside that row.
  if (!g_framedump.pixels || !in_range(frame) || !pixels || width < 1 || width > 16384 || height < 1 ||
      height > 16384 || pitch < width * 4)
    return;
  FILE *f = std::fopen(frame_file(frame, ".bmp").c_str(), "wb");
  if (!f) return;
  uint8_t header[54];
  FrameDumpBmpHeader32(header, width, height);
  std::fwrite(header, 1, sizeof header, f);
  // The pitch counts bytes and may exceed the row, so the extra is skipped. Rows of 4-byte pixels
  // need no BMP padding.
  for (int y = 0; y < height; y++)
    std::fwrite(reinterpret_cast<const uint8_t *>(pixels) + size_t(pitch) * y, 1, size_t(width) * 4, f);
  std::fclose(f);
}

void FrameDump_Ppu(uint32_t frame, const Ppu *ppu) {
  if (!ppu || !g_framedump.pixels || !in_range(frame) || !exactly_one(SwitchId::FramedumpVideo)) return;
  write_file(frame_file(frame, "_vram.bin"), ppu->vram, sizeof ppu->vram);
  write_file(frame_file(frame, "_cgram.bin"), ppu->cgram, sizeof ppu->cgram);
  FILE *f = std::fopen(frame_file(frame, "_ppu.json").c_str(), "wb");
  if (!f) return;
  const PpuRegisterBlock &r = ppu->r;
  // Some registers are joined low part first: bg12nba 0x12 and bg34nba 0x34 give bg_tile_address
  // 0x3412, printed as 13330.
  std::fprintf(f,
               "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
               "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
               "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,"
               "\"window_positions\":[%u,%u,%u,%u]}\n",
               frame, r.bgmode, unsigned(r.bg12nba | r.bg34nba << 8), r.bg1sc, r.bg2sc, r.bg3sc, r.bg4sc, r.bg1h,
               r.bg2h, r.bg3h, r.bg4h, r.bg1v, r.bg2v, r.bg3v, r.bg4v, r.tm, r.ts, r.tmw, r.tsw,
               r.cgadsub, r.cgwsel, unsigned(r.coldata), unsigned(r.w12sel | r.w34sel << 8 | r.wobjsel << 16),
               r.wh0, r.wh1, r.wh2, r.wh3);
  std::fclose(f);
}

int ppudma_dma_collect(uint32_t, void *, int, int *evicted) {
  // The out buffer is left untouched, so a caller must go by the returned count of 0.
  if (evicted) *evicted = 0;
  return 0;
}
