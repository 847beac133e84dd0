// The bridge's history: the recent-steps and control-transfer rings with
// their dumps, the spin trace of a bailed run, and the residual log that
// counts which instructions still run on the interpreter.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/services/paths/exe_paths.h"
#include "runtime/bridge/bridge_bus.h"
#include "runtime/bus/write_log.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"

InterpRecentStep g_itrace_recent[kInterpRecentCapacity];
uint64_t g_itrace_recent_n;
InterpEdgeRecord g_interp_edges[kInterpEdgeCapacity];
InterpEdgeHit s_edge_hit;
InterpEdgeHit s_edge_hit_before;
InterpEdgeHit s_edge_hit_older;
uint64_t s_interp_edges_n;
InterpRecentDumpHook g_interp_recent_dump_hook;

// The resume ring is the run core's.
void interp_bridge_dump_resume_ring(int n, FILE *file);

namespace {

// Residual log.
enum ResidualMode { kResidualUndecided, kResidualOff, kResidualFile, kResidualTable };
ResidualMode s_residual_mode = kResidualUndecided;
FILE *s_residual_file;
struct ResidualEntry {
  uint32_t key1;  // key + 1, 0 = empty
  uint64_t count;
};
constexpr uint32_t kResidualSlots = 131072;
ResidualEntry *s_residual_table;
char s_residual_path[1024];
uint32_t s_residual_last_frame;

uint32_t held(uint64_t total, uint32_t capacity) { return total < capacity ? uint32_t(total) : capacity; }
uint32_t dump_count(int n, uint32_t have) { return (n >= 1 && uint32_t(n) <= have) ? uint32_t(n) : have; }

void residual_decide() {
  if (const char *path = switch_text(SwitchId::InterpResidual)) {
    s_residual_file = std::fopen(path, "w");
    s_residual_mode = s_residual_file ? kResidualFile : kResidualOff;
    return;
  }
  s_residual_mode = kResidualOff;
  char on[1024];
  if (!kestrune_exe_dir_path("diagnostics/on.txt", on, sizeof on)) return;
  FILE *f = std::fopen(on, "rb");
  if (!f) return;
  std::fclose(f);
  char name[64];
  std::snprintf(name, sizeof name, "diagnostics/interpreter-%lld.txt", (long long)std::time(nullptr));
  if (!kestrune_exe_dir_path(name, s_residual_path, sizeof s_residual_path)) return;
  s_residual_table = static_cast<ResidualEntry *>(std::calloc(kResidualSlots, sizeof(ResidualEntry)));
  if (!s_residual_table) return;
  s_residual_last_frame = snes_frame_counter;
  std::atexit(residual_write);
  s_residual_mode = kResidualTable;
}

}  // namespace

// ---- recent steps ----

namespace {

// len entries of the loop's notes from its step `phase` on, at dst: one pass
// written, then the written part copied after itself, each copy a whole
// number of passes long.
void fill_periodic(InterpRecentStep *dst, uint32_t len, const uint32_t *pcs, const uint8_t *opcodes, uint32_t count,
                   uint16_t S, uint32_t frame, uint32_t phase) {
  const uint32_t seed = len < count ? len : count;
  for (uint32_t k = 0, i = phase; k < seed; k++, i = i + 1 == count ? 0 : i + 1)
    itrace_entry_store(dst + k, pcs[i], opcodes[i], S, frame);
  for (uint32_t done = seed; done < len;) {
    const uint32_t n = done < len - done ? done : len - done;
    std::memcpy(dst + done, dst, n * sizeof *dst);
    done += n;
  }
}

}  // namespace

void itrace_note_periodic(const uint32_t *pcs, const uint8_t *opcodes, uint32_t count, uint16_t S, uint32_t frame,
                          uint32_t phase, uint32_t keep) {
  const uint32_t start = uint32_t(g_itrace_recent_n % kInterpRecentCapacity);
  const uint32_t first = keep < kInterpRecentCapacity - start ? keep : kInterpRecentCapacity - start;
  fill_periodic(g_itrace_recent + start, first, pcs, opcodes, count, S, frame, phase);
  if (keep > first)
    fill_periodic(g_itrace_recent, keep - first, pcs, opcodes, count, S, frame, uint32_t((phase + first) % count));
  g_itrace_recent_n += keep;
}

// ---- edges ----

