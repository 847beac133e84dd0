// The first-run set-up wizard: the tool-chain page (install or update the
// portable cmake/clang pack, or point at an offline zip) and the media page
// (BIOS, the game's media, the generate step, finishing). The decisions are
// the model's; this file shows them and calls the operation each button
// stands for.
#include "launcher/window/ui/setup_wizard.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/entry/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_discs.h"
#include "launcher/model/model_jobs.h"
#include "launcher/model/model_setup.h"
#include "launcher/profile/launcher_profile.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/toolchain/toolchain_pack.h"
#include "launcher/window/platform/launcher_pickers.h"
#include "launcher/window/ui/file_browser.h"
#include "launcher/window/ui/launcher_cta.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_rows.h"

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

constexpr int kHighlight = 7, kText = 11, kMuted = 12, kOk = 13, kWarn = 14;
constexpr int kKindOther = 0, kKindPs1 = 1, kKindGba = 2, kKindSnes = 3;
constexpr const char *kWizardId = "First-run setup";
constexpr const char *kRedumperPage = "https://github.com/superg/redumper";
// The GBA BIOS every retail console carries has this SHA-1 prefix.
constexpr const char *kGbaBiosSha1Prefix = "300c20df";

// The pack travels as a gzip-compressed tar on this platform (see
// kToolchainArchiveName), so that is what the "zip" picker lists. The
// native pickers judge only the last extension, hence "*.gz".
const char *const kZipPatterns[1] = {"*.gz"};
// draw_generate_row passes the lengths of this list and the next as the literals 3 and 7; keep
// them in step.
const char *const kPsxDiscPrep[3] = {"*.cue", "*.bin", "*.car"};
const char *const kDumpPatterns[7] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};

ImVec4 col(const LauncherTheme &t, int n) {
  const float *c = launcher_theme_color(t, n);
  return ImVec4(c[0], c[1], c[2], c[3]);
}

void spacer(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// The text goes through "%s", so a percent sign in a path or a job message is printed and not read
// as a format.
void wrapped(const LauncherTheme &t, int colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(t, colour));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void heading(const LauncherTheme &t, const char *text) { ImGui::TextColored(col(t, kHighlight), "%s", text); }

// Hover shows why; a keyboard or pad user gets the same help on the item
// the cursor rests on.
void item_help(const char *text) {
  // An empty reason shows no tooltip, so callers can pass the result of setup_finish_blocker
  // without testing it. The function looks at the last item submitted and must directly follow it.
  if (!text || !text[0]) return;
  // Focus counts only while the navigation cursor is visible; otherwise a mouse user would see a
  // tooltip stuck to whichever item was focused last.
  const bool focused = ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) || focused) ImGui::SetTooltip("%s", text);
}

const char *game_name(const LauncherModel *m) { return m->title[0] ? m->title : tr("this game"); }
const char *noun(const LauncherModel *m) { return m->media_noun[0] ? m->media_noun : "ROM"; }

// The presence flag and a path are not enough: a size label of "--" also rules the media out.
bool media_usable(const LauncherModel *m) {
  return m->rom_present && m->rom_path[0] && std::strcmp(m->rom_size_label, "--") != 0;
}
bool disc_profile(const LauncherModel *m) { return m->profile && m->profile->disc_verdicts; }
bool has_prepare(const LauncherModel *m) { return m->prepare || m->prepare_to_output; }

