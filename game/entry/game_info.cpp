// The record through which the runtime drives this game.
#include "game/enhance/enhance_services.h"
#include "game/entry/game_host.h"
#include "game/text/text_services.h"
#include "game/world/world_services.h"
#include "runtime/rtl/game_info.h"
#include "snes/machine/snes.h"

void GameInitialize() {
  QelWorldInitialize();
  QelAchievementAuditBind();
  QelI18nBindStock();
  QelWalkableWorldInitialize();
  // The frame driver raises the in-NMI flag itself.
  snes_set_rdnmi_beam_enabled(false);
}

const GameInfo kGameInfo = [] {
  GameInfo g{};
  g.title = "orvandelusa";
  g.initialize = GameInitialize;
  g.save_name = "save";
  g.coverage_default = 0;
  g.min_snapshot_version = 0;
  return g;
}();
