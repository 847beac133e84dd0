// Hostile "manifest.toml" texts through the manifest reader. Besides
// surviving, an accepted manifest must hold what the reader promises: a
// valid package id, completed defaults, at most eight boot pokes, and
// option defaults its own value check takes; for integer options the value
// check must agree with a wide-integer recount of the range and step.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_quiet.h"
#include "modruntime/core/mod_manifest.h"
#include "modruntime/core/mod_model.h"

namespace {

std::string s_path;

void require(bool condition) {
  if (!condition) std::abort();
}

std::string decimal(__int128 value) {
  if (value == 0) return "0";
  const bool negative = value < 0;
  unsigned __int128 magnitude = negative ? (unsigned __int128)(-(value + 1)) + 1 : (unsigned __int128)value;
  std::string digits;
  while (magnitude) {
    digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
    magnitude /= 10;
  }
  return negative ? "-" + digits : digits;
}

bool expected_integer(const Kestrune::Option &o, __int128 value) {
  if (value < o.min || value > o.max || o.step <= 0) return false;
  return (value - __int128(o.min)) % __int128(o.step) == 0;
}

void check_integer_option(const Kestrune::Option &o) {
  const __int128 probes[] = {__int128(o.min),     __int128(o.max),     __int128(o.min) + o.step,
                             __int128(o.max) - 1, __int128(o.min) - 1, __int128(o.max) + 1};
  for (const __int128 probe : probes) {
    const bool in_range = probe >= INT64_MIN && probe <= INT64_MAX;
    require(Kestrune::validate_option_value(o, decimal(probe), nullptr) == (in_range && expected_integer(o, probe)));
  }
}

void check_accepted(const Kestrune::Package &p) {
  require(p.format_version == 1 && Kestrune::valid_id(p.id) && !p.version.empty() && !p.name.empty());
  require(!p.targets.empty() && !p.features.empty());
  for (const auto &t : p.targets) require(Kestrune::valid_sha256(t.rom_sha256));
  for (const auto &f : p.features)
    for (const auto &plugin : f.plugins) require(Kestrune::valid_id(plugin));
  for (const auto &o : p.options) {
    std::string reason;
    require(Kestrune::validate_option_value(o, o.default_value, &reason) && reason.empty());
    if (o.type == Kestrune::OptionType::integer) check_integer_option(o);
  }
  for (const auto &r : p.resources)
    if (!Kestrune::resource_is_directory(r)) require(!r.file_patterns.empty() && !r.file_description.empty());
  for (const auto &v : p.variants) {
    require(!v.display_name.empty() && !v.save_namespace.empty() && v.boot_pokes.size() <= 8);
    require(v.boot_entry <= 0xFFFFFF && v.selector_wram_address < 0x20000);
    for (const auto &poke : v.boot_pokes) require(poke.address < 0x1000000);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  s_path = dir + "/kestrune-fuzz-manifest-" + std::to_string(getpid()) + ".toml";
  // An accepted legacy patch row prints its deprecation notice.
  fuzz_quiet_target_output(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(s_path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  Kestrune::Package package;
  std::string error;
  if (Kestrune::read_manifest(s_path, package, &error))
    check_accepted(package);
  else
    require(!error.empty());
  // libFuzzer ends without running exit handlers: no file outlives a run.
  unlink(s_path.c_str());
  return 0;
}
