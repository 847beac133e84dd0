// The CX4 as the S-CPU sees it: data RAM and the register window.
#include "snes/cx4/cx4_chip.h"

namespace {

// Serves the S-CPU's reads and writes by sorting each address into data RAM or registers; an
// address in neither window reads 0 and ignores writes. The $6000 and $7000 ranges mirror each
// other because the low address bits alone pick the byte. Most register writes just store a value,
// but some start a program, request a cache load or DMA, or halt or suspend the chip. A trigger
// uses what the other registers hold, so parameters must be written before it.
bool data_ram_window(uint16_t address) {
  return (address >= 0x6000 && address < 0x6C00) || (address >= 0x7000 && address < 0x7C00);
}
bool register_window(uint16_t address) {
  return (address >= 0x6C00 && address < 0x7000) || (address >= 0x7C00 && address < 0x8000);
}

uint8_t byte_of(uint32_t v, uint32_t k) { return uint8_t(v >> (8 * k)); }
void set_byte(uint32_t &v, uint32_t k, uint8_t b) { v = (v & ~(0xFFu << (8 * k))) | uint32_t(b) << (8 * k); }

// Bits 6 and 7 are both set while the bus is held, even if the chip is halted; otherwise bit 6
// alone tells that a program runs.
uint8_t status(const Cx4 *chip) {
  const Cx4Control &c = chip->ctl;
  uint8_t s = (chip->r.i ? 0x02 : 0) | (c.suspended ? 0x01 : 0);
  if (cx4_owns_bus(chip)) return s | 0xC0;
  return s | (c.halted ? 0 : 0x40);
}

void start_program(Cx4 *chip, uint8_t pc) {
  Cx4Control &c = chip->ctl;
  chip->r.pb = c.start_page;
  chip->r.pc = pc;
  c.halted = 0;
  // The count rises after the entry is stored, so start 4096 lands on slot 0 again and replaces
  // the oldest record.
  Cx4RunEntry &e = chip->run_ring[chip->run_count % kCx4RunRingSize];
  e = {chip->run_count, c.start_page, pc, 0, c.rom_base};
  chip->run_count++;
}

}  // namespace

void cx4_halt(Cx4 *chip) {
  chip->ctl.halted = 1;
  // Flag and pending interrupt rise together here, but a later write to $7F5E drops just the flag.
  if (!chip->ctl.irq_disabled) {
    chip->r.i = 1;
    chip->irq_pending = 1;
  }
}

bool cx4_owns_bus(const Cx4 *chip) {
  return chip && (chip->ctl.cache_pending || chip->ctl.dma_running || chip->ctl.bus_pending);
}

uint8_t cx4_reg_read(Cx4 *chip, uint32_t reg) {
  const Cx4Control &c = chip->ctl;
  if (reg < 0x340) return 0;
  // The tests below run upward, each relying on the earlier ones to exclude lower offsets.
  const uint32_t x = reg - 0x300;  // the $7Fxx low byte
  if (x <= 0x42) return byte_of(c.dma_source, x - 0x40);
  if (x <= 0x44) return byte_of(c.dma_length, x - 0x43);
  if (x <= 0x47) return byte_of(c.dma_target, x - 0x45);
  if (x == 0x48) return c.cache_page;
  if (x <= 0x4B) return byte_of(c.rom_base, x - 0x49);
  if (x == 0x4C) return uint8_t(c.page_lock[0] | c.page_lock[1] << 1);
  if (x <= 0x4E) return byte_of(c.start_page, x - 0x4D);
  if (x == 0x4F) return c.start_pc;
  if (x == 0x50) return uint8_t(c.rom_wait << 4 | c.ram_wait);
  if (x == 0x51) return c.irq_disabled;
  if (x == 0x52) return c.r7f52;
  if (x <= 0x5F) return x == 0x58 || x == 0x5A ? 0 : status(chip);
  if (x <= 0x7F) return c.vectors[x - 0x60];
  // Sixteen 24-bit registers, low byte first: x = $85 gives register 1, byte 2.
  if (x <= 0xAF) return byte_of(chip->r.gpr[(x - 0x80) / 3], (x - 0x80) % 3);
  return 0;
}

