// The record through which the runtime drives this game.
#include <cstdio>
#include <initializer_list>

#include "game/enhance/enhance_services.h"
#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "game/glue/glue.h"
#include "game/text/text_services.h"
#include "game/world/world_services.h"
#include "runtime/bridge/hooks.h"
#include "runtime/rtl/game_info.h"
#include "snes/machine/snes.h"

bool g_world_observers_ready;

void GameInitialize() {
  QelNativePollInitialize();
  QelNativeContinuationsInitialize();
  QelWorldInitialize();
  QelAchievementAuditBind();
  QelI18nBindStock();
  QelWalkableWorldInitialize();
  // The world renderer observes the game's composition point in every bank
  // mirror the interpreter may run it from.
  bool all = true;
  for (uint32_t bank : {0x03u, 0x43u, 0x83u, 0xC3u}) {
    all = interp_bridge_add_pre_opcode_hook(bank << 16 | 0xC714, GameWorldInterpCompose) && all;
    all = interp_bridge_add_pre_opcode_hook(bank << 16 | 0xC789, GameWorldInterpAfterCompose) && all;
  }
  g_world_observers_ready = all;
  if (!all) {
    QelWorldReset();
    std::fprintf(stderr, "[qel_world] composition observers unavailable; world publication disabled\n");
  }
  // The frame driver raises the in-NMI flag itself.
  snes_set_rdnmi_beam_enabled(false);
}

const GameInfo kGameInfo = [] {
  GameInfo g{};
  g.title = "orvandelusa";
  g.initialize = GameInitialize;
  g.run_frame = GameRunOneFrame;
  g.draw_ppu_frame = GameDrawPpuFrame;
  g.save_name = "save";
  g.state_save = GameStateSave;
  g.state_load = GameStateLoad;
  g.state_loaded = GameStateLoaded;
  g.hardware_reset = GameHardwareReset;
  g.load_preflight = GameSnapshotPreflight;
  g.coverage_default = 0;
  g.min_snapshot_version = 0;
  return g;
}();
