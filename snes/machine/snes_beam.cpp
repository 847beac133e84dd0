// Master clock and beam: the beam follows the guest CPU's clock in whole
// steps between events (line ends, auto-joypad end, HDMA point, IRQ point)
// and raises NMI, H/V IRQ, auto-joypad read and HDMA as it passes them.
#include <algorithm>
#include <cstdio>

#include "host/services/trace/audio_trace.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"
#include "snes/dma/dma.h"
#include "snes/joypad/joypad.h"
#include "snes/machine/snes.h"
#include "snes/machine/snes_switches.h"
#include "snes/ppu/ppu.h"

extern Snes *g_snes_beam_owner;

uint64_t g_snes_dma_charged;
uint32_t g_snes_beam_hold;

namespace {

uint8_t s_rdnmi_beam_off;
uint8_t s_raster_irq_beam_off;
SnesMasterClockChargeHook s_master_clock_charge_hook;
uint64_t s_catchup_calls;
uint64_t s_catchup_cycles_total;

constexpr uint32_t kVblankLine = 225;
constexpr uint32_t kLastLine = 261;
constexpr uint32_t kShortLine = 240;
constexpr uint16_t kHdmaPoint = 1104;
constexpr uint16_t kAutoJoypadPoint = 1024;
constexpr uint16_t kAutoJoypadClocks = 4224;

inline bool short_line_applies(const Snes *snes) {
  if (!snes_switch_on(snes_switches().short_line)) return false;
  return !snes->ppu || !(snes->ppu->r.setini & 1);
}

inline uint32_t line_length(const Snes *snes, uint32_t line, uint32_t field) {
  if (line == kShortLine && field == 1 && short_line_applies(snes)) return kSnesShortLineClocks;
  return kSnesLineClocks;
}

// Clocks in 524 consecutive lines: two fields, so exactly one short line.
inline int64_t two_frame_clocks(const Snes *snes) {
  return int64_t(2 * kSnesFrameClocks) - (short_line_applies(snes) ? 4 : 0);
}

// The IRQ point of the current settings, or -1 when no timer IRQ is enabled.
inline int32_t irq_point(const Snes *snes) {
  if (snes->h_irq_enable) return int32_t(snes->htime) * 4;
  if (snes->v_irq_enable) return 0;
  return -1;
}

inline bool irq_line_matches(const Snes *snes, uint32_t line) { return !snes->v_irq_enable || line == snes->vtime; }

enum class SyncKind { kNormal, kParked, kBoundary };

// The common synchronisation, a few clocks after the last one: when the
// target lies before every point of the current line at which the beam step
// would do anything (the line end, the auto-joypad point, the HDMA point
// while a channel is on for HDMA, the IRQ point, a miss still to record, the
// auto-joypad start at the top of line 225), the walk would take one plain
// step. This takes that step and answers true; otherwise it changes nothing
// and the walk runs.
inline bool sync_within_line(Snes *snes, uint64_t target) {
  const uint64_t delta = target - snes->master_clock;
  const uint32_t h = snes->h, v = snes->v;
  if (delta >= kSnesLineClocks) return false;
  const uint32_t end = h + uint32_t(delta);
  // The line that may be short is left to the walk (its length needs a call).
  if (v == kShortLine && snes->field == 1) return false;
  const uint32_t len = kSnesLineClocks;
  if (end >= len) return false;
  if (h == 0 && v == kVblankLine && snes->auto_joypad_enable) return false;
  if (v < kVblankLine) {
    if (snes->auto_joypad_timer && h < kAutoJoypadPoint && end >= kAutoJoypadPoint) return false;
    if (h < kHdmaPoint && end >= kHdmaPoint && snes_hdma_point_live(snes)) return false;
  }
  if (!s_raster_irq_beam_off) {
    const int32_t p = irq_point(snes);
    if (p >= 0 && uint32_t(p) < len && irq_line_matches(snes, v)) {
      const uint32_t point = uint32_t(p);
      if (point >= h) {
        if (point < end) return false;
      } else if (!snes->irq_fired_this_frame && ((v << 16) | point) != snes->last_missed_key) {
        return false;
      }
    }
  }
  const uint16_t timer = snes->auto_joypad_timer;
  snes->auto_joypad_timer = uint16_t(timer > delta ? timer - delta : 0);
  snes->h = uint16_t(end);
  snes->in_vblank = v >= kVblankLine;
  snes->master_clock = target;
  return true;
}

// The clocks from the beam's position to the first end position that
// sync_within_line would refuse on the current line, whatever the step:
// the end must stay below the line end and below every point it tests that
// lies ahead, and a refusal that does not depend on the end (the line that
// may be short, the auto-joypad start, a miss still to record) gives 0.
// The IRQ point counts even with the raster IRQ off, where it only makes the
// span shorter than it could be. Within the span nothing that sync_within_line
// looks at changes except by the step itself: the beam moves towards the
// span's end, and the auto-joypad timer only runs down, which drops a
// refusal and never adds one.
uint16_t quiet_span(const Snes *snes) {
  const uint32_t h = snes->h, v = snes->v;
  if (v == kShortLine && snes->field == 1) return 0;
  if (h == 0 && v == kVblankLine && snes->auto_joypad_enable) return 0;
  uint32_t limit = kSnesLineClocks;
  if (v < kVblankLine) {
    if (snes->auto_joypad_timer && h < kAutoJoypadPoint) limit = std::min<uint32_t>(limit, kAutoJoypadPoint);
    if (h < kHdmaPoint && snes_hdma_point_live(snes)) limit = std::min<uint32_t>(limit, kHdmaPoint);
  }
  const int32_t p = irq_point(snes);
  if (p >= 0 && uint32_t(p) < kSnesLineClocks && irq_line_matches(snes, v)) {
    const uint32_t point = uint32_t(p);
    if (point >= h)
      limit = std::min(limit, point + 1);  // the end may reach the point, not pass it
    else if (!snes->irq_fired_this_frame && ((v << 16) | point) != snes->last_missed_key)
      return 0;
  }
  return uint16_t(limit > h ? limit - h : 0);
}

// The walk between events, apart from the checks of sync_to (kept out of
// line so that the common one-step case needs no stack frame).
[[gnu::noinline]] void sync_walk(Snes *snes, uint64_t target, SyncKind kind) {
  snes->sync_guard = 1;
  while (target > snes->master_clock) {
    const uint64_t step = std::min<uint64_t>(target - snes->master_clock, 0xFFFFFFFFull);
    uint64_t hdma = 0;
    const uint32_t consumed = snes_advance_beam(snes, uint32_t(step), true, &hdma);
    snes->master_clock += consumed;
    if (hdma) {
      if (kind != SyncKind::kParked && s_master_clock_charge_hook) s_master_clock_charge_hook(snes, hdma);
      if (kind == SyncKind::kNormal) target += hdma;
    }
    if (consumed < step) break;  // an IRQ fired
  }
  snes->sync_guard = 0;
  // Where the walk reached its target the beam rests as a step inside the
  // line would leave it, every point up to here done: the span from here is
  // what the next synchronisation would work out before its own step.
  if (snes->master_clock == target) snes->beam_quiet_left = quiet_span(snes);
}

inline void sync_to(Snes *snes, uint64_t target, SyncKind kind) {
  if (g_snes_beam_hold || snes->sync_guard) return;
  if (target <= snes->master_clock) {
    if (target < snes->master_clock) snes->master_clock = target;
    return;
  }
  if (snes_beam_quiet_step(snes, target)) return;
  if (sync_within_line(snes, target)) {
    snes->beam_quiet_left = quiet_span(snes);
    return;
  }
  sync_walk(snes, target, kind);
}

}  // namespace

