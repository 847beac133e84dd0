// snes-headless: runs a ROM for N frames with no window and reports how fast
// the machine ran. The game's own ROM runs under the game's frame driver,
// every other ROM under the beam-exact one (or, with --driver generic, the
// generic one). A frame is one field of the console, from one start of
// vblank to the next under either driver.
//
// Sound pacing: the game keeps the guest-clock pacing it ships with (every
// frame gives the sound unit 17,088 SPC cycles). Any other ROM runs with the
// sound unit paced by the master clock unless KESTRUNE_APU_MASTER_CLOCK says
// otherwise: the beam-exact driver's first frame runs only from power-on to
// vblank, so a fixed share per frame would put the sound program some 2,400
// SPC cycles ahead of the CPU for the rest of the run, and a sound program
// that does not synchronise itself would then not sound as it does on the
// console.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/entry/game_host.h"
#include "host/services/hash/hash.h"
#include "platform/posix/platform.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/beam_frame_driver.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/apu/apu.h"
#include "snes/dsp/dsp.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "tools/snes_headless/headless_output.h"
#include "tools/snes_headless/headless_picture.h"

namespace {

constexpr uint32_t kDspRate = 32040;

enum class Driver { kBeam, kGeneric };

struct Options {
  const char *rom = nullptr;
  long frames = 60;
  const char *png = nullptr;
  const char *wav = nullptr;
  const char *dump_wram = nullptr;
  const char *dump_vram = nullptr;
  const char *dump_cgram = nullptr;
  const char *dump_oam = nullptr;
  bool state_hash = false;
  Driver driver = Driver::kBeam;
};

void usage(FILE *out) {
  std::fprintf(out,
               "usage: snes-headless --rom FILE [--frames N] [--png out.png] [--wav out.wav]\n"
               "                     [--dump-wram F] [--dump-vram F] [--dump-cgram F] [--dump-oam F]\n"
               "                     [--state-hash] [--driver beam|generic]\n"
               "  --driver  frame driver of a ROM other than the game's: beam (beam-exact, the\n"
               "            default) or generic\n"
               "  The sound unit of a ROM other than the game's is paced by the master clock\n"
               "  unless KESTRUNE_APU_MASTER_CLOCK is set (0: the game's guest-clock pacing).\n");
}

// 0 parsed, 1 help shown, 2 bad arguments.
int parse(int argc, char **argv, Options *o) {
  struct PathOption {
    const char *name;
    const char **slot;
  } paths[] = {{"--rom", &o->rom},          {"--png", &o->png},
               {"--wav", &o->wav},          {"--dump-wram", &o->dump_wram},
               {"--dump-vram", &o->dump_vram}, {"--dump-cgram", &o->dump_cgram},
               {"--dump-oam", &o->dump_oam}};
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      usage(stdout);
      return 1;
    }
    if (!std::strcmp(a, "--state-hash")) {
      o->state_hash = true;
      continue;
    }
    if (!std::strcmp(a, "--driver")) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "snes-headless: --driver needs a name: beam or generic\n");
        return 2;
      }
      const char *name = argv[++i];
      if (!std::strcmp(name, "beam")) {
        o->driver = Driver::kBeam;
      } else if (!std::strcmp(name, "generic")) {
        o->driver = Driver::kGeneric;
      } else {
        std::fprintf(stderr, "snes-headless: unknown frame driver \"%s\" (expected beam or generic)\n", name);
        return 2;
      }
      continue;
    }
    if (!std::strcmp(a, "--frames")) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "snes-headless: --frames needs a count\n");
        return 2;
      }
      char *end = nullptr;
      errno = 0;
      o->frames = std::strtol(argv[++i], &end, 10);
      if (errno || !end || *end || end == argv[i] || o->frames < 0) {
        std::fprintf(stderr, "snes-headless: --frames needs a count of 0 or more, not \"%s\"\n", argv[i]);
        return 2;
      }
      continue;
    }
    bool matched = false;
    for (const PathOption &p : paths) {
      if (std::strcmp(a, p.name)) continue;
      if (i + 1 >= argc) {
        std::fprintf(stderr, "snes-headless: %s needs a file name\n", p.name);
        return 2;
      }
      *p.slot = argv[++i];
      matched = true;
      break;
    }
    if (!matched) {
      std::fprintf(stderr, "snes-headless: unknown argument %s\n", a);
      usage(stderr);
      return 2;
    }
  }
  if (!o->rom) {
    std::fprintf(stderr, "snes-headless: --rom FILE is required\n");
    usage(stderr);
    return 2;
  }
  return 0;
}

