// The HG51B: its bus, the instruction cache, DMA and one instruction.
#include <cstdio>

#include "snes/cx4/cx4_chip.h"

namespace {

// Emulates the processor one instruction at a time, along with its cache loads and DMA.
// cx4_execute makes sure the page of PB is cached, fetches a word, moves PC on, charges a cycle
// and then carries the operation out. Programs reach ROM and cartridge RAM through MAR and MDR:
// start_bus arms an access, and cx4_pass completes it once enough cycles have gone by, so time has
// to be charged through cx4_pass. Cache loads and DMA move their bytes directly, but the cycles
// they charge can finish an armed access too.
constexpr uint32_t kMask24 = 0xFFFFFF;

enum class Region { None, Rom, CartRam, DataRam, Registers };

Region region_of(uint32_t address) {
  const uint32_t bank = address >> 16;
  const uint32_t a = address & 0xFFFF;
  // ROM is tested first, so the later tests see just the lower half of banks $00-$3F and $80-$BF,
  // plus banks $40-$7F.
  if (((bank < 0x40 || (bank >= 0x80 && bank < 0xC0)) && a >= 0x8000) || bank >= 0xC0) return Region::Rom;
  if (bank >= 0x70 && bank <= 0x77 && a < 0x8000) return Region::CartRam;
  if (!(bank & 0x40)) {
    if ((a >= 0x6000 && a < 0x6C00) || (a >= 0x7000 && a < 0x7C00)) return Region::DataRam;
    if ((a >= 0x6C00 && a < 0x7000) || (a >= 0x7C00 && a < 0x8000)) return Region::Registers;
  }
  return Region::None;
}

uint32_t bus_cost(const Cx4 *chip, Region r) {
  if (r == Region::Rom) return chip->ctl.rom_wait + 1u;
  if (r == Region::CartRam) return chip->ctl.ram_wait + 1u;
  return 1;
}

uint8_t bus_read(Cx4 *chip, uint32_t address) {
  switch (region_of(address)) {
    case Region::Rom:
      if (!chip->rom_size) return 0;
      // Drops address bit 15 and closes the gap, so $018000 becomes offset $8000. The remainder
      // repeats a smaller ROM and keeps the index in range; it is also why a size of 0 has to
      // return earlier.
      return chip->rom[((address & 0x7FFF) | ((address >> 1) & 0x1F8000)) % chip->rom_size];
    case Region::CartRam:
      // No cartridge RAM reads 0 rather than dividing by its size.
      if (!chip->ram_size) return 0;
      return chip->ram[(((address >> 1) & 0x38000) | (address & 0x7FFF)) % chip->ram_size];
    case Region::DataRam: return chip->data_ram[address & 0xFFF];
    case Region::Registers: return cx4_reg_read(chip, address & 0x3FF);
    case Region::None: break;
  }
  return 0;
}

void bus_write(Cx4 *chip, uint32_t address, uint8_t value) {
  switch (region_of(address)) {
    case Region::CartRam:
      if (chip->ram_size) chip->ram[(((address >> 1) & 0x38000) | (address & 0x7FFF)) % chip->ram_size] = value;
      break;
    case Region::DataRam:
      chip->data_ram[address & 0xFFF] = value;
      cx4_notify_ram_write(chip, -1, address & 0xFFF, 0, value);
      break;
    case Region::Registers: cx4_reg_write(chip, address & 0x3FF, value); break;
    default: break;
  }
}

// A page is 256 words of 2 bytes: PB 3 with a base of $028000 gives $028600.
uint32_t page_address(const Cx4 *chip) { return (uint32_t(chip->r.pb) * 512 + chip->ctl.rom_base) & kMask24; }

inline uint32_t sign24(uint32_t v) { return v & 0x800000 ? v | 0xFF000000u : v; }
inline void set_nz(Cx4Regs &r, uint32_t v) {
  r.n = (v >> 23) & 1;
  r.z = (v & kMask24) == 0;
}

// a + b + carry_in over 24 bits, with the flags of an addition.
uint32_t add24(Cx4Regs &r, uint32_t a, uint32_t b, uint32_t carry_in) {
  // sub24 passes an inverted operand with its top byte set; unmasked, those bits would spoil the
  // carry taken from bit 24.
  a &= kMask24;
  b &= kMask24;
  const uint32_t sum = a + b + carry_in;
  const uint32_t res = sum & kMask24;
  // For 5 - 5 the sum is 5 + $FFFFFA + 1 = $1000000, so carry is set; for 3 - 5 it is $FFFFFE and
  // carry is clear.
  r.c = (sum >> 24) & 1;
  // Overflow means both inputs share a sign that the result lacks: $7FFFFF + 1 gives $800000 and
  // sets V and N.
  r.v = (((a ^ res) & (~b ^ a)) >> 23) & 1;
  set_nz(r, res);
  return res;
}

// a - b as a + NOT b + 1, so the carry is "no borrow".
uint32_t sub24(Cx4Regs &r, uint32_t a, uint32_t b) { return add24(r, a, ~b, 1); }

uint32_t constant(uint32_t n) {
  static const uint32_t kConst[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                      0x800000, 0x7FFFFF, 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F,
                                      0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};
  return kConst[n & 15];
}

void start_bus(Cx4 *chip, bool write, uint32_t wait) {
  Cx4Control &c = chip->ctl;
  c.bus_pending = 1;
  c.bus_read = !write;
  c.bus_write = write;
  c.bus_countdown = uint8_t(wait + 1);
  // The address is latched now, so MAR may change while the access is pending. The data of a write
  // is not latched: cx4_pass takes it from MDR on completion.
  c.bus_address = chip->r.mar & kMask24;
}

// Reading $2E or $2F has a side effect: it starts a bus read and returns 0, and the byte arrives
// in MDR later. An instruction must therefore fetch its operand no more than once.
uint32_t reg_get(Cx4 *chip, uint32_t n) {
  Cx4Regs &r = chip->r;
  switch (n) {
    case 0x01: return uint32_t(r.mul >> 24) & kMask24;
    case 0x02: return uint32_t(r.mul) & kMask24;
    case 0x03: return r.mdr;
    case 0x08: return r.rom;
    case 0x0C: return r.ram;
    case 0x13: return r.mar;
    case 0x1C: return r.dpr;
    case 0x20: return r.pc;
    case 0x28: return r.p;
    case 0x2E: start_bus(chip, false, chip->ctl.rom_wait); return 0;
    case 0x2F: start_bus(chip, false, chip->ctl.ram_wait); return 0;
    default: break;
  }
  if (n >= 0x50 && n <= 0x5F) return constant(n);
  if (n >= 0x60 && n <= 0x7F) return r.gpr[n & 15];
  return 0;
}

void reg_set(Cx4 *chip, uint32_t n, uint32_t v) {
  Cx4Regs &r = chip->r;
  v &= kMask24;
  switch (n) {
    case 0x01: r.mul = (r.mul & kMask24) | (uint64_t(v) << 24); return;
    // Each half of the product is replaced on its own, so the other 24 bits survive.
    case 0x02: r.mul = (r.mul & (uint64_t(kMask24) << 24)) | v; return;
    case 0x03: r.mdr = v; return;
    case 0x08: r.rom = v; return;
    case 0x0C: r.ram = v; return;
    case 0x13: r.mar = v; return;
    case 0x1C: r.dpr = v; return;
    case 0x20: r.pc = uint8_t(v); return;
    case 0x28: r.p = uint16_t(v & 0x7FFF); return;
    case 0x2E: start_bus(chip, true, chip->ctl.rom_wait); return;
    case 0x2F: start_bus(chip, true, chip->ctl.ram_wait); return;
    default: break;
  }
  if (n >= 0x60 && n <= 0x7F) r.gpr[n & 15] = v;
}

// Moves PC past a word; at the end of a page the fetch continues in page 1
// or the chip stops. Returns false when the chip must halt.
bool advance_pc(Cx4 *chip) {
  Cx4Regs &r = chip->r;
  Cx4Control &c = chip->ctl;
  // PC is 8 bits wide, so passing word 255 wraps it to 0, which marks the end of the page.
  if (++r.pc != 0) return true;
  if (c.cache_page != 0) return false;
  if (c.page_lock[1]) return false;
  // The program must have put the number of its next page in P before it runs off the end of this
  // one.
  r.pb = r.p;
  c.cache_page = 1;
  return cx4_cache(chip);
}

uint32_t ram_index(uint32_t address) {
  address &= 0xFFF;
  // The 12-bit address space is larger than the RAM, so the last 1 KiB repeats the one before it:
  // $C10 becomes $810. This keeps the index within the array.
  return address >= kCx4DataRamSize ? address - 1024 : address;
}

void rdrom(Cx4 *chip, uint32_t index) {
  index &= 0x3FF;
  if (!chip->data_rom_ready && !chip->rdrom_warned) {
    chip->rdrom_warned = 1;
    std::fprintf(stderr,
                 "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
                 "[cx4] every result derived from it will be wrong (reading zeros).\n"
                 "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
  }
  chip->rdrom_reads++;
  chip->rdrom_map[index >> 5] |= 1u << (index & 31);
  chip->rdrom_block[index >> 8]++;
  // Until rdrom_any is set the bounds hold no reading, so the first index becomes both lowest and
  // highest.
  if (!chip->rdrom_any || index < chip->rdrom_low) chip->rdrom_low = index;
  if (!chip->rdrom_any || index > chip->rdrom_high) chip->rdrom_high = index;
  chip->rdrom_any = 1;
  chip->r.rom = chip->data_rom[index] & kMask24;
}

// Numbered V, C, Z, N, unlike the conditions of branch_taken, so the selectors cannot be
// exchanged.
bool flag_of(const Cx4Regs &r, uint32_t which) {
  switch (which) {
    case 0: return r.v;
    case 1: return r.c;
    case 2: return r.z;
    default: return r.n;
  }
}

// Jump and call conditions: always, Z, C, N, V.
bool branch_taken(const Cx4Regs &r, uint32_t cond) {
  switch (cond) {
    case 0: return true;
    case 1: return r.z;
    case 2: return r.c;
    case 3: return r.n;
    default: return r.v;
  }
}

// A count above 24 means no shift at all: 24 clears A in a logical shift, while 25 leaves it as it
// was.
uint32_t shift_count(uint32_t n) { return n > 24 ? 0 : n; }

}  // namespace

void cx4_pass(Cx4 *chip, int64_t cycles) {
  chip->pending -= cycles;
  Cx4Control &c = chip->ctl;
  if (!c.bus_pending) return;
  // The whole cost has already been charged; here the access merely gets closer to its end.
  if (int64_t(c.bus_countdown) > cycles) {
    c.bus_countdown = uint8_t(c.bus_countdown - cycles);
    return;
  }
  c.bus_countdown = 0;
  // Cleared before the access is made, so a status register read over this bus does not report the
  // access itself as pending.
  c.bus_pending = 0;
  // One byte arrives, which also clears the upper 16 bits of MDR.
  if (c.bus_read) chip->r.mdr = bus_read(chip, c.bus_address);
  if (c.bus_write) bus_write(chip, c.bus_address, uint8_t(chip->r.mdr));
  c.bus_read = c.bus_write = 0;
}

bool cx4_cache(Cx4 *chip) {
  Cx4Control &c = chip->ctl;
  // The request is dropped on every path, including a hit and a refusal because both pages are
  // locked.
  c.cache_pending = 0;
  const uint32_t page = page_address(chip);
  const uint32_t cur = c.cache_page & 1;
  if (c.page_tag[cur] == page) return true;
  if (c.page_tag[cur ^ 1] == page) {
    c.cache_page = uint8_t(cur ^ 1);
    return true;
  }
  // The page not in use is replaced first; the current one is given up just when the other is
  // locked.
  uint32_t slot = cur ^ 1;
  if (c.page_lock[slot]) {
    slot = cur;
    if (c.page_lock[slot]) return false;
  }
  c.page_tag[slot] = page;
  c.cache_page = uint8_t(slot);
  // Charged once for each word, not each byte: a ROM wait of 3 makes a full load cost 256 * 4 =
  // 1,024 cycles.
  const uint32_t cost = bus_cost(chip, region_of(page));
  for (uint32_t w = 0; w < 256; w++) {
    const uint32_t at = (page + 2 * w) & kMask24;
    chip->cache[slot][w] = uint16_t(bus_read(chip, at) | bus_read(chip, (at + 1) & kMask24) << 8);
    cx4_pass(chip, cost);
  }
  return true;
}

void cx4_dma(Cx4 *chip) {
  Cx4Control &c = chip->ctl;
  // The length is read again on each pass, and a length of 0 copies nothing and simply ends the
  // transfer.
  for (uint32_t i = 0; i < c.dma_length; i++) {
    const uint32_t from = (c.dma_source + i) & kMask24;
    const uint32_t to = (c.dma_target + i) & kMask24;
    const Region rs = region_of(from), rt = region_of(to);
    if (rs == rt && (rs == Region::Rom || rs == Region::CartRam)) {
      // A transfer within one external memory ties up the bus for good.
      c.locked = 1;
      // dma_running stays set, so cx4_owns_bus keeps answering true.
      return;
    }
    const uint8_t v = bus_read(chip, from);
    // Read and write are charged separately: from ROM with a wait of 3 to data RAM, a byte costs 4
    // + 1 cycles.
    cx4_pass(chip, bus_cost(chip, rs));
    bus_write(chip, to, v);
    cx4_pass(chip, bus_cost(chip, rt));
  }
  c.dma_running = 0;
}

void cx4_execute(Cx4 *chip) {
  Cx4Regs &r = chip->r;
  Cx4Control &c = chip->ctl;
  // Comparing tags on each instruction catches any change of PB or rom_base, so jumps and returns
  // need not load the cache themselves.
  if (c.page_tag[c.cache_page & 1] != page_address(chip) && !cx4_cache(chip)) {
    cx4_halt(chip);
    return;
  }
  // Read again because cx4_cache may have switched pages.
  const uint32_t slot = c.cache_page & 1;
  chip->code_address = int32_t((c.page_tag[slot] + 2u * r.pc) & kMask24);
  // The word and its address are taken before advance_pc, which can switch or refill the cache
  // page.
  const uint32_t op = chip->cache[slot][r.pc];
  const bool keep_running = advance_pc(chip);
  // The cycle passes before the operation, so an access started with no wait by the previous
  // instruction has already delivered its byte to MDR.
  cx4_pass(chip, 1);
  chip->executed++;

  const uint32_t kind = op >> 10;
  const uint32_t sel = (op >> 8) & 3;
  static const uint8_t kShift[4] = {0, 1, 8, 16};
  // Some operations take A shifted left first: selector 2 turns $001234 into $123400.
  const uint32_t a_sh = (r.a << kShift[sel]) & kMask24;
  const uint32_t imm = op & 0xFF;
  const bool use_imm = kind & 1;
  // Evaluated inside the cases that need it, since merely reading some registers starts a bus
  // access.
  auto operand = [&] { return use_imm ? imm : reg_get(chip, op & 0x7F) & kMask24; };
  auto ram_byte_index = [&] { return (op >> 8) & 3; };
  bool halt_now = !keep_running;

  switch (kind) {
    case 2: case 3: case 4: case 5: case 6:
    case 10: case 11: case 12: case 13: case 14: {
      const bool call = kind >= 10;
      // Kinds 2-6 and 10-14 both map to conditions 0-4, so kind 12 is a call on carry. When not
      // taken, it costs no more than the fetch cycle.
      if (!branch_taken(r, (kind - (call ? 10 : 2)))) break;
      if (call) {
        for (int k = 7; k > 0; k--) chip->stack[k] = chip->stack[k - 1];
        // PC already points past the call, so this is the return address. It has to be saved
        // before PB changes; the oldest of eight entries is lost.
        chip->stack[0] = uint32_t(r.pb) << 8 | r.pc;
      }
      if (op & 0x200) r.pb = r.p;
      r.pc = uint8_t(imm);
      cx4_pass(chip, 2);
      break;
    }
    case 7:
      // Passing exactly the remaining countdown completes the access, so MDR is ready for the next
      // instruction.
      if (c.bus_pending) cx4_pass(chip, c.bus_countdown);
      break;
    case 9:
      // Skips the next word when the chosen flag equals bit 0 of the opcode. The skip can itself
      // cross the end of a page and halt the chip.
      if (flag_of(r, sel) == bool(op & 1)) {
        if (!advance_pc(chip)) halt_now = true;
        cx4_pass(chip, 1);
      }
      break;
    case 15:
      r.pb = uint16_t((chip->stack[0] >> 8) & 0x7FFF);
      r.pc = uint8_t(chip->stack[0]);
      for (int k = 0; k < 7; k++) chip->stack[k] = chip->stack[k + 1];
      // Zeros enter from the bottom, so returning past the saved entries leads to page 0, word 0.
      chip->stack[7] = 0;
      cx4_pass(chip, 2);
      break;
    case 16: r.mar = (r.mar + 1) & kMask24; break;
    // A comparison: the difference is thrown away and the flags remain.
    case 18: case 19: sub24(r, operand(), a_sh); break;
    case 20: case 21: sub24(r, a_sh, operand()); break;
    case 22:
      // Sign extension from 8 bits: $000080 becomes $FFFF80 and $12347F becomes $00007F. Selector
      // 2 does the same from 16 bits, and the others just set N and Z.
      if (sel == 1) r.a = r.a & 0x80 ? (r.a | 0xFFFF00) & kMask24 : r.a & 0xFF;
      if (sel == 2) r.a = (r.a & 0x8000 ? r.a | 0xFF0000 : r.a & 0xFFFF) & kMask24;
      set_nz(r, r.a);
      break;
    case 24:
      switch (sel) {
        case 0: r.a = reg_get(chip, op & 0x7F) & kMask24; break;
        case 1: r.mdr = reg_get(chip, op & 0x7F) & kMask24; break;
        case 2: r.mar = reg_get(chip, op & 0x7F) & kMask24; break;
        default: r.p = uint16_t(r.gpr[op & 15] & 0x7FFF); break;
      }
      break;
    case 25:
      switch (sel) {
        case 0: r.a = imm; break;
        case 1: r.mdr = imm; break;
        case 2: r.mar = imm; break;
        default: r.p = uint16_t(imm); break;
      }
      break;
    case 26: case 27: {
      const uint32_t byte = ram_byte_index();
      if (byte == 3) break;
      const uint32_t at = ram_index(kind == 26 ? r.a : imm + r.dpr);
      // Replaces one byte and keeps the other two, so a 24-bit value takes three loads.
      r.ram = (r.ram & ~(0xFFu << (8 * byte))) | uint32_t(chip->data_ram[at]) << (8 * byte);
      break;
    }
    case 28: rdrom(chip, r.a); break;
    // The index is 10 bits wide here, so it includes the two selector bits.
    case 29: rdrom(chip, op & 0x3FF); break;
    case 31:
      if (sel == 0) r.p = uint16_t((r.p & 0x7F00) | imm);
      if (sel == 1) r.p = uint16_t((r.p & 0xFF) | (imm & 0x7F) << 8);
      break;
    case 32: case 33: r.a = add24(r, a_sh, operand(), 0); break;
    case 34: case 35: r.a = sub24(r, operand(), a_sh); break;
    case 36: case 37: r.a = sub24(r, a_sh, operand()); break;
    case 38: case 39: {
      const int64_t x = int32_t(sign24(r.a & kMask24));
      // The immediate is unsigned, 0 to 255, while a register operand is signed. With A = $FFFFFF,
      // which is -1, times 2 gives $FFFFFFFFFFFE; the flags stay as they were.
      const int64_t y = use_imm ? int64_t(imm) : int64_t(int32_t(sign24(operand())));
      r.mul = uint64_t(x * y) & 0xFFFFFFFFFFFFull;
      break;
    }
    case 40: case 41: r.a = ~(a_sh ^ operand()) & kMask24; set_nz(r, r.a); break;
    case 42: case 43: r.a = (a_sh ^ operand()) & kMask24; set_nz(r, r.a); break;
    case 44: case 45: r.a = (a_sh & operand()) & kMask24; set_nz(r, r.a); break;
    case 46: case 47: r.a = (a_sh | operand()) & kMask24; set_nz(r, r.a); break;
    case 48: case 49: case 50: case 51: case 52: case 53: case 54: case 55: {
      // Kinds pair up as logical right, arithmetic right, rotate right and left. Rotating $000001
      // by 1 gives $800000, and the carry is untouched.
      const uint32_t n = shift_count(use_imm ? (op & 0x1F) : operand());
      const uint32_t a = r.a & kMask24;
      if (kind <= 49) r.a = n >= 24 ? 0 : a >> n;
      else if (kind <= 51) r.a = n >= 24 ? (a & 0x800000 ? kMask24 : 0) : (sign24(a) >> n) & kMask24;
      else if (kind <= 53) r.a = n == 0 || n == 24 ? a : ((a >> n) | (a << (24 - n))) & kMask24;
      else r.a = n >= 24 ? 0 : (a << n) & kMask24;
      set_nz(r, r.a);
      break;
    }
    case 56:
      // With $2E or $2F as target the stored value is ignored and a bus write begins, which sends
      // the low byte of MDR.
      if (sel == 0) reg_set(chip, op & 0x7F, r.a);
      if (sel == 1) reg_set(chip, op & 0x7F, r.mdr);
      break;
    case 58: case 59: {
      const uint32_t byte = ram_byte_index();
      if (byte == 3) break;
      const uint32_t at = ram_index(kind == 58 ? r.a : imm + r.dpr);
      chip->data_ram[at] = uint8_t(r.ram >> (8 * byte));
      // The observer gets the whole RAM register with the byte number, and a real code address
      // instead of the -1 used for bus writes.
      cx4_notify_ram_write(chip, chip->code_address, at, byte, r.ram & kMask24);
      break;
    }
    case 60: {
      const uint32_t t = r.gpr[op & 15];
      r.gpr[op & 15] = r.a & kMask24;
      r.a = t & kMask24;
      break;
    }
    case 62: r.a = 0; r.p = 0; r.ram = 0; r.dpr = 0; break;
    case 63: halt_now = true; break;
    default: break;  // 0, 1, 8, 17, 23, 30, 57, 61
  }
  // Halting comes last, so the final word of a page still takes effect before the chip stops.
  if (halt_now) cx4_halt(chip);
}
