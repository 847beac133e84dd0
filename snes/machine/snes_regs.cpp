// The CPU-side bus: the 24-bit map, the CPU's own registers $4016/$4017 and
// $4200-$421F with the multiply/divide unit, and the B bus with the work-RAM
// port and the APU ports.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/services/state/host_state.h"
#include "host/services/trace/audio_trace.h"
#include "runtime/callstack/callstack.h"
#include "runtime/regio/regio.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/joypad/joypad.h"
#include "snes/machine/snes.h"
#include "snes/machine/snes_switches.h"
#include "snes/ppu/ppu.h"

uint8_t g_kestrune_last_hdmaen;

namespace {

SnesWramWriteLogHook s_wram_write_log_hook;
int s_cpu_w_traces;
int s_dma_trig_traces;

struct RegwTrace {
  bool loaded;
  int count;
  uint16_t addr[8];
  uint32_t first_frame, last_frame;
};
RegwTrace s_regw;

constexpr uint32_t kRdnmiVblankLine = 225;
// Clocks into line 225 from which a read sees the flag, and up to which it
// leaves it set.
constexpr int64_t kRdnmiVisibleFrom = 2;
constexpr int64_t kRdnmiKeepUntil = 6;
// The read's bus cycle after the instruction's start when the bus gives no
// timing (as for HVBJOY).
constexpr uint32_t kRdnmiDefaultLead = 20;

inline bool is_system_bank(uint8_t bank) { return bank < 0x40 || (bank >= 0x80 && bank < 0xC0); }

inline void wram_log(uint32_t addr17, uint8_t value, const char *tag) {
  if (s_wram_write_log_hook) s_wram_write_log_hook(addr17, value, tag);
}

// RDNMI with the beam latch: the flag as it stands at the read's bus cycle,
// which lies a few clocks past the beam (synchronised to the start of the
// instruction), so a read may see a start or an end of vblank that the beam
// has not reached yet. On the console the flag raised at the start of line
// 225 reads as clear for its first 2 clocks, and a read in the 4 clocks
// after that sees it without clearing it: a poll that lands there sees the
// same vblank again on its next read.
uint8_t read_rdnmi_beam(Snes *snes) {
  const uint64_t t = rtl_cpu_master_now() + interp_bridge_access_lead(0x4210, kRdnmiDefaultLead);
  int64_t h;
  int32_t v;
  snes_beam_at_clock(snes, std::max(t, snes->master_clock), &h, &v, nullptr);
  const int32_t vblank = int32_t(kRdnmiVblankLine);
  const bool beam_in_vblank = snes->v >= kRdnmiVblankLine;
  bool flag = snes->beam_nmi_flag;
  bool edge_ahead = false;
  if (!beam_in_vblank && v >= vblank) {
    flag = !snes->rdnmi_taken;
    edge_ahead = true;
  } else if (beam_in_vblank && v < vblank) {
    flag = false;  // the end of vblank cleared it
  }
  if (v == vblank && h < kRdnmiKeepUntil) return (flag && h >= kRdnmiVisibleFrom) ? 0x80 : 0;
  if (flag) {
    if (edge_ahead)
      snes->rdnmi_taken = 1;
    else
      snes->beam_nmi_flag = 0;
  }
  return flag ? 0x80 : 0;
}

uint8_t read_rdnmi(Snes *snes) {
  uint8_t r = 0;
  if (snes_rdnmi_beam_enabled()) r = read_rdnmi_beam(snes);
  if (snes->in_nmi) r = 0x80;
  snes->in_nmi = 0;
  return uint8_t(r | 0x02);
}

uint8_t read_hvbjoy(Snes *snes) {
  if (!g_interp_apu_driving && !snes->paced_read) snes_advance_beam(snes, 64, false, nullptr);
  const SnesSwitches &sw = snes_switches();
  const bool hblank_exact = snes_switch_on(sw.hblank_exact);
  const bool hvbjoy_exact = snes_switch_on(sw.hvbjoy_exact);
  uint8_t result = 0;
  if (!hblank_exact && !hvbjoy_exact) {
    if (snes->h >= 1024) result |= 0x40;
    if (snes->auto_joypad_timer) result |= 0x01;
    if (snes->in_vblank || snes->v >= 225) result |= 0x80;
    return result;
  }
  const uint64_t t = rtl_cpu_master_now() + interp_bridge_access_lead(0x4212, 20);
  int64_t h;
  int32_t v;
  snes_beam_at_clock(snes, t, &h, &v, nullptr);
  if (hblank_exact ? (h < 4 || h > 1096) : snes->h >= 1024) result |= 0x40;
  if (hvbjoy_exact) {
    if (v >= 225) result |= 0x80;
    if (v >= 225 && v <= 230 && snes->auto_joypad_enable) {
      // Lines 225-230 are never short, so line 225 began (v - 225) full lines earlier.
      const uint64_t start225 = t - uint64_t(h) - uint64_t(v - 225) * kSnesLineClocks;
      const uint64_t s = start225 + ((125 - (start225 & 255)) & 255);
      if (t >= s + 3 && t < s + 4355) result |= 0x01;
    }
  } else {
    if (snes->auto_joypad_timer) result |= 0x01;
    if (snes->in_vblank || snes->v >= 225) result |= 0x80;
  }
  return result;
}

void write_nmitimen(Snes *snes, uint8_t value) {
  snes_beam_settings_changed(snes);
  snes->auto_joypad_enable = value & 1;
  if (!snes->auto_joypad_enable) snes->auto_joypad_timer = 0;
  snes->h_irq_enable = (value >> 4) & 1;
  snes->v_irq_enable = (value >> 5) & 1;
  snes->nmi_enable = (value >> 7) & 1;
  if (!snes->h_irq_enable && !snes->v_irq_enable) snes->irq_pending = 0;
  if (snes_switches().reg_trace && s_cpu_w_traces < 20) {
    s_cpu_w_traces++;
    std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, snes->nmi_enable,
                 snes->h_irq_enable, snes->v_irq_enable, snes->auto_joypad_enable);
  }
}

