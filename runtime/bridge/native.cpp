// The bridge's index over the generated per-instruction routines: validation
// and all-or-nothing registration, the grants that widen or narrow where an
// instruction may run natively, and the page index searched at every step.
#include "runtime/bridge/native.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge/bridge_bus.h"
#include "runtime/callstack/callstack.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/interp/interp816.h"
#include "runtime/switches/switches.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

// clang-format off
constexpr uint8_t k_interp_op_len[256] = {
  2,2,2,2,2,2,2,2,1,2,1,1,3,3,3,4,  // 00
  2,2,2,2,2,2,2,2,1,3,1,1,3,3,3,4,  // 10
  3,2,4,2,2,2,2,2,1,2,1,1,3,3,3,4,  // 20
  2,2,2,2,2,2,2,2,1,3,1,1,3,3,3,4,  // 30
  1,2,2,2,3,2,2,2,1,2,1,1,3,3,3,4,  // 40
  2,2,2,2,3,2,2,2,1,3,1,1,4,3,3,4,  // 50
  1,2,3,2,2,2,2,2,1,2,1,1,3,3,3,4,  // 60
  2,2,2,2,2,2,2,2,1,3,1,1,3,3,3,4,  // 70
  2,2,3,2,2,2,2,2,1,2,1,1,3,3,3,4,  // 80
  2,2,2,2,2,2,2,2,1,3,1,1,3,3,3,4,  // 90
  2,2,2,2,2,2,2,2,1,2,1,1,3,3,3,4,  // A0
  2,2,2,2,2,2,2,2,1,3,1,1,3,3,3,4,  // B0
  2,2,2,2,2,2,2,2,1,2,1,1,3,3,3,4,  // C0
  2,2,2,2,2,2,2,2,1,3,1,1,3,3,3,4,  // D0
  2,2,2,2,2,2,2,2,1,2,1,1,3,3,3,4,  // E0
  2,2,2,2,3,2,2,2,1,3,1,1,3,3,3,4,  // F0
};
// clang-format on

namespace {
// The base table holds the lengths for 8-bit registers (m = x = 1). This builds one table per
// width pair, indexed by m * 2 + x, and adds a byte where an immediate operand grows with its
// register.
constexpr InterpOpLengths interp_op_lengths() {
  InterpOpLengths t{};
  for (uint32_t mx = 0; mx < 4; mx++) {
    const bool m = mx >> 1, x = mx & 1;
    for (uint32_t op = 0; op < 256; op++) {
      uint32_t n = k_interp_op_len[op];
      // Opcodes whose low five bits are 0x09 take an accumulator immediate: 0xA9 is 2 bytes with m
      // = 1 and 3 with m = 0.
      if (!m && (op & 0x1F) == 0x09) n++;
      // The index-register immediates are 0xA0, 0xC0, 0xE0 and 0xA2. The bound of 0xA0 keeps out
      // 0x00 to 0x80, which share the low bits, and 0xC2 and 0xE2 stay at two bytes.
      if (!x && ((op & 0x1F) == 0 ? op >= 0xA0 : op == 0xA2)) n++;
      t.len[mx][op] = uint8_t(n);
    }
  }
  return t;
}
}  // namespace

constexpr InterpOpLengths k_interp_op_lengths = interp_op_lengths();

