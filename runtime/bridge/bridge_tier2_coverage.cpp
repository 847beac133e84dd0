// Tier-2 discoveries for coverage capture: the discovery table with its
// journal rows, the fingerprints of work-RAM routines reached by fallbacks,
// the manifest checkpoints, and the execution-share statistics.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/coverage/coverage.h"
#include "runtime/bridge/bridge_switches.h"
#include "runtime/bridge/bridge_tier2.h"
#include "runtime/bridge/hooks.h"
#include "runtime/bridge/native.h"
#include "runtime/bus/guest_bus.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/interp/interp816.h"
#include "runtime/rtl/rtl.h"

// Keeps one growing array of discovery records and finds them through an open-addressed hash table
// of indexes. tier2_discover creates a record and may announce a pending hit, then tier2_record
// settles it, samples the routine if the target lies in work RAM, and writes a journal row the
// first time an outcome occurs. Journal rows are thus early snapshots, while the manifest carries
// the full counts. Tier2CoverageTick rewrites that manifest every few seconds, and
// Tier2CoverageReset writes it a last time before dropping the tables. The tables are plain shared
// state without locking.
uint64_t g_tier2_cov_count;
uint64_t g_tier2_cov_overflow;
uint64_t g_tier2_journal_failures;
uint64_t g_ram_routine_count;
uint64_t g_ram_routine_overflow;

namespace {

// Twice kTier2DiscoveryMax, so the table is at most half full and a probe for an unknown key meets
// an empty slot. It must stay a power of two for lookup_start.
constexpr uint32_t kLookupSlots = 131072;
constexpr uint32_t kFirstCapacity = 256;
constexpr uint32_t kRamRoutineBytes = 512;

// The array moves when it grows, so the lookup table and the callers hold indexes rather than
// pointers.
Tier2Discovery *s_discoveries;
uint32_t s_discovery_count;
uint32_t s_discovery_capacity;
uint32_t *s_lookup;  // record index + 1, 0 = empty

Tier2RamRoutine s_ram_routines[kTier2RamRoutineMax];

time_t s_tick_last_second;
time_t s_tick_last_checkpoint;
bool s_tick_started;

// Indexed by Tier2SiteKind, so the order must follow the enum, and site_kind_name's bound of 5
// must grow with it.
const char *const kSiteKindNames[] = {"indirect_dispatch", "indirect_goto", "bank_miss", "call_gap", "goto_gap"};
// Indexed by the low two mode bits, M << 1 | X.
const char *const kEntryMx[] = {"M0X0", "M0X1", "M1X0", "M1X1"};

const char *site_kind_name(uint8_t kind) { return kind < 5 ? kSiteKindNames[kind] : "?"; }

const char *title() {
  const char *t = rtl_game_title();
  return t ? t : "unknown";
}

// The slot count is 2^17 and kind has 8 bits, so the last XOR cannot leave the table. Example:
// site 0x10, target 2, mode 3, kind 1 gives 2 * 96689 = 193378, which is 0xF362 modulo the slots;
// XOR with 0x310 gives 0xF072, and the kind makes it 0xF073.
uint32_t lookup_start(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind) {
  return ((site ^ (uint32_t(mode) << 8) ^ (target * 96689u)) % kLookupSlots) ^ kind;
}

// Hashes 512 bytes from the entry through the guest bus; the open-bus byte is
// put back since this is not a guest access.
uint32_t read_routine(uint32_t entry, uint8_t *bytes) {
  const uint8_t open_bus = g_cpu.open_bus;
  uint32_t h = kFnv1a32Basis;
  for (uint32_t i = 0; i < kRamRoutineBytes; i++) {
    // The bank stays fixed while the offset wraps at 16 bits: from 0x7EFF00 the first 256 bytes
    // run to 0x7EFFFF and the rest start again at 0x7E0000.
    const uint8_t b = cpu_read8(&g_cpu, uint8_t(entry >> 16), uint16_t(entry + i));
    // A null buffer asks for the hash alone, which is what the repeat checks use.
    if (bytes) bytes[i] = b;
    h = fnv1a32_update(h, b);
  }
  g_cpu.open_bus = open_bus;
  return h;
}

// Fingerprints a work-RAM routine, keyed by target and mode. The first hit stores the bytes and
// their hash; later hits compare against that first sample, which is not replaced. The linear
// search is bounded by 64 entries.
void note_ram_routine(uint32_t site, uint32_t target, uint8_t mode) {
  Tier2RamRoutine *rec = nullptr;
  for (uint64_t i = 0; i < g_ram_routine_count; i++) {
    if (s_ram_routines[i].entry_pc24 == target && s_ram_routines[i].mode == mode) {
      rec = &s_ram_routines[i];
      break;
    }
  }
  if (!rec) {
    // A full table turns away new routines and counts them, while routines already held keep being
    // counted and checked.
    if (g_ram_routine_count >= uint64_t(kTier2RamRoutineMax)) {
      g_ram_routine_overflow++;
      return;
    }
    rec = &s_ram_routines[g_ram_routine_count++];
    // Needed because Tier2CoverageReset lowers the count without wiping the old entries.
    std::memset(rec, 0, sizeof *rec);
    rec->entry_pc24 = target;
    rec->first_caller_pc24 = site;
    rec->mode = mode;
    rec->first_frame = snes_frame_counter;
    rec->hash = read_routine(target, rec->bytes);
  } else if (!rec->nondeterministic && (rec->hits < 64 || rec->hits % 256 == 0)) {
    if (read_routine(target, nullptr) != rec->hash) rec->nondeterministic = 1;
  }
  rec->hits++;
}

// Writes one JSON object without a line break, so a journal row stays on one line. The mode is
// split in two: mode 6 prints as entry_mx M1X0 with emulation 1.
void write_discovery(FILE *f, const Tier2Discovery &d) {
  std::fprintf(f,
               "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
               "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
               "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,\"first_frame\":%d,"
               "\"last_frame\":%d}",
               d.site_pc24, d.target_pc24, kEntryMx[d.mode & 3], (d.mode >> 2) & 1u, site_kind_name(d.kind),
               d.reason ? d.reason : "", (unsigned long long)d.observed_hits, (unsigned long long)d.completed_hits,
               (unsigned long long)d.yielded_hits, (unsigned long long)d.pending_hits,
               (unsigned long long)d.bail_hits, (unsigned long long)d.sequence, int(d.first_frame),
               int(d.last_frame));
}

}  // namespace

