// The emoji sprites' Dear ImGui side: their glyphs in the font atlas and the
// input field callback that converts as the player types.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/window/ui/emoji_text.h"

void emoji_atlas_add_glyphs(ImFontAtlas *atlas, ImFont *font, float font_px) {
  for (EmojiSprite &s : g_emoji_sprites) {
    s.glyph_id = -1;
    if (!s.ready || !atlas || !font) continue;
    s.glyph_id = atlas->AddCustomRectFontGlyph(font, ImWchar(s.codepoint), s.width, s.height, float(s.width + 1),
                                               ImVec2(0.0f, (font_px - float(s.height)) / 2.0f));
  }
}

void emoji_atlas_write_pixels(ImFontAtlas *atlas) {
  g_emoji_atlas_dirty = false;
  if (!atlas) return;
  bool any = false;
  for (const EmojiSprite &s : g_emoji_sprites) any |= s.glyph_id >= 0;
  if (!any) return;
  unsigned char *tex = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
  if (!tex) return;
  for (const EmojiSprite &s : g_emoji_sprites) {
    if (s.glyph_id < 0) continue;
    const ImFontAtlasCustomRect *r = atlas->GetCustomRectByIndex(s.glyph_id);
    if (!r || !r->IsPacked()) continue;
    const int w = std::min({s.width, int(r->Width), tw - int(r->X)});
    const int h = std::min({s.height, int(r->Height), th - int(r->Y)});
    for (int y = 0; y < h; y++)
      std::memcpy(tex + (size_t(r->Y + y) * tw + r->X) * 4, s.pixels.data() + size_t(y) * s.width * 4, size_t(w) * 4);
    // The text colour would otherwise tint the picture; a coloured glyph
    // takes only the text's alpha.
    if (r->Font)
      if (ImFontGlyph *g = const_cast<ImFontGlyph *>(r->Font->FindGlyphNoFallback(ImWchar(s.codepoint))))
        g->Colored = 1;
  }
  atlas->TexPixelsUseColors = true;
}

int emoji_input_callback(ImGuiInputTextCallbackData *data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit || !data->Buf) return 0;
  char plain[1024], shown[1024];
  emoji_restore(data->Buf, plain);
  emoji_display(plain, shown, sizeof shown);
  const size_t shown_len = std::strlen(shown);
  if (std::strcmp(shown, data->Buf) == 0 || shown_len >= size_t(std::max(data->BufSize, 0))) return 0;
  // Where the cursor belongs: after the converted text before it.
  char head[1024];
  const size_t cursor = size_t(std::clamp(data->CursorPos, 0, std::min(data->BufTextLen, 1023)));
  std::memcpy(head, data->Buf, cursor);
  head[cursor] = 0;
  emoji_restore(head, plain);
  emoji_display(plain, head, sizeof head);
  const int at = int(std::min(std::strlen(head), shown_len));
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, shown);
  data->CursorPos = data->SelectionStart = data->SelectionEnd = at;
  return 0;
}