// With no channel on, or every channel on past the end of its table, the
// beam step's visit to a line's HDMA point does nothing. Only a $420C write
// (which has the quiet span worked out again) or the frame's table set-up (at
// a line end, an event of every span) turns one on or starts its table again.
bool snes_hdma_point_live(const Snes *snes) {
  if (snes->hdma_beam_off || !snes->dma) return false;
  const Dma *dma = snes->dma;
  for (int ch = 0; ch < 8; ch++) {
    const DmaChannel &c = dma->channel[ch];
    if (c.hdmaActive && (!c.terminated || (dma->hdmaInitRequested >> ch & 1))) return true;
  }
  return false;
}

bool snes_step_meets_hdma(const Snes *snes, uint64_t clocks) {
  if (snes->hdma_beam_off || !snes->dma) return false;
  const uint64_t end = snes->h + clocks;
  if (snes->v < kVblankLine) return snes->h < kHdmaPoint && end >= kHdmaPoint && snes_hdma_point_live(snes);
  if (snes->v != kLastLine || end < line_length(snes, snes->v, snes->field)) return false;
  for (const DmaChannel &c : snes->dma->channel)
    if (c.hdmaActive) return true;
  return false;
}

namespace {

uint32_t advance_beam(Snes *snes, uint32_t clocks, bool checks, uint64_t *hdma_sum) {
  uint32_t h = snes->h, v = snes->v;
  uint8_t field = snes->field;
  uint32_t len = line_length(snes, v, field);
  uint32_t consumed = 0;
  uint32_t left = clocks;
  const bool irq_on = checks && !s_raster_irq_beam_off;

  while (left > 0) {
    uint32_t step = h < len ? std::min(len - h, left) : 0;
    if (checks && v < kVblankLine) {
      if (snes->auto_joypad_timer && h < kAutoJoypadPoint) step = std::min<uint32_t>(step, kAutoJoypadPoint - h);
      if (!snes->hdma_beam_off && h < kHdmaPoint) step = std::min<uint32_t>(step, kHdmaPoint - h);
    }

    if (snes->auto_joypad_enable && v == kVblankLine && h == 0) {
      snes->auto_joypad_timer = kAutoJoypadClocks;
      joypad_auto_read(snes);
    }
    const uint16_t timer_before = snes->auto_joypad_timer;
    snes->auto_joypad_timer = uint16_t(timer_before > step ? timer_before - step : 0);

    if (irq_on) {
      const int32_t p = irq_point(snes);
      if (p >= 0 && uint32_t(p) < len && irq_line_matches(snes, v)) {
        const uint32_t point = uint32_t(p);
        const uint32_t key = (v << 16) | point;
        if (point < h && !snes->irq_fired_this_frame && key != snes->last_missed_key) {
          snes->missed_irq_count++;
          snes->last_missed_key = key;
          snes->missed_line = uint16_t(v);
          snes->missed_lateness = uint16_t(h - point);
        }
        if (point >= h && point < h + step) {
          const uint32_t part = point - h + 1;
          snes->irq_pending = 1;
          snes->irq_count++;
          snes->irq_fired_this_frame = 1;
          h = point | 1;
          consumed += part;
          // The auto-joypad timer runs only for the part the beam really moved.
          snes->auto_joypad_timer = uint16_t(timer_before > part ? timer_before - part : 0);
          snes->h = uint16_t(h);
          snes->v = uint16_t(v);
          snes->field = field;
          snes->in_vblank = v >= kVblankLine;
          if (!(snes->dma && snes->dma->dmaBusy)) return consumed;
          left -= std::min(left, part);
          continue;
        }
      }
    }

    h += step;
    consumed += step;
    if (checks && v < kVblankLine && !snes->hdma_beam_off && h == kHdmaPoint) {
      snes->h = uint16_t(h);
      snes->v = uint16_t(v);
      const uint32_t c = dma_doHdmaWithClocks(snes->dma);
      if (hdma_sum) *hdma_sum += c;
    }

    if (h >= len) {
      h = 0;
      len = kSnesLineClocks;
      if (v + 1 == kVblankLine) {
        v = kVblankLine;
        if (!s_rdnmi_beam_off) snes->beam_nmi_flag = snes->rdnmi_taken ? 0 : 1;
        snes->rdnmi_taken = 0;
        if (snes->ppu_beam) {
          ppu_checkOverscan(snes->ppu);
          ppu_handleVblank(snes->ppu);
        }
        ppu_rasterFieldBoundary();
      } else if (v >= kLastLine) {
        snes->beam_nmi_flag = 0;
        snes->rdnmi_taken = 0;
        if (checks) {
          if (!snes->hdma_beam_off) {
            snes->h = 0;
            snes->v = 0;
            const uint32_t c = dma_initHdmaWithClocks(snes->dma);
            if (hdma_sum) *hdma_sum += c;
          }
          if ((snes->h_irq_enable || snes->v_irq_enable) && !snes->irq_fired_this_frame) {
            snes->frames_without_irq++;
            snes->last_noirq_vtime = snes->vtime;
          }
        }
        field ^= 1;
        snes->irq_fired_this_frame = 0;
        v = 0;
      } else {
        v += 1;
      }
      if (checks && snes->ppu_beam && v < kVblankLine) {
        snes->h = 0;
        snes->v = uint16_t(v);
        ppu_runLineState(snes->ppu, int(v));
      }
      len = line_length(snes, v, field);
    }
    left -= step;
  }

  snes->h = uint16_t(h);
  snes->v = uint16_t(v);
  snes->field = field;
  snes->in_vblank = v >= kVblankLine;
  return consumed;
}

}  // namespace

