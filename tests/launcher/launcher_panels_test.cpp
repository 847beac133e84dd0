// The panel registry, the dashboard cards' layout rules, the call-to-action
// button, the progress dialog's status cut and the link opener, on a Dear
// ImGui context with a built font atlas and no window.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/platform/launcher_open_url.h"
#include "launcher/window/ui/launcher_cta.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_style.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_imgui_fixture.h"

namespace {

// Adds what the widgets need on top of the bare context: built fonts and the global theme pointer.
class PanelsOnImGui : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    // Has to come before the first frame, as ImGui::NewFrame expects a built font atlas.
    build_fonts();
    g_th = &launcher_theme_default();
  }

  // One frame with a single window at the origin; `body` draws into it.
  template <typename F>
  void frame(F body) {
    // ImGui sets its current font in NewFrame, so code that measures text has to run inside
    // `body`.
    ImGui::NewFrame();
    // A fixed origin lets the tests give pointer and button positions as plain screen coordinates.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove);
    body();
    ImGui::End();
    ImGui::Render();
  }

};

TEST_F(PanelsOnImGui, ADisabledCallToActionIsNeverHoveredNorPressed) {
  struct Case {
    bool enabled;
    bool hovered, pressed;
  };
  const Case cases[] = {{true, true, true}, {false, false, false}};
  for (const Case &c : cases) {
    ImGuiIO &io = ImGui::GetIO();
    // Both gather over all five frames, so a disabled button fails if it reacts in even one of
    // them.
    bool hovered = false, pressed = false;
    // Pointer over the button, then pressed and released on it.
    const bool down_states[] = {false, false, true, false, false};
    // ImGui works out the hovered window from windows already drawn, so the pointer rests for two
    // frames before the press in the third; the release comes in the fourth.
    for (bool down : down_states) {
      // Inside the button, which spans (20, 20) to (230, 66).
      io.MousePos = ImVec2(60, 30);
      io.MouseDown[0] = down;
      frame([&] {
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        pressed |= neon_cta("##play", "PLAY", ImVec2(210, 46), c.enabled, true);
        // Asks about the last item submitted, so it must directly follow the button.
        hovered |= ImGui::IsItemHovered();
      });
    }
    EXPECT_EQ(hovered, c.hovered) << "enabled " << c.enabled;
    EXPECT_EQ(pressed, c.pressed) << "enabled " << c.enabled;
  }
}

// The table ends at a row with a null id. Finding each id must return its own row, which also
// rules out duplicates, since two rows with one id cannot both be the answer.
TEST(PanelRegistry, FindsExactIdsAndTellsAvailability) {
  int rows = 0;
  for (const LauncherPanel *p = launcher_panels_all(); p->id; ++p) {
    EXPECT_EQ(launcher_panel_find(p->id), p) << p->id;
    EXPECT_NE(p->draw, nullptr) << p->id;
    ++rows;
  }
  // Changes whenever a panel is added to or removed from the table.
  EXPECT_EQ(rows, 13);
  EXPECT_EQ(launcher_panel_find("game"), launcher_panels_all());
  // The match is exact: other case, a prefix, a longer word and a trailing space all find nothing.
  for (const char *unknown : {"Game", "GAME", "gam", "games", "", "controller_config "})
    EXPECT_EQ(launcher_panel_find(unknown), nullptr) << '"' << unknown << '"';
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);

  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, nullptr, nullptr);
  // An unknown id gives a null panel, so a null panel has to count as unavailable.
  EXPECT_FALSE(launcher_panel_available(nullptr, model.get()));
  EXPECT_TRUE(launcher_panel_available(launcher_panel_find("video"), model.get()));
  // A test that fails: no achievements service table in this descriptor.
  EXPECT_FALSE(launcher_panel_available(launcher_panel_find("achievements"), model.get()));
}

