/*
 * Turns environment text into typed switch values and caches them. The accessors first try
 * ready_value, which takes no lock; on a miss, read_value fetches the text, switch_parse picks a
 * parser by kind, and the result goes into the switch's slot under the registry's lock. Live
 * switches bypass the slots. switches_reload marks the slots unread and then runs the callbacks
 * registered through switches_on_reload.
 */
#include "runtime/switches/switches.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

bool empty(const char *raw) { return !raw || !*raw; }

SwitchValue parse_flag(const SwitchInfo &info, const char *raw) {
  SwitchValue v{};
  switch (info.rule) {
    case SwitchRule::Present:
      // An empty value counts as given here, unlike under the rules that call empty.
      v.set = raw != nullptr;
      v.on = v.set;
      break;
    case SwitchRule::DefaultOn:
      v.set = !empty(raw);
      v.on = !(v.set && raw[0] == '0');
      break;
    case SwitchRule::UnlessExactZero:
      v.set = !empty(raw);
      v.on = !(v.set && std::strcmp(raw, "0") == 0);
      break;
    case SwitchRule::PresentNotExactZero:
      v.set = raw != nullptr;
      v.on = v.set && std::strcmp(raw, "0") != 0;
      break;
    case SwitchRule::LeadingOne:
      v.set = !empty(raw);
      v.on = v.set && raw[0] == '1';
      break;
    case SwitchRule::Tri:
      v.set = !empty(raw);
      v.on = v.set && raw[0] != '0';
      // Of the flag rules only this one yields -1, which keeps an unset switch apart from a given
      // 0; on is false for both.
      v.tri = v.set ? int8_t(v.on) : int8_t(-1);
      return v;
    default:  // Standard
      v.set = !empty(raw);
      v.on = v.set && raw[0] != '0';
      break;
  }
  v.tri = int8_t(v.on);
  return v;
}

// The number at the start of raw in the given base; false without one.
bool leading_number(const char *raw, int base, int64_t *out) {
  char *end = nullptr;
  const long long n = std::strtoll(raw, &end, base);
  if (end == raw) return false;
  *out = n;
  return true;
}

bool whole_decimal(const char *raw, int64_t *out) {
  // Steps over one minus sign; a lone one then fails as empty. Leading spaces and a plus sign,
  // which strtoll would take, are refused.
  const char *p = raw + (raw[0] == '-');
  if (!*p || std::strspn(p, "0123456789") != std::strlen(p)) return false;
  return leading_number(raw, 10, out);
}

SwitchValue parse_number(const SwitchInfo &info, const char *raw) {
  SwitchValue v{};
  v.num = info.dflt;
  if (empty(raw)) return v;
  int64_t n = 0;
  bool ok = false;
  switch (info.rule) {
    case SwitchRule::AnyBase: ok = leading_number(raw, 0, &n); break;
    case SwitchRule::Hex: ok = leading_number(raw, 16, &n); break;
    case SwitchRule::WholeDecimal: ok = whole_decimal(raw, &n); break;
    case SwitchRule::Digit:
      ok = raw[0] >= '0' && raw[0] <= '9' && raw[1] == 0;
      n = raw[0] - '0';
      break;
    case SwitchRule::Level:
      // A leading 0 leaves the default. Any other text gives at least 1: yes and -3 give 1, while
      // 3 gives 3.
      if (raw[0] == '0') return v;
      if (!leading_number(raw, 10, &n) || n < 1) n = 1;
      ok = true;
      break;
    default: ok = leading_number(raw, 10, &n); break;  // Decimal
  }
  if (!ok) return v;
  if (n < info.lo || n > info.hi) {
    if (info.range == SwitchRange::Default) return v;
    n = n < info.lo ? info.lo : info.hi;
  }
  v.set = true;
  v.num = n;
  return v;
}

SwitchValue parse_text(const SwitchInfo &info, const char *raw) {
  SwitchValue v{};
  v.set = !empty(raw) && !(info.rule == SwitchRule::TextNotZero && std::strcmp(raw, "0") == 0);
  v.text = v.set ? raw : info.dflt_text;
  return v;
}

