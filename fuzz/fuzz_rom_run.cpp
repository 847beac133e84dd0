// libFuzzer target: a ROM built around the input and run for a few frames.
// The image gets a valid LoROM header with its checksum and vectors; the
// reset code first makes the input's register pokes (PPU, CPU I/O, DMA
// channels, WRAM port) and then jumps into the input, which serves as code
// and data and is repeated over every bank of an image of 32 KiB to 1 MiB.
// Interrupt vectors point into the input too. Every interpreter run has a
// step budget, and the frames must end within a wall-clock budget: a hang,
// even one inside a single guest instruction, aborts and so becomes a
// finding.
//
// Seeds in fuzz/seeds/rom_run start the corpus with patterns that once held
// a frame for ever.
//
// Input: byte 0 options (bit 0 driver beam/generic, bits 1-2 frames - 1,
// bits 3-5 image size, bit 6 FastROM, bit 7 pad 1 held),
// byte 1 poke count (low 5 bits), then 3 bytes per poke (area, register,
// value), 6 bytes of interrupt entry offsets (NMI, IRQ, BRK/COP), the body.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/driver/beam_frame_driver.h"
#include "runtime/driver/generic_frame_driver.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/watchdog.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr size_t kBankSize = 0x8000;
constexpr uint16_t kBodyStart = 0x8200;      // the input's first byte in bank 0
constexpr uint16_t kHeader = 0xFFC0;         // internal header, bank 0
constexpr int kMaxPokes = 31;
constexpr int kBudgetSeconds = 30;           // wall clock for one input's frames
// Steps one interpreter run may take before the bridge ends it (a program
// that never leaves its NMI handler, say); far below the default, so that
// such inputs stay cheap under the sanitizers.
constexpr const char *kStepCap = "100000";
// Image sizes as shifts of 32 KiB; loading hashes the whole image, so the
// large ones come less often.
constexpr uint8_t kSizeShift[8] = {0, 0, 0, 0, 1, 2, 3, 5};

// Wall-clock watchdog: another thread, since a hang inside one guest
// instruction never returns to anything that could look at a clock.
std::atomic<int64_t> s_run_started_ms{-1};

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void watch() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int64_t t0 = s_run_started_ms.load();
    if (t0 >= 0 && now_ms() - t0 > int64_t(kBudgetSeconds) * 1000) {
      std::fprintf(stderr, "fuzz_rom_run: the frames did not end within %d s: a hang\n", kBudgetSeconds);
      std::abort();
    }
  }
}

// Register pokes reach the windows a program sets up before it runs.
uint16_t poke_address(uint8_t area, uint8_t reg) {
  switch (area & 3) {
    case 0: return uint16_t(0x2100 | (reg & 0x3F));                          // PPU
    case 1: return uint16_t(0x4200 | (reg & 0x1F));                          // CPU I/O
    case 2: return uint16_t(0x4300 | (reg & 0x7F));                          // DMA channels
    default: return (reg & 8) ? uint16_t(0x2180 | (reg & 3)) : uint16_t(0x4016);  // WRAM port, pads
  }
}

struct Reader {
  const uint8_t *p;
  size_t n;
  uint8_t next() {
    if (!n) return 0;
    n--;
    return *p++;
  }
};

