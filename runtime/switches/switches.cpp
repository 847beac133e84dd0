#include "runtime/switches/switches.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

bool empty(const char *raw) { return !raw || !*raw; }

SwitchValue parse_flag(const SwitchInfo &info, const char *raw) {
  SwitchValue v{};
  switch (info.rule) {
    case SwitchRule::Present:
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
  errno = 0;
  const long long n = std::strtoll(raw, &end, base);
  if (end == raw) return false;
  *out = n;
  return true;
}

bool whole_decimal(const char *raw, int64_t *out) {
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
  std::atomic<bool> ready{false};
  SwitchValue value{};
  std::string text;  // owns the cached text
};

constexpr size_t kMaxForgetters = 32;

struct Registry {
  std::mutex lock;
  Slot slots[size_t(SwitchId::Count)];
  void (*forgetters[kMaxForgetters])() = {};
  size_t forgetter_count = 0;
};

Registry &registry() {
  static Registry r;
  return r;
}

const SwitchValue &cached(SwitchId id) {
  Registry &r = registry();
  Slot &slot = r.slots[size_t(id)];
  if (slot.ready.load(std::memory_order_acquire)) return slot.value;
  std::lock_guard<std::mutex> hold(r.lock);
  if (!slot.ready.load(std::memory_order_relaxed)) {
    const SwitchInfo &info = switch_info(id);
    const char *raw = std::getenv(info.name);
    slot.value = switch_parse(info, raw);
    if (slot.value.text && slot.value.text == raw) {
      slot.text = raw;
      slot.value.text = slot.text.c_str();
    }
    slot.ready.store(true, std::memory_order_release);
  }
  return slot.value;
}

SwitchValue value_of(SwitchId id) {
  const SwitchInfo &info = switch_info(id);
  if (info.live) return switch_parse(info, std::getenv(info.name));
  return cached(id);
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

bool switch_on(SwitchId id) { return value_of(id).on; }
int switch_tri(SwitchId id) { return value_of(id).tri; }
bool switch_set(SwitchId id) { return value_of(id).set; }
int64_t switch_int(SwitchId id) { return value_of(id).num; }
const char *switch_text(SwitchId id) { return value_of(id).text; }

void switches_reload() {
  Registry &r = registry();
  void (*forget[kMaxForgetters])();
  size_t count;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    for (Slot &slot : r.slots) slot.ready.store(false, std::memory_order_release);
    count = r.forgetter_count;
    std::memcpy(forget, r.forgetters, sizeof forget);
  }
  for (size_t i = 0; i < count; i++) forget[i]();
}

void switches_on_reload(void (*forget)()) {
  if (!forget) return;
  Registry &r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  for (size_t i = 0; i < r.forgetter_count; i++)
    if (r.forgetters[i] == forget) return;
  if (r.forgetter_count < kMaxForgetters) r.forgetters[r.forgetter_count++] = forget;
}
