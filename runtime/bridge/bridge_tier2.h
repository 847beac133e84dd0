// Tier-2 fallbacks: generated code that reaches guest code without a body
// runs it in a nested bridge run and gets back a result of the generated-code
// return convention (0 return, N > 0 skip, 0x40000000 yield unwind). Every
// fallback is recorded as a discovery for coverage capture. Also the
// execution-share statistics of the post-mortem report.
#pragma once
#include <cstdint>
#include <cstdio>

// Declares how a fallback leaves a trace: tier2_discover finds or creates the record for a site,
// target, mode and kind, and tier2_record adds the outcome once it is known. Records are addressed
// by index, and the journal, the manifest and the statistics read the same table.
// Tier2CoverageReset empties that table, so indexes and pointers obtained before it must not be
// used afterwards.
struct CpuState;

// ---- fallbacks ----
int32_t interp_tier_dispatch(CpuState *cpu, uint32_t pc24);
int32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t pc24);
int32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t pc24, uint32_t site24, uint16_t entry_s, uint8_t ret_kind);
int32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t pc24, uint32_t site24, uint16_t entry_s,
                                     uint8_t ret_kind, uint32_t flags);
int32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t pc24, uint32_t site24, uint16_t entry_s,
                                      uint8_t ret_kind, uint32_t flags);
int32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t target24, uint32_t site24, uint16_t s_value);
int32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t target24, uint32_t site24);
int32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target24, uint32_t site24, uint8_t ret_kind,
                                   uint32_t *return_target_out);
int32_t interp_tier_run_call(CpuState *cpu, uint32_t target24, uint32_t site24);
int32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t site24, uint16_t exit_s, uint8_t ret_kind);

// ---- discovery table ----
enum Tier2SiteKind : uint8_t {
  kTier2IndirectDispatch = 0,
  kTier2IndirectGoto = 1,
  kTier2BankMiss = 2,
  kTier2CallGap = 3,
  kTier2GotoGap = 4,
};
// The values also choose journal_mask bits as 1 << (1 + outcome), so kTier2Bail uses 0x02 and
// kTier2Yielded uses 0x10. Renumbering them changes which rows count as written.
enum Tier2Outcome : int { kTier2Bail = 0, kTier2Completed = 1, kTier2Observed = 2, kTier2Yielded = 3 };

// The key is site, target, mode and kind together, so one site reached with two register widths
// gives two records. For example, M=1, X=0, E=0 is mode 2.
struct Tier2Discovery {
  uint32_t site_pc24;
  uint32_t target_pc24;
  uint8_t mode;  // M << 1 | X | E << 2
  uint8_t kind;
  uint64_t completed_hits;
  uint64_t observed_hits;
  uint64_t yielded_hits;
  // Raised when a fallback is announced before it runs and lowered when an outcome other than
  // kTier2Observed arrives.
  uint64_t pending_hits;
  uint64_t sequence;
  // Bit 0 stands for the pending row, bits 1 to 4 for the four outcomes.
  uint32_t journal_mask;
  const char *reason;
  uint64_t bail_hits;
  uint32_t first_frame;
  uint32_t last_frame;
};

struct Tier2RamRoutine {
  uint32_t entry_pc24;
  uint32_t first_caller_pc24;
  uint8_t mode;
  uint8_t nondeterministic;
  uint16_t likely_len;  // 0 = unknown (printed as 512)
  uint32_t hash;
  uint64_t hits;
  uint32_t first_frame;
  // Brings the fields before bytes to 32, so that 32 + 512 gives the asserted 544 without hidden
  // padding.
  uint8_t zero[4];
  uint8_t bytes[512];
};
static_assert(sizeof(Tier2RamRoutine) == 544, "RAM routine record is 544 bytes");

constexpr uint32_t kTier2DiscoveryMax = 65536;
constexpr int kTier2RamRoutineMax = 64;

extern uint64_t g_tier2_cov_count;
extern uint64_t g_tier2_cov_overflow;
extern uint64_t g_tier2_journal_failures;
extern uint64_t g_ram_routine_count;
extern uint64_t g_ram_routine_overflow;

// The mode byte of the CpuState: M << 1 | X | E << 2.
uint8_t tier2_mode_of(const CpuState *cpu);
// Returns the record index, or -1 when capture is off or the record cannot be stored. A negative
// pending also counts a pending hit.
int32_t tier2_discover(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int pending);
void tier2_record(uint32_t site, uint32_t target, uint8_t mode, uint8_t kind, int type);
void tier2_journal_row(int32_t record);
void tier2_emit_discoveries(FILE *file, const char *indent);
// The pointer goes stale when a later discovery enlarges the table, because the records may move.
const Tier2Discovery *tier2_discovery_at(int32_t index);
const Tier2RamRoutine *tier2_ram_routine_at(int index);
uint32_t interp_tier_hit_count();
void tier2_reset_hits();
int interp_tier2_stats(int *distinct_sites, uint64_t *completed_sum, uint64_t *bail_sum);

// ---- reports and files ----
void Tier2CoverageDumpJson(FILE *file);
void Tier2CoverageWriteManifest(const char *path, const char *title);
void Tier2CoverageWriteDefaultManifest(const char *title);
void Tier2CoverageTick();
void Tier2CoverageReset();

struct InterpExecutionShare {
  uint64_t interp_insns;
  uint64_t interp_cycles;
  uint64_t cpu_cycles;
  uint64_t master_cycles;
  uint32_t frame;
  double interp_cycle_pct;
  double aot_cycle_pct;
  uint64_t native_poll_insns;
  uint64_t native_poll_cycles;
  uint64_t native_continuation_insns;
  uint64_t native_continuation_cycles;
  uint64_t native_nmi_insns;
  uint64_t native_nmi_cycles;
};
uint64_t InterpExecutionShareGet(InterpExecutionShare *out);
void InterpExecutionShareDumpJson(FILE *file);
