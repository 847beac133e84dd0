// The PPU's environment switches: taken from the registry once and kept until
// switches_reload(), so that no register write or drawn line pays for a look-up.
#include "runtime/switches/switches.h"
#include "snes/ppu/ppu_internal.h"

namespace {

// Answers switch queries from s_sw, where -1 marks a switch not yet read and 0 or 1 is its state.
// A getter's first call goes through read_switch, which also registers forget_switches. A reload
// then marks every field unread, so the next call looks the switch up again.
struct PpuSwitchCache {
  int8_t bgxsc_trace = -1;
  int8_t vmain_trace = -1;
  int8_t render_reads = -1;
  int8_t obj_edge_clip = -1;
  bool layer_mask_read = false;
};
PpuSwitchCache s_sw;

void forget_switches() {
  s_sw = PpuSwitchCache{};
  // Shows all layers again, so a mask from a switch that is no longer set does not linger;
  // ppu_sw_apply_layer_mask reapplies one if needed.
  g_snes_ppu_dbg_layer_mask = 0xFF;
}

int8_t read_switch(SwitchId id) {
  switches_on_reload(forget_switches);
  return switch_on(id) ? 1 : 0;
}

}  // namespace

bool ppu_sw_bgxsc_trace() {
  if (s_sw.bgxsc_trace < 0) s_sw.bgxsc_trace = read_switch(SwitchId::BgxscTrace);
  return s_sw.bgxsc_trace == 1;
}

bool ppu_sw_vmain_trace() {
  if (s_sw.vmain_trace < 0) s_sw.vmain_trace = read_switch(SwitchId::VmainTrace);
  return s_sw.vmain_trace == 1;
}

bool ppu_sw_render_reads() {
  if (s_sw.render_reads < 0) s_sw.render_reads = read_switch(SwitchId::PpuRenderReads);
  return s_sw.render_reads == 1;
}

bool ppu_sw_obj_edge_clip() {
  if (s_sw.obj_edge_clip < 0) s_sw.obj_edge_clip = read_switch(SwitchId::WsObjEdgeClip);
  return s_sw.obj_edge_clip == 1;
}

void ppu_sw_apply_layer_mask() {
  if (s_sw.layer_mask_read) return;
  s_sw.layer_mask_read = true;
  switches_on_reload(forget_switches);
  if (switch_set(SwitchId::LayerMask)) g_snes_ppu_dbg_layer_mask = uint8_t(switch_int(SwitchId::LayerMask));
}