// Charges clocks that the transfer took while the beam's HDMA is off: at once,
// through the hook or by moving the beam.
void charge_at_once(Snes *snes, uint64_t clocks) {
  if (clocks) snes_charge_clocks(snes, clocks);
}

void start_general_dma(Snes *snes, uint8_t value) {
  Dma *dma = snes->dma;
  if (dma_in_transfer(dma)) return;  // no DMA starts from inside a DMA
  const SnesSwitches &sw = snes_switches();
  if (value) {
    const bool print = sw.reg_trace && s_dma_trig_traces < 30;
    if (print) s_dma_trig_traces++;
    for (int ch = 0; ch < 8; ch++) {
      if (!(value & (1 << ch))) continue;
      const DmaChannel &c = dma->channel[ch];
      if (print)
        std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c.bAdr, c.aBank, c.aAdr,
                     c.size);
      ppudma_record_dma(ch, c.fromB, c.aBank, c.aAdr, c.bAdr, c.size);
    }
  }

  uint64_t body = 0;
  for (int ch = 0; ch < 8; ch++)
    if (value & (1 << ch)) body += uint64_t(dma->channel[ch].size ? dma->channel[ch].size : 0x10000) * 8 + 8;

  uint64_t lead_in, end_pad, total;
  if (sw.dma_align) {
    if (value) {
      const uint64_t now = rtl_cpu_master_now() + uint64_t(int64_t(sw.dma_lead));
      uint64_t now2 = now;
      const uint64_t line_start = snes->master_clock - snes->h;
      bool have_ref = true;
      uint64_t f = 0;
      if (snes->v == 0)
        f = line_start;
      else if (snes->v == 261)
        f = line_start + kSnesLineClocks;
      else
        have_ref = false;
      if (have_ref) {
        const int64_t f2 = int64_t(f + (f % 8) + 12);
        const int64_t n = int64_t(now);
        if (n - 18 < f2 && f2 <= n - 6)
          now2 = now + 6;
        else if (n - 6 < f2 && f2 <= n)
          now2 = now + 12;
      }
      lead_in = 16 - (now2 % 8);
      end_pad = sw.dma_end_speed > 0 ? uint64_t(sw.dma_end_speed) - ((lead_in + body) % uint64_t(sw.dma_end_speed)) : 0;
      total = lead_in + body + end_pad;
    } else {
      lead_in = end_pad = 0;
      total = 0;
    }
  } else {
    lead_in = 12;
    end_pad = 0;
    total = lead_in + body + end_pad;
  }
  if (sw.dma_log)
    std::fprintf(stderr, "[dma] now=%llu ch=%02X body=%llu charge=%llu\n", (unsigned long long)rtl_cpu_master_now(),
                 value, (unsigned long long)body, (unsigned long long)total);

  if (value && !snes->hdma_beam_off) {
    dma_startDma(dma, value, false);
    charge_at_once(snes, lead_in);
    dma_runDmaTimed(dma, snes_charge_dma_slot);
    charge_at_once(snes, end_pad);
  } else {
    charge_at_once(snes, total);
    dma_startDma(dma, value, false);
    while (dma_cycle(dma)) {
    }
  }
}

