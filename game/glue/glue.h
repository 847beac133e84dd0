// The game's hooks around snapshots and resets (its two state chunks "QEL1"
// and "QEL2", the battery save kept across loads), the world-renderer compose
// observers, the native NMI-wait poll and native continuations that only the
// stock ROM gets, and the plain present of the drawn picture.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct CpuState;
struct Interp816Cpu;

constexpr size_t kQel1ChunkSize = 24;
constexpr size_t kQel2ChunkSize = 8;
constexpr size_t kBatteryKeepMax = 32768;
constexpr uint32_t kStockRomBytes = 2097152;

// Set by the game's initialise hook once the compose observers are in place.
extern bool g_world_observers_ready;

// ---- GameInfo hooks ----
void GameStateSave(SaveLoadStream *stream);
void GameStateLoad(SaveLoadStream *stream, uint32_t version);
void GameStateLoaded(uint32_t version);
void GameHardwareReset();
bool GameSnapshotPreflight();
void GameSessionReset();

// ---- compose observers (arguments of a pre-opcode hook; CPU state only) ----
void GameWorldObserveCompose(CpuState *cpu, uint32_t pc24);
void GameWorldObserveAfterCompose(CpuState *cpu, uint32_t pc24);
void GameWorldInterpCompose(CpuState *cpu, uint32_t pc24);
void GameWorldInterpAfterCompose(CpuState *cpu, uint32_t pc24);

// ---- native shortcuts ----
void QelNativePollInitialize();
int QelNativePollStep(Interp816Cpu *cpu);
void QelNativeContinuationsInitialize();
bool QelNativeContinuationsNmiEnabled();
void WriteNativeContinuationStats();
// The stock ROM test against a SHA-256 (64 lower-case hex digits); the
// game's own test passes the supported dump's digest.
bool QelRomIsStock(const char *sha256_hex);
bool QelStockRomLoaded();

// ---- empty hooks of the generated program ----
void debug_on_block_enter();
void debug_on_wram_write_byte();
void debug_on_wram_write_word();

// ---- present ----
void RtlWidescreenPresent(void *destination, int destination_pitch, const uint32_t *picture, int width, int height);
void RtlWidescreenPresentResetForTesting();