bool read_file(const char *path, std::vector<uint8_t> *out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The game's driver only for the dump the game was made from.
bool is_the_game(const std::vector<uint8_t> &rom) {
  const char *want = kGameHost.rom_sha256_hex;
  if (!want || !*want) return false;
  const size_t skip = (rom.size() % 1024 == 512) ? 512 : 0;  // copier header
  uint8_t digest[32];
  sha256_compute(rom.data() + skip, rom.size() - skip, digest);
  char hex[65];
  for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::strcmp(hex, want) == 0;
}

void drain_audio(std::vector<int16_t> *samples) {
  Dsp *dsp = (g_snes && g_snes->apu) ? g_snes->apu->dsp : nullptr;
  if (!dsp) return;
  const uint32_t n = dsp_available(dsp);
  if (!n) return;
  const size_t at = samples->size();
  samples->resize(at + size_t(n) * 2);
  const int got = dsp_getSamples(dsp, samples->data() + at, int(n));
  samples->resize(at + size_t(got > 0 ? got : 0) * 2);
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  if (const int r = parse(argc, argv, &opt)) return r == 1 ? 0 : 2;

  std::vector<uint8_t> rom;
  if (!read_file(opt.rom, &rom)) {
    std::fprintf(stderr, "snes-headless: cannot read ROM file %s: %s\n", opt.rom, std::strerror(errno));
    return 1;
  }
  if (rom.empty()) {
    std::fprintf(stderr, "snes-headless: ROM file %s is empty\n", opt.rom);
    return 1;
  }
  const bool game = is_the_game(rom);
  if (!game && !switch_set(SwitchId::ApuMasterClock)) RtlApuUseMasterClock(true, 0);
  const char *driver_name = game ? "game" : opt.driver == Driver::kBeam ? "beam-exact" : "generic";
  if (game)
    RtlRegisterGame(&kGameInfo);
  else if (opt.driver == Driver::kBeam)
    RtlRegisterGame(snes_beam_frame_driver_game_info("snes-headless"));
  else
    RtlRegisterGame(snes_generic_frame_driver_game_info("snes-headless"));
  if (!SnesInit(rom.data(), rom.size())) {
    std::fprintf(stderr, "snes-headless: %s is not a ROM image this machine can load\n", opt.rom);
    return 1;
  }

  // The picture is drawn into buffers only for the frames that are saved:
  // the last one, and the one before it for the other interlaced field.
  HeadlessPicture picture;
  std::vector<int16_t> samples;

  const uint64_t master0 = g_cpu.master;
  const uint64_t t0 = platform_monotonic_ns();
  for (long f = 0; f < opt.frames; f++) {
    const bool keep_picture = opt.png && f + 2 >= opt.frames;
    if (keep_picture) picture.field_begins(g_ppu);
    RtlRunFrame(0);
    if (keep_picture)
      picture.bind(g_ppu);
    else if (g_ppu)
      PpuBeginDrawing(g_ppu, nullptr, 0, 0);
    if (g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
    if (keep_picture) picture.take(g_ppu);
    if (opt.wav) drain_audio(&samples);
  }
  const double secs = double(platform_monotonic_ns() - t0) / 1e9;
  // Emulated fields, from the emulated time rather than the frames asked.
  const double fields = double(g_cpu.master - master0) / double(kSnesFrameClocks);
  if (g_ppu) PpuBeginDrawing(g_ppu, nullptr, 0, 0);

  bool ok = true;
  if (opt.png) {
    if (picture.height() > 0) {
      ok &= headless_write_png(opt.png, picture.pixels(), picture.width(), picture.height(), picture.pitch());
    } else {
      // No frame ran, so there is nothing drawn: a black picture of the
      // console's size keeps the file's meaning plain.
      const std::vector<uint32_t> black(size_t(256) * 224, 0);
      ok &= headless_write_png(opt.png, black.data(), 256, 224, 256 * 4);
    }
  }
  if (opt.wav) ok &= headless_write_wav(opt.wav, samples, kDspRate);
  if (opt.dump_wram) ok &= headless_write_bytes(opt.dump_wram, g_ram, sizeof g_ram);
  if (g_ppu) {
    if (opt.dump_vram) ok &= headless_write_bytes(opt.dump_vram, g_ppu->vram, sizeof g_ppu->vram);
    if (opt.dump_cgram) ok &= headless_write_bytes(opt.dump_cgram, g_ppu->cgram, sizeof g_ppu->cgram);
    if (opt.dump_oam) {
      std::vector<uint8_t> oam(sizeof g_ppu->oam + sizeof g_ppu->oam_high_table);
      std::memcpy(oam.data(), g_ppu->oam, sizeof g_ppu->oam);
      std::memcpy(oam.data() + sizeof g_ppu->oam, g_ppu->oam_high_table, sizeof g_ppu->oam_high_table);
      ok &= headless_write_bytes(opt.dump_oam, oam.data(), oam.size());
    }
  }
  if (opt.state_hash) {
    const std::string h = headless_state_hash();
    if (h.empty()) {
      std::fprintf(stderr, "snes-headless: the machine state could not be streamed\n");
      ok = false;
    } else {
      std::printf("state-hash %s\n", h.c_str());
    }
  }
  const double fps = secs > 0 ? fields / secs : 0.0;
  std::printf("snes-headless: %ld frames of %s in %.3f s wall, %.1f emulated fps (%s frame driver)\n", opt.frames,
              opt.rom, secs, fps, driver_name);
  return ok ? 0 : 1;
}