std::vector<uint8_t> build_rom(Reader &in, uint8_t options) {
  const size_t size = kBankSize << kSizeShift[(options >> 3) & 7];
  std::vector<uint8_t> rom(size, 0xFF);
  uint8_t *bank0 = rom.data();
  auto at = [&](uint16_t adr) { return bank0 + (adr - 0x8000); };

  // Reset code: emulation mode, interrupts masked by the CPU's reset.
  std::vector<uint8_t> code;
  const int pokes = in.next() & kMaxPokes;
  for (int i = 0; i < pokes; i++) {
    const uint8_t area = in.next(), reg = in.next(), value = in.next();
    const uint16_t a = poke_address(area, reg);
    code.insert(code.end(), {0xA9, value, 0x8D, uint8_t(a), uint8_t(a >> 8)});  // LDA #v / STA a
  }
  code.insert(code.end(), {0x5C, uint8_t(kBodyStart), uint8_t(kBodyStart >> 8), 0x00});  // JML body
  std::memcpy(at(0x8000), code.data(), code.size());

  uint16_t entry[3];
  for (uint16_t &e : entry) e = uint16_t(in.next() | (in.next() << 8));

  // The body: in bank 0 up to the header, then over every other bank.
  const size_t body_room = kHeader - kBodyStart;
  if (in.n) {
    std::vector<uint8_t> tile(size);
    for (size_t filled = 0; filled < size; filled += in.n)
      std::memcpy(tile.data() + filled, in.p, std::min(in.n, size - filled));
    std::memcpy(at(kBodyStart), tile.data(), body_room);
    std::memcpy(rom.data() + kBankSize, tile.data(), size - kBankSize);
  }
  const size_t body_len = in.n ? (in.n < body_room ? in.n : body_room) : 1;
  auto vector_to = [&](uint16_t vec, uint16_t offset) {
    const uint16_t target = uint16_t(kBodyStart + offset % body_len);
    *at(vec) = uint8_t(target);
    *at(uint16_t(vec + 1)) = uint8_t(target >> 8);
  };
  std::memset(at(0xFFE0), 0, 0x20);
  vector_to(0xFFEA, entry[0]);  // native NMI
  vector_to(0xFFEE, entry[1]);  // native IRQ
  vector_to(0xFFE6, entry[2]);  // native BRK
  vector_to(0xFFE4, entry[2]);  // native COP
  vector_to(0xFFFA, entry[0]);  // emulation NMI
  vector_to(0xFFFE, entry[1]);  // emulation IRQ/BRK
  vector_to(0xFFF4, entry[2]);  // emulation COP
  *at(0xFFFC) = 0x00;           // emulation reset: the poke code
  *at(0xFFFD) = 0x80;

  uint8_t *h = at(kHeader);
  std::memcpy(h, "KESTRUNE FUZZ        ", 21);
  h[0x15] = (options & 0x40) ? 0x30 : 0x20;  // LoROM, FastROM or not
  h[0x16] = 0x00;                            // ROM only
  uint8_t code_k = 0;
  while ((size_t(1024) << code_k) < size) code_k++;
  h[0x17] = code_k;
  h[0x18] = 0x00;
  h[0x19] = 0x01;
  h[0x1A] = 0x33;
  h[0x1B] = 0x00;
  h[0x1C] = 0xFF;
  h[0x1D] = 0xFF;
  h[0x1E] = 0x00;
  h[0x1F] = 0x00;
  uint16_t sum = 0;
  for (uint8_t b : rom) sum = uint16_t(sum + b);
  // The checksum bytes count as $FF $FF $00 $00 while summed, which adds the
  // same as any checksum with its complement: the sum does not move.
  h[0x1C] = uint8_t(~sum);
  h[0x1D] = uint8_t(~sum >> 8);
  h[0x1E] = uint8_t(sum);
  h[0x1F] = uint8_t(sum >> 8);
  return rom;
}

void free_machine() {
  RtlRegisterGame(nullptr);
  if (g_snes) snes_free(g_snes);
  g_snes = nullptr;
  g_snes_cpu = nullptr;
  g_ppu = nullptr;
  g_dma = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The loader and the drivers report on standard output; keep the run quiet.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  setenv("KESTRUNE_INTERP_STEP_CAP", kStepCap, 0);
  std::thread(watch).detach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  const uint8_t options = in.next();
  const std::vector<uint8_t> rom = build_rom(in, options);
  // To replay a finding outside the fuzzer (snes-headless --rom), the image
  // can be written out.
  if (const char *out = std::getenv("KESTRUNE_FUZZ_ROM_OUT")) {
    if (FILE *f = std::fopen(out, "wb")) {
      std::fwrite(rom.data(), 1, rom.size(), f);
      std::fclose(f);
    }
  }
  const bool beam = !(options & 1);
  const int frames = 1 + ((options >> 1) & 3);

  free_machine();
  RtlRegisterGame(beam ? snes_beam_frame_driver_game_info("fuzz") : snes_generic_frame_driver_game_info("fuzz"));
  if (beam) snes_beam_frame_driver_reset();
  if (!SnesInit(rom.data(), rom.size())) __builtin_trap();  // a valid header must load
  RtlSetPadState(0, (options & 0x80) ? 0x0FFFu : 0u);

  s_run_started_ms.store(now_ms());
  for (int f = 0; f < frames; f++) {
    RtlRunFrame(0);
    // The frame's drawing too, as the programs run it: a driver that draws
    // line by line runs the guest's line IRQs again there.
    if (g_ppu) PpuBeginDrawing(g_ppu, nullptr, 0, 0);
    if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
    if (WatchdogTripped()) {
      std::fprintf(stderr, "fuzz_rom_run: the frame watchdog abandoned frame %d\n", f);
      std::abort();
    }
  }
  s_run_started_ms.store(-1);
  free_machine();
  return 0;
}