void load_regw_trace() {
  s_regw.loaded = true;
  s_regw.count = 0;
  s_regw.first_frame = 0;
  s_regw.last_frame = 0xFFFFFFFFu;
  if (const char *list = switch_text(SwitchId::RegwTrace)) {
    const char *p = list;
    while (*p && s_regw.count < 8) {
      char *end;
      const unsigned long a = std::strtoul(p, &end, 16);
      if (end == p) break;
      s_regw.addr[s_regw.count++] = uint16_t(a);
      p = end;
      if (*p == ',') p++;
    }
  }
  if (const char *frames = switch_text(SwitchId::RegwTraceFrames)) {
    unsigned a, b;
    if (std::sscanf(frames, "%u-%u", &a, &b) == 2) {
      s_regw.first_frame = a;
      s_regw.last_frame = b;
    }
  }
}

}  // namespace

void snes_set_wram_write_log_hook(SnesWramWriteLogHook hook) { s_wram_write_log_hook = hook; }

uint16_t SwapInputBits(uint16_t word) { return joypad_auto_read_word(word); }

void snes_regw_trace(Snes *snes, uint16_t address, uint8_t value) {
  if (!s_regw.loaded) load_regw_trace();
  if (s_regw.count == 0) return;
  if (snes_frame_counter < s_regw.first_frame || snes_frame_counter > s_regw.last_frame) return;
  for (int i = 0; i < s_regw.count; i++) {
    if (s_regw.addr[i] != address) continue;
    std::fprintf(stderr, "[regw] f=%d vc=%d $%04X=%02X func=%s nmi=%d\n", int(snes_frame_counter), snes ? snes->v : 0,
                 address, value, g_last_zazuro_func ? g_last_zazuro_func : "?", snes ? snes->in_nmi : 0);
    return;
  }
}

namespace {

// $4212: the beam alone gives its bits (exact reads, which do not move the
// beam), and never past the end of t's line.
uint64_t hvbjoy_steady_until(Snes *snes, uint64_t t) {
  if (!g_interp_apu_driving && !snes->paced_read) return 0;  // the read moves the beam
  const SnesSwitches &sw = snes_switches();
  if (!snes_switch_on(sw.hblank_exact) || !snes_switch_on(sw.hvbjoy_exact)) return 0;
  int64_t h;
  int32_t v;
  uint8_t is_short;
  snes_beam_at_clock(snes, t, &h, &v, &is_short);
  if (v >= 225 && v <= 230 && snes->auto_joypad_enable) return 0;
  // The H-blank bit turns at dots 4 and 1097 of the line; the V-blank bit
  // and the busy bit only where a line starts.
  const int64_t end = h < 4 ? 4 : h <= 1096 ? 1097 : int64_t(is_short ? kSnesShortLineClocks : kSnesLineClocks);
  return t + uint64_t(end - h);
}

uint64_t rdnmi_steady_until(Snes *snes, uint64_t t) {
  // A read that finds the flag clear (and no NMI entry to report) reads
  // clear and leaves everything as it was, except across the start of
  // vblank: in line 225 the flag shows up, and a read there whose
  // instruction began in line 224 sees the start ahead of the beam.
  if (!snes_rdnmi_beam_enabled() || snes->in_nmi || snes->beam_nmi_flag) return 0;
  int64_t h;
  int32_t v;
  uint8_t is_short;
  snes_beam_at_clock(snes, t, &h, &v, &is_short);
  if (v == int32_t(kRdnmiVblankLine)) return 0;
  return t + uint64_t(int64_t(is_short ? kSnesShortLineClocks : kSnesLineClocks) - h);
}

}  // namespace