TEST(DashboardLayout, ControllerCardColumns) {
  struct Case {
    float width;
    int players;
    int columns, rows;
    float card;
  };
  // With a gap of 16, 616 gives two cards of (616 - 16) / 2 = 300, while 600 would give 292 each
  // and falls back to one column. Three players on 10,000 get three columns, not more. No players
  // still gives one card, and twelve are laid out as eight.
  const Case cases[] = {
      {1000, 2, 2, 1, 492},     {600, 2, 1, 2, 600},     {1300, 8, 4, 2, 313},
      {315, 1, 1, 1, 315},      {616, 3, 2, 2, 300},     {10000, 3, 3, 1, (10000 - 32) / 3.0f},
      {200, 0, 1, 1, 200},      {200, 12, 1, 8, 200},
  };
  for (const Case &c : cases) {
    const LauncherCardGrid g = launcher_card_grid(c.width, 16.0f, c.players);
    EXPECT_EQ(g.columns, c.columns) << c.width << " / " << c.players;
    EXPECT_EQ(g.rows, c.rows) << c.width << " / " << c.players;
    EXPECT_FLOAT_EQ(g.card_width, c.card) << c.width << " / " << c.players;
  }
}

TEST(DashboardLayout, CoverHeightAndFit) {
  struct Height {
    float available, reserved, cover;
  };
  // The cover takes what the reserved part leaves, kept between 248 and 368: 498 - 198 = 300
  // stands, 300 - 198 = 102 is raised to 248, and 2000 - 198 is cut to 368. The last two cases
  // land exactly on the bounds.
  const Height heights[] = {{498, 198, 300}, {2000, 198, 368}, {300, 198, 248}, {566, 198, 368}, {446, 198, 248}};
  for (const Height &c : heights)
    EXPECT_FLOAT_EQ(game_cover_height(c.available, c.reserved), c.cover) << c.available;

  // w and h are the picture's own size. It keeps its proportions within cover_h and avail_w: 300
  // by 400 at height 300 is 225 wide, but with 200 available it becomes 200 by 266.7.
  struct Fit {
    float cover_h, avail_w, w, h;
    float out_w, out_h;
  };
  const Fit fits[] = {
      {300, 400, 300, 400, 225, 300},       // 3:4 at full height
      {300, 200, 300, 400, 200, 800 / 3.0f},  // narrower than 225: the width rules
      {248, 1000, 512, 256, 496, 248},      // a wide picture
  };
  for (const Fit &c : fits) {
    const ImVec2 s = game_cover_fit(c.cover_h, c.avail_w, c.w, c.h);
    EXPECT_FLOAT_EQ(s.x, c.out_w) << c.avail_w;
    EXPECT_FLOAT_EQ(s.y, c.out_h) << c.avail_w;
  }
}

TEST(DashboardLayout, ReservedHeightFollowsWhatTheCardShows) {
  struct Case {
    const char *name;
    void (*setup)(LauncherModel *);
    float reserved;
  };
  // A plain card reserves 198. The save adds 96 and the password another 96, giving 294 and 390;
  // the MSU-1 offer adds 198 and the disc verdicts 120. A change to one block's height should move
  // only the cases that show it.
  const Case cases[] = {
      {"plain cartridge", [](LauncherModel *) {}, 198},
      {"battery save", [](LauncherModel *m) { std::strcpy(m->sram_path, "saves/save.srm"); }, 294},
      {"password and save",
       [](LauncherModel *m) {
         std::strcpy(m->sram_path, "saves/save.srm");
         std::strcpy(m->password_text_path, "pw.txt");
       },
       390},
      {"MSU-1 offer", [](LauncherModel *m) { m->msu1_pending = true; }, 396},
      {"disc verdicts", [](LauncherModel *m) { m->profile = launcher_profile_by_id("psx"); }, 318},
  };
  for (const Case &c : cases) {
    // A fresh model for each case, so no path or flag from the one before adds to the height.
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, nullptr, nullptr);
    c.setup(model.get());
    EXPECT_FLOAT_EQ(game_card_reserved_height(model.get()), c.reserved) << c.name;
  }
}

