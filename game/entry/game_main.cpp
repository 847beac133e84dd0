// The game's program body: announce the execution mode, start the
// achievement policy and hand the descriptor to the desktop host. The
// executable's main() is only this call, so test programs that wrap the
// same body run the program a player runs.
#include "game/entry/game_main.h"

#include <cstdio>

#include "game/enhance/enhance_services.h"
#include "game/entry/game_host.h"
#include "game/world/world_gate.h"
#include "game/world/world_services.h"
#include "game/world/world_switch.h"
#include "host/entry/desktop_main.h"

int QelMain(int argc, char **argv) {
  std::fputs("QEL_EXECUTION=mixed-aot;rom-derived-code=private\n", stderr);
  QelAchievementAuditStart(argc, argv);
  static GameHostDescriptor s_world_copy;
  const GameHostDescriptor *desc = &kGameHost;
  // The world renderer decides before the host reads the command line, from
  // the same mods root the host will use.
  QelWorldSetArguments(argc, argv);
  // The world renderer's HD frames stand in for the host's own mode-7
  // capture. A program that names no stock digest can never pass the gate,
  // so it keeps the host's capture and presents as with the renderer off.
  const char *stock = QelWorldStockSha256();
  if (QelWorldEnabled() && stock && *stock) {
    s_world_copy = kGameHost;
    s_world_copy.hd_frame_provider = QelWorldHdFrame;
    desc = &s_world_copy;
  }
  int rc = kestrune_desktop_main(desc, argc, argv);
  QelAchievementAuditShutdown();
  return rc;
}