// The beam step moves the beam across points and changes what they depend
// on; the quiet span is worked out again at the next synchronisation. (The
// step may synchronise from inside, before it stores the beam, so the span
// is cleared after it too.)
uint32_t snes_advance_beam(Snes *snes, uint32_t clocks, bool checks, uint64_t *hdma_sum) {
  snes_beam_settings_changed(snes);
  const uint32_t consumed = advance_beam(snes, clocks, checks, hdma_sum);
  snes_beam_settings_changed(snes);
  return consumed;
}

uint32_t snes_advance_master_cycles(Snes *snes, uint32_t clocks) {
  const uint8_t guard = snes->sync_guard;
  snes->sync_guard = 1;
  const uint32_t consumed = snes_advance_beam(snes, clocks, true, nullptr);
  snes->master_clock += consumed;
  snes->sync_guard = guard;
  return consumed;
}

void snes_sync_master_clock(Snes *snes, uint64_t target) { sync_to(snes, target, SyncKind::kNormal); }
void snes_sync_master_clock_parked(Snes *snes, uint64_t target) { sync_to(snes, target, SyncKind::kParked); }
void snes_sync_master_clock_boundary(Snes *snes, uint64_t target) { sync_to(snes, target, SyncKind::kBoundary); }

void snes_charge_clocks(Snes *snes, uint64_t clocks) {
  g_snes_dma_charged += clocks;
  if (s_master_clock_charge_hook) {
    s_master_clock_charge_hook(snes, clocks);
    return;
  }
  if (g_snes_beam_hold || snes->sync_guard) return;
  const uint64_t target = snes->master_clock + clocks;
  if (target < snes->master_clock) {
    snes->master_clock = target;
    return;
  }
  sync_to(snes, target, SyncKind::kNormal);
}

