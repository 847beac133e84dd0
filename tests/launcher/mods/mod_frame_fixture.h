// Frames of the mod widgets on a windowless Dear ImGui context: a model over
// the fake provider, the text each frame writes, and the ways a user reaches
// an item (remote activation as the keyboard does it, typed characters and
// the end of an edit).
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_style.h"
#include "tests/launcher/launcher_imgui_fixture.h"
#include "tests/launcher/mods/fake_mod_provider.h"

class ModFrameTest : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    build_fonts(1.0f, theme_);
    launcher_style_apply(theme_);
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, nullptr, nullptr);
  }

  // Points the model at the fake's table as it is now.
  void use_provider() {
    table_ = fake_.table();
    model_->mod_provider = &table_;
  }

  // One frame of `body` in a host window at the origin, its logged text
  // kept in log_.
  template <class Body>
  void frame(Body body, ImVec2 mouse = ImVec2(-1, -1), bool down = false) {
    ImGuiIO &io = ImGui::GetIO();
    if (leave_) {
      mouse = ImVec2(990, 850);
      down = true;
      leave_ = false;
    }
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 860));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::LogToBuffer();
    body();
    log_ = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
  }

  // A click is a hover, a press and a release on three frames.
  template <class Body>
  void click(Body body, ImVec2 at) {
    frame(body, at, false);
    frame(body, at, true);
    frame(body, at, false);
  }

  // Where the first line's option field sits in the host window: the option
  // editors put it at x 260.
  static ImVec2 first_option_field() {
    ImGuiWindow *host = window_named("host");
    return ImVec2(host->DC.CursorStartPos.x + 260.0f + 20.0f, host->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2);
  }

  static void type(const char *text) {
    for (; *text; ++text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(*text));
  }

  // The next frame ends the current edit, as a press on an empty spot does.
  void leave_field() { leave_ = true; }

  bool logged(const char *text) const { return log_.find(text) != std::string::npos; }

  LauncherTheme theme_ = launcher_theme_default();
  std::unique_ptr<LauncherModel> model_;
  FakeModProvider fake_;
  ZazuroLauncherCModProvider table_{};
  std::string log_;
  bool leave_ = false;
};