namespace {

constexpr uint32_t kPages = 65536;  // 256-byte pages of the 24-bit space
// Each of a page's 256 addresses has four slots, one for each pair of m and x.
constexpr uint32_t kSlotsPerPage = 1024;

// Sorted by item_key with no key twice; the page runs and the slots both refer to positions in
// this array, so it is only ever replaced together with them.
NativeIndexItem *s_items;
uint32_t s_item_count;
// 0 means the page has no items; otherwise the id less one is the page's block in s_slots.
uint16_t s_page_id[kPages];
// A slot holds an item's position plus one, so that 0 can mean empty.
uint32_t *s_slots;
uint32_t s_page_start[kPages];
uint16_t s_page_count[kPages];

bool s_native_instruction_index = true;
uint8_t s_native_frame_enabled;
uint8_t s_native_wram_copy_enabled;

// The first pair counts every native step, including those the NMI and WRAM pairs count as well;
// the three are not to be added up.
uint64_t s_cont_insns, s_cont_cycles;
uint64_t s_nmi_insns, s_nmi_cycles;
uint64_t s_wram_insns, s_wram_cycles;

// The address sits above the three flag bits, so sorting by key sorts by address and key >> 11 is
// the page. For 0x808123 with m = 1, x = 0, e = 0 the key is 0x404091C, and its page is 0x8081.
inline uint32_t item_key(uint32_t pc24, uint8_t m, uint8_t x, uint8_t e) {
  return (pc24 & 0xFFFFFF) << 3 | uint32_t(m & 1) << 2 | uint32_t(x & 1) << 1 | (e & 1u);
}
inline uint32_t item_key(const NativeInstruction &ni) { return item_key(ni.pc24, ni.m, ni.x, ni.e); }

// Registration frees the old items and slots, so changes are refused while a run may still hold a
// pointer into them.
bool run_active() { return interp_bridge_depth() > 0 || interp_bridge_sched_depth() > 0; }

bool table_acceptable(const void *table, uint32_t count) {
  if (run_active() || count > kNativeInstructionMax) return false;
  return count == 0 || table != nullptr;
}

// The entry must lie in the upper half of a bank other than 0x7E and 0x7F. Zero fails this test,
// which leaves it free to mean "no entry" in an item.
bool nmi_entry_valid(uint32_t entry) {
  const uint32_t bank = entry >> 16;
  return (entry & 0x8000) && entry <= 0xFFFFFF && bank != 0x7E && bank != 0x7F;
}

// All four bytes are compared whatever the length, which works because the bytes past the
// instruction are zero in every accepted record.
bool same_code(const NativeInstruction &a, const NativeInstruction &b) {
  return a.length == b.length && a.routine == b.routine && std::memcmp(a.bytes, b.bytes, 4) == 0;
}

// Binary search within the page's run of the sorted items; null when the page is empty or the
// exact key is missing.
NativeIndexItem *search_page(uint32_t key) {
  const uint32_t page = key >> 11;
  const uint32_t n = s_page_count[page];
  if (!n) return nullptr;
  NativeIndexItem *lo = s_items + s_page_start[page], *hi = lo + n;
  NativeIndexItem *it = std::lower_bound(
      lo, hi, key, [](const NativeIndexItem &a, uint32_t k) { return item_key(a.ni) < k; });
  return (it != hi && item_key(it->ni) == key) ? it : nullptr;
}

// Goes from page to block to slot without a search. The slot index leaves out e, so the closing
// key comparison also makes sure that the item is one for e = 0.
NativeIndexItem *slot_lookup(uint32_t pc24, uint8_t m, uint8_t x) {
  const uint32_t page = (pc24 >> 8) & 0xFFFF;
  const uint32_t id = s_page_id[page];
  if (!id || !s_slots) return nullptr;
  // For low byte 0x23 with m = 1 and x = 0 the place within the block is 0x23 * 4 + 2 = 142.
  const uint32_t v = s_slots[(id - 1) * kSlotsPerPage + (pc24 & 0xFF) * 4 + (m & 1u) * 2 + (x & 1u)];
  if (!v) return nullptr;
  NativeIndexItem *it = s_items + (v - 1);
  return item_key(it->ni) == item_key(pc24, m, x, 0) ? it : nullptr;
}

// Both ways find the same item, since keys are unique and only records with e = 0 are accepted;
// the switch changes the cost, not the answer.
NativeIndexItem *find_item(uint32_t pc24, uint8_t m, uint8_t x) {
  return s_native_instruction_index ? slot_lookup(pc24, m, x) : search_page(item_key(pc24, m, x, 0));
}

void read_index_switch() {
  s_native_instruction_index = switch_on(SwitchId::NativeInstructionIndex);
}

// The WRAM-copy instruction a record names, as an index item.
NativeIndexItem wram_copy_item(const NativeWramCopyInstruction &wc) {
  // Indexed by the offset from the routine's base: PHB at 0, MVN at 1, PLB at 4 and RTS at 5.
  // Offsets 2 and 3 are MVN's operands, which validation refuses as instruction starts.
  static const uint8_t kOpcode[6] = {0x8B, 0x54, 0, 0, 0xAB, 0x60};
  static const uint8_t kLength[6] = {1, 3, 0, 0, 1, 1};
  const uint32_t offset = (wc.pc24 & 0xFFFF) - wc.base;
  NativeIndexItem it{};
  it.ni.pc24 = wc.pc24;
  it.ni.m = wc.m;
  it.ni.x = wc.x;
  it.ni.e = wc.e;
  it.ni.length = kLength[offset];
  it.ni.bytes[0] = kOpcode[offset];
  it.ni.routine = wc.routine;
  it.scope = wc.scope;
  it.nmi_entry = wc.nmi_entry;
  // A non-zero base is what marks an item as a WRAM copy from here on; validation refuses a base
  // of 0.
  it.wram_addr = wc.base;
  return it;
}

// Existing items plus the new ones, merged by key into a fresh index; the old
// index stays in force when anything is refused.
bool add_batch(const NativeIndexItem *added, uint32_t count) {
  const uint64_t total = uint64_t(s_item_count) + count;
  NativeIndexItem *all = static_cast<NativeIndexItem *>(std::malloc(size_t(total ? total : 1) * sizeof(NativeIndexItem)));
  if (!all) return false;
  if (s_item_count) std::memcpy(all, s_items, size_t(s_item_count) * sizeof(NativeIndexItem));
  if (count) std::memcpy(all + s_item_count, added, size_t(count) * sizeof(NativeIndexItem));
  // Stable, so that of two items with the same key the one already registered comes first and the
  // new one is merged into it.
  std::stable_sort(all, all + total, [](const NativeIndexItem &a, const NativeIndexItem &b) {
    return item_key(a.ni) < item_key(b.ni);
  });
  uint32_t n = 0;
  for (uint64_t i = 0; i < total; i++) {
    NativeIndexItem &cur = all[i];
    if (n && item_key(all[n - 1].ni) == item_key(cur.ni)) {
      NativeIndexItem &first = all[n - 1];
      const bool wram = first.wram_addr || cur.wram_addr;
      // A repeat is accepted only if it names the same code. WRAM copies must also agree in scope
      // and NMI entry, because those come with the record and not from a later grant.
      if (!same_code(first.ni, cur.ni) || first.wram_addr != cur.wram_addr ||
          (wram && (first.scope != cur.scope || first.nmi_entry != cur.nmi_entry))) {
        std::free(all);
        return false;
      }
      // Registering a table again therefore keeps the counters and grants collected so far; an
      // entry or scope is taken from the later item only where the first has none.
      first.executions += cur.executions;
      first.cycles += cur.cycles;
      if (!first.nmi_entry) first.nmi_entry = cur.nmi_entry;
      if (!first.scope) first.scope = cur.scope;
      first.frame_grant |= cur.frame_grant;
      continue;
    }
    all[n++] = cur;
  }
  // The limit applies after merging, so repeats do not use it up. table_acceptable has only tested
  // the size of the new table.
  if (n > kNativeInstructionMax) {
    std::free(all);
    return false;
  }
  // Number the pages in item order and fill the slots.
  static uint16_t page_id[kPages];
  // The table is static and still holds the numbering of the previous batch. It is kept apart from
  // s_page_id so that a refusal below leaves the live index whole.
  std::memset(page_id, 0, sizeof page_id);
  uint32_t pages = 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t page = all[i].ni.pc24 >> 8;
    if (!page_id[page]) page_id[page] = uint16_t(++pages);
  }
  uint32_t *slots = pages ? static_cast<uint32_t *>(std::calloc(size_t(pages) * kSlotsPerPage, sizeof(uint32_t))) : nullptr;
  if (pages && !slots) {
    std::free(all);
    return false;
  }
  for (uint32_t i = 0; i < n; i++) {
    const NativeInstruction &ni = all[i].ni;
    uint32_t &slot = slots[(page_id[ni.pc24 >> 8] - 1u) * kSlotsPerPage + (ni.pc24 & 0xFF) * 4 + ni.m * 2u + ni.x];
    // Equal keys are merged by now, so a taken slot would mean two items that differ only in e,
    // which a slot cannot tell apart.
    if (slot) {
      std::free(slots);
      std::free(all);
      return false;
    }
    slot = i + 1;
  }
  // Nothing can fail from here on: the old arrays are freed and the new ones, with their page
  // tables, take their place.
  read_index_switch();
  std::free(s_items);
  std::free(s_slots);
  s_items = all;
  s_item_count = n;
  s_slots = slots;
  std::memcpy(s_page_id, page_id, sizeof s_page_id);
  std::memset(s_page_start, 0, sizeof s_page_start);
  std::memset(s_page_count, 0, sizeof s_page_count);
  // The items are in address order, so a page's items are adjacent and the first one met is the
  // start of its run.
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t page = all[i].ni.pc24 >> 8;
    if (!s_page_count[page]) s_page_start[page] = i;
    s_page_count[page]++;
  }
  return true;
}

