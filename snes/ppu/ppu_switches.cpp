// The PPU's environment switches: looked up once, then cached, so that no
// register write or drawn line pays for a getenv.
#include <cstdlib>

#include "snes/ppu/ppu_internal.h"

namespace {

struct PpuSwitchCache {
  int8_t bgxsc_trace = -1;
  int8_t vmain_trace = -1;
  int8_t render_reads = -1;
  int8_t obj_edge_clip = -1;
  bool layer_mask_read = false;
};
PpuSwitchCache s_sw;

// Set means on.
int8_t read_set(const char *name) { return std::getenv(name) ? 1 : 0; }

// Absent or empty means on; a value beginning with "0" means off.
int8_t read_default_on(const char *name) {
  const char *v = std::getenv(name);
  return (v && v[0] == '0') ? 0 : 1;
}

}  // namespace

bool ppu_sw_bgxsc_trace() {
  if (s_sw.bgxsc_trace < 0) s_sw.bgxsc_trace = read_set("KESTRUNE_BGXSC_TRACE");
  return s_sw.bgxsc_trace == 1;
}

bool ppu_sw_vmain_trace() {
  if (s_sw.vmain_trace < 0) s_sw.vmain_trace = read_set("KESTRUNE_VMAIN_TRACE");
  return s_sw.vmain_trace == 1;
}

bool ppu_sw_render_reads() {
  if (s_sw.render_reads < 0) s_sw.render_reads = read_default_on("KESTRUNE_PPU_RENDER_READS");
  return s_sw.render_reads == 1;
}

bool ppu_sw_obj_edge_clip() {
  if (s_sw.obj_edge_clip < 0) s_sw.obj_edge_clip = read_default_on("KESTRUNE_WS_OBJ_EDGE_CLIP");
  return s_sw.obj_edge_clip == 1;
}

void ppu_sw_apply_layer_mask() {
  if (s_sw.layer_mask_read) return;
  s_sw.layer_mask_read = true;
  const char *v = std::getenv("KESTRUNE_LAYER_MASK");
  if (v && *v) g_snes_ppu_dbg_layer_mask = uint8_t(std::strtoul(v, nullptr, 0));
}

void ppu_switches_reload() {
  s_sw = PpuSwitchCache{};
  g_snes_ppu_dbg_layer_mask = 0xFF;
}
