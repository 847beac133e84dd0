// Hostile "input.ini" texts through the per-controller gamepad map store:
// the file is loaded, written back, and loaded again, which must give the
// same bindings, names and deadzones; one binding is then set and must
// survive a reload (a direction the load heals excepted). Every written
// line must be free of CR and other control bytes.
//
// Input: byte 0 picks the console layout, bytes 1-5 the binding that is
// set (controller, key, kind, index, direction); the rest is the file.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher/binds/binds_file.h"
#include "launcher/binds/pad_map_store.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// A temporary folder per input, removed when the input is done: libFuzzer
// ends its runs without the process's exit handlers.
struct ScratchFolder {
  ScratchFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz_binds_input_ini_XXXXXX").string();
    require(mkdtemp(tmpl.data()) != nullptr);
    dir = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

constexpr const char *kFixedGuids[] = {"030000005e0400008e02000010010000", "abc", "pad0"};

struct PadState {
  std::vector<std::string> labels;
  std::string name;
  bool custom = false;
  int deadzone = 0;
  bool operator==(const PadState &) const = default;
};

using Snapshot = std::map<std::string, PadState>;

Snapshot snapshot(const RuiPadSpec *spec, const char *path) {
  std::vector<std::string> guids(std::begin(kFixedGuids), std::end(kFixedGuids));
  const int known = rui_pad_binds_known_count(spec, path);
  require(known >= 0 && known <= 16);
  for (int i = 0; i < known; ++i) {
    char guid[64], label[96];
    require(rui_pad_binds_known_at(spec, path, i, guid, sizeof guid, label, sizeof label) == 1);
    guids.emplace_back(guid);
  }
  Snapshot out;
  for (const std::string &g : guids) {
    PadState st;
    for (int k = 0; k < spec->key_count; ++k) {
      char label[64];
      rui_pad_binds_label(spec, path, g.c_str(), k, label, sizeof label);
      st.labels.emplace_back(label);
    }
    char name[80];
    rui_pad_binds_name(spec, path, g.c_str(), name, sizeof name);
    st.name = name;
    st.custom = rui_pad_binds_name_is_custom(spec, path, g.c_str());
    st.deadzone = rui_pad_binds_deadzone(spec, path, g.c_str());
    require(st.deadzone >= 0 && st.deadzone <= 100);
    out[g] = st;
  }
  return out;
}

std::vector<std::string> known_guids(const RuiPadSpec *spec, const char *path) {
  std::vector<std::string> out;
  for (int i = 0; i < rui_pad_binds_known_count(spec, path); ++i) {
    char guid[64], label[96];
    rui_pad_binds_known_at(spec, path, i, guid, sizeof guid, label, sizeof label);
    out.emplace_back(guid);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The file as the store left it: either untouched (the hostile input
// itself) or written by the store, and then clean.
void require_clean_file(const char *path, const std::string &input) {
  size_t len = 0;
  char *text = read_whole(path, &len);
  const bool untouched = text && std::string(text, len) == input;
  for (size_t i = 0; text && !untouched && i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    require(c == '\n' || (c >= 0x20 && c != 0x7F));
  }
  std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  static const RuiPadSpec *const kSpecs[] = {&kPsxPadSpec, &kSnesPadSpec, &kN64PadSpec};
  const RuiPadSpec *spec = kSpecs[data[0] % 3];
  const ScratchFolder folder;
  const std::string file = folder.dir + "/input.ini";
  const char *path = file.c_str();
  FILE *f = std::fopen(path, "wb");
  require(f != nullptr);
  const std::string input(reinterpret_cast<const char *>(data + 6), size - 6);
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);

  rui_pad_binds_init(spec, path);
  require_clean_file(path, input);
  const Snapshot first = snapshot(spec, path);
  const std::vector<std::string> first_known = known_guids(spec, path);

  // A write that changes no binding: remembering a pad gives it the layout
  // an unknown pad already shows. A full store refuses it and writes
  // nothing, which the reload below then tests as a plain reload.
  rui_pad_binds_remember(spec, path, "fuzz0000", "", -1);
  require_clean_file(path, input);
  rui_pad_binds_init(spec, path);
  Snapshot second = snapshot(spec, path);
  std::vector<std::string> second_known = known_guids(spec, path);
  if (!first.count("fuzz0000")) {
    second.erase("fuzz0000");
    second_known.erase(std::remove(second_known.begin(), second_known.end(), "fuzz0000"), second_known.end());
  }
  require(second == first);
  require(second_known == first_known);

  // One binding set, then read back from the file.
  const std::vector<std::string> guids = [&] {
    std::vector<std::string> g(std::begin(kFixedGuids), std::end(kFixedGuids));
    g.insert(g.end(), first_known.begin(), first_known.end());
    return g;
  }();
  const std::string &target = guids[data[1] % guids.size()];
  const int key = data[2] % (spec->key_count + 1);
  rui_pad_binds_set(spec, path, target.c_str(), key, data[3] % 4, data[4] % 24 - 1, int(data[5]) - 128);
  require_clean_file(path, input);
  const Snapshot set = snapshot(spec, path);
  rui_pad_binds_init(spec, path);
  require_clean_file(path, input);
  const Snapshot reread = snapshot(spec, path);
  const bool direction = key >= spec->first_cardinal && key < spec->first_cardinal + spec->cardinal_count;
  for (const auto &[guid, state] : set) {
    PadState expected = state, got = reread.at(guid);
    if (guid == target && direction) {
      for (int k = spec->first_cardinal; k < spec->first_cardinal + spec->cardinal_count; ++k)
        expected.labels[k] = got.labels[k];
    }
    require(got == expected);
  }
  // What the load wrote needs no further healing.
  rui_pad_binds_init(spec, path);
  require(snapshot(spec, path) == reread);
  return 0;
}