// Restrict sets an item's scope, frame marks it as allowed to run RTI or COP, and NMI ties it to
// one handler entry.
enum GrantKind { kGrantRestrict, kGrantFrame, kGrantNmi };

// Checks every listed record first, then changes all of them.
bool grant(const NativeInstruction *table, uint32_t count, GrantKind kind, uint32_t value) {
  if (!table_acceptable(table, count)) return false;
  if (count == 0) return true;
  if (!s_item_count) return false;
  // The scope is a set of bits: 1 for continuation steps, 2 for NMI steps, 3 for both.
  if (kind == kGrantRestrict && (value < 1 || value > 3)) return false;
  if (kind == kGrantNmi && !nmi_entry_valid(value)) return false;
  for (uint32_t i = 0; i < count; i++) {
    const NativeInstruction &ni = table[i];
    if (!native_instruction_metadata_valid(&ni)) return false;
    const NativeIndexItem *it = search_page(item_key(ni));
    // The record must match the registered code, not just its address, so instructions have to be
    // added before anything can be granted to them.
    if (!it || !same_code(it->ni, ni)) return false;
    const uint8_t op = ni.bytes[0];
    const bool frame_op = op == 0x40 || op == 0x02;
    switch (kind) {
      case kGrantRestrict:
        // A scope may be set again to the same value but not changed. Scope 1 is refused to an
        // item with an NMI entry, which it would shut out.
        if (it->scope && it->scope != value) return false;
        if (value == 1 && it->nmi_entry) return false;
        break;
      case kGrantFrame:
        if (!frame_op) return false;
        break;
      case kGrantNmi:
        // MVN and the indexed indirect JMP and JSR get no NMI entry by this path. An item also
        // belongs to one entry only, and its scope must not exclude NMI steps.
        if (op == 0x54 || op == 0x7C || op == 0xFC) return false;
        if (it->nmi_entry && it->nmi_entry != value) return false;
        if (it->scope && !(it->scope & 2)) return false;
        // For RTI and COP the frame grant has to come before the NMI grant.
        if (frame_op && !it->frame_grant) return false;
        break;
    }
  }
  for (uint32_t i = 0; i < count; i++) {
    // The first pass found every record and nothing has moved since, so the result needs no null
    // test.
    NativeIndexItem *it = search_page(item_key(table[i]));
    switch (kind) {
      case kGrantRestrict: it->scope = uint8_t(value); break;
      case kGrantFrame: it->frame_grant = 1; break;
      case kGrantNmi: it->nmi_entry = value; break;
    }
  }
  return true;
}

