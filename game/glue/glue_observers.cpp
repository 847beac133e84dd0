// The world renderer's compose observers. Generated code calls the Observe
// pair from the body of the game's compose routine; the interpreter reaches
// the Interp pair through pre-opcode hooks. Both read only the CPU state.
#include "game/glue/glue.h"
#include "game/world/world_services.h"

void GameWorldObserveCompose(CpuState *cpu, uint32_t) {
  if (g_world_observers_ready) QelWorldCaptureAtCompose(cpu);
}

void GameWorldObserveAfterCompose(CpuState *cpu, uint32_t) {
  if (g_world_observers_ready) QelWorldCaptureAfterCompose(cpu);
}

void GameWorldInterpCompose(CpuState *cpu, uint32_t) {
  if (g_world_observers_ready) QelWorldCaptureAtCompose(cpu);
}

void GameWorldInterpAfterCompose(CpuState *cpu, uint32_t) {
  if (g_world_observers_ready) QelWorldCaptureAfterCompose(cpu);
}
