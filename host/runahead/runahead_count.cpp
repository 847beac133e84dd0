// The run-ahead count, apart from the machinery: the runtime's audio pacing
// asks whether run-ahead is active, so this part sits with the host services.
#include <algorithm>
#include <cstdio>

#include "host/runahead/runahead.h"
#include "host/runahead/runahead_internal.h"
#include "host/services/state/host_state.h"
#include "runtime/switches/switches.h"
#include "snes/machine/snes.h"

namespace {
int s_frames;
}  // namespace

void snes_runahead_set_frames(int n) {
  n = std::clamp(n, 0, kRunaheadMaxFrames);
  if (n == s_frames) return;
  s_frames = n;
  std::fprintf(stderr, "[runahead] %d frame(s)%s\n", n, n == 0 ? " (off)" : "");
}

int snes_runahead_frames() { return s_frames; }

void runahead_turn_off() { s_frames = 0; }

void snes_runahead_configure() {
  if (switch_set(SwitchId::Runahead)) snes_runahead_set_frames(int(switch_int(SwitchId::Runahead)));
}

bool snes_runahead_active() { return s_frames > 0 && g_snes; }