// Masking the bank folds the mirror at 0xA0 to 0xAF onto 0x20 to 0x2F: bank 0xA3 becomes 0x23 and
// looks at overlay[3].
bool overlay_installed_for(const Cart *cart, uint32_t pc24) {
  if (cart->type != kCartHiRom) return false;
  const uint32_t bank = (pc24 >> 16) & 0x7F;
  return bank >= 0x20 && bank <= 0x2F && cart->overlay[bank - 0x20] != nullptr;
}

// The instruction the item was generated from is the one at pc now.
bool code_present(const Interp816Cpu *cpu, const NativeIndexItem &it, uint32_t pc24, Cart *cart) {
  if (it.wram_addr) {
    // The six-byte routine must fit in the first 8 KB of WRAM: from 8186 its last byte is at 8191.
    if (it.wram_addr > 8186 || !s_native_wram_copy_enabled) return false;
    const uint32_t bank = pc24 >> 16;
    // Banks 0x00 to 0x3F and 0x80 to 0xBF mirror those first 8 KB, and bank 0x7E holds them
    // directly.
    if ((bank & 0x40) && bank != 0x7E) return false;
    const CpuState *state = static_cast<const CpuState *>(cpu->mem);
    const uint8_t *w = state ? state->wram : nullptr;
    if (!w) return false;
    const uint8_t *r = w + it.wram_addr;
    // RAM can be rewritten between steps, so the whole routine is recognised each time, from its
    // base and not from pc. The two bank operands of MVN at 2 and 3 may differ and are left out.
    return r[0] == 0x8B && r[1] == 0x54 && r[4] == 0xAB && r[5] == 0x60;
  }
  // With an overlay installed the cartridge ROM does not speak for what the bank shows, so the
  // item does not apply.
  if (overlay_installed_for(cart, pc24)) return false;
  const uint8_t bank = uint8_t(pc24 >> 16);
  const uint16_t a = uint16_t(pc24);
  const uint8_t *first = cart_getRomPtr(cart, bank, a);
  if (!first) return false;
  const uint32_t n = it.ni.length;
  // The last byte must lie directly behind the first in the ROM image too, or the comparison below
  // would read bytes that are not mapped at pc.
  if (cart_getRomPtr(cart, bank, uint16_t(a + n - 1)) != first + n - 1) return false;
  return std::memcmp(first, it.ni.bytes, n) == 0;
}