// Finds the record for the key or appends one. With pending at zero or above it changes no
// counters of an existing record, which is how tier2_record uses it.
int32_t tier2_discover(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int pending) {
  if (!tier2_capture_enabled()) return -1;
  // Both addresses are cut to 24 bits before hashing and comparing, so stray high bits cannot
  // create a second record.
  site &= 0xFFFFFF;
  target &= 0xFFFFFF;
  if (!s_lookup) {
    s_lookup = static_cast<uint32_t *>(std::calloc(kLookupSlots, sizeof(uint32_t)));
    // Allocation failures share the overflow counter with a full table, so the reports show that
    // tuples were lost.
    if (!s_lookup) {
      g_tier2_cov_overflow++;
      return -1;
    }
  }
  uint32_t slot = lookup_start(site, target, mode, kind) % kLookupSlots;
  int32_t index = -1;
  for (uint32_t probe = 0; probe < kLookupSlots; probe++) {
    const uint32_t v = s_lookup[slot];
    // Single records are not removed, so the first empty slot proves that the key is absent. The
    // loop leaves slot pointing there, and the insertion below depends on it.
    if (v == 0) break;
    const Tier2Discovery &d = s_discoveries[v - 1];
    if (d.site_pc24 == site && d.target_pc24 == target && d.mode == mode && d.kind == kind) {
      index = int32_t(v - 1);
      break;
    }
    slot = (slot + 1) % kLookupSlots;
  }
  if (index < 0) {
    if (s_discovery_count >= kTier2DiscoveryMax) {
      g_tier2_cov_overflow++;
      return -1;
    }
    // Capacity doubles from 256 and reaches 65536 after eight doublings, exactly the limit checked
    // above.
    if (s_discovery_count == s_discovery_capacity) {
      const uint32_t cap = s_discovery_capacity ? s_discovery_capacity * 2 : kFirstCapacity;
      void *p = std::realloc(s_discoveries, sizeof(Tier2Discovery) * cap);
      // A failed realloc leaves the old block valid, so pointer and capacity are untouched and
      // existing records survive.
      if (!p) {
        g_tier2_cov_overflow++;
        return -1;
      }
      s_discoveries = static_cast<Tier2Discovery *>(p);
      s_discovery_capacity = cap;
    }
    index = int32_t(s_discovery_count++);
    Tier2Discovery &d = s_discoveries[index];
    std::memset(&d, 0, sizeof d);
    d.site_pc24 = site;
    d.target_pc24 = target;
    d.mode = mode;
    d.kind = kind;
    d.reason = tier2_capture_entry_reason(target, mode);
    d.first_frame = d.last_frame = snes_frame_counter;
    // The index is stored plus one because zero marks an empty slot; record 0 is stored as 1.
    s_lookup[slot] = uint32_t(index) + 1;
    g_tier2_cov_count = s_discovery_count;
  }
  // A negative pending announces a fallback whose outcome is still open. The journal gets one such
  // row per record, so the site is on file before a result exists.
  if (pending < 0) {
    Tier2Discovery &d = s_discoveries[index];
    d.pending_hits++;
    d.sequence = tier2_capture_next_sequence();
    if (!(d.journal_mask & 1)) {
      d.journal_mask |= 1;
      tier2_journal_row(index);
    }
  }
  return index;
}

