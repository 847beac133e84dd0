// Temporary: stand-ins for the feature list, the shared mod widgets and the
// ROM patch operations, so the Mods page links until they land. Deleted at
// merge.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_patch.h"
#include "launcher/model/model_text.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_cta.h"
#include "launcher/window/ui/mods_view.h"

// Supplies simple versions of functions the Mods page calls. The option rows are plain text and
// return false, so the page never passes a new value to the provider through them. The matcher,
// the author line and the error note do real work, and the three patch functions change the
// settings directly, keeping the patch enabled only while a path is set.
void draw_mod_features(LauncherModel *, const LauncherTheme &) { ImGui::TextUnformatted("features"); }

bool mod_text_matches(const char *query, const ZazuroLauncherCModPackage &p) {
  if (!query || !query[0]) return true;
  // Joined with spaces and searched as one text, so a query can run across fields: name "Foo" and
  // id "bar" match "foo bar".
  const std::string text = launcher_text::ascii_lowered(std::string(p.name) + " " + p.id + " " + p.author + " " +
                                                        p.description);
  return text.find(launcher_text::ascii_lowered(query)) != std::string::npos;
}

void draw_linkified_mod_author(const char *author, const ZazuroLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &theme) {
  if (!author || !author[0]) return;
  const ImVec4 muted(theme.text_muted[0], theme.text_muted[1], theme.text_muted[2], theme.text_muted[3]);
  ImGui::TextColored(muted, "by: ");
  const std::string text = author;
  size_t n = 0;
  while (n < text.size()) {
    int best = -1;
    size_t at = std::string::npos;
    for (int i = 0; i < count && i < 10; i++) {
      // An empty name would be found at n itself and never move n forward, so the loop would not
      // end.
      if (!links[i].name[0] || !links[i].url[0]) continue;
      const size_t f = text.find(links[i].name, n);
      // The earliest hit wins, and the strict comparison gives a tie to the lower index. A name
      // not found yields npos, which is never below `at`.
      if (f < at) at = f, best = i;
    }
    const size_t end = best < 0 ? text.size() : at;
    if (end > n) {
      ImGui::SameLine(0.0f, 0.0f);
      ImGui::TextColored(muted, "%s", text.substr(n, end - n).c_str());
    }
    if (best < 0) break;
    ImGui::SameLine(0.0f, 0.0f);
    setup_url_link(links[best].name, links[best].url);
    n = at + std::strlen(links[best].name);
  }
}

bool draw_mod_text_option(const ZazuroLauncherCModOption &option, char *, size_t) {
  ImGui::Text("%s: %s", option.label, option.value);
  return false;
}
bool draw_mod_integer_option(const ZazuroLauncherCModOption &option, char *, size_t) {
  ImGui::Text("%s: %s", option.label, option.value);
  return false;
}

void mod_note_error(LauncherModel *model) {
  const ZazuroLauncherCModProvider *p = model->mod_provider;
  const char *err = p && p->error ? p->error(p->user) : nullptr;
  std::snprintf(model->mod_status, sizeof model->mod_status, "%s",
                err && err[0] ? err : "The mod operation failed.");
}

void launcher_model_set_rom_patch(LauncherModel *model, const char *path) {
  launcher_text::copy_text(model->settings.rom_patch_path, path);
  model->settings.rom_patch_enabled = path && path[0];
}
void launcher_model_clear_rom_patch(LauncherModel *model) {
  model->settings.rom_patch_path[0] = '\0';
  model->settings.rom_patch_enabled = 0;
}
void launcher_model_toggle_rom_patch(LauncherModel *model) {
  // Turning off always works; turning on needs a path.
  model->settings.rom_patch_enabled = !model->settings.rom_patch_enabled && model->settings.rom_patch_path[0];
}