// Returns the item only if every condition for running it natively holds at this moment; null
// leaves the step to the caller. The page test comes first because it settles addresses without
// items at once.
NativeIndexItem *find_for_step(const Interp816Cpu *cpu, uint32_t pc24, int grant_kind, uint32_t nmi_owner_entry) {
  pc24 &= 0xFFFFFF;
  if (!s_item_count || !s_page_count[pc24 >> 8]) return nullptr;
  if (grant_kind != kNativeGrantContinuation && grant_kind != kNativeGrantNmi) return nullptr;
  // A pending interrupt must be taken before the next instruction, and a waiting or stopped
  // processor executes none. The index holds no items for emulation mode.
  if (cpu->irq_wanted || cpu->nmi_wanted || cpu->waiting || cpu->stopped || cpu->E) return nullptr;
  if (cpu_interrupt_context_active()) return nullptr;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || (cart->type != kCartLoRom && cart->type != kCartHiRom)) return nullptr;
  NativeIndexItem *it = find_item(pc24, cpu->M, cpu->Xf);
  if (!it) return nullptr;
  // A scope of 0 places no restriction; otherwise it must contain the bit of this kind of step.
  const uint8_t need = grant_kind == kNativeGrantNmi ? 2 : 1;
  if (it->scope && !(it->scope & need)) return nullptr;
  const uint8_t op = it->ni.bytes[0];
  // RTI and COP need both the item's own grant and the global switch.
  if ((op == 0x40 || op == 0x02) && (!it->frame_grant || !s_native_frame_enabled)) return nullptr;
  if (grant_kind == kNativeGrantNmi && it->nmi_entry != nmi_owner_entry) return nullptr;
  if (lle_bounce_target_excluded(pc24)) return nullptr;
  if (!code_present(cpu, *it, pc24, cart)) return nullptr;
  return it;
}

}  // namespace

// ---- validity ----

bool native_instruction_metadata_valid(const NativeInstruction *ni) {
  if (!ni || !ni->routine || ni->pc24 > 0xFFFFFF || ni->m > 1 || ni->x > 1 || ni->e != 0) return false;
  if (ni->length < 1 || ni->length > 4) return false;
  const uint32_t bank = ni->pc24 >> 16, lo = ni->pc24 & 0xFFFF;
  // The instruction must not run past its bank: three bytes may start at 0xFFFD but not at 0xFFFE.
  if (bank == 0x7E || bank == 0x7F || !(lo & 0x8000) || lo + ni->length > 0x10000) return false;
  const uint8_t op = ni->bytes[0];
  // Ties the length to the flags: 0xA9 must be given as 3 bytes with m = 0 and as 2 with m = 1.
  if (ni->length != interp_insn_length(op, ni->m, ni->x)) return false;
  for (int i = ni->length; i < 4; i++)
    if (ni->bytes[i]) return false;
  // Refused outright: BRK, TCS, MVP, JMP (abs), TXS, WAI, STP, JML [abs] and XCE.
  switch (op) {
    case 0x00: case 0x1B: case 0x44: case 0x6C: case 0x9A: case 0xCB: case 0xDB: case 0xDC: case 0xFB:
      return false;
    default:
      return true;
  }
}