void snes_charge_dma_slot(Snes *snes, uint32_t clocks) {
  if (clocks == 0) return;
  snes_charge_clocks(snes, clocks);
}

void snes_beam_at_clock(Snes *snes, uint64_t clock, int64_t *out_h, int32_t *out_line, uint8_t *out_short) {
  int64_t d = int64_t(clock - snes->master_clock) + snes->h;
  int32_t line = snes->v;
  uint32_t field = snes->field;
  const int64_t span = two_frame_clocks(snes);
  if (d >= span) d %= span;  // whole field pairs change nothing but d
  if (d < 0 && -d >= span) d = -((-d) % span);
  while (d >= int64_t(line_length(snes, uint32_t(line), field))) {
    d -= line_length(snes, uint32_t(line), field);
    if (++line > int32_t(kLastLine)) {
      line = 0;
      field ^= 1;
    }
  }
  while (d < 0) {
    if (--line < 0) {
      line = kLastLine;
      field ^= 1;
    }
    d += line_length(snes, uint32_t(line), field);
  }
  if (out_h) *out_h = d;
  if (out_line) *out_line = line;
  if (out_short) *out_short = line_length(snes, uint32_t(line), field) != kSnesLineClocks;
}

uint32_t snes_line_clocks(Snes *snes, uint32_t line, uint32_t field) { return line_length(snes, line, field); }

uint64_t snes_next_refresh(Snes *snes, uint64_t clock) {
  int64_t h;
  int32_t line;
  uint8_t is_short;
  snes_beam_at_clock(snes, clock + 1, &h, &line, &is_short);
  const uint64_t start = clock + 1 - uint64_t(h);
  const uint64_t r = (start & ~uint64_t(7)) + 538;
  if (r > clock) return r;
  const uint64_t len = is_short ? kSnesShortLineClocks : kSnesLineClocks;
  return ((start + len) & ~uint64_t(7)) + 538;
}

bool snes_refresh_at_beam() { return snes_switch_on(snes_switches().refresh_at_beam); }

bool snes_next_irq_master(Snes *snes, uint64_t base, uint64_t *out_master) {
  const int32_t p = irq_point(snes);
  if (p < 0) return false;
  if (snes->h_irq_enable && snes->htime > 340) return false;
  uint32_t line = snes->v, field = snes->field;
  uint64_t ahead = 0;  // clocks from the beam to the start of `line`
  int64_t h = snes->h;
  for (int i = 0; i <= int(kSnesLinesPerFrame); i++) {
    const uint32_t len = line_length(snes, line, field);
    if (irq_line_matches(snes, line) && uint32_t(p) < len && p >= h) {
      *out_master = base + ahead + uint64_t(p - h);
      return true;
    }
    ahead += uint64_t(len - h);
    h = 0;
    if (++line > kLastLine) {
      line = 0;
      field ^= 1;
    }
  }
  return false;
}