struct Slot {
  std::atomic<bool> ready{false};  // never set for live switches
  SwitchValue value{};
  std::unique_ptr<char[]> text;  // owns the cached text
};

constexpr size_t kMaxForgetters = 32;

struct Registry {
  std::mutex lock;
  Slot slots[size_t(SwitchId::Count)];
  void (*forgetters[kMaxForgetters])() = {};
  size_t forgetter_count = 0;
};

// Constant-initialised: the fast path below pays for no guard.
constinit Registry s_registry;

// The cached value, or null when it has to be read first.
inline const SwitchValue *ready_value(SwitchId id) {
  const Slot &slot = s_registry.slots[size_t(id)];
  return slot.ready.load(std::memory_order_acquire) ? &slot.value : nullptr;
}

// First use after a reload, and every use of a live switch.
SwitchValue read_value(SwitchId id) {
  const SwitchInfo &info = switch_info(id);
  const char *raw = std::getenv(info.name);
  if (info.live) return switch_parse(info, raw);
  std::lock_guard<std::mutex> hold(s_registry.lock);
  Slot &slot = s_registry.slots[size_t(id)];
  // Another thread may have filled the slot while this one waited. The lock already orders the
  // two, so a relaxed load is enough.
  if (!slot.ready.load(std::memory_order_relaxed)) {
    slot.value = switch_parse(info, raw);
    // Equal pointers mean the text lies in the environment, where a later change may overwrite it,
    // so it is copied. A default from the table needs no copy.
    if (slot.value.text && slot.value.text == raw) {
      const size_t size = std::strlen(raw) + 1;
      slot.text = std::make_unique<char[]>(size);
      std::memcpy(slot.text.get(), raw, size);
      slot.value.text = slot.text.get();
    }
    // Must come last: a reader that sees ready through the acquire load then also sees the
    // finished value and text.
    slot.ready.store(true, std::memory_order_release);
  }
  return slot.value;
}

}  // namespace

const SwitchInfo &switch_info(SwitchId id) { return switch_registry()[size_t(id)]; }

SwitchValue switch_parse(const SwitchInfo &info, const char *raw) {
  switch (info.kind) {
    case SwitchKind::Flag: return parse_flag(info, raw);
    case SwitchKind::Integer: return parse_number(info, raw);
    default: return parse_text(info, raw);
  }
}

bool switch_on(SwitchId id) {
  if (const SwitchValue *v = ready_value(id)) return v->on;
  return read_value(id).on;
}

int switch_tri(SwitchId id) {
  if (const SwitchValue *v = ready_value(id)) return v->tri;
  return read_value(id).tri;
}

bool switch_set(SwitchId id) {
  if (const SwitchValue *v = ready_value(id)) return v->set;
  return read_value(id).set;
}

int64_t switch_int(SwitchId id) {
  if (const SwitchValue *v = ready_value(id)) return v->num;
  return read_value(id).num;
}

// Text given for a cached switch stays valid until the first read after a reload replaces the
// copy; for a live switch the pointer leads into the environment.
const char *switch_text(SwitchId id) {
  if (const SwitchValue *v = ready_value(id)) return v->text;
  return read_value(id).text;
}

void switches_reload() {
  Registry &r = s_registry;
  void (*forget[kMaxForgetters])();
  size_t count;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    for (Slot &slot : r.slots) slot.ready.store(false, std::memory_order_release);
    count = r.forgetter_count;
    std::memcpy(forget, r.forgetters, sizeof forget);
  }
  // Runs on the copied list with the lock released, so a callback may read switches or register
  // another; the mutex is not recursive.
  for (size_t i = 0; i < count; i++) forget[i]();
}

void switches_on_reload(void (*forget)()) {
  if (!forget) return;
  Registry &r = s_registry;
  std::lock_guard<std::mutex> hold(r.lock);
  // Registering the same callback again changes nothing, so it runs once per reload.
  for (size_t i = 0; i < r.forgetter_count; i++)
    if (r.forgetters[i] == forget) return;
  if (r.forgetter_count < kMaxForgetters) r.forgetters[r.forgetter_count++] = forget;
}
