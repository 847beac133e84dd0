// The glowing call-to-action button, the "Setup progress" dialog every long
// job shows, and text links to web addresses.
#pragma once
#include <imgui.h>

#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// An invisible button with a glow, a gradient body and a centred label (a
// play triangle before it with `play_icon`), drawn at the cursor in the
// running theme's colours. Disabled, it is dimmed, never hovered and never
// pressed. True in the frame the enabled button is pressed.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon);

// The modal shown while a job runs; call every frame while it does.
void draw_setup_progress_modal(LauncherModel *model, const LauncherTheme &theme);

// `label` as a link that opens `url` in the desktop's browser, the address
// as its tooltip. Only http and https addresses become links; anything else
// is shown as plain text.
void setup_url_link(const char *label, const char *url);

// `text` cut so that, wrapped at `wrap_width` with the current font, it
// takes at most two lines: whole when it fits, else its longest prefix
// (never cut inside a UTF-8 sequence) followed by "…". Returns `out`, or
// `text` itself when it fits whole.
const char *cut_to_two_lines(const char *text, float wrap_width, char *out, size_t out_size);
// The progress dialog draws these statuses in the warning colour.
bool status_is_warning(const char *text);

// The disc patterns the disc-set frame asks for, and their filter label.
extern const char *const kDiscPatterns[5];
extern const char *const kDiscFilterLabel;
// The set-up wizard's frame through which every disc of a multi-disc title
// is located: the count line, one row per disc with its Browse button, and
// "Find other discs".
void draw_setup_disc_frame(LauncherModel *model, const LauncherTheme &theme);