void tier2_record(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int type) {
  const int32_t index = tier2_discover(site, target, mode, kind, 0);
  if (index < 0) return;
  Tier2Discovery &d = s_discoveries[index];
  // An outcome settles one earlier announcement. Observed hits settle none, and the test against
  // zero keeps the unsigned counter from wrapping when nothing was announced.
  if (type != kTier2Observed && d.pending_hits > 0) d.pending_hits--;
  switch (type) {
    case kTier2Bail: d.bail_hits++; break;
    case kTier2Completed: d.completed_hits++; break;
    case kTier2Observed: d.observed_hits++; break;
    default: d.yielded_hits++; break;
  }
  d.sequence = tier2_capture_next_sequence();
  d.last_frame = snes_frame_counter;
  target &= 0xFFFFFF;
  // Banks 7E and 7F are work RAM, whose code can change at run time, so the bytes are sampled as
  // well.
  if (target >= 0x7E0000 && target <= 0x7FFFFF) note_ram_routine(site & 0xFFFFFF, target, mode);
  // Bail maps to 0x02, completed to 0x04, observed to 0x08 and yielded to 0x10. Together with the
  // pending bit, this limits a record to five rows from these two functions.
  const uint32_t bit = 1u << (1 + (type & 3));
  if (!(d.journal_mask & bit)) {
    d.journal_mask |= bit;
    // Written after the counters, sequence and last frame are updated, so the row includes this
    // hit.
    tier2_journal_row(index);
  }
}

void tier2_journal_row(int32_t record) {
  if (record < 0 || uint32_t(record) >= s_discovery_count) return;
  FILE *j = tier2_capture_journal(title());
  if (!j) {
    g_tier2_journal_failures++;
    return;
  }
  // The closing brace written below has no partner here: the header has to leave its object open
  // for the row member.
  tier2_capture_write_header(j, title(), 1);
  std::fputs("\"row\":", j);
  write_discovery(j, s_discoveries[record]);
  std::fputs("}\n", j);
  if (std::ferror(j)) g_tier2_journal_failures++;
}

// The separator goes before each record, so the list has no trailing comma and an empty table
// prints nothing. The caller writes the brackets.
void tier2_emit_discoveries(FILE *file, const char *indent) {
  if (!file) return;
  for (uint32_t i = 0; i < s_discovery_count; i++) {
    std::fputs(i ? ",\n" : "\n", file);
    std::fputs(indent ? indent : "", file);
    write_discovery(file, s_discoveries[i]);
  }
}

const Tier2Discovery *tier2_discovery_at(int32_t index) {
  return (index >= 0 && uint32_t(index) < s_discovery_count) ? &s_discoveries[index] : nullptr;
}

// These entries sit in a fixed array, so the pointer survives new routines, but after a reset the
// entry may be reused for another one.
const Tier2RamRoutine *tier2_ram_routine_at(int index) {
  return (index >= 0 && uint64_t(index) < g_ram_routine_count) ? &s_ram_routines[index] : nullptr;
}