uint64_t snes_read_steady_until(Snes *snes, uint16_t address, uint64_t t) {
  constexpr uint64_t kForAsLong = ~uint64_t(0);
  switch (address) {
    case 0x4210: return rdnmi_steady_until(snes, t);
    // TIMEUP reads the timer IRQ's flag as the beam left it, and clears it:
    // a clear flag reads clear and changes nothing, and only the beam's walk
    // over an IRQ point sets it.
    case 0x4211: return snes->irq_pending ? 0 : kForAsLong;
    case 0x4212: return hvbjoy_steady_until(snes, t);
    default:
      // Without a multitap the joypad words are the pads as the host set
      // them (joypad_auto_read_reg_addr); a multitap's change at its read.
      if (address < 0x4218 || address > 0x421F) return 0;
      return joypad_get_multitap(0) || joypad_get_multitap(1) ? 0 : kForAsLong;
  }
}

uint8_t snes_readReg(Snes *snes, uint16_t address) {
  switch (address) {
    case 0x4016: return joypad_read_port(snes, 0);
    case 0x4017: return joypad_read_port(snes, 1);
    case 0x4210: return read_rdnmi(snes);
    case 0x4211: {
      const uint8_t r = snes->irq_pending ? 0x80 : 0;
      snes->irq_pending = 0;
      return r;
    }
    case 0x4212: return read_hvbjoy(snes);
    case 0x4213: return joypad_read_iobit();
    case 0x4214: return uint8_t(snes->quotient);
    case 0x4215: return uint8_t(snes->quotient >> 8);
    case 0x4216: return uint8_t(snes->product);
    case 0x4217: return uint8_t(snes->product >> 8);
    default:
      if (address >= 0x4218 && address <= 0x421F) return joypad_auto_read_reg_addr(snes, address);
      return 0;
  }
}

void snes_writeReg(Snes *snes, uint16_t address, uint8_t value) {
  switch (address) {
    case 0x4016: joypad_write_strobe(snes, value); break;
    case 0x4200: write_nmitimen(snes, value); break;
    case 0x4201:
      // Bit 7 falling latches the PPU counters; the PPU checks the old latch.
      if (!(value & 0x80) && snes->wrio_latch == 1) ppu_read(g_ppu, 0x37);
      snes->wrio_latch = (value >> 7) & 1;
      joypad_write_iobit(snes, value);
      break;
    case 0x4202: snes->multiplicand = value; break;
    case 0x4203: snes->product = uint16_t(snes->multiplicand * value); break;
    case 0x4204: snes->dividend = uint16_t((snes->dividend & 0xFF00) | value); break;
    case 0x4205: snes->dividend = uint16_t((snes->dividend & 0x00FF) | (value << 8)); break;
    case 0x4206:
      if (value) {
        snes->quotient = uint16_t(snes->dividend / value);
        snes->product = uint16_t(snes->dividend % value);
      } else {
        snes->quotient = 0xFFFF;
        snes->product = snes->dividend;
      }
      break;
    case 0x4207:
      snes_beam_settings_changed(snes);
      snes->htime = uint16_t((snes->htime & 0x100) | value);
      break;
    case 0x4208:
      snes_beam_settings_changed(snes);
      snes->htime = uint16_t((snes->htime & 0xFF) | ((value & 1) << 8));
      break;
    case 0x4209:
      snes_beam_settings_changed(snes);
      snes->vtime = uint16_t((snes->vtime & 0x100) | value);
      if (snes->v_irq_enable && snes->v <= 224 && snes->vtime < snes->v) {
        snes->late_vtime_writes++;
        snes->last_late_vtime = snes->vtime;
        snes->late_vtime_line = snes->v;
      }
      break;
    case 0x420A:
      snes_beam_settings_changed(snes);
      snes->vtime = uint16_t((snes->vtime & 0xFF) | ((value & 1) << 8));
      break;
    case 0x420B: start_general_dma(snes, value); break;
    case 0x420C:
      g_kestrune_last_hdmaen = value;
      ppu_wlog_note_reg(0x420C, value);
      ppu_rasterRecord(0x420C, snes->v, value);
      dma_startDma(snes->dma, value, true);
      snes_beam_settings_changed(snes);  // the HDMA point may have come alive or gone quiet
      break;
    default: break;
  }
}

