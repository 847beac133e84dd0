#include "launcher/window/ui/launcher_style.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/emoji_text.h"
#include "launcher/window/ui/imgui_compat.h"
#include "launcher/window/ui/launcher_assets.h"

namespace {

constexpr const char *kMainFont = "assets/fonts/LatoLatin-Regular.ttf";
constexpr const char *kJapaneseFont = "assets/fonts/NotoSansJP-Subset.ttf";
constexpr const char *kSymbolsFont = "assets/fonts/NotoSansSymbols2-Regular.ttf";

// Latin-1 and the general punctuation dashes and quotes.
const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// The monochrome emoji font covers only code points above U+FFFF, which
// this Dear ImGui's 16-bit characters cannot hold, so it is not merged.

ImVec4 color(const float c[4]) { return ImVec4(c[0], c[1], c[2], c[3]); }

uint32_t be32(const unsigned char *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Whether the face at `offset` has a table directory that fits the file and
// the tables the rasteriser reads. The atlas build trusts these offsets
// blindly, so a truncated or foreign file must be turned away here.
bool face_sane(const unsigned char *d, size_t size, size_t offset) {
  if (offset > size || size - offset < 12) return false;
  const size_t tables = (size_t(d[offset + 4]) << 8) | d[offset + 5];
  if (tables == 0 || tables > (size - offset - 12) / 16) return false;
  const bool cff = memcmp(d + offset, "OTTO", 4) == 0;
  int needed = 0;  // cmap, head, hhea, hmtx, and glyf with loca or CFF
  for (size_t i = 0; i < tables; ++i) {
    const unsigned char *rec = d + offset + 12 + 16 * i;
    const uint64_t start = be32(rec + 8), length = be32(rec + 12);
    if (start + length > size) return false;
    static const char *const kTags[] = {"cmap", "head", "hhea", "hmtx", "glyf", "loca", "CFF "};
    for (int k = 0; k < 7; ++k)
      if (memcmp(rec, kTags[k], 4) == 0) needed |= 1 << k;
  }
  const int outline = cff ? 1 << 6 : (1 << 4) | (1 << 5);
  return (needed & (0xF | outline)) == (0xF | outline);
}

// The first face of a TrueType/OpenType file or collection looks usable.
bool font_sane(const unsigned char *d, size_t size) {
  if (size < 16) return false;
  if (memcmp(d, "ttcf", 4) == 0) return be32(d + 8) > 0 && face_sane(d, size, be32(d + 12));
  static const unsigned char kTags[][4] = {{0, 1, 0, 0}, {'t', 'r', 'u', 'e'}, {'O', 'T', 'T', 'O'}};
  for (const auto &tag : kTags)
    if (memcmp(d, tag, 4) == 0) return face_sane(d, size, 0);
  return false;
}

// A font file read whole into memory the atlas will own, or null when it
// cannot be read or is not a usable font.
void *read_font(const char *path, int *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return nullptr;
  void *data = nullptr;
  long n = -1;
  if (fseek(f, 0, SEEK_END) == 0) n = ftell(f);
  if (n > 0 && n < INT32_MAX && fseek(f, 0, SEEK_SET) == 0) {
    data = ImGui::MemAlloc(static_cast<size_t>(n));
    if (fread(data, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
      ImGui::MemFree(data);
      data = nullptr;
    }
  }
  fclose(f);
  if (!data) return nullptr;
  if (!font_sane(static_cast<const unsigned char *>(data), static_cast<size_t>(n))) {
    ImGui::MemFree(data);
    return nullptr;
  }
  *size = static_cast<int>(n);
  return data;
}

bool add_font_file(ImFontAtlas *atlas, const char *relative, ImFontConfig cfg, const ImWchar *ranges) {
  const char *path = launcher_asset_path(relative);
  int size = 0;
  void *data = read_font(path, &size);
  if (!data) return false;
  const char *slash = strrchr(relative, '/');
  snprintf(cfg.Name, sizeof cfg.Name, "%s", slash ? slash + 1 : relative);  // the name field is short
  return atlas->AddFontFromMemoryTTF(data, size, cfg.SizePixels, &cfg, ranges) != nullptr;
}

bool build(ImFontAtlas *atlas, const LauncherTheme &t, float scale, bool with_files) {
  atlas->Clear();
  ImFontConfig cfg;
  cfg.OversampleH = 2;
  cfg.OversampleV = 2;
  cfg.SizePixels = t.font_size * scale;
  if (!with_files || !add_font_file(atlas, kMainFont, cfg, kMainRanges)) {
    ImFontConfig fallback = cfg;
    fallback.OversampleH = fallback.OversampleV = 1;  // a bitmap font: nothing to gain
    atlas->AddFontDefault(&fallback);
  }
  if (with_files) {
    cfg.MergeMode = true;
    // Without the shipped subset this is the full CJK collection's first
    // face, the largest part of the build (a few tenths of a second at
    // most), paid only when the UI scale changes.
    add_font_file(atlas, kJapaneseFont, cfg, atlas->GetGlyphRangesJapanese());
    cfg.PixelSnapH = true;
    add_font_file(atlas, kSymbolsFont, cfg, kSymbolRanges);
  }
  // The colour emoji sprites ride on the main font as coloured glyphs.
  emoji_atlas_add_glyphs(atlas, atlas->Fonts.empty() ? nullptr : atlas->Fonts[0], cfg.SizePixels);
  return atlas->Build();
}

}  // namespace

void launcher_style_apply(const LauncherTheme &t) {
  ImGuiStyle s;
  ImGui::StyleColorsDark(&s);
  ImVec4 *c = s.Colors;
  c[ImGuiCol_WindowBg] = color(t.bg);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = color(t.surface);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = color(t.control);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
      c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = color(t.control_hover);
  c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = color(t.border);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = color(t.primary);
  c[ImGuiCol_Text] = color(t.text);
  c[ImGuiCol_TextDisabled] = color(t.text_muted);
  c[ImGuiCol_NavHighlight] = color(t.info);
  compat_set_link_color(color(t.accent));
  s.FramePadding = ImVec2(t.space_m, t.space_s);
  s.ItemSpacing = ImVec2(t.space_m, t.space_s);
  s.WindowPadding = ImVec2(t.space_l, t.space_l);
  s.FrameRounding = s.GrabRounding = t.radius_s;
  s.WindowRounding = s.ChildRounding = t.radius_l;
  s.ChildBorderSize = 1.0f;
  s.FrameBorderSize = 1.0f;
  ImGui::GetStyle() = s;
}

bool launcher_fonts_build_atlas(const LauncherTheme &t, float ui_scale) {
  const float scale = ui_scale > 0.0f ? ui_scale : 1.0f;
  ImGuiIO &io = ImGui::GetIO();
  // Sprites are rendered at the atlas's own pixel size, as the glyphs are,
  // so they stay sharp at any UI scale.
  emoji_sprites_set_px(int(t.font_size * scale + 0.5f));
  // A font file that opens but will not rasterise fails the whole build:
  // then the default font alone stands in.
  bool ok = build(io.Fonts, t, scale, true) || build(io.Fonts, t, scale, false);
  // Cleared even when nothing was built, or every frame would try again.
  if (ok)
    emoji_atlas_write_pixels(io.Fonts);
  else
    g_emoji_atlas_dirty = false;
  io.FontGlobalScale = 1.0f / scale;
  return ok;
}

bool launcher_fonts_rebuild(const LauncherTheme &t, float ui_scale) {
  ImGuiIO &io = ImGui::GetIO();
  const bool had_texture = io.Fonts->TexID != ImTextureID();
  const bool ok = launcher_fonts_build_atlas(t, ui_scale);
  static bool logged = false;
  if (!logged) {
    logged = true;
    std::fprintf(stderr, "[rui] color emoji backend: %s; flags: %s\n", zazuro_emoji_backend_name(),
                 zazuro_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  // Before the renderer's first frame there is no texture yet, and that
  // frame creates it from the atlas as it stands; making one here as well
  // would leave the first one behind.
  if (had_texture && io.BackendRendererUserData) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  launcher_style_apply(t);
  return ok;
}