namespace {

// The ends and kinds of the last eight records, at their record index mod 8,
// as one key each (edge_key): the merge search compares them side by side
// instead of striding through the ring. A slot no record filled yet holds 0,
// which no key is (every kind is above 0).
uint64_t s_recent_keys[8];

// Both pcs are 24-bit: the kind fits in the top byte of the source's word.
uint64_t edge_key(uint32_t from, uint32_t to, uint8_t kind) {
  return uint64_t(to) << 32 | uint32_t(kind) << 24 | (from & 0xFFFFFF);
}

// The slot of the last eight records whose key is `key`, or 8. The last eight
// never hold the same key twice (a record is appended only when none of them
// matches), so the order of the search does not matter and it need not stop.
unsigned recent_slot(uint64_t key) {
  unsigned slot = 8;
  for (unsigned j = 0; j < 8; j++) slot = s_recent_keys[j] == key ? j : slot;
  return slot;
}

// The number of the record in a slot of the last eight (n records so far).
uint64_t recent_index(uint64_t n, unsigned slot) { return n - 8 + ((slot - n) & 7); }

[[gnu::noinline]] InterpEdgeRecord *edge_append(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t S,
                                   uint64_t key) {
  const uint32_t frame = snes_frame_counter;
  const uint64_t index = s_interp_edges_n++;
  s_recent_keys[index % 8] = key;
  InterpEdgeRecord &r = g_interp_edges[index % kInterpEdgeCapacity];
  // The hit it replaces is always another record: the last hit is among the
  // last eight, and this one is new.
  s_edge_hit_older = s_edge_hit_before;
  s_edge_hit_before = s_edge_hit;
  s_edge_hit = InterpEdgeHit{uint64_t(to) << 32 | from, &r, kind, index};
  r.from_pc24 = from;
  r.to_pc24 = to;
  r.first_frame = frame;
  r.last_frame = frame;
  r.count = 1;
  r.S = S;
  r.kind = kind;
  r.opcode = opcode;
  return &r;
}

}  // namespace

// Runs at control transfers of the interpreter that neither hit holds.
InterpEdgeRecord *interp_edge_note_search(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t S) {
  // A loop with three transfers (a call, its return and the back branch)
  // comes round to each of them with the other two in both hits.
  const uint64_t ends = uint64_t(to) << 32 | from;
  const InterpEdgeHit &o = s_edge_hit_older;
  if (o.ends == ends && o.kind == kind && o.rec && s_interp_edges_n - o.index <= 8) {
    o.rec->count++;
    o.rec->last_frame = snes_frame_counter;
    return o.rec;
  }
  const uint64_t key = edge_key(from, to, kind);
  const unsigned slot = recent_slot(key);
  if (slot == 8) return edge_append(from, to, kind, opcode, S, key);
  const uint64_t index = recent_index(s_interp_edges_n, slot);
  InterpEdgeRecord &r = g_interp_edges[index % kInterpEdgeCapacity];
  const InterpEdgeHit hit{ends, &r, kind, index};
  if (s_edge_hit.rec != hit.rec) {
    if (s_edge_hit_before.rec != hit.rec) s_edge_hit_older = s_edge_hit_before;
    s_edge_hit_before = s_edge_hit;
  }
  s_edge_hit = hit;
  r.count++;
  r.last_frame = snes_frame_counter;
  return &r;
}

InterpEdgeRecord *interp_edge_recent(uint32_t from, uint32_t to, uint8_t kind) {
  const unsigned slot = recent_slot(edge_key(from, to, kind));
  return slot == 8 ? nullptr : &g_interp_edges[recent_index(s_interp_edges_n, slot) % kInterpEdgeCapacity];
}

void interp_bridge_records_reset() {
  g_itrace_recent_n = 0;
  s_interp_edges_n = 0;
  s_edge_hit = s_edge_hit_before = s_edge_hit_older = InterpEdgeHit{};
  for (uint64_t &k : s_recent_keys) k = 0;
}

uint64_t interp_bridge_edge_total() { return s_interp_edges_n; }
uint32_t interp_bridge_edge_capacity() { return kInterpEdgeCapacity; }

bool interp_bridge_edge_get(uint64_t index, InterpEdgeRecord *out) {
  if (!out || index >= s_interp_edges_n || s_interp_edges_n - index > kInterpEdgeCapacity) return false;
  *out = g_interp_edges[index % kInterpEdgeCapacity];
  return true;
}

const char *interp_bridge_edge_kind_name(int kind) {
  static const char *const kNames[] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call",
                                       "entry"};
  return (kind >= 1 && kind <= 8) ? kNames[kind] : "?";
}

// ---- dumps ----

void interp_bridge_dump_recent_steps(int n, FILE *file) {
  FILE *f = file ? file : stderr;
  const uint32_t count = dump_count(n, held(g_itrace_recent_n, kInterpRecentCapacity));
  std::fprintf(f, "[interp_recent] last %d interp steps (of %llu total):\n", int(count),
               (unsigned long long)g_itrace_recent_n);
  for (uint64_t i = g_itrace_recent_n - count; i < g_itrace_recent_n; i++) {
    const InterpRecentStep &r = g_itrace_recent[i % kInterpRecentCapacity];
    std::fprintf(f, "  f%-6d $%06X op=%02X sp=%04X\n", int(r.frame), unsigned(r.pc24), unsigned(r.opcode),
                 unsigned(r.S));
  }
}

