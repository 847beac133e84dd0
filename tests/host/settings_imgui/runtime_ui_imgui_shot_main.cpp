// Draws the runtime settings front end in a real OpenGL window (run under
// Xvfb) and compares the window's pixels with a reviewed reference picture.
// Usage: runtime_ui_imgui_shot OUT.ppm [REFERENCE.png [WIDTH HEIGHT]]:
// status 0 when the picture matches (or no reference was given), 1 when it
// differs, 2 when the window or GL could not be set up.
// runtime_ui_imgui_shot --clicks: clicks rows and buttons with the pointer
// and checks what changed; status 0 when every check holds.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/settings_imgui/runtime_ui_imgui.h"
#include "tests/support/picture_compare.h"

namespace {

// Backs the value callbacks, keyed by item id. The start values matter to the click checks: vsync
// goes from 1 to 0 and scale from 3 to 4. The text row and the reset button have no entry.
std::map<std::string, int32_t> g_values = {{"video.vsync", 1}, {"video.scale", 3}, {"video.filter", 1},
                                           {"audio.volume", 80}};

bool get_value(void *, const ZazuroRuntimeUiItem *item, int32_t *out) {
  // A lookup with find leaves the map as it is for an unknown id; the caller then gets false and
  // *out is not written.
  const auto it = g_values.find(item->id);
  if (it == g_values.end()) return false;
  *out = it->second;
  return true;
}
bool set_value(void *, const ZazuroRuntimeUiItem *item, int32_t v) {
  g_values[item->id] = v;
  return true;
}
// One string serves whichever item asks, since the text callbacks ignore the item. The Escape
// check compares it with this start value.
std::string g_text = "Lumerai";

bool get_text(void *, const ZazuroRuntimeUiItem *, char *buffer, size_t size) {
  // Cuts a text longer than size - 1 bytes and still ends it with a null.
  std::snprintf(buffer, size, "%s", g_text.c_str());
  return true;
}
bool set_text(void *, const ZazuroRuntimeUiItem *, const char *text) {
  g_text = text;
  return true;
}

bool read_png(const std::string &path, int *w, int *h, std::vector<uint8_t> *px) {
  int channels = 0;
  // Asking for 3 channels makes the data RGB whatever the file holds, so the copy below is exactly
  // w * h * 3 bytes; channels only receives the file's own count.
  uint8_t *data = stbi_load(path.c_str(), w, h, &channels, 3);
  if (!data) return false;
  px->assign(data, data + size_t(*w) * *h * 3);
  stbi_image_free(data);
  return true;
}

}  // namespace