uint64_t snes_master_clocks_until_line(Snes *snes, uint32_t line) {
  if (!snes || line >= kSnesLinesPerFrame) return 0;
  if (snes->v == line && snes->h == 0) return 0;
  uint32_t v = snes->v, field = snes->field;
  uint64_t ahead = line_length(snes, v, field) - std::min<uint32_t>(snes->h, line_length(snes, v, field));
  for (;;) {
    if (++v > kLastLine) {
      v = 0;
      field ^= 1;
    }
    if (v == line) return ahead;
    ahead += line_length(snes, v, field);
  }
}

uint32_t snes_master_clocks_until_irq(Snes *snes) {
  if (snes->irq_pending) return 0;
  if (irq_point(snes) < 0) return 0;
  if (snes->h_irq_enable && snes->htime > 340) return 0;
  // VTIME only matters when the V timer takes part.
  if (snes->v_irq_enable && snes->vtime > kLastLine) return 0;
  uint64_t at;
  if (!snes_next_irq_master(snes, 0, &at)) return 0;
  return uint32_t(std::min<uint64_t>(at, 0xFFFFFFFFull));
}

void snes_beam_hold(uint32_t flag) { g_snes_beam_hold = flag; }
void snes_set_hdma_beam_enabled(Snes *snes, bool on) {
  snes->hdma_beam_off = on ? 0 : 1;
  snes_beam_settings_changed(snes);
}
void snes_set_ppu_beam_enabled(Snes *snes, bool on) { snes->ppu_beam = on ? 1 : 0; }
void snes_set_rdnmi_beam_enabled(bool on) { s_rdnmi_beam_off = on ? 0 : 1; }
bool snes_rdnmi_beam_enabled() { return !s_rdnmi_beam_off; }
void snes_set_raster_irq_beam_enabled(bool on) { s_raster_irq_beam_off = on ? 0 : 1; }
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook hook) { s_master_clock_charge_hook = hook; }

void snes_latch_position(uint16_t *out_dot, uint16_t *out_line) {
  Snes *snes = g_snes_beam_owner;
  if (!snes) return;
  uint32_t lead = interp_bridge_access_lead(0x2137, 0xFFFFFFFFu);
  if (lead == 0xFFFFFFFFu) lead = interp_bridge_access_lead(0x4201, 0);
  const uint64_t at = rtl_cpu_master_now() + lead;
  int64_t h;
  int32_t line;
  uint8_t is_short;
  snes_beam_at_clock(snes, at, &h, &line, &is_short);
  uint32_t dot;
  if (h < 1293 || is_short)
    dot = uint32_t(h / 4);
  else if (h <= 1310)
    dot = uint32_t((h - 2) / 4);
  else
    dot = uint32_t((h - 4) / 4);
  if (snes_switches().hv_log)
    std::fprintf(stderr, "[hv] h=%lld v=%d dot=%u at=%llu\n", (long long)h, line, dot, (unsigned long long)at);
  if (out_dot) *out_dot = uint16_t(dot);
  if (out_line) *out_line = uint16_t(line);
}

bool snes_ppu_beam(uint16_t address, uint16_t *out_h, uint16_t *out_line) {
  Snes *snes = g_snes_beam_owner;
  if (!snes || !rtl_apu_master_clock()) return false;
  int64_t h;
  int32_t line;
  snes_beam_at_clock(snes, rtl_cpu_master_now() + interp_bridge_access_lead(address, 0), &h, &line, nullptr);
  if (out_h) *out_h = uint16_t(h);
  if (out_line) *out_line = uint16_t(line);
  return true;
}

void snes_catchupApu(Snes *snes) {
  if (rtl_apu_master_clock()) {
    snes->apu_owed = 0.0;
    return;
  }
  if (snes->apu_owed > 10000.0) snes->apu_owed = 10000.0;
  const uint32_t n = snes->apu_owed > 0.0 ? uint32_t(snes->apu_owed) : 0;
  // Nothing owed to a unit whose runs are noted: the run would note nothing
  // and produce nothing (a unit not noting realizes what it noted before,
  // so it runs).
  if (n != 0 || !snes->apu->deferring) {
    audio_trace_set_producer(1);
    apu_runCycles(snes->apu, n);
  }
  audio_trace_set_producer(0);
  snes->apu_owed -= n;
  if (snes->apu_owed < 0.0) snes->apu_owed = 0.0;
  s_catchup_calls++;
  s_catchup_cycles_total += n;
}

void snes_catchup_stats(uint64_t *out_calls, uint64_t *out_cycles) {
  if (out_calls) *out_calls = s_catchup_calls;
  if (out_cycles) *out_cycles = s_catchup_cycles_total;
}
