// The SA-1's life cycle and its catch-up: the second processor steps on
// our interpreter until its clock reaches the machine's, with its timer and
// interrupt lines advanced around every step.
#include <cstdlib>
#include <cstring>

#include "runtime/coverage/coverage.h"
#include "runtime/interp/interp816.h"
#include "snes/sa1/sa1_internal.h"

namespace {

// Owns the chip record from allocation to release and runs the processor in arrears, whenever
// sa1_sync is handed a later stamp. A step refreshes the interrupt lines, tells the observer, runs
// one opcode and turns its cycles into clocks for both the chip's clock and the timer, so a timer
// flag set by one step reaches the processor at the next. Power-on leaves the processor held;
// sa1_start_cpu sets it going from the register vector once the S-CPU releases it.
constexpr uint32_t kClocksPerCycle = 2;

// Power-on state: everything zero except what the chip starts with.
void power_on(Sa1 *c) {
  std::memset(&c->r, 0, sizeof c->r);
  std::memset(c->iram, 0, sizeof c->iram);
  c->clock = 0;
  c->instructions = 0;
  c->h_count = 0;
  c->v_count = 0;
  c->cc2_line = 0;
  c->cc1_active = 0;
  c->vector_mode = 0;
  c->extra_cycles = 0;
  c->cpu_bus_address = 0;
  c->clock_unset = 1;
  // The CPU's reset reads its vector through the bus: the mapper must
  // already hold its power-on banks.
  c->r.sa1_held = 1;
  // Slot i shows megabyte i, so banks $C0-$FF start as a straight run through the image.
  for (int i = 0; i < 4; i++) c->r.rom_bank[i] = uint8_t(i);
  // 256 << 15 lies above any 18-bit offset that sa1_bwram_put compares, so BW-RAM refuses writes
  // until a write enable or a smaller value is set.
  c->r.bw_protect = 15;
  c->r.vbr_width = 16;
  sa1_rom_remap(c);
  interp816_reset(c->cpu);
  // Comes after the reset, whose own bus reads change last_bus.
  c->last_bus = 0xFF;
}

// Has the timer reached the H target within (from, to]?
inline bool h_target_in(uint32_t target, uint32_t from, uint32_t to) { return target > from && target <= to; }

// Handles one timer line per turn of the loop. With h_count at 1360 of 0..1363, 10 clocks spend 4
// on the wrap and leave h_count at 6 on the next line.
void timer_advance(Sa1 *c, uint32_t clocks) {
  Sa1Regs &r = c->r;
  const uint32_t h_last = r.timer_linear ? 2047 : 1363;
  const uint16_t v_lines = r.timer_linear ? 512 : 262;
  const uint32_t h_target = uint32_t(r.htimer_target) * 4;
  while (clocks) {
    const uint32_t room = h_last - c->h_count;
    if (clocks <= room) {
      if (r.htimer_enable && h_target_in(h_target, c->h_count, c->h_count + clocks) &&
          (!r.vtimer_enable || c->v_count == r.vtimer_target))
        r.sa1_timer_flag = 1;
      c->h_count += clocks;
      return;
    }
    if (r.htimer_enable && h_target_in(h_target, c->h_count, h_last) &&
        (!r.vtimer_enable || c->v_count == r.vtimer_target))
      r.sa1_timer_flag = 1;
    clocks -= room + 1;
    c->h_count = 0;
    c->v_count = uint16_t((c->v_count + 1) % v_lines);
    // h_target_in excludes its lower end, so a target of 0 can only be caught here, at the wrap.
    // With the H timer off, the V target fires at the start of its line.
    if (r.htimer_enable) {
      if (h_target == 0 && (!r.vtimer_enable || c->v_count == r.vtimer_target)) r.sa1_timer_flag = 1;
    } else if (r.vtimer_enable && c->v_count == r.vtimer_target) {
      r.sa1_timer_flag = 1;
    }
  }
}

// The interrupt lines into the SA-1's processor before a step.
void raise_interrupts(Sa1 *c) {
  const Sa1Regs &r = c->r;
  Interp816Cpu *cpu = c->cpu;
  c->vector_mode = 0;
  // A pending NMI goes first and leaves irq_wanted as it was. vector_mode tells bus_read which
  // register vector to supply.
  if (cpu->nmi_wanted) {
    c->vector_mode = 1;
    return;
  }
  const bool irq = (r.timer_irq_enable && r.sa1_timer_flag) || (r.dma_irq_enable && r.sa1_dma_flag) ||
                   (r.irq_enable && r.sa1_irq_flag);
  cpu->irq_wanted = irq ? 1 : 0;
  if (irq) c->vector_mode = 2;
}

// The early returns skip steps that will not run the instruction at PC: a stopped or sleeping
// processor, or an interrupt about to be taken. The record points at live memory.
void notify_observer(Sa1 *c) {
  const Interp816Cpu *cpu = c->cpu;
  if (cpu->stopped || cpu->nmi_wanted) return;
  if (cpu->waiting && !cpu->irq_wanted) return;
  if (cpu->irq_wanted && !cpu->I) return;
  const uint32_t pc = (uint32_t(cpu->K) << 16) | cpu->PC;
  for (int i = 0; i < c->watched_count; i++) {
    if (c->watched[i] != pc) continue;
    Sa1ObserverRecord rec{};
    rec.pc = pc;
    rec.clock = c->clock;
    rec.iram = c->iram;
    rec.bwram = c->bwram;
    rec.iram_size = kSa1IramSize;
    rec.bwram_size = c->bwram_size;
    rec.x = cpu->X;
    c->observer(c->observer_user, &rec);
    return;
  }
}

}  // namespace