TEST_F(PanelsOnImGui, SaveNamesAreElidedToTheWidth) {
  struct Name {
    const char *path, *name;
  };
  // Both kinds of slash separate, even mixed in one path, and a path that ends in one has an empty
  // name.
  const Name names[] = {{"C:\\saves\\game.srm", "game.srm"}, {"saves/save.srm", "save.srm"}, {"plain.srm", "plain.srm"},
                        {"a/b\\c/", ""}};
  for (const Name &n : names) EXPECT_STREQ(path_file_name(n.path), n.name) << n.path;

  frame([&] {
    // The "ä" is two bytes, at offsets 28 and 29, so a cut made by bytes alone could split it.
    const char *name = "a_rather_long_battery_save_n\xC3\xA4me.srm";
    const float whole = ImGui::CalcTextSize(name).x;
    const float ellipsis = ImGui::CalcTextSize("\xE2\x80\xA6").x;
    char out[128];
    // Compares pointers: a name that fits comes back as it is, not copied into the buffer.
    EXPECT_EQ(elide_right_to_fit(name, whole, out, sizeof out), name);
    // Too narrow even for the ellipsis, which is still returned alone instead of an empty string.
    EXPECT_STREQ(elide_right_to_fit(name, ellipsis * 0.5f, out, sizeof out), "\xE2\x80\xA6");
    // The last width is measured up to byte 29, in the middle of the "ä", to tempt the cut to fall
    // there.
    for (float width : {whole * 0.3f, whole * 0.6f, whole * 0.97f, ImGui::CalcTextSize(name, name + 29).x + ellipsis}) {
      const std::string got = elide_right_to_fit(name, width, out, sizeof out);
      // The ellipsis is three bytes in UTF-8, which is why three are split off the end.
      ASSERT_GE(got.size(), 3u);
      const std::string prefix = got.substr(0, got.size() - 3);
      EXPECT_EQ(got.substr(got.size() - 3), "\xE2\x80\xA6") << width;
      EXPECT_EQ(std::string(name).compare(0, prefix.size(), prefix), 0) << got;
      EXPECT_LE(ImGui::CalcTextSize(got.c_str()).x, width) << got;
      // One more character would not fit, and no cut falls inside "ä".
      size_t next = prefix.size() + 1;
      while ((static_cast<unsigned char>(name[next]) & 0xC0) == 0x80) ++next;
      // The loop above has stepped over continuation bytes, so this adds one whole character and
      // not half of one.
      const std::string longer = std::string(name, next) + "\xE2\x80\xA6";
      EXPECT_GT(ImGui::CalcTextSize(longer.c_str()).x, width) << got;
      EXPECT_NE(static_cast<unsigned char>(prefix.back()), 0xC3u) << got;
    }
  });
}

