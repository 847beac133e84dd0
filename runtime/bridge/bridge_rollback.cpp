// The bridge's rollback block ("SRBI", 584 bytes, little-endian): the APU
// pending time, bus epochs and timing, the scheduler's resume pc, WAI flag
// and deadline, and the 64 dynamic-value records.
#include <cstring>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/common/le.h"

namespace {

// Bytes 0 to 55 hold the tag and the bus fields, the 16 bytes from 56 are laid out by
// bridge_state.cpp, and dynamic-value record i starts at 72 + 8 * i, so 64 records end at 72 + 512
// = 584.
constexpr size_t kStateOffset = 56;
constexpr size_t kDynOffset = 72;
static_assert(kStateOffset + kBridgeStateRbSize == kDynOffset, "the state's part ends where the records start");
static_assert(kDynOffset + kBridgeDynCacheSize * 8 == kInterpBridgeRbStateSize, "rollback block size");

}  // namespace

size_t interp_bridge_rb_state_size() { return kInterpBridgeRbStateSize; }

// Zeroing the block first gives bytes 4 to 7 and the last two bytes of each record, which nothing
// below writes, a fixed value, so equal states produce equal blocks.
void interp_bridge_rb_state_save(uint8_t *dst) {
  if (!dst) return;
  BridgeBusRollback bus;
  bridge_bus_rb_get(&bus);
  std::memset(dst, 0, kInterpBridgeRbStateSize);
  std::memcpy(dst, "SRBI", 4);
  le_store64(dst + 8, bus.apu_pending);
  le_store64(dst + 16, bus.write_epoch);
  le_store64(dst + 24, bus.continuous_epoch);
  le_store64(dst + 32, bus.dynamic_epoch);
  le_store64(dst + 40, bus.bus_master);
  le_store32(dst + 48, bus.bus_cycles);
  le_store32(dst + 52, bus.bus_timing_active ? 1 : 0);
  bridge_state_rb_save(dst + kStateOffset);
  for (int i = 0; i < kBridgeDynCacheSize; i++) {
    uint8_t *r = dst + kDynOffset + 8 * i;
    le_store32(r, bus.cache[i].address24);
    r[4] = bus.cache[i].value;
    r[5] = bus.cache[i].valid;
  }
}

// The range rules live here; the load repeats only the null and tag checks. Offsets 56 and 60 are
// the resume pc and WAI flag inside the state's part, so a change to that layout must be followed
// here.
bool interp_bridge_rb_state_valid(const uint8_t *src, size_t size) {
  if (!src || size != kInterpBridgeRbStateSize || std::memcmp(src, "SRBI", 4) != 0) return false;
  if (le_load64(src + 8) >= (uint64_t(1) << 32)) return false;
  if (le_load32(src + 48) > 0xFFFF) return false;
  if (le_load32(src + 52) > 1 || le_load32(src + 60) > 1) return false;
  if (le_load32(src + 56) > 0xFFFFFF) return false;
  for (int i = 0; i < kBridgeDynCacheSize; i++) {
    const uint8_t *r = src + kDynOffset + 8 * i;
    if (r[5] > 1) return false;
    // Only a record marked valid must hold a 24-bit address; the address of an unused one is not
    // looked at.
    if (r[5] && le_load32(r) > 0xFFFFFF) return false;
  }
  return true;
}

void interp_bridge_rb_state_load(const uint8_t *src) {
  if (!src || std::memcmp(src, "SRBI", 4) != 0) return;
  BridgeBusRollback bus{};
  bus.apu_pending = le_load64(src + 8);
  bus.write_epoch = le_load64(src + 16);
  bus.continuous_epoch = le_load64(src + 24);
  bus.dynamic_epoch = le_load64(src + 32);
  bus.bus_master = le_load64(src + 40);
  bus.bus_cycles = le_load32(src + 48);
  bus.bus_timing_active = le_load32(src + 52) ? 1 : 0;
  for (int i = 0; i < kBridgeDynCacheSize; i++) {
    const uint8_t *r = src + kDynOffset + 8 * i;
    bus.cache[i].address24 = le_load32(r);
    bus.cache[i].value = r[4];
    bus.cache[i].valid = r[5];
  }
  bridge_bus_rb_set(&bus);
  bridge_state_rb_load(src + kStateOffset);
  // The block carries no captured generated-code frames, so those left from before the load are
  // dropped instead of being paired with the restored state.
  aot_resume_count_set(0);
}