// Sums over the whole table on each call. The out pointers may be null, and the number of records
// is also the return value.
int interp_tier2_stats(int *distinct_sites, uint64_t *completed_sum, uint64_t *bail_sum) {
  uint64_t completed = 0, bail = 0;
  for (uint32_t i = 0; i < s_discovery_count; i++) {
    completed += s_discoveries[i].completed_hits;
    bail += s_discoveries[i].bail_hits;
  }
  if (distinct_sites) *distinct_sites = int(s_discovery_count);
  if (completed_sum) *completed_sum = completed;
  if (bail_sum) *bail_sum = bail;
  return int(s_discovery_count);
}

// ---- reports and files ----

void Tier2CoverageDumpJson(FILE *file) {
  // The section ends with a comma, so the caller has to write another member after it.
  if (!file) return;
  std::fprintf(file,
               "  \"tier2_coverage\": {\n    \"total_tier_hits\": %ld,\n    \"distinct_sites\": %d,\n"
               "    \"overflowed_tuples\": %llu,\n    \"journal_write_failures\": %llu,\n    \"discoveries\": [",
               long(interp_tier_hit_count()), int(s_discovery_count), (unsigned long long)g_tier2_cov_overflow,
               (unsigned long long)g_tier2_journal_failures);
  tier2_emit_discoveries(file, "      ");
  std::fputs("\n    ]\n  },\n", file);
}