bool native_wram_copy_record_valid(const NativeWramCopyInstruction *wc) {
  if (!wc || !wc->routine || wc->pc24 > 0xFFFFFF) return false;
  const uint32_t bank = wc->pc24 >> 16;
  if ((bank & 0x40) && bank != 0x7E) return false;
  if (wc->base == 0 || wc->base >= 8187 || wc->m > 1 || wc->x > 1 || wc->e != 0) return false;
  if (wc->scope < 1 || wc->scope > 3) return false;
  const uint32_t lo = wc->pc24 & 0xFFFF;
  // Without this test the unsigned subtraction below would wrap. With base 0x100, address 0x7E0101
  // gives offset 1, the MVN.
  if (lo < wc->base) return false;
  const uint32_t offset = lo - wc->base;
  if (offset != 0 && offset != 1 && offset != 4 && offset != 5) return false;
  // A continuation-only record must carry no NMI entry; scopes 2 and 3 need a valid one.
  if (wc->scope == 1) return wc->nmi_entry == 0;
  return nmi_entry_valid(wc->nmi_entry);
}

// ---- registration ----

bool interp_bridge_add_native_instructions(const NativeInstruction *table, uint32_t count) {
  if (!table_acceptable(table, count)) return false;
  if (count == 0) return true;
  for (uint32_t i = 0; i < count; i++)
    if (!native_instruction_metadata_valid(&table[i])) return false;
  // The zeroed items start as ordinary code with no scope, no grants and empty counters. add_batch
  // copies them, so this array can be freed whatever the result.
  NativeIndexItem *items = static_cast<NativeIndexItem *>(std::calloc(count, sizeof(NativeIndexItem)));
  if (!items) return false;
  for (uint32_t i = 0; i < count; i++) items[i].ni = table[i];
  const bool ok = add_batch(items, count);
  std::free(items);
  return ok;
}

bool interp_bridge_add_native_wram_copy_instructions(const NativeWramCopyInstruction *table, uint32_t count) {
  if (!table_acceptable(table, count)) return false;
  if (count == 0) return true;
  for (uint32_t i = 0; i < count; i++)
    if (!native_wram_copy_record_valid(&table[i])) return false;
  NativeIndexItem *items = static_cast<NativeIndexItem *>(std::calloc(count, sizeof(NativeIndexItem)));
  if (!items) return false;
  for (uint32_t i = 0; i < count; i++) items[i] = wram_copy_item(table[i]);
  const bool ok = add_batch(items, count);
  std::free(items);
  return ok;
}

// A negative scope becomes a huge unsigned value and fails the range test in grant.
bool interp_bridge_restrict_native_instructions(const NativeInstruction *table, uint32_t count, int scope) {
  return grant(table, count, kGrantRestrict, uint32_t(scope));
}

bool interp_bridge_allow_native_frame_instructions(const NativeInstruction *table, uint32_t count) {
  return grant(table, count, kGrantFrame, 0);
}

bool interp_bridge_allow_native_nmi_instructions(uint32_t entry_pc24, const NativeInstruction *table,
                                                 uint32_t count) {
  return grant(table, count, kGrantNmi, entry_pc24);
}

// Does nothing during a run. It also turns both native switches off, so they must be set again
// after a new registration; the running totals are kept, while the per-item counters go with the
// items.
void interp_bridge_clear_native_instructions() {
  if (run_active()) return;
  std::free(s_items);
  std::free(s_slots);
  s_items = nullptr;
  s_slots = nullptr;
  s_item_count = 0;
  s_native_frame_enabled = 0;
  s_native_wram_copy_enabled = 0;
  std::memset(s_page_id, 0, sizeof s_page_id);
  std::memset(s_page_start, 0, sizeof s_page_start);
  std::memset(s_page_count, 0, sizeof s_page_count);
}

// During a run the setting stays as it is and the result is 1 whatever the flag.
int interp_bridge_set_native_frame_effects_enabled(int flag) {
  if (run_active()) return 1;
  s_native_frame_enabled = uint8_t(flag);
  return s_native_frame_enabled;
}

