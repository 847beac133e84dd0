// The game's native shortcuts in the execution bridge: the NMI-wait poll and
// the native-instruction continuations. Both are decided once, when the
// machine is built, and only the stock ROM dump gets them: a patched image or
// another revision runs every instruction as the ROM has it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/entry/game_host.h"
#include "game/glue/glue.h"
#include "host/services/hash/hash.h"
#include "runtime/bridge/hooks.h"
#include "runtime/bridge/modules.h"
#include "runtime/bridge/native.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace {

// Cleared at the start of every set-up and raised only when registration succeeded, the NMI switch
// is on and the bridge reports a non-zero grant count.
uint8_t native_nmi_enabled;
// Static storage, so the path still exists when the exit handler runs; an empty string makes that
// handler return without a file.
char stats_path[4096];
// Keeps a repeated set-up from registering the exit handler again and writing the file twice.
bool s_stats_writer_registered;

// These banks differ only in their top two bits, which QelNativePollStep masks off with 0x3F.
constexpr uint32_t kPollBanks[] = {0x02, 0x42, 0x82, 0xC2};
// The load is four bytes long, so it ends exactly where the branch starts: 0x804D + 4 = 0x8051.
constexpr uint16_t kPollLoad = 0x804D;    // LDA $804210
constexpr uint16_t kPollBranch = 0x8051;  // BPL $804D
constexpr uint32_t kRdnmi = 0x804210;

}  // namespace

bool QelRomIsStock(const char *sha256_hex) {
  if (!sha256_hex || std::strlen(sha256_hex) != 64 || !g_snes || !g_snes->cart) return false;
  const Cart *cart = g_snes->cart;
  // The hash reads exactly kStockRomBytes, so the pointer and both sizes must be checked before it
  // runs.
  if (cart->type != kCartHiRom || cart->rom_length != kStockRomBytes || cart->rom_size < kStockRomBytes || !cart->rom)
    return false;
  uint8_t digest[32];
  sha256_compute(cart->rom, kStockRomBytes, digest);
  char hex[65];
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in hex[64], hence 65 bytes.
  for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::memcmp(hex, sha256_hex, 64) == 0;
}

bool QelStockRomLoaded() { return QelRomIsStock(kGameHost.rom_sha256_hex); }

void QelNativePollInitialize() {
  // Clearing comes before the tests, so a set-up that declines leaves no poll from an earlier one.
  interp_bridge_clear_native_rdnmi_polls();
  if (!switch_on(SwitchId::QelNativeRdnmiPoll) || !g_snes || !QelStockRomLoaded()) return;
  for (uint32_t bank : kPollBanks) {
    // The banks are registered all or none: one refusal takes back those already added.
    if (!interp_bridge_add_native_rdnmi_poll((bank << 16) | kPollLoad, QelNativePollStep)) {
      interp_bridge_clear_native_rdnmi_polls();
      return;
    }
  }
}

// Runs one instruction of the wait loop per call and returns its cycles. A return of 0 means the
// CPU was left untouched: it is in emulation mode, has a 16-bit accumulator, or stands at another
// address.
int QelNativePollStep(Interp816Cpu *cpu) {
  if (!cpu || !cpu->read || cpu->E || !cpu->M || (cpu->K & 0x3F) != 0x02) return 0;
  const uint32_t bank = uint32_t(cpu->K) << 16;
  if (cpu->PC == kPollLoad) {
    // The fetched bytes are discarded; the reads are made so that the bus sees the same accesses
    // as for the real instruction.
    for (int i = 0; i < 4; i++) cpu->read(cpu->mem, bank | uint16_t(kPollLoad + i));
    cpu->PC = kPollBranch;
    const uint8_t value = cpu->read(cpu->mem, kRdnmi);
    // An 8-bit load keeps the accumulator's high byte: A = 0x1234 with 0xC2 read gives 0x12C2, N =
    // 1 and Z = 0.
    cpu->A = uint16_t((cpu->A & 0xFF00) | value);
    cpu->Z = value == 0;
    cpu->N = value >> 7;
    return 5;
  }
  if (cpu->PC == kPollBranch) {
    cpu->read(cpu->mem, bank | kPollBranch);
    cpu->read(cpu->mem, bank | uint16_t(kPollBranch + 1));
    cpu->PC = uint16_t(kPollBranch + 2);
    // With N set the branch falls through to 0x8053 in 2 cycles; with N clear it returns to the
    // load in 3.
    if (cpu->N) return 2;
    cpu->PC = kPollLoad;
    return 3;
  }
  return 0;
}

