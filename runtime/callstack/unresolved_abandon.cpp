// Abandoned dispatches: a guest call the runtime could not resolve has its
// handler skipped and S balanced as if it had returned; every site is audited
// so the dispatch can be authorised later.
#include <cstdio>

#include "runtime/callstack/callstack.h"
#include "runtime/callstack/callstack_deps.h"
#include "runtime/cpu/cpu_state.h"

namespace {

// Stands in for a guest call that cannot be run: it sets S to the value a return would have left
// and returns 0, while a fixed table counts the hits per 24-bit call site. A site's first hit is
// printed to stderr, and the JSON dump writes the totals and the table. Sites are found by linear
// search and keep the order of their first hit.
constexpr int kMaxAbandonSites = 256;

struct AbandonSite {
  uint32_t site;
  uint64_t hits;
  int32_t first_frame;
  int32_t last_frame;
  uint8_t last_kind;
};

AbandonSite s_sites[kMaxAbandonSites];
int32_t s_site_count;
uint64_t s_total_hits;
uint64_t s_overflowed_hits;
bool s_legacy_reported;

}  // namespace

int32_t cpu_unresolved_abandon_balanced(CpuState *cpu, uint32_t site, uint16_t entry_s, uint8_t ret_kind) {
  site &= 0xFFFFFFu;
  if (ret_kind == 1) {
    if (!s_legacy_reported) {
      s_legacy_reported = true;
      std::fprintf(stderr,
                   "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xE2\x80\x94 a "
                   "host_return_valid setter still writes boolean 1; frame size unknown, restoring entry "
                   "baseline only\n",
                   site, cpu ? cpu->S : 0, entry_s);
    }
    // Done before the site is recorded, so the table also shows this kind as 0.
    ret_kind = 0;
  }

  ++s_total_hits;
  const int32_t frame = int32_t(snes_frame_counter);
  AbandonSite *rec = nullptr;
  for (int32_t i = 0; i < s_site_count; ++i)
    if (s_sites[i].site == site) {
      rec = &s_sites[i];
      break;
    }
  if (!rec && s_site_count < kMaxAbandonSites) {
    // The new record starts with 0 hits because the shared increment below counts the first hit
    // too.
    rec = &s_sites[s_site_count++];
    *rec = AbandonSite{site, 0, frame, frame, ret_kind};
    std::fprintf(stderr,
                 "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side effects "
                 "SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
                 site, frame, entry_s, ret_kind);
  }
  if (rec) {
    ++rec->hits;
    rec->last_frame = frame;
    rec->last_kind = ret_kind;
  } else {
    // A 257th distinct site gets no record and no message; it counts only here and in the total.
    ++s_overflowed_hits;
  }

  // With entry_s $1FF0 and kind 3, S becomes $1FF3; the cast wraps it within 16 bits.
  if (cpu) cpu->S = uint16_t(entry_s + ret_kind);
  return 0;
}

// The text ends in a comma, so the caller must write another member after it.
void CpuUnresolvedAbandonDumpJson(FILE *file) {
  if (!file) return;
  std::fprintf(file,
               "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
               "    \"overflowed_hits\": %llu,\n    \"sites\": [",
               (unsigned long long)s_total_hits, s_site_count, (unsigned long long)s_overflowed_hits);
  for (int32_t i = 0; i < s_site_count; ++i) {
    const AbandonSite &r = s_sites[i];
    std::fprintf(file,
                 "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, "
                 "\"last_hrv\": %u}",
                 i ? "," : "", r.site, (unsigned long long)r.hits, r.first_frame, r.last_frame, r.last_kind);
  }
  std::fprintf(file, "\n    ]\n  },\n");
}
