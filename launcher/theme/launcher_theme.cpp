// The theme records. The default theme's colours are its designer's own
// floats; the other families' come from their hex swatches, to three
// decimals.
#include "launcher/theme/launcher_theme.h"

#include "launcher/model/model_text.h"

namespace {

// One row of a theme's colour list. It has no alpha because make_theme gives each of these colours
// an alpha of 1.
struct Rgb {
  float r, g, b;
};

// The colours in their numbered order.
constexpr float (LauncherTheme::*kColorFields[kLauncherThemeColorCount])[4] = {
    &LauncherTheme::bg,           &LauncherTheme::bg_alt,
    &LauncherTheme::surface,      &LauncherTheme::surface_raised,
    &LauncherTheme::control,      &LauncherTheme::control_hover,
    &LauncherTheme::border,       &LauncherTheme::primary,
    &LauncherTheme::primary_dark, &LauncherTheme::on_primary,
    &LauncherTheme::accent,       &LauncherTheme::text,
    &LauncherTheme::text_muted,   &LauncherTheme::ok,
    &LauncherTheme::warn,         &LauncherTheme::info,
    &LauncherTheme::shadow,
};

// Everything but the thirteen family colours and the scan-line switch is
// shared by every theme.
constexpr LauncherTheme make_theme(const Rgb (&c)[13], int32_t scanlines) {
  // Row i of the list goes to entry i of kColorFields, so the rows run from bg through text_muted.
  // Reordering the first thirteen entries there would silently recolour every theme. A list with
  // fewer than thirteen rows still compiles, and its missing last rows come out black.
  LauncherTheme t{};
  for (int i = 0; i < 13; ++i) {
    // Applying the member pointer yields a reference to the array inside t, so the writes below
    // land in the theme and not in a copy.
    float(&dst)[4] = t.*kColorFields[i];
    dst[0] = c[i].r;
    dst[1] = c[i].g;
    dst[2] = c[i].b;
    dst[3] = 1.0f;
  }
  // The last four colours, entries 13 to 16 of kColorFields, are the same in every theme. The
  // shadow is the only colour that is not opaque: black at 18 percent.
  const float ok[4] = {0.275f, 0.89f, 0.608f, 1.0f};
  const float warn[4] = {0.961f, 0.698f, 0.235f, 1.0f};
  const float info[4] = {0.22f, 0.882f, 0.902f, 1.0f};
  const float shadow[4] = {0.0f, 0.0f, 0.0f, 0.18f};
  // Arrays cannot be assigned whole, so the four components are copied one by one.
  for (int i = 0; i < 4; ++i) {
    t.ok[i] = ok[i];
    t.warn[i] = warn[i];
    t.info[i] = info[i];
    t.shadow[i] = shadow[i];
  }
  // Spacing, radii, font size and layout sizes are set here and nowhere else, so changing themes
  // alters colours and scan lines but leaves these measures as they are.
  t.space_xs = 4.0f;
  t.space_s = 8.0f;
  t.space_m = 16.0f;
  t.space_l = 24.0f;
  t.radius_s = 6.0f;
  t.radius_l = 14.0f;
  t.layout_size = 44.0f;
  t.font_size = 18.0f;
  t.layout_sizes[0] = 34.0f;
  t.layout_sizes[1] = 13.0f;
  t.glow_width = 2.5f;
  t.scanlines = scanlines;
  return t;
}

// Rows have no labels, so count them: the eighth is primary, the ninth primary_dark, the tenth
// on_primary and the eleventh accent. Here primary and accent hold the same violet, and a change
// to one does not carry over to the other.
constexpr LauncherTheme kDefaultTheme = make_theme(
    {
        {0.039f, 0.051f, 0.086f},
        {0.071f, 0.09f, 0.145f},
        {0.078f, 0.102f, 0.157f},
        {0.125f, 0.165f, 0.243f},
        {0.106f, 0.137f, 0.208f},
        {0.145f, 0.188f, 0.278f},
        {0.169f, 0.208f, 0.314f},
        {0.604f, 0.361f, 1.0f},
        {0.431f, 0.247f, 0.812f},
        {1.0f, 1.0f, 1.0f},
        {0.604f, 0.361f, 1.0f},
        {0.925f, 0.933f, 0.965f},
        {0.529f, 0.565f, 0.659f},
    },
    1);

// The conversion from a swatch is byte / 255 rounded to three decimals: the primary 0.18, 0.49,
// 1.0 comes from the bytes 46, 125 and 255.
constexpr LauncherTheme kPSTheme = make_theme(
    {
        {0.039f, 0.047f, 0.078f},
        {0.063f, 0.078f, 0.122f},
        {0.071f, 0.094f, 0.149f},
        {0.11f, 0.153f, 0.251f},
        {0.086f, 0.114f, 0.18f},
        {0.129f, 0.176f, 0.271f},
        {0.157f, 0.196f, 0.282f},
        {0.18f, 0.49f, 1.0f},
        {0.102f, 0.353f, 0.839f},
        {1.0f, 1.0f, 1.0f},
        {0.18f, 0.49f, 1.0f},
        {0.91f, 0.925f, 0.961f},
        {0.494f, 0.541f, 0.639f},
    },
    0);

constexpr LauncherTheme kGBATheme = make_theme(
    {
        {0.047f, 0.043f, 0.09f},
        {0.082f, 0.075f, 0.145f},
        {0.094f, 0.086f, 0.165f},
        {0.145f, 0.133f, 0.247f},
        {0.118f, 0.11f, 0.2f},
        {0.161f, 0.149f, 0.271f},
        {0.204f, 0.188f, 0.325f},
        {0.463f, 0.427f, 0.945f},
        {0.325f, 0.29f, 0.741f},
        {1.0f, 1.0f, 1.0f},
        {0.463f, 0.427f, 0.945f},
        {0.922f, 0.918f, 0.957f},
        {0.525f, 0.51f, 0.647f},
    },
    0);

// on_primary is nearly black here, where the default theme has white: the primary is a bright
// cyan, and white on it would be hard to read. The accent is a separate blue.
constexpr LauncherTheme kNDSTheme = make_theme(
    {
        {0.035f, 0.043f, 0.055f},
        {0.059f, 0.071f, 0.086f},
        {0.075f, 0.086f, 0.102f},
        {0.114f, 0.133f, 0.157f},
        {0.094f, 0.11f, 0.129f},
        {0.133f, 0.165f, 0.192f},
        {0.204f, 0.235f, 0.267f},
        {0.078f, 0.788f, 0.886f},
        {0.047f, 0.553f, 0.667f},
        {0.02f, 0.043f, 0.055f},
        {0.329f, 0.573f, 0.929f},
        {0.925f, 0.941f, 0.957f},
        {0.557f, 0.596f, 0.639f},
    },
    0);

// The surface is slightly darker than bg_alt here, 0.098 against 0.106 in red, while in the other
// themes it is lighter. Code should not take the order of the rows for an order of brightness.
constexpr LauncherTheme kN64Theme = make_theme(
    {
        {0.075f, 0.078f, 0.086f},
        {0.106f, 0.11f, 0.122f},
        {0.098f, 0.102f, 0.114f},
        {0.145f, 0.153f, 0.169f},
        {0.125f, 0.129f, 0.145f},
        {0.176f, 0.184f, 0.204f},
        {0.204f, 0.212f, 0.235f},
        {0.878f, 0.227f, 0.184f},
        {0.686f, 0.145f, 0.114f},
        {1.0f, 1.0f, 1.0f},
        {0.204f, 0.451f, 0.878f},
        {0.929f, 0.933f, 0.945f},
        {0.541f, 0.557f, 0.596f},
    },
    0);

constexpr LauncherTheme kNESTheme = make_theme(
    {
        {0.051f, 0.055f, 0.063f},
        {0.086f, 0.094f, 0.106f},
        {0.098f, 0.106f, 0.118f},
        {0.149f, 0.161f, 0.18f},
        {0.125f, 0.137f, 0.153f},
        {0.173f, 0.188f, 0.212f},
        {0.2f, 0.216f, 0.239f},
        {0.898f, 0.196f, 0.153f},
        {0.659f, 0.118f, 0.09f},
        {1.0f, 1.0f, 1.0f},
        {0.898f, 0.196f, 0.153f},
        {0.925f, 0.925f, 0.933f},
        {0.541f, 0.557f, 0.588f},
    },
    1);

// The accent is the default theme's violet, not this family's pink primary.
constexpr LauncherTheme kGBCTheme = make_theme(
    {
        {0.055f, 0.039f, 0.063f},
        {0.09f, 0.063f, 0.102f},
        {0.102f, 0.071f, 0.114f},
        {0.157f, 0.106f, 0.176f},
        {0.129f, 0.09f, 0.145f},
        {0.18f, 0.125f, 0.204f},
        {0.235f, 0.161f, 0.263f},
        {0.859f, 0.239f, 0.616f},
        {0.643f, 0.157f, 0.451f},
        {1.0f, 1.0f, 1.0f},
        {0.604f, 0.361f, 1.0f},
        {0.937f, 0.918f, 0.945f},
        {0.596f, 0.541f, 0.62f},
    },
    0);

// on_primary repeats the bg colour, so whatever is drawn with it on the green primary is dark. The
// accent is again the default theme's violet.
constexpr LauncherTheme kGBTheme = make_theme(
    {
        {0.043f, 0.055f, 0.031f},
        {0.071f, 0.09f, 0.051f},
        {0.082f, 0.102f, 0.059f},
        {0.122f, 0.153f, 0.086f},
        {0.098f, 0.125f, 0.071f},
        {0.141f, 0.176f, 0.098f},
        {0.18f, 0.22f, 0.125f},
        {0.545f, 0.675f, 0.059f},
        {0.376f, 0.51f, 0.098f},
        {0.043f, 0.055f, 0.031f},
        {0.604f, 0.361f, 1.0f},
        {0.914f, 0.929f, 0.878f},
        {0.545f, 0.573f, 0.475f},
    },
    0);

constexpr LauncherTheme kGenesisTheme = make_theme(
    {
        {0.035f, 0.047f, 0.075f},
        {0.059f, 0.082f, 0.129f},
        {0.067f, 0.094f, 0.149f},
        {0.106f, 0.153f, 0.235f},
        {0.082f, 0.114f, 0.176f},
        {0.122f, 0.173f, 0.263f},
        {0.149f, 0.204f, 0.298f},
        {0.09f, 0.635f, 0.902f},
        {0.055f, 0.451f, 0.702f},
        {1.0f, 1.0f, 1.0f},
        {0.09f, 0.635f, 0.902f},
        {0.914f, 0.929f, 0.961f},
        {0.498f, 0.545f, 0.643f},
    },
    1);

char lower(char c) { return launcher_text::ascii_lower(c); }

}  // namespace