void interp_bridge_dump_recent_edges(int n, FILE *file) {
  FILE *f = file ? file : stderr;
  const uint32_t count = dump_count(n, held(s_interp_edges_n, kInterpEdgeCapacity));
  std::fprintf(f, "[interp_edges] last %d control transfers (of %llu recorded):\n", int(count),
               (unsigned long long)s_interp_edges_n);
  for (uint64_t i = s_interp_edges_n - count; i < s_interp_edges_n; i++) {
    const InterpEdgeRecord &r = g_interp_edges[i % kInterpEdgeCapacity];
    std::fprintf(f, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", int(r.first_frame),
                 int(r.last_frame), interp_bridge_edge_kind_name(r.kind), unsigned(r.from_pc24), unsigned(r.to_pc24),
                 unsigned(r.opcode), unsigned(r.S), unsigned(r.count));
  }
}

void interp_bridge_dump_recent(int n, FILE *file) {
  interp_bridge_dump_recent_steps(n, file);
  interp_bridge_dump_recent_edges(n < 4 ? n : n / 4, file);
  interp_bridge_dump_resume_ring(64, file);
}

void itrace_install_dump_hook() { g_interp_recent_dump_hook = interp_bridge_dump_recent; }

void itrace_dump(uint32_t entry_pc, const InterpTraceEntry *head, int head_count, const InterpTraceEntry *ring,
                 long total_steps) {
  std::fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", unsigned(entry_pc), total_steps);
  std::fprintf(stderr, "[interp_trace] entry path:\n");
  for (int i = 0; head && i < head_count; i++)
    std::fprintf(stderr, "    [%d] $%06X op=$%02X\n", i, unsigned(head[i].pc24), unsigned(head[i].opcode));
  const long last = total_steps < 48 ? total_steps : 48;
  std::fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", last);
  for (long i = total_steps - last; ring && i < total_steps; i++) {
    const InterpTraceEntry &e = ring[i % 256];
    std::fprintf(stderr, "    $%06X op=$%02X\n", unsigned(e.pc24), unsigned(e.opcode));
  }
}

// ---- residual log ----

bool residual_active() {
  if (s_residual_mode == kResidualUndecided) residual_decide();
  return s_residual_mode != kResidualOff;
}

void residual_note(uint32_t pc24, uint8_t e, uint8_t m, uint8_t x, bool interrupt_run, bool quiescent) {
  if (!residual_active()) return;
  const uint32_t frame = snes_frame_counter;
  if (s_residual_mode == kResidualFile) {
    std::fprintf(s_residual_file, "%06X %d %d %d %d %d %d\n", unsigned(pc24 & 0xFFFFFF), e & 1, m & 1, x & 1,
                 int(frame), interrupt_run ? 1 : 0, quiescent ? 1 : 0);
    return;
  }
  const uint32_t key = (pc24 & 0xFFFFFF) << 5 | (e & 1u) << 4 | (m & 1u) << 3 | (x & 1u) << 2 |
                       (interrupt_run ? 2u : 0u) | (quiescent ? 1u : 0u);
  const uint32_t h = uint32_t((key + 1u) * 2654435761u) >> 15;
  // Triangular probing: the slot, the next, two further on, three further...
  uint32_t slot = h;
  for (uint32_t i = 0; i < 64; i++) {
    slot = (slot + i) % kResidualSlots;
    ResidualEntry &r = s_residual_table[slot];
    if (r.key1 == 0) r.key1 = key + 1;
    if (r.key1 == key + 1) {
      r.count++;
      break;
    }
  }
  if (frame < s_residual_last_frame || frame - s_residual_last_frame > 1799) residual_write();
}

void residual_write() {
  if (!s_residual_table) return;
  s_residual_last_frame = snes_frame_counter;
  FILE *f = std::fopen(s_residual_path, "w");
  if (!f) return;
  for (uint32_t i = 0; i < kResidualSlots; i++) {
    const ResidualEntry &r = s_residual_table[i];
    if (!r.key1) continue;
    const uint32_t k = r.key1 - 1;
    std::fprintf(f, "%06X %u %u %u %u %u %llu\n", unsigned(k >> 5), (k >> 4) & 1u, (k >> 3) & 1u, (k >> 2) & 1u,
                 (k >> 1) & 1u, k & 1u, (unsigned long long)r.count);
  }
  std::fclose(f);
}
