// Environment switches of the machine core.
#include "snes/machine/snes_switches.h"

#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"

// Copies the machine core's switches out of the registry in one pass. The inline accessor runs the
// loader whenever the loaded flag is clear, and the reload callback clears that flag, so the next
// access after a reload reads fresh values.
SnesSwitches g_snes_switches;

namespace {

void forget_switches() { g_snes_switches.loaded = false; }

}  // namespace

void snes_switches_load() {
  SnesSwitches s{};
  switches_on_reload(forget_switches);
  s.short_line = int8_t(switch_tri(SwitchId::ShortLine));
  s.refresh_at_beam = int8_t(switch_tri(SwitchId::RefreshAtBeam));
  s.hblank_exact = int8_t(switch_tri(SwitchId::HblankExact));
  s.hvbjoy_exact = int8_t(switch_tri(SwitchId::HvbjoyExact));
  s.hv_log = switch_on(SwitchId::HvLog);
  s.reg_trace = switch_on(SwitchId::RegTrace);
  s.dma_align = switch_on(SwitchId::DmaAlign);
  s.dma_lead = int32_t(switch_int(SwitchId::DmaLead));
  s.dma_end_speed = int32_t(switch_int(SwitchId::DmaEndSpeed));
  s.dma_log = switch_on(SwitchId::DmaLog);
  s.loaded = true;
  // Stored once every field is filled, the loaded flag included.
  g_snes_switches = s;
}