// Writes the whole document to a side file and then moves it over the target, so an earlier
// manifest is not overwritten by a partial one.
void Tier2CoverageWriteManifest(const char *path, const char *game_title) {
  if (!tier2_capture_enabled() || !path || !*path) return;
  char tmp[1100];
  const int n = std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
  // snprintf returns the length it wanted, so a cut-off name is refused here. The longest usable
  // path is 1095 characters: four for the suffix and one for the terminator fill the 1100.
  if (n < 0 || size_t(n) >= sizeof tmp) {
    std::fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", path);
    return;
  }
  FILE *f = std::fopen(tmp, "wb");
  if (!f) {
    std::fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", tmp);
    return;
  }
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, game_title, 0);
  std::fprintf(f,
               "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,"
               "\"journal_write_failures\":%llu,\"discoveries\":[",
               long(interp_tier_hit_count()), int(s_discovery_count), (unsigned long long)g_tier2_cov_overflow,
               (unsigned long long)(g_tier2_journal_failures + uint64_t(tier2_capture_journal_failed())));
  tier2_emit_discoveries(f, "  ");
  std::fprintf(f, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[", (unsigned long long)g_ram_routine_overflow);
  for (uint64_t i = 0; i < g_ram_routine_count; i++) {
    const Tier2RamRoutine &r = s_ram_routines[i];
    std::fprintf(f,
                 "%s%s{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\","
                 "\"hits\":%llu,\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
                 "\"nondeterministic\":%s,",
                 i ? "," : "", "\n  ", r.entry_pc24, r.likely_len ? unsigned(r.likely_len) : 512u,
                 r.likely_len ? "true" : "false", r.hash, (unsigned long long)r.hits, int(r.first_frame),
                 r.first_caller_pc24, kEntryMx[r.mode & 3], (r.mode >> 2) & 1u, r.nondeterministic ? "true" : "false");
    std::fputs("\"bytes\":\"", f);
    for (uint32_t b = 0; b < kRamRoutineBytes; b++) std::fprintf(f, "%02X", r.bytes[b]);
    std::fputs("\"}", f);
  }
  std::fputs("],", f);
  tier2_capture_write_costs(f);
  // Written last, so a reader can tell a finished document from one that was cut short.
  std::fputs("\"checkpoint_complete\":true}\n", f);
  // The error flag must be read before fclose, which ends the stream. fclose is checked too
  // because it flushes buffered data and can fail by itself.
  const bool write_error = std::ferror(f) != 0;
  const bool close_error = std::fclose(f) != 0;
  if (write_error || close_error || !tier2_capture_replace(tmp, path))
    std::fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
  tier2_capture_flush();
}

void Tier2CoverageWriteDefaultManifest(const char *game_title) {
  if (!tier2_capture_enabled() || !tier2_capture_has_identity()) return;
  const char *path = tier2_capture_manifest_path(game_title);
  if (!path || !*path) return;
  Tier2CoverageWriteManifest(path, game_title);
  if (bridge_core_switches().tier2_verbose) std::fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", path);
}

// Compares whole seconds, so many calls within one second cost little more than a clock read. The
// first call just sets both starting points.
void Tier2CoverageTick() {
  if (!tier2_capture_enabled()) return;
  const time_t now = std::time(nullptr);
  if (!s_tick_started) {
    s_tick_started = true;
    s_tick_last_second = now;
    s_tick_last_checkpoint = now;
  }
  if (now != s_tick_last_second) {
    s_tick_last_second = now;
    tier2_capture_flush();
    // With the last checkpoint at second 100, ticks at 101 to 104 flush and the one at 105 writes
    // the manifest. The time is stored before writing, so a failed write is not retried on the
    // next tick.
    if (now - s_tick_last_checkpoint > 4) {
      s_tick_last_checkpoint = now;
      Tier2CoverageWriteDefaultManifest(title());
    }
  } else if (now - s_tick_last_checkpoint >= 5) {
    s_tick_last_checkpoint = now;
    Tier2CoverageWriteDefaultManifest(title());
  }
}

// The manifest is written first because it reads the tables freed below. The lookup table goes
// together with the records, since its indexes would otherwise point into a missing array.
void Tier2CoverageReset() {
  if (tier2_capture_has_identity()) Tier2CoverageWriteDefaultManifest(title());
  std::free(s_discoveries);
  s_discoveries = nullptr;
  s_discovery_count = s_discovery_capacity = 0;
  std::free(s_lookup);
  s_lookup = nullptr;
  g_tier2_cov_count = g_tier2_cov_overflow = g_tier2_journal_failures = 0;
  g_ram_routine_count = g_ram_routine_overflow = 0;
  tier2_reset_hits();
}

// ---- execution share ----

uint64_t InterpExecutionShareGet(InterpExecutionShare *out) {
  // Zeroed at the start, so both percentages stay 0 when no CPU cycles have been counted.
  InterpExecutionShare s{};
  s.interp_insns = interp816_insns_total();
  s.interp_cycles = interp816_cycles_total();
  s.cpu_cycles = g_cpu.cycles;
  s.master_cycles = g_cpu.master;
  s.frame = snes_frame_counter;
  if (s.cpu_cycles) {
    double pct = double(s.interp_cycles) * 100.0 / double(s.cpu_cycles);
    // The two totals are kept separately, so the quotient is capped to keep the other share from
    // going negative. 25 of 200 cycles gives 12.5 and 87.5; 30 of 20 gives 100 and 0.
    if (pct > 100.0) pct = 100.0;
    s.interp_cycle_pct = pct;
    s.aot_cycle_pct = 100.0 - pct;
  }
  s.native_poll_insns = interp_bridge_native_poll_insns_total();
  s.native_poll_cycles = interp_bridge_native_poll_cycles_total();
  s.native_continuation_insns = interp_bridge_native_continuation_insns_total();
  s.native_continuation_cycles = interp_bridge_native_continuation_cycles_total();
  s.native_nmi_insns = interp_bridge_native_nmi_insns_total();
  s.native_nmi_cycles = interp_bridge_native_nmi_cycles_total();
  if (out) *out = s;
  return s.interp_cycles;
}

// Like the coverage section, this ends with a comma and needs a following member.
void InterpExecutionShareDumpJson(FILE *file) {
  if (!file) return;
  InterpExecutionShare s;
  InterpExecutionShareGet(&s);
  std::fprintf(file,
               "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, "
               "\"cpu_cycles\": %llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f, "
               "\"native_poll_insns\": %llu, \"native_poll_cycles\": %llu, \"native_continuation_insns\": %llu, "
               "\"native_continuation_cycles\": %llu, \"native_nmi_insns\": %llu, \"native_nmi_cycles\": %llu},\n",
               int(s.frame), (unsigned long long)s.interp_insns, (unsigned long long)s.interp_cycles,
               (unsigned long long)s.cpu_cycles, (unsigned long long)s.master_cycles, s.interp_cycle_pct,
               s.aot_cycle_pct, (unsigned long long)s.native_poll_insns, (unsigned long long)s.native_poll_cycles,
               (unsigned long long)s.native_continuation_insns, (unsigned long long)s.native_continuation_cycles,
               (unsigned long long)s.native_nmi_insns, (unsigned long long)s.native_nmi_cycles);
}
