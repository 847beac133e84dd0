// The wide view's on/off decision and the switches read with it.
#include "game/world/world_switch.h"

#include <cstring>
#include <string>

#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/paths/mods_root.h"
#include "runtime/switches/switches.h"

namespace {

QelWorldState s_world;
QelWorldHd s_hd;

char s_mods_root[1024];
bool s_root_given;
bool s_root_known;

bool starts_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool exactly_one(SwitchId id) {
  const char *v = switch_text(id);
  return v && std::strcmp(v, "1") == 0;
}

// One whole line, however long: a cut line's rest would be read as a line
// of its own and could start a table. False at the end of the file.
bool read_line(FILE *file, std::string *line) {
  line->clear();
  int c = std::fgetc(file);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    line->push_back(char(c));
    c = std::fgetc(file);
  }
  return true;
}

}  // namespace

QelWorldState *QelWorldStateRecord() { return &s_world; }
QelWorldHd *QelWorldHdRecord() { return &s_hd; }

void QelWorldSetArguments(int argc, char **argv) {
  s_root_given = true;
  s_root_known = kestrune_mods_root(kestrune_args_config_path(argc, argv), s_mods_root, sizeof s_mods_root) != 0;
}

bool QelWorldScanSelection(FILE *file, bool on) {
  if (!file) return on;
  std::string line;
  bool in_feature = false, package_match = false, feature_match = false;
  while (read_line(file, &line)) {
    const char *p = line.c_str();
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '[') {
      // Every table start ends the previous table, "[feature.values]" too.
      in_feature = starts_with(p, "[[feature]]");
      package_match = feature_match = false;
      continue;
    }
    if (!in_feature) continue;
    if (starts_with(p, "package_id")) {
      package_match = std::strstr(p, "\"qel.graphics\"") != nullptr;
    } else if (starts_with(p, "id") && (p[2] == '=' || p[2] == ' ' || p[2] == '\t')) {
      feature_match = std::strstr(p, "\"wide_view\"") != nullptr;
    } else if (starts_with(p, "enabled") && package_match && feature_match) {
      on = std::strstr(p, "false") == nullptr;
    }
  }
  return on;
}

bool QelWorldDecide(const char *renderer, const char *state_path, bool by_default) {
  if (renderer && *renderer) return std::strcmp(renderer, "1") == 0;
  if (!state_path) return by_default;
  FILE *file = std::fopen(state_path, "r");
  if (!file) return by_default;
  const bool on = QelWorldScanSelection(file, by_default);
  std::fclose(file);
  return on;
}

bool QelWorldEnabled() {
  QelWorldState &w = s_world;
  if (w.decided) return w.enabled;
  w.decided = 1;

  if (!s_root_given) {
    s_root_given = true;
    s_root_known = kestrune_mods_root(nullptr, s_mods_root, sizeof s_mods_root) != 0;
  }
  std::string state_path;
  if (s_root_known) state_path = std::string(s_mods_root) + "/state.toml";
  w.enabled = QelWorldDecide(switch_text(SwitchId::QelWorldRenderer), s_root_known ? state_path.c_str() : nullptr,
                             kQelWorldOnByDefault);

  w.reload_epoch_vram = exactly_one(SwitchId::QelWorldReferencePixels);
  w.source_packet = exactly_one(SwitchId::QelWorldSourcePacket);
  w.stock_activation = exactly_one(SwitchId::QelWorldStockActivation);
  w.view_units = 6;
  if (const char *extent = switch_text(SwitchId::QelWorldViewExtent)) {
    if (!std::strcmp(extent, "1")) w.view_units = 4;
    else if (!std::strcmp(extent, "1.25")) w.view_units = 5;
  }
  // An audit path that cannot be opened leaves auditing off, silently.
  if (const char *audit = switch_text(SwitchId::QelRendererAudit)) w.audit_file = std::fopen(audit, "w");
  return w.enabled;
}