// The chip borrows rom and bw_ram, so both must outlive it. calloc clears what power_on leaves
// alone, such as the observer.
Sa1 *sa1_create(const uint8_t *rom, uint32_t rom_size, uint8_t *bw_ram, uint32_t bw_ram_size) {
  Sa1 *c = static_cast<Sa1 *>(std::calloc(1, sizeof(Sa1)));
  if (!c) return nullptr;
  c->cpu = interp816_init(c, sa1_bus_read, sa1_bus_write);
  if (!c->cpu) {
    std::free(c);
    return nullptr;
  }
  interp816_set_brk_hook_enabled(c->cpu, false);
  c->rom = rom;
  c->rom_size = rom ? rom_size : 0;
  c->bwram = bw_ram;
  c->bwram_size = bw_ram ? bw_ram_size : 0;
  power_on(c);
  return c;
}

void sa1_reset(Sa1 *c) {
  if (c) power_on(c);
}

void sa1_destroy(Sa1 *c) {
  if (!c) return;
  interp816_free(c->cpu);
  std::free(c);
}

// The PC that the interpreter's reset fetched is replaced by the $2203-$2204 vector. I-RAM writes
// by the SA-1 stay refused until its program sets $222A.
void sa1_start_cpu(Sa1 *c) {
  Interp816Cpu *cpu = c->cpu;
  interp816_reset(cpu);
  cpu->PC = c->r.sa1_reset_vector;
  cpu->K = 0;
  cpu->DB = 0;
  cpu->waiting = 0;
  cpu->stopped = 0;
  c->r.sa1_iram_write = 0;
}

void sa1_set_cpu_bus_address(Sa1 *c, uint32_t address) {
  if (c) c->cpu_bus_address = address & 0xFFFFFF;
}

void sa1_sync(Sa1 *c, uint64_t stamp) {
  if (!c) return;
  if (c->clock_unset) {
    c->clock_unset = 0;
    c->clock = stamp;
    return;
  }
  Interp816Cpu *cpu = c->cpu;
  // The interpreter notes the last fetched PC process-wide; the S-CPU's
  // instruction that caused this catch-up keeps its own.
  const uint32_t scpu_pc = g_interp816_cur_pc;
  while (c->clock < stamp) {
    if (c->r.sa1_held || c->r.sa1_wait) {
      // Idle in one stride of whole cycles up to the stamp.
      const uint64_t span = (stamp - c->clock + kClocksPerCycle - 1) / kClocksPerCycle * kClocksPerCycle;
      // Rounded up to whole cycles: 5 clocks behind gives a span of 6, one past the stamp.
      c->clock += span;
      // The timer keeps running while the processor idles; it takes 32-bit counts, so a long span
      // is fed in parts.
      for (uint64_t left = span; left;) {
        const uint32_t part = left > 0x40000000u ? 0x40000000u : uint32_t(left);
        timer_advance(c, part);
        left -= part;
      }
      break;
    }
    raise_interrupts(c);
    // Cleared before the opcode, because the bus callbacks add their wait cycles while it runs.
    c->extra_cycles = 0;
    if (c->observer) notify_observer(c);
    const uint16_t pc = cpu->PC;
    const uint8_t k = cpu->K, xf = cpu->Xf, m = cpu->M, e = cpu->E;
    int cycles = interp816_runOpcode(cpu);
    // Even a count of zero becomes one cycle, so the clock advances and the loop ends.
    if (cycles < 2) cycles = 1;
    if (g_tier2_capture_active)
      tier2_capture_cpu_instruction(1, (uint32_t(k) << 16) | pc, uint8_t(xf | m << 1), e, uint32_t(cycles));
    const uint32_t clocks = (uint32_t(cycles) + c->extra_cycles) * kClocksPerCycle;
    c->clock += clocks;
    timer_advance(c, clocks);
    c->instructions++;
    c->vector_mode = 0;
  }
  g_interp816_cur_pc = scpu_pc;
}

int sa1_cpu_irq_pending(const Sa1 *c) {
  if (!c) return 0;
  if (c->r.cpu_irq_enable && c->r.cpu_irq_flag) return 1;
  if (c->r.cpu_cdma_enable) return c->r.cpu_cdma_flag ? 1 : 0;
  return 0;
}

uint64_t sa1_instructions_executed(const Sa1 *c) { return c ? c->instructions : 0; }
uint64_t sa1_master_clock(const Sa1 *c) { return c ? c->clock : 0; }

// All addresses are checked before one is stored, so a refused call leaves the previous observer
// in place. A null callback removes it.
bool sa1_set_observer(Sa1 *c, const uint32_t *addresses, int count, Sa1ObserverFn callback, void *user) {
  if (!c || count > kSa1MaxWatched) return false;
  if (!callback) {
    c->observer = nullptr;
    c->observer_user = nullptr;
    c->watched_count = 0;
    return true;
  }
  if (!addresses || count < 1) return false;
  for (int i = 0; i < count; i++)
    if (addresses[i] > 0xFFFFFF) return false;
  for (int i = 0; i < count; i++) c->watched[i] = addresses[i];
  c->watched_count = count;
  c->observer = callback;
  c->observer_user = user;
  return true;
}
