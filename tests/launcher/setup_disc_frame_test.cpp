// The set-up wizard's disc-set frame drawn headless: the count line's
// colour, "Find other discs" and why it is disabled.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_discs.h"
#include "launcher/profile/launcher_profile.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_cta.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_imgui_fixture.h"

namespace {

class DiscFrame : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    build_fonts();
    g_th = &launcher_theme_default();
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    m_ = std::make_unique<LauncherModel>();
    launcher_model_init(m_.get(), nullptr, nullptr, nullptr);
    for (int i = 0; i < 3; i++) {
      paths_[i] = dir_ + "/Quest (Disc " + std::to_string(i + 1) + ").cue";
      discs_[i] = {i + 1, nullptr, paths_[i].c_str()};
    }
    m_->discs = discs_;
    m_->disc_usable = 3;
    m_->disc_selected = 0;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    LauncherImGuiTest::TearDown();
  }

  // One frame of the disc frame with the pointer at `mouse`; true when the
  // frame's host window drew any vertex in theme colour `color`.
  void frame(ImVec2 mouse = ImVec2(-100, -100), bool down = false) {
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
    draw_setup_disc_frame(m_.get(), launcher_theme_default());
    find_rect_ = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    host_ = ImGui::GetCurrentWindow();
    ImGui::End();
    ImGui::Render();
  }
  bool drew_color(int color) const {
    const float *c = launcher_theme_color(launcher_theme_default(), color);
    const ImU32 want = ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3]));
    for (const ImDrawVert &v : host_->DrawList->VtxBuffer)
      if (v.col == want) return true;
    return false;
  }
  bool tooltip_shown() const {
    ImGuiWindow *tip = ImGui::FindWindowByName("##Tooltip_00");
    return tip && tip->Active;
  }
  // Presses and releases "Find other discs" (the last item of the frame).
  void click_find() {
    frame();
    const ImVec2 at((find_rect_.Min.x + find_rect_.Max.x) / 2, (find_rect_.Min.y + find_rect_.Max.y) / 2);
    frame(at);
    frame(at, true);
    frame(at, false);
  }

  std::string dir_;
  std::string paths_[3];
  ZazuroLauncherCDisc discs_[3] = {};
  std::unique_ptr<LauncherModel> m_;
  ImRect find_rect_;
  ImGuiWindow *host_ = nullptr;
};

constexpr int kOk = 13, kWarn = 14;

TEST_F(DiscFrame, CountLineColourAndTheSiblingSearch) {
  // One of three located: the warning colour, the search enabled.
  ASSERT_TRUE(testsupport::write_text(paths_[0], "x"));
  frame();
  EXPECT_TRUE(drew_color(kWarn));
  EXPECT_FALSE(drew_color(kOk));
  ASSERT_TRUE(testsupport::write_text(paths_[2], "z"));
  std::snprintf(m_->disc_paths[2], sizeof m_->disc_paths[2], "%s", (dir_ + "/elsewhere.cue").c_str());
  click_find();
  EXPECT_STREQ(m_->job_status, "Located 1 more disc image(s).");
  EXPECT_EQ(launcher_model_discs_ready_count(m_.get()), 2);
  // Nothing more beside it: the search says so.
  click_find();
  EXPECT_STREQ(m_->job_status, "No sibling disc images found next to the one you picked -- browse for them.");
  // Every disc located: the ok colour, and the button no longer acts.
  ASSERT_TRUE(testsupport::write_text(dir_ + "/Quest (Disc 2).cue", "y"));
  m_->disc_paths[1][0] = 0;
  frame();
  EXPECT_TRUE(drew_color(kOk));
  EXPECT_FALSE(drew_color(kWarn));
  m_->job_status[0] = 0;
  click_find();
  EXPECT_STREQ(m_->job_status, "");
}

TEST_F(DiscFrame, NoDiscLocatedDisablesTheSearchAndSaysWhy) {
  frame();
  const ImVec2 at((find_rect_.Min.x + find_rect_.Max.x) / 2, (find_rect_.Min.y + find_rect_.Max.y) / 2);
  for (int i = 0; i < 40; i++) frame(at);  // past the tooltip delay
  EXPECT_TRUE(tooltip_shown());
  click_find();
  EXPECT_STREQ(m_->job_status, "");
}

}  // namespace
