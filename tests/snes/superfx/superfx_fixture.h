// A SuperFX over 64 KiB of ROM and game-pak RAM, driven the way the S-CPU
// drives it: registers through the $3000 window, then catch-ups.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "snes/superfx/superfx.h"
#include "snes/superfx/superfx_record.h"
#include "snes/superfx/gsu_asm.h"

namespace gsutest {

struct Gsu {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> ram;
  SuperFx *chip = nullptr;
  uint64_t clock = 1000;

  explicit Gsu(uint32_t ram_size = 0x10000, uint32_t rom_size = 0x10000) : rom(rom_size, 0), ram(ram_size, 0) {
    chip = superfx_create(rom.data(), rom_size, ram_size ? ram.data() : nullptr, ram_size);
    superfx_sync(chip, clock);  // the chip's clock starts here
  }
  ~Gsu() { superfx_destroy(chip); }
  Gsu(const Gsu &) = delete;
  Gsu &operator=(const Gsu &) = delete;

  void io(uint16_t address, uint8_t v) { superfx_cpu_write_io(chip, address, v); }
  void set(int n, uint16_t v) {
    io(uint16_t(0x3000 + 2 * n), uint8_t(v));
    io(uint16_t(0x3001 + 2 * n), uint8_t(v >> 8));
  }
  uint16_t r(int n) const { return superfx_reg(chip, n); }
  uint16_t sfr() const { return chip->reg.sfr; }
  // Z, CY, S and OV of SFR.
  uint16_t flags() const { return sfr() & (kSfrZ | kSfrCy | kSfrS | kSfrOv); }

  // Program at $00:8000 (ROM offset 0).
  void put_rom(const std::string &text, uint32_t offset = 0) {
    const std::vector<uint8_t> b = gsuasm::assemble(text, uint16_t(0x8000 + offset));
    std::memcpy(rom.data() + offset, b.data(), b.size());
  }
  // Program into cache RAM through $3100, whole lines so that they count as
  // loaded; the GSU then runs it from PC 0 with the cache base 0.
  void put_cache(const std::string &text) {
    std::vector<uint8_t> b = gsuasm::assemble(text, 0);
    b.resize((b.size() + 15) & ~size_t(15), 0x01);
    for (size_t i = 0; i < b.size(); i++) io(uint16_t(0x3100 + i), b[i]);
  }
  // Starts at PBR:pc by writing R15 (the high byte starts the GSU).
  // PBR is written only when it changes, as writing it drops the cache.
  void start(uint8_t pbr, uint16_t pc) {
    if (chip->reg.pbr != pbr) io(0x3034, pbr);
    set(15, pc);
  }
  void run(uint64_t clocks = 4000000) {
    clock += clocks;
    superfx_sync(chip, clock);
  }
  // Master clocks the last job took from its start to STOP.
  uint64_t last_job_clocks() const {
    SuperFxJob j{};
    if (superfx_job_log(&j, 1) != 1 || j.stop_master == 0) return ~0ull;
    return j.stop_master - j.start_master;
  }
};

}  // namespace gsutest
