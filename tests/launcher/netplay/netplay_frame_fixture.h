// A model over the fake netplay table, and frames of the netplay drawing
// widgets on a windowless Dear ImGui context: the text each frame writes,
// and the ways a user reaches an item.
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_style.h"
#include "launcher/window/ui/netplay_shared.h"
#include "tests/launcher/launcher_imgui_fixture.h"
#include "tests/launcher/netplay/fake_netplay_table.h"

// The model and the fake alone, for the routines that do not draw.
class NetplayModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, nullptr, nullptr);
    use_table();
  }
  // Points the model at the fake's table as it is now (a test's changes to
  // `table_` count from then on too: the model keeps the pointer).
  void use_table() {
    table_ = fake_.table();
    model_->netplay_usable = true;
    model_->netplay = &table_;
  }
  LauncherModel *m() { return model_.get(); }

  FakeNetplay fake_;
  ZazuroLauncherCNetplayCallbacks table_{};
  std::unique_ptr<LauncherModel> model_;
};

class NetplayFrameTest : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    build_fonts(1.0f, theme_);
    launcher_style_apply(theme_);
    g_th = &theme_;
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, nullptr, nullptr);
    table_ = fake_.table();
    model_->netplay_usable = true;
    model_->netplay = &table_;
    // Every top-level window's end stops Dear ImGui's log and empties its
    // buffer (a popup's too); logged to the clipboard, each stretch arrives
    // here instead.
    ImGuiIO &io = ImGui::GetIO();
    io.ClipboardUserData = &log_;
    io.SetClipboardTextFn = [](void *user, const char *text) { *static_cast<std::string *>(user) += text; };
  }

  // Starts logging in the current window; what it draws until its end (or
  // the end of a popup or tooltip it opens) goes to log_.
  static void log_from_here() { ImGui::LogToClipboard(); }

  // One frame of `body` in a host window at the origin; its logged text in
  // log_.
  template <class Body>
  void frame(Body body, ImVec2 mouse = ImVec2(-1, -1), bool left = false, bool right = false) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = left;
    io.MouseDown[1] = right;
    log_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 860));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    origin_ = ImGui::GetCursorScreenPos();
    log_from_here();
    body();
    if (GImGui->LogEnabled) ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
  }

  // A press and release of the left (or right) button over `at`.
  template <class Body>
  void click(Body body, ImVec2 at, bool right = false) {
    frame(body, at);
    frame(body, at, !right, right);
    frame(body, at);
  }

  bool logged(const char *text) const { return log_.find(text) != std::string::npos; }
  // The log holds no text (its own line breaks aside).
  bool nothing_logged() const { return log_.find_first_not_of("\n") == std::string::npos; }

  LauncherTheme theme_ = launcher_theme_default();
  FakeNetplay fake_;
  ZazuroLauncherCNetplayCallbacks table_{};
  std::unique_ptr<LauncherModel> model_;
  std::string log_;
  ImVec2 origin_;  // where the host window's content starts
};
