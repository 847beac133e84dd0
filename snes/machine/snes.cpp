// The machine record's life cycle and the machine's own 65816 register record.
#include "snes/machine/snes.h"

#include <cstdlib>
#include <cstring>

#include "runtime/state/state_stream.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/joypad/joypad.h"
#include "snes/ppu/ppu.h"

// Creates, resets and frees the console record with its separately allocated parts, and keeps the
// machine's own 65816 registers. After snes_init the record is zero apart from its pointers, so
// snes_reset has to follow to give registers and timers their starting values and to install the
// PPU's beam hooks. The last machine reset owns those hooks until it is freed.
Snes *g_snes;

// The beam hooks answer for this machine (set by the last reset).
Snes *g_snes_beam_owner;

Snes *snes_init(uint8_t *ram) {
  // An allocation failure leaves nothing to run on; callers treat null as fatal.
  Snes *snes = static_cast<Snes *>(std::calloc(1, sizeof(Snes)));
  if (!snes) return nullptr;
  snes->ram = ram;
  snes->cpu = cpu_init();
  snes->apu = apu_init();
  snes->dma = dma_init(snes);
  snes->ppu = ppu_init();
  snes->cart = cart_init(snes);
  snes->pad1_input = 0;
  snes->pad2_input = 0;
  // The parts are checked together once all have been tried; snes_free skips the null ones, so a
  // partial set is released correctly.
  if (!snes->cpu || !snes->apu || !snes->dma || !snes->ppu || !snes->cart) {
    snes_free(snes);
    return nullptr;
  }
  return snes;
}

// The work RAM belongs to the caller and is not freed here.
void snes_free(Snes *snes) {
  if (!snes) return;
  if (snes->cpu) cpu_free(snes->cpu);
  if (snes->apu) apu_free(snes->apu);
  if (snes->dma) dma_free(snes->dma);
  if (snes->ppu) ppu_free(snes->ppu);
  if (snes->cart) cart_free(snes->cart);
  if (g_snes_beam_owner == snes) g_snes_beam_owner = nullptr;
  std::free(snes);
}

// Needs a record whose parts all exist. Only a hard reset clears work RAM; a soft one keeps its
// contents.
void snes_reset(Snes *snes, bool hard) {
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  ppu_rasterReset();
  if (hard && snes->ram) std::memset(snes->ram, 0, kSnesWramSize);

  snes->wram_port_addr = 0;
  snes->h = 0;
  snes->v = 0;
  snes->reserved0 = 0;
  snes->apu_owed = 0.0;
  snes->h_irq_enable = snes->v_irq_enable = snes->nmi_enable = 0;
  // 0x1FF is 511, beyond the last of the 262 lines, so the vertical target matches no line until
  // it is written.
  snes->htime = 0x1FF;
  snes->vtime = 0x1FF;
  snes->in_nmi = 0;
  snes->irq_pending = 0;
  snes->beam_nmi_flag = 0;
  snes->rdnmi_taken = 0;
  snes->paced_read = 0;
  snes->field = 0;
  snes->in_vblank = 0;
  snes->auto_joypad_enable = 0;
  snes->auto_joypad_timer = 0;
  // The beam fields above were written directly, so the cached quiet span must be dropped.
  snes_beam_settings_changed(snes);
  snes->strobe = 0;
  snes->serial_count1 = snes->serial_count2 = 0;
  snes->latched_pad1 = snes->latched_pad2 = 0;

  joypad_reset_state();

  snes->wrio_latch = 1;
  g_snes_beam_owner = snes;
  g_ppu_latch_position_hook = snes_latch_position;
  g_ppu_beam_hook = snes_ppu_beam;

  // The unit's values agree with each other: 0xFF * 0xFF is 0xFE01, and 0xFFFF / 0xFF is 0x0101.
  snes->multiplicand = 0xFF;
  snes->product = 0xFE01;
  snes->dividend = 0xFFFF;
  snes->quotient = 0x0101;
}

Cpu *cpu_init() { return static_cast<Cpu *>(std::calloc(1, sizeof(Cpu))); }

void cpu_free(Cpu *cpu) { std::free(cpu); }

void cpu_reset(Cpu *cpu) {
  cpu->a = cpu->x = cpu->y = 0;
  cpu->sp = 0x0100;
  cpu->pc = 0;
  cpu->dp = 0;
  cpu->k = cpu->db = 0;
  cpu->c = cpu->z = cpu->v = cpu->n = cpu->d = 0;
  // Starts in emulation mode with 8-bit registers and interrupts masked.
  cpu->i = cpu->xf = cpu->mf = cpu->e = 1;
}

void cpu_saveload(Cpu *cpu, SaveLoadStream *stream) { sl_bytes(stream, cpu, sizeof(Cpu)); }

// The e flag has no bit in this byte. Straight after cpu_reset the result is 0x34: i, xf and mf.
uint8_t cpu_getFlags(Cpu *cpu) {
  return uint8_t((cpu->c ? 0x01 : 0) | (cpu->z ? 0x02 : 0) | (cpu->i ? 0x04 : 0) | (cpu->d ? 0x08 : 0) |
                 (cpu->xf ? 0x10 : 0) | (cpu->mf ? 0x20 : 0) | (cpu->v ? 0x40 : 0) | (cpu->n ? 0x80 : 0));
}

void cpu_setFlags(Cpu *cpu, uint8_t p) {
  cpu->c = p & 1;
  cpu->z = (p >> 1) & 1;
  cpu->i = (p >> 2) & 1;
  cpu->d = (p >> 3) & 1;
  cpu->xf = (p >> 4) & 1;
  cpu->mf = (p >> 5) & 1;
  cpu->v = (p >> 6) & 1;
  cpu->n = (p >> 7) & 1;
  // Emulation mode overrides the byte just unpacked: both width flags stay 1 and the stack stays
  // in page 1, so sp 0x1234 becomes 0x0134.
  if (cpu->e) {
    cpu->mf = 1;
    cpu->xf = 1;
    cpu->sp = uint16_t((cpu->sp & 0xFF) | 0x100);
  }
  // Narrow index registers lose their high bytes for good. The accumulator is left whole, whatever
  // mf says.
  if (cpu->e || cpu->xf) {
    cpu->x &= 0xFF;
    cpu->y &= 0xFF;
  }
}