void QelNativeContinuationsInitialize() {
  native_nmi_enabled = 0;
  interp_bridge_clear_native_instructions();
  if (!switch_on(SwitchId::QelNativeContinuations) || !g_snes || !QelStockRomLoaded()) return;
  // A count of zero from either group drops both, so the bridge never keeps half of the set.
  if (QelRegisterNativeContinuations() == 0 || QelRegisterNativeWramCopyContinuations() == 0) {
    interp_bridge_clear_native_instructions();
    return;
  }
  interp_bridge_set_native_wram_copy_enabled(switch_on(SwitchId::QelNativeWramCopyContinuations) ? 1 : 0);
  interp_bridge_set_native_frame_effects_enabled(switch_on(SwitchId::QelNativeFrameContinuations) ? 1 : 0);
  if (switch_on(SwitchId::QelNativeNmiContinuations)) native_nmi_enabled = interp_bridge_native_nmi_grants() != 0;
  const char *path = switch_text(SwitchId::QelNativeContinuationStats);
  // A path that does not fit with its terminator is ignored, since cutting it short would name a
  // different file.
  if (path && std::strlen(path) < sizeof stats_path) {
    std::snprintf(stats_path, sizeof stats_path, "%s", path);
    if (!s_stats_writer_registered) {
      s_stats_writer_registered = true;
      std::atexit(WriteNativeContinuationStats);
    }
  }
}

bool QelNativeContinuationsNmiEnabled() { return native_nmi_enabled != 0; }

void WriteNativeContinuationStats() {
  if (!stats_path[0]) return;
  FILE *f = std::fopen(stats_path, "w");
  if (!f) return;  // statistics are optional; a failed file is skipped
  // The first call, without a buffer, only asks for the number of sites; the second fills the
  // vector sized from it.
  std::vector<NativeInstructionStat> sites(interp_bridge_native_instruction_stats(nullptr, 0));
  const uint32_t n = sites.empty() ? 0 : interp_bridge_native_instruction_stats(sites.data(), uint32_t(sites.size()));
  std::fprintf(f,
               "{\"schema\":\"qel native continuation stats v1\",\"lookup\":\"%s\",\"insns\":%llu,\"cycles\":%llu,"
               "\"wram_copy_insns\":%llu,\"wram_copy_cycles\":%llu,\"sites\":[",
               interp_bridge_native_instruction_index_enabled() ? "direct" : "legacy",
               (unsigned long long)interp_bridge_native_continuation_insns_total(),
               (unsigned long long)interp_bridge_native_continuation_cycles_total(),
               (unsigned long long)interp_bridge_native_wram_copy_insns_total(),
               (unsigned long long)interp_bridge_native_wram_copy_cycles_total());
  // The loop is bounded by both counts, so a second answer larger than the first cannot run past
  // the vector.
  for (uint32_t i = 0; i < n && i < sites.size(); i++) {
    const NativeInstructionStat &s = sites[i];
    std::fprintf(f, "%s{\"pc24\":\"%06X\",\"m\":%u,\"x\":%u,\"e\":%u,\"insns\":%llu,\"cycles\":%llu}", i ? "," : "",
                 s.pc24, s.m, s.x, s.e, (unsigned long long)s.executions, (unsigned long long)s.cycles);
  }
  std::fprintf(f, "]}\n");
  std::fclose(f);
}

void debug_on_block_enter() {}
void debug_on_wram_write_byte() {}
void debug_on_wram_write_word() {}