void cx4_reg_write(Cx4 *chip, uint32_t reg, uint8_t v) {
  Cx4Control &c = chip->ctl;
  if (reg < 0x340) return;
  const uint32_t x = reg - 0x300;
  if (x <= 0x42) {
    set_byte(c.dma_source, x - 0x40, v);
  } else if (x <= 0x44) {
    uint32_t len = c.dma_length;
    set_byte(len, x - 0x43, v);
    c.dma_length = uint16_t(len);
  } else if (x <= 0x47) {
    set_byte(c.dma_target, x - 0x45, v);
    // The top target byte is the trigger, so source, length and the lower target bytes go first.
    if (x == 0x47 && c.halted) c.dma_running = 1;
  } else if (x == 0x48) {
    c.cache_page = v & 1;
    if (c.halted) {
      chip->r.pb = c.start_page;
      c.cache_pending = 1;
    }
  } else if (x <= 0x4B) {
    set_byte(c.rom_base, x - 0x49, v);
  } else if (x == 0x4C) {
    c.page_lock[0] = v & 1;
    c.page_lock[1] = (v >> 1) & 1;
  } else if (x == 0x4D) {
    c.start_page = uint16_t((c.start_page & 0x7F00) | v);
  } else if (x == 0x4E) {
    c.start_page = uint16_t((c.start_page & 0xFF) | (v & 0x7F) << 8);
  } else if (x == 0x4F) {
    c.start_pc = v;
    // The page is taken from start_page at this moment. While a program runs, the write just
    // stores start_pc.
    if (c.halted) start_program(chip, v);
  } else if (x == 0x50) {
    c.ram_wait = v & 7;
    c.rom_wait = (v >> 4) & 7;
  } else if (x == 0x51) {
    c.irq_disabled = v & 1;
    if (v & 1) {
      chip->r.i = 0;
      chip->irq_pending = 0;
    }
  } else if (x == 0x52) {
    c.r7f52 = v & 1;
  } else if (x == 0x53) {
    cx4_halt(chip);
    c.locked = 0;
  } else if (x == 0x55) {
    c.suspended = 1;
    c.suspend_length = 0;
  } else if (x >= 0x56 && x <= 0x5C) {
    c.suspended = 1;
    // $7F56 gives 32 and $7F5C gives 224, so the length fits its byte and cannot become the 0 that
    // means no limit.
    c.suspend_length = uint8_t((x - 0x55) * 32);
  } else if (x == 0x5D) {
    c.suspended = 0;
    c.suspend_length = 0;
  } else if (x == 0x5E) {
    chip->r.i = 0;
  } else if (x >= 0x60 && x <= 0x7F) {
    c.vectors[x - 0x60] = v;
  } else if (x >= 0x80 && x <= 0xAF) {
    set_byte(chip->r.gpr[(x - 0x80) / 3], (x - 0x80) % 3, v);
  }
}

uint8_t cx4_read(Cx4 *chip, uint16_t address) {
  if (!chip) return 0;
  if (data_ram_window(address)) return chip->data_ram[address & 0xFFF];
  if (register_window(address)) return cx4_reg_read(chip, address & 0x3FF);
  return 0;
}

void cx4_write(Cx4 *chip, uint16_t address, uint8_t value) {
  if (!chip) return;
  if (data_ram_window(address)) {
    chip->data_ram[address & 0xFFF] = value;
    cx4_notify_ram_write(chip, -1, address & 0xFFF, 0, value);
  } else if (register_window(address)) {
    cx4_reg_write(chip, address & 0x3FF, value);
  }
}

uint8_t cx4_read_vector_override(Cx4 *chip, uint16_t address) {
  // $FFEA becomes offset $36A, which reads vectors[10].
  return chip ? cx4_reg_read(chip, 0x340 | (address & 0x3F)) : 0;
}

uint8_t *cx4_ram_ptr(Cx4 *chip, uint16_t address) {
  return chip && data_ram_window(address) ? &chip->data_ram[address & 0xFFF] : nullptr;
}