// The pointer may be changed but the themes may not. It starts at a compile-time constant, so it
// can be followed from the very beginning, before any theme has been chosen.
const LauncherTheme *g_th = &kDefaultTheme;

const LauncherTheme &launcher_theme_default() { return kDefaultTheme; }

const LauncherTheme &launcher_theme_get(LauncherThemeId id) {
  switch (id) {
    case LauncherThemeId::PS: return kPSTheme;
    case LauncherThemeId::GBA: return kGBATheme;
    case LauncherThemeId::NDS: return kNDSTheme;
    case LauncherThemeId::N64: return kN64Theme;
    case LauncherThemeId::NES: return kNESTheme;
    case LauncherThemeId::GBC: return kGBCTheme;
    case LauncherThemeId::GB: return kGBTheme;
    case LauncherThemeId::Genesis: return kGenesisTheme;
    // Default is listed by name and there is no default label, so a compiler that checks enum
    // switches can point out a new id without a case. A value outside the enum ends at the last
    // return.
    case LauncherThemeId::Default: break;
  }
  return kDefaultTheme;
}

// Keys are short family tags ("gba", "PS1", "n64"...): only the first two or
// three characters decide, and the text after them is ignored.
const LauncherTheme &launcher_theme_for_key(const char *key) {
  if (!key || !*key) return kDefaultTheme;
  const char c0 = lower(key[0]);
  const char c1 = lower(key[1]);
  // A one-letter key has its terminator at key[1], and key[2] would lie beyond the text, so the
  // third character is read only when the second exists.
  const char c2 = c1 ? lower(key[2]) : '\0';
  switch (c0) {
    case 'g':
      if (c1 == 'b') {
        if (c2 == 'a') return kGBATheme;
        if (c2 == 'c') return kGBCTheme;
        // Reached by "gb" alone and by "gb" with any third character other than a or c, so the two
        // longer tags have to be tested first.
        return kGBTheme;
      }
      if (c1 == 'e') return kGenesisTheme;
      break;
    case 'n':
      // All three characters must match in this group: "n6" or "nintendo" gets the default theme,
      // while "n64" and "nes" find theirs.
      if (c1 == 'd' && c2 == 's') return kNDSTheme;
      if (c1 == '6' && c2 == '4') return kN64Theme;
      if (c1 == 'e' && c2 == 's') return kNESTheme;
      break;
    case 'p':
      // Two characters are enough here, so "ps", "PS1" and "psx" all give the same theme.
      if (c1 == 's') return kPSTheme;
      break;
    default: break;
  }
  return kDefaultTheme;
}

// Index 0 is bg and 7 is primary, in the order of kColorFields. The result points at four floats
// inside the given theme and not at a copy, so it is valid only while that theme exists. Callers
// must check for null before reading a colour whose index may be out of range.
const float *launcher_theme_color(const LauncherTheme &theme, int index) {
  if (index < 0 || index >= kLauncherThemeColorCount) return nullptr;
  return theme.*kColorFields[index];
}