// Console names are plain ASCII: only A to Z fold.
char fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
// Tries the word at each position of the text, folding case on both sides. "Sony PlayStation"
// matches "PLAYSTATION" at offset 5. An empty text matches nothing.
bool contains_ci(const char *text, const char *word) {
  const size_t n = std::strlen(word);
  for (; *text; ++text) {
    size_t i = 0;
    while (i < n && text[i] && fold(text[i]) == fold(word[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

// "OK" or "Needed", then a path shortened from the left or a stand-in text:
// the start of every file row.
void status_and_path(const LauncherTheme &t, bool ok, const char *path, float width, const char *empty,
                     bool empty_muted) {
  // Lines the words up with the framed button that shares the row. Callers push their larger frame
  // padding before calling, or the text would sit too high.
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(col(t, ok ? kOk : kWarn), "%s", tr(ok ? "OK" : "Needed"));
  ImGui::SameLine();
  char shown[221];
  if (path[0])
    ImGui::TextColored(col(t, kText), "%s", elide_left(path, width, shown, sizeof shown));
  else
    ImGui::TextColored(col(t, empty_muted ? kMuted : kText), "%s", empty);
  // The line is left open on purpose: the caller's next item, the Browse button, lands on the same
  // row.
  ImGui::SameLine();
}

// Both messages can show together, the status above the error. Nothing is cleared here, so a
// message stays until other code empties it.
void draw_messages(const LauncherModel *m, const LauncherTheme &t) {
  if (m->job_status[0]) {
    spacer(8.0f);
    wrapped(t, kOk, m->job_status);
  }
  if (m->job_error[0]) {
    spacer(6.0f);
    wrapped(t, kWarn, m->job_error);
  }
}

// The tool-chain pack's project: its name, its page and its releases.
struct ToolchainLinks {
  // All three stay empty when the release names no project, and callers test page or releases for
  // that before drawing a link.
  std::string name, page, releases;
};
// Built on the first call and kept for the rest of the run. A project "group/pack" gives the name
// "pack", the page base + "/group/pack", and that page + "/releases" for the releases.
const ToolchainLinks &toolchain_links() {
  static const ToolchainLinks links = [] {
    const ToolchainRelease &r = toolchain_release();
    ToolchainLinks l;
    const std::string project = r.project ? r.project : "";
    const size_t slash = project.rfind('/');
    l.name = slash == std::string::npos ? project : project.substr(slash + 1);
    if (!project.empty()) {
      l.page = std::string(r.download_base ? r.download_base : "") + "/" + project;
      l.releases = l.page + "/releases";
    }
    return l;
  }();
  return links;
}

// Call it only while the popup is being drawn, since closing acts on the current popup. The
// request must be cleared as well, because setup_wizard_requested accepts it even when setup_open
// is false.
void finish(LauncherModel *m) {
  launcher_model_finish_setup(m);
  // A disabled PLAY's request is answered by the same finish.
  m->setup_request = false;
  ImGui::CloseCurrentPopup();
}

// A job started from the wizard takes the screen: its progress dialog
// stands in from the next frame on.
void close_if_job_started(const LauncherModel *m) {
  // The modal is not wanted while a job runs. If the wizard is still requested when the job ends,
  // draw_setup_wizard_modal opens it again.
  if (m->job_running) ImGui::CloseCurrentPopup();
}

// Set when the wizard opens or its page changes: the page's default item,
// drawn next, takes the keyboard and pad cursor. Dear ImGui's own default
// focus only works in the frame a window appears, not when its page
// changes.
bool s_place_cursor = false;

// Acts on the last item submitted, so it must come straight after the widget that should get the
// cursor. Success clears the pending flag, so the first caller in a frame wins.
void default_cursor_here() {
  ImGuiContext &g = *GImGui;
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  // When this window does not hold navigation the flag stays set, and the end of
  // draw_setup_wizard_modal decides what becomes of it.
  if (!s_place_cursor || g.NavWindow != window->RootWindowForNav) return;
  ImGui::SetFocusID(ImGui::GetItemID(), window);
  // Shown at once, so the first Space or pad press acts on it: Dear ImGui
  // ignores activation while the cursor is hidden.
  g.NavDisableHighlight = false;
  // An init request of this frame (the popup's appearing) would move it.
  g.NavInitRequest = false;
  g.NavInitResultId = 0;
  s_place_cursor = false;
}

// ---- Tool-chain page ----------------------------------------------------------

void draw_zip_row(LauncherModel *m, const LauncherTheme &t) {
  const ToolchainLinks &links = toolchain_links();
  spacer(8.0f);
  ImGui::TextUnformatted(tr("Toolchain zip"));
  wrapped(t, kMuted,
          tr("Select an archive whose name matches \"cmake-clang-v1-*.tar.gz\", downloaded from the project's releases "
             "page on a machine that is online."));
  if (!links.releases.empty()) {
    char label[160];
    std::snprintf(label, sizeof label, tr("Open %s releases"), links.name.c_str());
    setup_url_link(label, links.releases.c_str());
  }
  spacer(4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
  // "OK" here means that an archive path is set; the row itself does not look into the archive.
  status_and_path(t, m->toolchain_archive[0] != '\0', m->toolchain_archive, 320.0f, tr("(none selected)"), true);
  // Dear ImGui hides what follows "##" but hashes it into the id. The suffix sits inside the
  // translated string, so a translation has to carry it too.
  if (ImGui::Button(tr("Browse zip\xE2\x80\xA6##tc"), ImVec2(128.0f, 32.0f)))
    request_file_picker(m, kPickToolchain, tr("Select cmake-clang-v1 toolchain zip"), kZipPatterns, 1,
                        tr("Toolchain archives (.tar.gz)"), true);
  ImGui::PopStyleVar();
}

void draw_toolchain_page(LauncherModel *m, const LauncherTheme &t) {
  // Picks the wording of the whole page and whether the skip button appears. Once the update is
  // skipped, the page reads as a plain install even though a newer pack is known.
  const bool update = m->toolchain_has_update && !m->toolchain_update_skipped;
  char text[512];
  heading(t, tr(update ? "Toolchain update" : "Build tools"));
  std::snprintf(text, sizeof text,
                tr(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                            "install for this session, or install from an offline zip."
                          : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                            "(cmake-clang-v1), or provide a matching zip for offline setup."),
                game_name(m));
  wrapped(t, kMuted, text);
  spacer(12.0f);

  ImGui::TextUnformatted(tr("1. Portable toolchain"));
  wrapped(t, kMuted,
          tr("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
             "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
             "asset from the repo below)."));
  const char *local = m->toolchain_local_version, *remote = m->toolchain_remote_version;
  // The line appears when either version is known or an update is on offer, and a dash stands in
  // for an unknown one: local "1.2" with no remote version shows 1.2 as installed and a dash as
  // latest.
  if (update || local[0] || remote[0]) {
    spacer(4.0f);
    std::snprintf(text, sizeof text, tr("Installed: %s   Latest: %s"), local[0] ? local : "\xE2\x80\x94",
                  remote[0] ? remote : "\xE2\x80\x94");
    ImGui::TextColored(col(t, update ? kWarn : kOk), "%s", text);
  }
  spacer(4.0f);
  ImGui::TextColored(col(t, kMuted), "%s", tr("Source / manual download:"));
  const ToolchainLinks &links = toolchain_links();
  if (!links.page.empty()) {
    ImGui::SameLine();
    setup_url_link(links.name.c_str(), links.page.c_str());
  }
  spacer(6.0f);

  // The checkbox edits a copy, and the model is written only in the frame it is toggled. Ticking
  // it also drops the old error; unticking leaves the error in view.
  bool download = m->download_allowed;
  if (ImGui::Checkbox(tr(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                      &download)) {
    m->download_allowed = download;
    if (download) m->job_error[0] = '\0';
  }
  // Reads the model after the toggle above, so the zip row appears in the same frame the box is
  // unticked.
  if (!m->download_allowed) draw_zip_row(m, t);
  draw_messages(m, t);
  spacer(14.0f);

  // Asked after the checkbox and zip row have run, so the button reflects a choice made in this
  // frame.
  const bool can_advance = launcher_model_can_advance_toolchain(m);
  ImGui::BeginDisabled(!can_advance);
  // A disabled button can still be activated by id (a cursor left on it
  // when it became disabled): every press is checked against its rule.
  const bool next =
      ImGui::Button(tr(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140.0f, 34.0f)) && can_advance;
  // Placed only on an enabled button. Otherwise the request stays pending and the modal falls back
  // to its first item.
  if (can_advance) default_cursor_here();
  ImGui::EndDisabled();
  // EndDisabled adds no item, so the help still refers to the Next button.
  if (!can_advance) item_help(tr("Enable automatic download or select a toolchain zip"));
  if (next) {
    launcher_model_start_ensure_toolchain(m);
    // Starting may not lead to a running job, so the popup closes only if job_running is now set;
    // otherwise the page stays open and can show the error.
    close_if_job_started(m);
  }
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Skip for now##tc_skip"), ImVec2(140.0f, 34.0f))) launcher_model_skip_toolchain_update(m);
    item_help(tr("Keep the installed toolchain for this session."));
  }
  ImGui::SameLine();
  // Only records the result; the popup is left open and the page is drawn to its end.
  if (ImGui::Button(tr("Quit"), ImVec2(100.0f, 34.0f))) m->result = kResultQuit;
}

// ---- Media page -----------------------------------------------------------------

struct MediaPage {
  // One of the kKind constants. draw_media_page fills the struct once per frame, so the intro, the
  // rows and the buttons all work from the same answers.
  int kind;
  // bios adds the BIOS row and moves the later step numbers up by one. generate is never set
  // together with confirm.
  bool bios, confirm, regen, generate;
};

void draw_media_intro(const LauncherModel *m, const LauncherTheme &t, const MediaPage &p) {
  char text[640];
  const char *n = game_name(m), *medium = noun(m);
  // A needed rebuild outranks the confirm text, which outranks the first-time text, so a page with
  // both regen and confirm set explains the rebuild.
  if (p.regen) {
    heading(t, tr("Rebuild required for this BIOS"));
    std::snprintf(text, sizeof text,
                  tr("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                     "rebuild to compile this one in (you need a disc image for that), or switch back to OpenBIOS "
                     "to play now."),
                  n);
  } else if (p.confirm) {
    char title[128];
    std::snprintf(title, sizeof title, tr(p.bios ? "Confirm BIOS and %s" : "Confirm %s"), medium);
    heading(t, title);
    if (p.kind == kKindPs1 && p.bios)
      std::snprintf(text, sizeof text,
                    tr("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                       "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                       "were cleared from settings."),
                    n);
    else if (p.bios)
      std::snprintf(text, sizeof text,
                    tr("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                       "previous picks were cleared from settings."),
                    medium);
    else
      std::snprintf(text, sizeof text,
                    tr("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                       "cleared from settings."),
                    medium);
  } else {
    heading(t, tr("Setup required"));
    // Every form takes the game name first and the medium second, matching the one snprintf below.
    // SNES is tested before the BIOS flag matters; a PS1 or GBA title that needs no BIOS falls
    // through to the last, general form.
    const char *form =
        p.kind == kKindSnes ? "%s needs a playable Super Nintendo %s before you can launch. Pick your file below "
                              "(you must legally own this dump)."
        : p.kind == kKindPs1 && p.bios ? "%s needs a %s to launch. You must legally own the dumps."
        : p.kind == kKindGba && p.bios
            ? "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
              "must legally own these dumps)."
        : p.kind == kKindOther && p.bios ? "%s needs a BIOS image and a playable %s before you can launch. Pick "
                                           "both below (you must legally own these dumps)."
                                         : "%s needs a playable %s before you can launch. Pick your file below (you "
                                           "must legally own this dump).";
    std::snprintf(text, sizeof text, tr(form), n, medium);
  }
  wrapped(t, kMuted, text);
  spacer(10.0f);
}

void draw_bios_row(LauncherModel *m, const LauncherTheme &t, const MediaPage &p) {
  const bool ps1 = p.kind == kKindPs1, gba = p.kind == kKindGba;
  ImGui::TextUnformatted(tr(gba ? "1. GBA BIOS (required)" : ps1 ? "1. PlayStation BIOS (optional)" : "1. BIOS"));
  char text[320];
  if (gba)
    std::snprintf(text, sizeof text,
                  tr("Browse for gba_bios.bin (16 KB), the BIOS dumped from your own Game Boy Advance (its SHA-1 "
                     "starts with %s). Setup packages do not ship a redistributable BIOS."),
                  kGbaBiosSha1Prefix);
  else
    std::snprintf(
        text, sizeof text, "%s",
        tr(ps1 ? "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB)."
               : "Browse for a BIOS image required by this console."));
  wrapped(t, kMuted, text);

  // An empty path is a real choice on PS1: it means OpenBIOS, which is why the row shows that name
  // in place of "(none selected)".
  const char *path = m->settings.bios_path;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
  status_and_path(t, m->bios_verified, path, 300.0f, tr(ps1 ? "OpenBIOS" : "(none selected)"), true);
  if (ImGui::Button(tr("Browse BIOS##setup"), ImVec2(120.0f, 32.0f)))
    request_bios_picker(m,
                        tr(gba   ? "Select GBA BIOS (gba_bios.bin)"
                           : ps1 ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                 : "Select BIOS file"),
                        true);
  if (ps1) {
    ImGui::SameLine();
    const bool openbios = path[0] == '\0';
    ImGui::BeginDisabled(openbios);
    // Switching back is a request for the empty path. The extra test stops a press that reaches
    // the disabled button from repeating the request.
    if (ImGui::Button(tr("Use OpenBIOS##setup"), ImVec2(128.0f, 32.0f)) && !openbios)
      launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    // Called after EndDisabled and in both states, so the tooltip explains either why the button
    // is off or what it will do.
    item_help(tr(openbios ? "OpenBIOS is already selected." : "Switch to bundled OpenBIOS (no rebuild)."));
  }
  ImGui::PopStyleVar();
  // The model has no error flag of its own: a BIOS that did not verify is one.
  if (m->bios_status[0]) wrapped(t, m->bios_needs_regen || !m->bios_verified ? kWarn : kMuted, m->bios_status);
  spacer(12.0f);
}

// The extension of the path's file name, "" without one.
const char *extension_of(const char *path) {
  // Searching only the file name keeps a dot in a folder from counting: "my.games/disc" gives "".
  // The last dot wins and is kept, so "game.track1.bin" gives ".bin".
  const char *name = path_file_name(path);
  const char *dot = std::strrchr(name, '.');
  return dot ? dot : "";
}

// Decides the status word of the media row. For a disc profile it is stricter than media_usable,
// since verdicts 0 and 3 are refused. The generate step asks only media_usable, so a disc can read
// "Needed" here and still be offered for generating.
bool media_ok(const LauncherModel *m) {
  if (!media_usable(m)) return false;
  if (!disc_profile(m)) return true;
  const int verdict = m->disc_identity.identified;
  return verdict != 0 && verdict != 3;
}

void draw_media_row(LauncherModel *m, const LauncherTheme &t, const MediaPage &p, bool focus_browse) {
  const char *step = p.bios ? "2" : "1";
  const char *medium = noun(m);
  char text[512];
  const int discs = launcher_model_disc_count(m);
  // Two or more discs hand the row over to the disc frame and return. That path places no default
  // cursor, so when focus_browse is set the modal's fallback picks the item.
  if (discs >= 2) {
    std::snprintf(text, sizeof text, tr("%s. Disc images (%d)"), step, discs);
    ImGui::TextUnformatted(text);
    draw_setup_disc_frame(m, t);
    return;
  }
  std::snprintf(text, sizeof text, tr("%s. %s image"), step, medium);
  ImGui::TextUnformatted(text);
  switch (p.kind) {
    case kKindSnes:
      wrapped(t, kMuted, tr("Select your Super Nintendo ROM (.sfc / .smc)."));
      break;
    case kKindGba:
      wrapped(t, kMuted, tr("Select your verified Game Boy Advance ROM (.gba)."));
      break;
    case kKindPs1:
      wrapped(t, kMuted,
              tr("PS1 games of this family need a .cue + .bin dump of the disc, or an official re-release image "
                 "(.car). The number of tracks matters: multitrack discs are usually Redump-formatted. A "
                 "disc-dumping tool makes one from your own disc; a single-track .bin or .iso cannot be converted "
                 "to multitrack."));
      setup_url_link(tr("Open redumper"), kRedumperPage);
      break;
    default:
      wrapped(t, kMuted, tr("Select your game ROM file."));
      break;
  }

  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
  status_and_path(t, media_ok(m), m->rom_path, 360.0f, tr("(none selected)"), false);
  std::snprintf(text, sizeof text, tr("Browse %s##setup"), medium);
  const bool browse = ImGui::Button(text, ImVec2(128.0f, 32.0f));
  // Must come before any other item is drawn, because it takes the id of the last one, the Browse
  // button.
  if (focus_browse) default_cursor_here();
  ImGui::PopStyleVar();
  if (browse) {
    char title[160];
    std::snprintf(title, sizeof title, tr(p.kind == kKindPs1 ? "Select %s (.cue/.bin/.car)" : "Select %s"), medium);
    const LauncherSystemProfile *prof = m->profile;
    // The profile's patterns are used only when there is a list with at least one entry; otherwise
    // the picker gets null, a count of 0 and no label.
    const bool listed = prof && prof->file_patterns && prof->file_pattern_count > 0;
    request_rom_picker(m, title, listed ? prof->file_patterns : nullptr, listed ? int(prof->file_pattern_count) : 0,
                       listed ? prof->filter_label : nullptr, true);
  }
  // Disc consoles show their disc verdict block here; it is not built yet,
  // and the status word above already says whether the disc is accepted.
  if (p.kind == kKindPs1 && m->rom_present) {
    const char *ext = extension_of(m->rom_path);
    // This is advice only and blocks nothing. It shows for .bin and .img in any letter case; a
    // .cue or .car gets no hint.
    if (lps_streq_ci(ext, ".bin") || lps_streq_ci(ext, ".img")) {
      std::snprintf(text, sizeof text,
                    tr("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                       "discs are handled correctly."),
                    ext);
      wrapped(t, kWarn, text);
    }
  }
}

// The descriptor's prepare label, unless it is the model's stand-in for
// none.
const char *generate_button_label(const LauncherModel *m, int kind) {
  const char *given = m->prepare_button_label;
  if (given[0] && std::strcmp(given, "Prepare disc\xE2\x80\xA6") != 0) return given;
  // Reached when the descriptor gives no label of its own. The rebuild wording needs both the
  // automatic build setting and something to rebuild with; failing either, the console kind picks
  // the text.
  if (m->auto_build_after_prepare && m->rebuild) return tr("Generate & rebuild\xE2\x80\xA6");
  return tr(kind == kKindPs1 ? "Prepare disc\xE2\x80\xA6" : "Convert raw dump\xE2\x80\xA6");
}

void draw_generate_row(LauncherModel *m, const LauncherTheme &t, const MediaPage &p, bool focus_generate) {
  spacer(12.0f);
  // Continues the numbering of the rows above: 1 BIOS, 2 media, 3 generate, or 1 media and 2
  // generate when no BIOS is required.
  const char *step = p.bios ? "3" : "2";
  char text[640];
  const char *label = m->prepare_step_label[0] ? m->prepare_step_label
                      : p.kind == kKindPs1     ? tr("Generate from disc")
                                               : tr("Convert raw dump (optional)");
  std::snprintf(text, sizeof text, "%s. %s", step, label);
  ImGui::TextUnformatted(text);
  wrapped(t, kMuted,
          m->prepare_step_text[0] ? m->prepare_step_text
          : p.kind == kKindPs1
              ? tr("Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                   "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                   "exists.")
              : tr("If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                   "written next to the game."));

  const char *button = generate_button_label(m, p.kind);
  const ImVec2 size(240.0f, 32.0f);
  // Two ways in: without prepare_uses_media a press asks for a separate source file, and with it
  // the media already chosen above is the source.
  if (!m->prepare_uses_media) {
    if (ImGui::Button(button, size)) {
      const bool ps1 = p.kind == kKindPs1;
      char path[512] = "";
      // List, count and label hang on the same ps1 test and must change together. The job starts
      // only if the picker reports a choice.
      if (launcher_pick_file(tr(ps1 ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert"),
                             ps1 ? kPsxDiscPrep : kDumpPatterns, ps1 ? 3 : 7,
                             tr(ps1 ? "PlayStation disc (.cue/.bin/.car)" : "Disc dump"), path, sizeof path))
        launcher_model_start_prepare_disc(m, path);
    }
    if (focus_generate) default_cursor_here();
  } else {
    const bool ready = media_usable(m);
    ImGui::BeginDisabled(!ready);
    const bool pressed = ImGui::Button(button, size) && ready;
    if (focus_generate && ready) default_cursor_here();
    ImGui::EndDisabled();
    if (!ready) {
      // Shares the buffer that held the step heading, which is fine because that text has already
      // been drawn.
      std::snprintf(text, sizeof text, tr("Select a verified %s first"), noun(m));
      item_help(text);
    }
    if (pressed) launcher_model_start_prepare_disc(m, m->rom_path);
  }
  // Runs every frame and not just after a press; without a running job it does nothing.
  close_if_job_started(m);
}

void draw_media_buttons(LauncherModel *m, const MediaPage &p, bool focus_finish) {
  const ImVec2 wide(220.0f, 34.0f);
  bool first = true;
  // Call before each button: the first one starts the row and later ones join it. The row
  // therefore begins correctly whether or not Back is drawn.
  auto next = [&first] {
    if (!first) ImGui::SameLine();
    first = false;
  };
  if (m->toolchain_required) {
    next();
    if (ImGui::Button(tr("Back"), ImVec2(100.0f, 34.0f))) {
      m->setup_page = 0;
      // Forgetting the skip lets the tool-chain page offer the update again if one is known.
      m->toolchain_update_skipped = false;
      // Both pages draw these same two messages, so the media page's would otherwise show up on
      // the tool-chain page.
      m->job_status[0] = m->job_error[0] = '\0';
    }
  }
  // Offers the rebuild here only when the page has no generate row. With that row present, the
  // usual finish handling below applies even if regen is set.
  if (p.regen && !p.generate) {
    next();
    const char *blocker = launcher_model_setup_bios_regen_blocker(m);
    // A null blocker means the rebuild may start; otherwise its text doubles as the tooltip.
    ImGui::BeginDisabled(blocker != nullptr);
    if (ImGui::Button(tr("Generate & rebuild"), wide) && !blocker) launcher_model_setup_start_bios_regen(m);
    ImGui::EndDisabled();
    if (blocker) item_help(blocker);
    close_if_job_started(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130.0f, 34.0f))) launcher_model_request_bios_path(m, "");
    item_help(tr("Play now with the bundled OpenBIOS (no rebuild)."));
  } else if (m->setup_auto_finish) {
    // There is no finish button in this mode: the wizard closes itself in the first frame the
    // model allows it, unless a relaunch is already the result. Quit is still drawn after this in
    // that frame.
    if (launcher_model_can_finish_setup(m) && m->result != kResultRelaunch) finish(m);
  } else {
    next();
    char label[128];
    if (p.confirm)
      std::snprintf(label, sizeof label, tr(p.bios ? "Confirm BIOS and %s" : "Confirm %s"), noun(m));
    else
      std::snprintf(label, sizeof label, "%s", tr("Continue to launcher"));
    const bool can = launcher_model_can_finish_setup(m);
    ImGui::BeginDisabled(!can);
    const bool pressed = ImGui::Button(label, wide) && can;
    if (can && focus_finish) default_cursor_here();
    ImGui::EndDisabled();
    if (!can) {
      char why[160];
      // The local buffer only has to last for this call, since the tooltip text is formatted at
      // once.
      item_help(setup_finish_blocker(m, why, sizeof why));
    }
    if (pressed) finish(m);
  }
  next();
  if (ImGui::Button(tr("Quit"), ImVec2(100.0f, 34.0f))) m->result = kResultQuit;
}

void draw_media_page(LauncherModel *m, const LauncherTheme &t) {
  MediaPage p{};
  p.kind = setup_console_kind(m->console_name);
  p.bios = m->bios_required;
  p.confirm = launcher_model_setup_media_confirm_only(m);
  p.regen = launcher_model_setup_needs_bios_regen(m);
  // A confirm-only page hides the generate step even when the game has a prepare operation.
  p.generate = !p.confirm && has_prepare(m);
  // The cursor starts on the next thing to do: the media, then the
  // generate step, then finishing.
  const bool want_media = !media_usable(m);
  // At most one of the three cursor requests is true. Without media it is Browse; with media but
  // setup still unfinishable it is the generate step; once finishing is possible it is the finish
  // button.
  const bool want_generate = !want_media && p.generate && !launcher_model_can_finish_setup(m);

  draw_media_intro(m, t, p);
  if (p.bios) draw_bios_row(m, t, p);
  draw_media_row(m, t, p, want_media);
  if (p.generate) draw_generate_row(m, t, p, want_generate);
  // Drawn after the rows, so a message set by one of their buttons appears in the same frame.
  draw_messages(m, t);
  spacer(14.0f);
  draw_media_buttons(m, p, !want_media && !want_generate);
}

// Which content the wizard showed last, so that the cursor is placed anew
// when it changes: -1 closed, 0 tool-chain page, 1 media page, 2 picker.
int s_shown = -1;

}  // namespace

int setup_console_kind(const char *console_name) {
  if (!console_name || !console_name[0]) return kKindOther;
  static const struct {
    const char *word;
    int kind;
  } kWords[] = {
      {"PLAYSTATION", kKindPs1}, {"PSX", kKindPs1},
      {"PS1", kKindPs1},         {"GAME BOY ADVANCE", kKindGba},
      {"GBA", kKindGba},         {"SUPER NINTENDO", kKindSnes},
      {"SNES", kKindSnes},
  };
  // The first word found anywhere in the name decides, in table order. "Nintendo Game Boy Advance"
  // gives kKindGba, while plain "Game Boy" contains none of the words and gives kKindOther.
  for (const auto &w : kWords)
    if (contains_ci(console_name, w.word)) return w.kind;
  return kKindOther;
}

// A null model counts as not requested. Being offered is a must; after that, either the open flag
// or a pending request is enough.
bool setup_wizard_requested(const LauncherModel *model) {
  return model && model->setup_offered && (model->setup_open || model->setup_request);
}

// Gives the first reason that applies, in the order a user would clear them. With no media and an
// unverified BIOS it asks for the media. If nothing here applies the text stays empty and no
// tooltip shows. Unlike setup_wizard_requested, it needs a valid model.
const char *setup_finish_blocker(const LauncherModel *m, char *out, size_t out_size) {
  // A null or zero-sized buffer comes back untouched, since there is no room even for the
  // terminator.
  if (!out || out_size == 0) return out;
  out[0] = '\0';
  if (!m->rom_present || !m->rom_path[0])
    std::snprintf(out, out_size, tr("Select a %s first"), noun(m));
  else if (m->job_running)
    std::snprintf(out, out_size, "%s", tr("Wait for the current job to finish"));
  else if (m->bios_required && m->bios_needs_regen)
    std::snprintf(out, out_size, "%s", tr("Generate & rebuild with this BIOS first, or switch to OpenBIOS"));
  else if (m->bios_required && !m->bios_verified)
    std::snprintf(out, out_size, "%s", tr("BIOS check required"));
  else if (m->netplay_usable && disc_profile(m) && !launcher_model_netplay_disc_ok(m))
    std::snprintf(out, out_size, "%s", tr("Disc mount / track layout not accepted"));
  return out;
}

// Meant to run every frame: it opens the popup when the model asks for it, draws exactly one of
// picker, tool-chain page or media page, and closes the popup when it is no longer wanted.
void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme) {
  // A null model fails the first test, so job_running is not read, and the early return for an
  // unwanted popup comes before any other use of the model.
  const bool wanted = setup_wizard_requested(model) && !model->job_running;
  if (wanted && !ImGui::IsPopupOpen(kWizardId)) ImGui::OpenPopup(kWizardId);
  if (!ImGui::IsPopupOpen(kWizardId)) {
    s_shown = -1;
    return;
  }
  // An embedded picker replaces the page inside this same modal, so no second popup has to be
  // stacked on it.
  const bool picker = g_rom_picker.open && g_rom_picker.embedded;
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // The width is fixed; the height follows the content, up to the limit.
  ImGui::SetNextWindowSize(ImVec2(picker ? 720.0f : 640.0f, 0.0f), ImGuiCond_Always);
  // Caps the height at 92 percent of the viewport: 920 pixels on one 1000 high.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  // EndPopup may be called only after a successful begin, so this path returns without it.
  if (!ImGui::BeginPopupModal(kWizardId, nullptr, flags)) return;
  // The popup can outlive the request, for instance once a job is running. It has to be begun
  // first, because closing works only from inside it.
  if (!wanted) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    s_shown = -1;
    return;
  }
  // Reopening on the page shown last would otherwise look like no change, and the cursor would not
  // be placed.
  if (ImGui::IsWindowAppearing()) s_shown = -1;
  // Without a required tool chain the media page is used, whatever setup_page holds.
  const bool toolchain_page = model->toolchain_required && model->setup_page == 0;
  const int shown = picker ? 2 : toolchain_page ? 0 : 1;
  // The embedded picker puts the cursor into its own file field.
  if (shown != s_shown) s_place_cursor = shown != 2;
  s_shown = shown;

  ImGui::PushTextWrapPos(0.0f);
  if (picker)
    draw_builtin_rom_picker_contents(model, theme, false);
  else if (toolchain_page)
    draw_toolchain_page(model, theme);
  else
    draw_media_page(model, theme);
  ImGui::PopTextWrapPos();
  // No default item was drawn (it is disabled): the first item takes it.
  ImGuiWindow *window = ImGui::GetCurrentWindow();
  if (s_place_cursor && GImGui->NavWindow == window) ImGui::NavInitWindow(window, true);
  // The request lasts one frame whether or not it was met. Left set, it could pull the cursor away
  // later, when a button becomes enabled while the user is elsewhere on the page.
  s_place_cursor = false;
  ImGui::EndPopup();
}