// A pointer target in window coordinates, with the origin at the top left.
struct Click {
  float x, y;
};

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const bool clicks = std::string(argv[1]) == "--clicks";
  // The size is taken only when both numbers are given; a width alone leaves 800 x 600.
  const int width = argc >= 5 ? std::atoi(argv[3]) : 800, height = argc >= 5 ? std::atoi(argv[4]) : 600;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 2;
  }
  // Context attributes count only if set before the window and context are created. Core 3.2 goes
  // with the GLSL 150 shaders requested below.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_Window *window = SDL_CreateWindow("settings", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!gl) {
    std::fprintf(stderr, "window/GL: %s\n", SDL_GetError());
    return 2;
  }
  SDL_GL_MakeCurrent(window, gl);
  SDL_GL_SetSwapInterval(0);
  ImGui::CreateContext();
  // Without an ini file, window positions kept from an earlier run cannot change the picture.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init("#version 150");

  const char *const filters[] = {"Nearest", "Linear"};
  ZazuroRuntimeUiItem items[6] = {};
  items[0] = {"video.vsync", "Video", "VSync", "Wait for the display's refresh.", 0, 0, 1, 1, nullptr, 0, nullptr};
  items[1] = {"video.scale", "Video", "Window scale", "", 1, 1, 8, 1, nullptr, 0, nullptr};
  items[2] = {"video.filter", "Video", "Filter", "Nearest or linear sampling.", 2, 0, 1, 1, filters, 2, nullptr};
  items[3] = {"video.name", "Video", "Save name", "", 4, 0, 0, 0, nullptr, 0, nullptr};
  items[4] = {"audio.volume", "Audio", "Volume", "", 1, 0, 100, 5, nullptr, 0, nullptr};
  items[5] = {"system.reset", "System", "Reset game", "", 3, 0, 0, 0, nullptr, 0, nullptr};
  ZazuroRuntimeUiDesc desc{};
  desc.title = "Settings";
  desc.subtitle = "Orvandel Lumerai";
  desc.items = items;
  desc.item_count = 6;
  desc.get_value = get_value;
  desc.set_value = set_value;
  desc.get_text = get_text;
  desc.set_text = set_text;
  ZazuroRuntimeUi *ui = zazuro_runtime_ui_create(&desc);
  zazuro_runtime_ui_open(ui);
  zazuro_runtime_ui_enter_section(ui, 0);
  // Makes Filter the current row. The Video items come first in the array, so 2 is its index there
  // as well as in the section.
  ui->item = 2;

  // Clicks (two-pane layout of 800 x 600): the VSync row, the Window scale
  // row, then its "+" button; each is a press frame and a release frame.
  const Click kClicks[] = {{400, 160}, {400, 225}, {692, 225}};
  // Then the text row: edit, type Q, Escape.
  const int text_start = 4 + 3 * 4;
  // With clicks that is 16 + 6 = 22 frames, so the last check, at t == 5, falls on frame 21, the
  // final one.
  const int frames = clicks ? text_start + 6 : 4;
  std::vector<uint8_t> rows(size_t(width) * height * 4);
  int failures = 0;
  // Counts a mismatch and carries on, so one run reports each failed check.
  auto expect = [&](const char *what, int32_t got, int32_t want) {
    if (got == want) return;
    std::fprintf(stderr, "%s: %d, expected %d\n", what, got, want);
    failures++;
  };
  for (int frame = 0; frame < frames; frame++) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    // The backends fill io first; the scripted pointer and keys are written over that, before
    // ImGui::NewFrame reads them.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO &io = ImGui::GetIO();
    // The pointer stays away from the window (no row hovered) except while
    // a click is played: two frames over the target, pressed then released.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (int b = 0; b < 5; b++) io.MouseDown[b] = false;
    // Four frames per click, starting at frame 4: step / 4 picks the click and step % 4 its phase.
    // Frame 13 gives step 9, which is click 2 (the "+") in phase 1, the release.
    const int step = frame - 4;
    const int played = int(sizeof kClicks / sizeof kClicks[0]);
    if (clicks && step >= 0 && step / 4 < played && step % 4 < 2) {
      io.MousePos = ImVec2(kClicks[step / 4].x, kClicks[step / 4].y);
      io.MouseDown[0] = step % 4 == 0;
    }
    // Checked two frames after the release. The checks build on each other: the row click must
    // leave the scale at 3 for "+" to make it 4.
    if (clicks && step >= 0 && step % 4 == 3) {
      if (step / 4 == 0) expect("VSync after clicking its row", g_values["video.vsync"], 0);
      if (step / 4 == 1) expect("Window scale after clicking its row", g_values["video.scale"], 3);
      if (step / 4 == 2) expect("Window scale after clicking +", g_values["video.scale"], 4);
    }
    // Cleared on each frame, so Escape is down for frame 19 alone and ImGui sees a single press.
    io.KeysDown[SDL_SCANCODE_ESCAPE] = false;
    const int t = frame - text_start;
    if (clicks && t == 0) {
      ui->item = 3;
      zazuro_runtime_ui_adjust_current(ui, 1, 1, 0);  // accept: editing starts
    }
    if (clicks && t == 2) io.AddInputCharacter('Q');
    if (clicks && t == 3) io.KeysDown[SDL_SCANCODE_ESCAPE] = true;
    if (clicks && t == 5) {
      // Escape must both end the editing and drop the typed Q, leaving the stored text unchanged.
      expect("editing after Escape", ui->text_editing, 0);
      if (g_text != "Lumerai") std::fprintf(stderr, "text after Escape: %s\n", g_text.c_str()), failures++;
    }
    ImGui::NewFrame();
    zazuro_runtime_ui_render_imgui(ui);
    ImGui::Render();
    glViewport(0, 0, width, height);
    glClearColor(0.25f, 0.45f, 0.30f, 1.0f);  // the "game" under the menu
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    // Read before the swap, because the back buffer's content is undefined afterwards. Frame 3 is
    // also the last one before any click is played.
    if (frame == 3) glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    SDL_GL_SwapWindow(window);
  }
  // The renderer backend frees its GL objects here, so the GL context must still exist; both
  // backends go before the ImGui context they are attached to.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  zazuro_runtime_ui_destroy(ui);
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  // Leaves before the picture is written, since argv[1] is the option here and not an output path.
  if (clicks) {
    std::printf("%d failed checks\n", failures);
    return failures ? 1 : 0;
  }
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  // OpenGL returns the bottom row first and PPM wants the top row first: at height 600, y = 0
  // reads row 599. Alpha is dropped on the way.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int c = 0; c < 3; c++)
        rgb[(size_t(y) * width + x) * 3 + c] = rows[(size_t(height - 1 - y) * width + x) * 4 + c];
  // Written before the comparison, so a run that differs still leaves its picture to look at.
  std::ofstream(argv[1], std::ios::binary) << "P6\n" << width << " " << height << "\n255\n"
                                           << std::string(rgb.begin(), rgb.end());

  if (argc < 3) return 0;
  int rw = 0, rh = 0;
  std::vector<uint8_t> ref;
  // The sizes must agree because the comparison below gets one pixel count for both buffers.
  if (!read_png(argv[2], &rw, &rh, &ref) || rw != width || rh != height) {
    std::fprintf(stderr, "cannot read reference %s\n", argv[2]);
    return 1;
  }
  const size_t pixels = size_t(width) * height;
  const size_t differing = testsupport::differing_pixels(rgb.data(), ref.data(), pixels);
  std::printf("%zu of %d pixels differ from the reference\n", differing, width * height);
  return testsupport::few_enough_differ(differing, pixels) ? 0 : 1;
}