uint8_t snes_readBBus(Snes *snes, uint8_t address) {
  if (address < 0x40) return uint8_t(ppu_read(g_ppu, address));
  if (address < 0x80) {
    const uint16_t reg = uint16_t(0x2100 + address);
    const int port = address & 3;
    RtlApuLock();
    rtl_sync_apu_for_access_locked(reg);
    apu_notePortObserved(snes->apu);
    uint8_t value = snes->apu->outPorts[port];
    value = rtl_apu_port_observers_read(reg, value);
    rtl_port_log_cpu(reg, 'R', value);
    audio_trace_on_cpu_port_read(port, value);
    RtlApuUnlock();
    return value;
  }
  if (address == 0x80) {
    const uint8_t value = snes->ram[snes->wram_port_addr & 0x1FFFF];
    snes->wram_port_addr = (snes->wram_port_addr + 1) & 0x1FFFF;
    return value;
  }
  return 0;
}

void snes_writeBBus(Snes *snes, uint8_t address, uint8_t value) {
  if (address < 0x40) {
    ppu_write(g_ppu, address, value);
    return;
  }
  if (address < 0x80) {
    RtlApuWrite(uint16_t(0x2100 | address), value);
    return;
  }
  switch (address) {
    case 0x80: {
      const uint32_t a = snes->wram_port_addr & 0x1FFFF;
      snes->ram[a] = value;
      wram_log(a, value, "wmdata");
      snes->wram_port_addr = (a + 1) & 0x1FFFF;
      break;
    }
    case 0x81: snes->wram_port_addr = (snes->wram_port_addr & 0x1FF00) | value; break;
    case 0x82: snes->wram_port_addr = (snes->wram_port_addr & 0x100FF) | (uint32_t(value) << 8); break;
    case 0x83: snes->wram_port_addr = (snes->wram_port_addr & 0x0FFFF) | (uint32_t(value & 1) << 16); break;
    default: break;
  }
}

uint8_t snes_read(Snes *snes, uint32_t address) {
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t adr = uint16_t(address);
  if (bank == 0x7E || bank == 0x7F) return snes->ram[((bank & 1) << 16) | adr];
  if (is_system_bank(bank)) {
    if (adr < 0x2000) return snes->ram[adr];
    if (adr >= 0x2100 && adr < 0x2200) return snes_readBBus(snes, uint8_t(adr));
    if (adr == 0x4016 || adr == 0x4017 || (adr >= 0x4200 && adr < 0x4220)) return snes_readReg(snes, adr);
    if (adr >= 0x4300 && adr < 0x4380) return dma_read(snes->dma, adr);
  }
  return cart_read(snes->cart, bank, adr);
}

void snes_write(Snes *snes, uint32_t address, uint8_t value) {
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t adr = uint16_t(address);
  if (bank == 0x7E || bank == 0x7F) {
    const uint32_t a = (uint32_t(bank & 1) << 16) | adr;
    snes->ram[a] = value;
    wram_log(a, value, "snes_write");
  } else if (is_system_bank(bank)) {
    if (adr >= 0x2100) snes_regw_trace(snes, adr, value);
    if (adr < 0x2000) {
      snes->ram[adr] = value;
      wram_log(adr, value, "snes_write_mirror");
    } else if (adr >= 0x2100 && adr < 0x2200) {
      snes_writeBBus(snes, uint8_t(adr), value);
    } else if (adr == 0x4016) {
      joypad_write_strobe(snes, value);
    } else if (adr >= 0x4200 && adr < 0x4220) {
      snes_writeReg(snes, adr, value);
    } else if (adr >= 0x4300 && adr < 0x4380) {
      dma_write(snes->dma, adr, value);
    }
  }
  cart_write(snes->cart, bank, adr, value);
}