TEST_F(PanelsOnImGui, StatusIsCutToTwoLines) {
  frame([&] {
    const float wrap = 440.0f;
    // Two lines of text, with one unit of slack for rounding.
    const float two_lines = ImGui::GetTextLineHeight() * 2.0f + 1.0f;
    const std::string line = "Compiling the generated sources, step after step after step; ";
    const std::string three = line + line + line + line + line;
    char out[260];
    const char *cut = cut_to_two_lines(three.c_str(), wrap, out, sizeof out);
    const std::string got = cut;
    // Makes sure the input really needs cutting: 1.4 times the allowance is over 2.8 lines, so the
    // text wraps to at least three.
    ASSERT_GT(ImGui::CalcTextSize(three.c_str(), nullptr, false, wrap).y, two_lines * 1.4f);
    EXPECT_EQ(got.substr(got.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(ImGui::CalcTextSize(cut, nullptr, false, wrap).y, two_lines);
    const std::string prefix = got.substr(0, got.size() - 3);
    EXPECT_EQ(three.compare(0, prefix.size(), prefix), 0);
    // The text is plain ASCII, so one more byte is one more character; that it no longer fits
    // shows the cut is as late as possible.
    const std::string longer = three.substr(0, prefix.size() + 1) + "\xE2\x80\xA6";
    EXPECT_GT(ImGui::CalcTextSize(longer.c_str(), nullptr, false, wrap).y, two_lines);
    EXPECT_EQ(cut_to_two_lines("Building.", wrap, out, sizeof out), std::string("Building."));
  });
}

TEST(ProgressStatus, WarningTexts) {
  struct Case {
    const char *text;
    bool warning;
  };
  // WARNING counts in capitals but not in lower case, while "do not" also counts when only its
  // first letter is a capital, and may stand anywhere in the text.
  const Case cases[] = {{"WARNING: disk almost full", true}, {"Step 2. Do not close the launcher.", true},
                        {"DO NOT unplug", true},              {"warning: lower case", false},
                        {"Building sources", false},          {"", false}};
  for (const Case &c : cases) EXPECT_EQ(status_is_warning(c.text), c.warning) << c.text;
}

TEST(UrlLinks, OnlyHttpAndHttpsOpen) {
  struct Case {
    const char *url;
    bool openable;
  };
  // The scheme may be in any case but must be exactly http or https, with something after the
  // slashes. Spaces, line breaks and a leading dash, which a command could take for an option, are
  // refused.
  const Case cases[] = {
      {"https://example.org/guide", true}, {"http://example.org", true},       {"HTTPS://EXAMPLE.ORG", true},
      {"https://", false},                 {"file:///etc/passwd", false},     {"javascript:alert(1)", false},
      {"ftp://example.org", false},        {"-https://example.org", false},   {"https://a b", false},
      {"https://a\nb", false},             {"mailto:a@example.org", false},   {"", false},
      {"/usr/bin/xcalc", false},           {"httpx://example.org", false},
  };
  for (const Case &c : cases) EXPECT_EQ(launcher_url_openable(c.url), c.openable) << c.url;
  EXPECT_FALSE(launcher_url_openable(nullptr));
}

class UrlOpener : public testsupport::ScratchDir {};

TEST_F(UrlOpener, PassesTheAddressAsOneArgumentWithoutAShell) {
  // A fake xdg-open first on PATH records its arguments one per line.
  const std::string fake = at("xdg-open");
  // The closing "done" tells the test that the script has finished writing. An address split into
  // several arguments would show as several lines before it.
  ASSERT_TRUE(testsupport::write_text(fake, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + at("args") +
                                                "'; done\necho done >> '" + at("args") + "'\n"));
  ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
  const char *old = getenv("PATH");
  // Copied, because the pointer from getenv may no longer hold after setenv.
  const std::string saved = old ? old : "";
  setenv("PATH", (dir_ + ":" + saved).c_str(), 1);
  struct Case {
    const char *url;
    bool opened;
  };
  // A shell would act on the ;, ${IFS}, & and $( ) in this address. Passed as one argument, it
  // reaches the script character for character.
  const Case cases[] = {{"https://example.org/a;touch${IFS}pwned&b=$(id)", true}, {"file:///etc/passwd", false}};
  for (const Case &c : cases) {
    // Clears the previous case's record, so the refused address has to leave the file absent.
    std::remove(at("args").c_str());
    EXPECT_EQ(launcher_open_url(c.url), c.opened) << c.url;
    // The opener is not waited for: give it a moment to write.
    for (int i = 0; i < 100 && c.opened && testsupport::read_text(at("args")).find("done") == std::string::npos; ++i)
      usleep(20000);
    // The wait above is at most 100 steps of 20 ms, about two seconds, and is left out for an
    // address that must not open.
    EXPECT_EQ(testsupport::read_text(at("args")), c.opened ? std::string(c.url) + "\ndone\n" : "") << c.url;
  }
  // PATH belongs to the whole process, so later tests would otherwise still find the fake opener.
  setenv("PATH", saved.c_str(), 1);
  struct stat st;
  EXPECT_NE(stat(at("pwned").c_str(), &st), 0);
}

}  // namespace