int interp_bridge_set_native_wram_copy_enabled(int flag) {
  if (run_active()) return 1;
  s_native_wram_copy_enabled = uint8_t(flag);
  return s_native_wram_copy_enabled;
}

bool interp_bridge_native_instruction_index_enabled() {
  read_index_switch();
  return s_native_instruction_index;
}

// ---- statistics ----

namespace {
template <typename Pred>
uint64_t count_items(Pred pred) {
  uint64_t n = 0;
  for (uint32_t i = 0; i < s_item_count; i++) n += pred(s_items[i]) ? 1 : 0;
  return n;
}
}  // namespace

uint64_t interp_bridge_native_frame_grants() {
  return count_items([](const NativeIndexItem &it) { return it.frame_grant != 0; });
}
uint64_t interp_bridge_native_nmi_grants() {
  return count_items([](const NativeIndexItem &it) { return it.nmi_entry != 0; });
}
uint64_t interp_bridge_native_wram_copy_grants() {
  return count_items([](const NativeIndexItem &it) { return it.wram_addr != 0; });
}
uint64_t interp_bridge_native_continuation_insns_total() { return s_cont_insns; }
uint64_t interp_bridge_native_continuation_cycles_total() { return s_cont_cycles; }
uint64_t interp_bridge_native_nmi_insns_total() { return s_nmi_insns; }
uint64_t interp_bridge_native_nmi_cycles_total() { return s_nmi_cycles; }
uint64_t interp_bridge_native_wram_copy_insns_total() { return s_wram_insns; }
uint64_t interp_bridge_native_wram_copy_cycles_total() { return s_wram_cycles; }

// The result is the number of items, not of records written, so a call with a null buffer tells
// how much room is needed.
uint32_t interp_bridge_native_instruction_stats(NativeInstructionStat *out, uint32_t capacity) {
  const uint32_t n = out ? std::min(capacity, s_item_count) : 0;
  for (uint32_t i = 0; i < n; i++) {
    const NativeIndexItem &it = s_items[i];
    out[i] = {it.ni.pc24, it.ni.m, it.ni.x, it.ni.e, 0, it.executions, it.cycles};
  }
  return s_item_count;
}

// ---- lookup ----

bool interp_bridge_native_page_has_items(uint32_t pc24) {
  // A cheap test to make before a full lookup: it says only that the page has some item, not that
  // one applies at this address.
  return s_item_count && s_page_count[(pc24 >> 8) & 0xFFFF];
}

const NativeIndexItem *interp_bridge_native_find(const Interp816Cpu *cpu, uint32_t pc24, int grant_kind,
                                                 uint32_t nmi_owner_entry) {
  return find_for_step(cpu, pc24, grant_kind, nmi_owner_entry);
}

// Returns the cycles used, or 0 when no item applies or its routine reports none; such a step is
// counted nowhere.
int interp_bridge_native_step(Interp816Cpu *cpu, uint32_t pc24, int grant_kind, uint32_t nmi_owner_entry) {
  NativeIndexItem *it = find_for_step(cpu, pc24, grant_kind, nmi_owner_entry);
  if (!it) return 0;
  g_interp816_cur_pc = pc24 & 0xFFFFFF;
  const int cycles = it->ni.routine(cpu);
  if (cycles <= 0) return 0;
  it->executions++;
  it->cycles += uint64_t(cycles);
  s_cont_insns++;
  s_cont_cycles += uint64_t(cycles);
  if (it->wram_addr) {
    s_wram_insns++;
    s_wram_cycles += uint64_t(cycles);
  }
  if (grant_kind == kNativeGrantNmi) {
    s_nmi_insns++;
    s_nmi_cycles += uint64_t(cycles);
  }
  return cycles;
}

// This and the next function expose the two lookups side by side, whatever the switch says.
// Neither tests grants, processor state or the code present at the address.
const NativeIndexItem *native_index_lookup_slot(uint32_t pc24, uint8_t m, uint8_t x) {
  return slot_lookup(pc24 & 0xFFFFFF, m, x);
}
const NativeIndexItem *native_index_lookup_search(uint32_t pc24, uint8_t m, uint8_t x) {
  return search_page(item_key(pc24, m, x, 0));
}
uint32_t native_index_item_count() { return s_item_count; }
