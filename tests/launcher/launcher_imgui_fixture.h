// A Dear ImGui context with no window: the launcher's fonts built into a CPU
// atlas and its style applied, for drawing the views headless.
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>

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

  ImGuiContext *ctx_ = nullptr;
};
