// The modal a window close meets while a job runs, driven headless by
// keyboard, pad and mouse: it starts on "Wait", and each button answers
// once and closes it.
#include "launcher/window/ui/job_close_dialog.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "launcher_imgui_fixture.h"

namespace {

constexpr int kSpace = 1;
constexpr int kRight = 2;

// One input for one frame, then released the next.
enum class Input { None, Space, Right, PadA, PadRight };

class JobCloseDialog : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    build_fonts();
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    io.KeyMap[ImGuiKey_Space] = kSpace;
    io.KeyMap[ImGuiKey_RightArrow] = kRight;
  }

  // Frames with `open` asked, each with its input; the answers given.
  std::vector<JobCloseAnswer> run(bool open, const std::vector<Input> &inputs) {
    std::vector<JobCloseAnswer> answers;
    for (Input in : inputs) {
      answers.push_back(frame(open, in));
      answers.push_back(frame(open, Input::None));  // the key goes up again
    }
    return answers;
  }

  JobCloseAnswer frame(bool open, Input in) {
    ImGuiIO &io = ImGui::GetIO();
    io.KeysDown[kSpace] = in == Input::Space;
    io.KeysDown[kRight] = in == Input::Right;
    for (float &v : io.NavInputs) v = 0.0f;
    if (in == Input::PadA) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    if (in == Input::PadRight) io.NavInputs[ImGuiNavInput_DpadRight] = 1.0f;
    ImGui::NewFrame();
    const JobCloseAnswer answer = draw_job_close_dialog(open);
    ImGui::EndFrame();
    return answer;
  }

  static int count(const std::vector<JobCloseAnswer> &answers, JobCloseAnswer a) {
    int n = 0;
    for (JobCloseAnswer x : answers) n += x == a;
    return n;
  }

  static bool popup_open() { return GImGui->OpenPopupStack.Size > 0; }
};

TEST_F(JobCloseDialog, KeyboardAndPadAnswerFromWait) {
  const struct {
    const char *what;
    bool after_click;  // the mouse was used last, which hides the navigation cursor
    std::vector<Input> inputs;
    JobCloseAnswer want;
  } cases[] = {
      {"Space on the default", false, {Input::Space}, kJobCloseWait},
      {"A on the default", false, {Input::PadA}, kJobCloseWait},
      {"Right, then Space", false, {Input::Right, Input::Space}, kJobCloseCancel},
      {"pad right, then A", false, {Input::PadRight, Input::PadA}, kJobCloseCancel},
      {"after a click, Space", true, {Input::Space}, kJobCloseWait},
      {"after a click, A", true, {Input::PadA}, kJobCloseWait},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.after_click) GImGui->NavDisableHighlight = true;
    // A frame or two for the modal to open and settle its focus.
    std::vector<JobCloseAnswer> answers = run(true, {Input::None, Input::None});
    EXPECT_EQ(count(answers, kJobCloseNone), int(answers.size()));
    ASSERT_TRUE(popup_open());
    answers = run(true, c.inputs);
    EXPECT_EQ(count(answers, c.want), 1);
    EXPECT_EQ(count(answers, kJobCloseNone), int(answers.size()) - 1);
    // Answered: closed, and it stays closed once nobody asks.
    run(false, {Input::None});
    EXPECT_FALSE(popup_open());
  }
}

TEST_F(JobCloseDialog, ClosesWhenNoLongerAsked) {
  run(true, {Input::None});
  ASSERT_TRUE(popup_open());
  const std::vector<JobCloseAnswer> answers = run(false, {Input::None});
  EXPECT_EQ(count(answers, kJobCloseNone), int(answers.size()));
  EXPECT_FALSE(popup_open());
}

}  // namespace
