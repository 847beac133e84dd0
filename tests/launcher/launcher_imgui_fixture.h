// A Dear ImGui context with no window: the launcher's fonts built into a CPU
// atlas and its style applied, for drawing the views headless.
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <initializer_list>

#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_style.h"

class LauncherImGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
  }
  void TearDown() override { ImGui::DestroyContext(ctx_); }

  // The atlas as a renderer would take it, then the theme's style.
  void build_fonts(float scale = 1.0f, const LauncherTheme &theme = launcher_theme_default()) {
    ASSERT_TRUE(launcher_fonts_build_atlas(theme, scale));
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ASSERT_NE(pixels, nullptr);
    ASSERT_GT(w, 0);
  }

  // The window named `name`, or the first whose name holds it.
  static ImGuiWindow *window_named(const char *name) {
    for (ImGuiWindow *w : GImGui->Windows)
      if (!std::strcmp(w->Name, name) || std::strstr(w->Name, name)) return w;
    return nullptr;
  }

  // The id an item gets in `window` under the given id scopes.
  static ImGuiID id_in(ImGuiWindow *window, std::initializer_list<const char *> path) {
    ImGuiID id = window->ID;
    for (const char *p : path) id = ImHashStr(p, 0, id);
    return id;
  }

  // Activates the item, as the keyboard's activation does, in the next frame.
  static void activate(ImGuiID id) {
    GImGui->NavInputSource = ImGuiInputSource_Keyboard;
    ImGui::ActivateItem(id);
  }

  ImGuiContext *ctx_ = nullptr;
};
