/*
 * Backs the interpreter's memory callbacks with one flat array and drives a CPU on top of it.
 * make_cpu stores the bus as the context pointer that the flat_ callbacks cast back, so the bus
 * must outlive the record. Addresses are masked to 24 bits on access, while logged events keep the
 * address as passed. run_until_stop uses the same memory to exchange its cycle probe and doorbell
 * with the running program.
 */
#include "interp_harness.h"

#include <cstring>

namespace interptest {

uint8_t flat_read(void *ctx, uint32_t adr) {
  auto *bus = static_cast<FlatBus *>(ctx);
  uint8_t v = bus->mem[adr & 0xFFFFFF];
  if (bus->logging) bus->events.push_back({Bus::Read, adr, 0, v, false});
  return v;
}

void flat_write(void *ctx, uint32_t adr, uint8_t v) {
  auto *bus = static_cast<FlatBus *>(ctx);
  bus->mem[adr & 0xFFFFFF] = v;
  if (bus->logging) bus->events.push_back({Bus::Write, adr, 0, v, false});
}

bool flat_read_word(void *ctx, uint32_t lo, uint32_t hi, uint16_t *out) {
  auto *bus = static_cast<FlatBus *>(ctx);
  if (!bus->accept_read_word) {
    // A refused access is still logged, with 0xFFFF as a placeholder, and *out stays untouched.
    if (bus->logging) bus->events.push_back({Bus::ReadWord, lo, hi, 0xFFFF, false});
    return false;
  }
  *out = (uint16_t)(bus->mem[lo & 0xFFFFFF] | bus->mem[hi & 0xFFFFFF] << 8);
  if (bus->logging) bus->events.push_back({Bus::ReadWord, lo, hi, *out, false});
  return true;
}

bool flat_write_word(void *ctx, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
  auto *bus = static_cast<FlatBus *>(ctx);
  if (bus->logging) bus->events.push_back({Bus::WriteWord, lo, hi, v, high_first});
  if (!bus->accept_write_word) return false;
  bus->mem[lo & 0xFFFFFF] = (uint8_t)v;
  bus->mem[hi & 0xFFFFFF] = (uint8_t)(v >> 8);
  return true;
}

Interp816Cpu make_cpu(FlatBus *bus, bool fast_paths) {
  Interp816Cpu cpu{};
  cpu.mem = bus;
  cpu.read = flat_read;
  cpu.write = flat_write;
  if (fast_paths) {
    cpu.read_word = flat_read_word;
    cpu.write_word = flat_write_word;
  }
  cpu.K = 0x01;
  cpu.PC = 0x9000;
  cpu.S = 0x1FF0;
  cpu.M = 1;
  cpu.Xf = 1;
  return cpu;
}

RomRun run_until_stop(Interp816Cpu *cpu, FlatBus *bus, uint64_t cap) {
  RomRun r;
  while (r.steps < cap) {
    // Written before the step, low half first, so a program reading the probe does not see the
    // cycles of the instruction doing the read.
    bus->poke16(kCycleProbe, (uint16_t)r.cycles);
    bus->poke16(kCycleProbe + 2, (uint16_t)(r.cycles >> 16));
    uint8_t bell = bus->peek(kDoorbell);
    if (bell) {
      bus->poke(kDoorbell, 0);
      if (bell == 1) cpu->nmi_wanted = 1;
      if (bell == 2) cpu->irq_wanted = 1;
    }
    r.cycles += (uint64_t)interp816_runOpcode(cpu);
    r.steps++;
    if (cpu->stopped) {
      r.stopped = true;
      break;
    }
  }
  return r;
}

bool load_lorom(FlatBus *bus, const std::vector<uint8_t> &image) {
  if (image.size() < 0x8000) return false;
  // A trailing piece shorter than 32 KiB is not copied, and from the 129th chunk on the bank
  // number wraps to 0.
  for (size_t off = 0; off + 0x8000 <= image.size(); off += 0x8000) {
    uint32_t bank = (uint32_t)(off / 0x8000) & 0x7F;
    std::memcpy(&bus->mem[bank << 16 | 0x8000], &image[off], 0x8000);
    std::memcpy(&bus->mem[(bank | 0x80) << 16 | 0x8000], &image[off], 0x8000);
  }
  return true;
}

}  // namespace interptest
