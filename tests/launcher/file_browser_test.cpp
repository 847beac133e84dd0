// The built-in file browser drawn headless: what it lists and in which
// order, where it starts, its Up button, its messages, how an accepted path
// reaches the model or the pending callback, Cancel, and the modal popup.
// Clicks go through Dear ImGui's own mouse input at the items' places.
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/window/ui/file_browser.h"
#include "support/test_support.h"
#include "tests/launcher/launcher_imgui_fixture.h"

namespace {

namespace fs = std::filesystem;

// The array has no end marker, so callers pass its length of 4 beside it. The lower-case patterns
// are meant to match upper-case names too: the listing test expects "GAME.SFC" under "*.sfc".
const char *const kSnes[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};

// Sets or unsets environment variables for one scope and puts back what
// was there.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is saved only on the first call for a name, so
  // setting HOME once per case in a loop still leaves the value from before the test to be put
  // back.
  void set(const char *name, const char *value) {
    if (!saved_.count(name)) {
      const char *old = std::getenv(name);
      // The text is copied because setenv or unsetenv may invalidate the pointer from getenv.
      // nullopt records that the variable was unset, which differs from being set to an empty
      // string.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // As a member of the fixture this object dies after TearDown, and GoogleTest makes a new fixture
  // for each test, so no test passes its environment on to the next.
  ~ScopedEnv() {
    for (const auto &[name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The browser keeps its state in globals (g_rom_picker, g_picker_callback, g_picker_folder,
// g_disc_slot_target), so the fixture resets them around each test. A test prepares files, calls
// open(), then acts through click() or click_row(), which draw the frames themselves, and finally
// reads the globals and the model.
class FileBrowser : public LauncherImGuiTest {
 protected:
  // The base class comes first because the font and IO calls need its ImGui context. A fatal
  // failure in here skips the test body, but TearDown still runs.
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    build_fonts();
    ImGuiIO &io = ImGui::GetIO();
    // Enter is tied to index 1 of io.KeysDown; the folder field test presses it through that same
    // index.
    io.KeyMap[ImGuiKey_Enter] = 1;
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    model_ = std::make_unique<LauncherModel>();
    g_picker_callback = nullptr;
    g_picker_folder = 0;
    g_disc_slot_target = -1;
    // No dialog program may answer in place of the built-in browser.
    env_.set("DISPLAY", nullptr);
    env_.set("WAYLAND_DISPLAY", nullptr);
    // Left set by the user's shell, this variable or the next one could move the folder in which a
    // game pick starts.
    env_.set("ZAZURO_DISC_HINT", nullptr);
    env_.set("ZAZURO_APPIMAGE_PATH", nullptr);
  }
  void TearDown() override {
    g_rom_picker = BuiltinPicker{};
    // A callback still pending here may hold references to locals of the finished test body, so it
    // is dropped before another test can call it.
    g_picker_callback = nullptr;
    g_picker_folder = 0;
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing out of
    // TearDown.
    fs::remove_all(dir_, ec);
    LauncherImGuiTest::TearDown();
  }

  std::string at(const std::string &name) const { return dir_ + "/" + name; }
  // ASSERT_TRUE returns only from this helper: a failed write marks the test as failed, but the
  // test body runs on.
  void file(const std::string &name) { ASSERT_TRUE(testsupport::write_text(at(name), "x")); }
  // Missing parents are made as well, so folder("roms/Beta") also creates roms.
  void folder(const std::string &name) { fs::create_directories(at(name)); }

  // roms/ with game files in every spelling and a few that must not show.
  void make_fixture() {
    folder("roms/Beta");
    folder("roms/alpha");
    folder("roms/.git");
    // The mixed case makes the sort order visible: by bytes GAME.SFC and Zed.swc would come before
    // a.fig, while by folded name the order is a.fig, b.smc, GAME.SFC, Zed.swc. notes.txt fits
    // none of the SNES patterns, and .hidden.sfc would fit one if hidden names were not left out.
    for (const char *n : {"GAME.SFC", "b.smc", "a.fig", "Zed.swc", ".hidden.sfc", "notes.txt"}) file(std::string("roms/") + n);
  }

  void open(int32_t kind, const char *const *patterns, int count, const std::string &directory) {
    open_builtin_file_picker(model_.get(), kind, "Pick", patterns, count, "", true);
    // Opening picks a start folder of its own, so the wanted one has to be written afterwards.
    std::snprintf(g_rom_picker.directory, sizeof g_rom_picker.directory, "%s", directory.c_str());
    // Opening leaves this at 1; clearing it lets the drawn frames start without a pending focus
    // request.
    g_rom_picker.focus_file = 0;
  }

  // One frame: the browser as the whole content of a window, or the popup.
  void frame(bool popup = false) {
    ImGui::NewFrame();
    if (popup) {
      draw_builtin_rom_picker_popup(model_.get(), launcher_theme_default());
    } else {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // A fixed place and size keep the layout the same from frame to frame, so a point found by
      // find_item() still lies on its item when click_at() uses it.
      ImGui::SetNextWindowSize(ImVec2(760, 860));
      ImGui::Begin("##host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      draw_builtin_rom_picker_contents(model_.get(), launcher_theme_default(), false);
      ImGui::End();
    }
    // Render also ends the frame, which must happen before the next NewFrame. The windows and the
    // hovered id stay readable until then.
    ImGui::Render();
  }

  // The mouse is moved before the frame because NewFrame works out the hovered window from it, and
  // the items then set HoveredId as they are drawn. The result is 0 when no item lies under the
  // point.
  ImGuiID hovered_at(ImVec2 p, bool popup) {
    ImGui::GetIO().MousePos = p;
    frame(popup);
    return GImGui->HoveredId;
  }

  // A window drawn in the last frame whose name is `name`, or holds it
  // (child windows carry their parent's name before theirs).
  static ImGuiWindow *window_named(const char *name, bool exact = false) {
    // Dear ImGui keeps windows from earlier frames in this list, so without the Active test a
    // closed popup would still be found.
    for (ImGuiWindow *w : GImGui->Windows)
      if (w->Active && (exact ? std::strcmp(w->Name, name) == 0 : std::strstr(w->Name, name) != nullptr)) return w;
    return nullptr;
  }
  // The match is exact because a child's name contains its parent's, and a substring search could
  // return the listing instead of the window around it.
  ImGuiWindow *host(bool popup) { return window_named(popup ? "##builtin_picker" : "##host", true); }

  // Where the item `label` of `w` is, found by moving the mouse over the
  // window until Dear ImGui reports that item hovered.
  std::optional<ImVec2> find_item(ImGuiWindow *w, const char *label, bool popup) {
    if (!w) return std::nullopt;
    // The label is hashed with the window's own id as seed, so the label must be complete,
    // including any "##" part, and the item must belong directly to this window, not to a child or
    // a pushed id scope.
    const ImGuiID id = w->GetID(label);
    const ImRect r = w->Rect();
    // Each probe draws a whole frame. In the 760 by 860 host this gives 143 rows of 27 points, up
    // to 3,861 frames for a label that is not there. An item lower than 6 px or narrower than 24
    // px can slip between the points, as can one starting 660 px or more from the left edge.
    for (float y = r.Min.y + 2; y < r.Max.y; y += 6)
      for (float x = r.Min.x + 12; x < std::min(r.Max.x, r.Min.x + 660); x += 24)
        if (hovered_at(ImVec2(x, y), popup) == id) return ImVec2(x, y);
    return std::nullopt;
  }

  // Press and release over `p`, one frame each.
  void click_at(ImVec2 p, bool popup) {
    // The first frame settles the hover with the button up, the second sees the press, the third
    // the release. Dear ImGui's buttons and selectables fire by default on release over the item
    // they were pressed on, so dropping a frame would lose the click.
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = p;
    frame(popup);
    io.MouseDown[0] = true;
    frame(popup);
    io.MouseDown[0] = false;
    frame(popup);
  }
  bool click(const char *label, bool popup = false) {
    // host() finds only windows drawn in the last frame, so one frame has to come before the
    // search, notably right after opening.
    frame(popup);
    const std::optional<ImVec2> p = find_item(host(popup), label, popup);
    if (!p) return false;
    click_at(*p, popup);
    return true;
  }
  // The listing's row for an entry, as its label and hidden id read.
  static std::string row_label(const std::string &dir, const std::string &name, bool is_dir) {
    // Dear ImGui hides what follows "##" but still hashes it, so the path keeps ids distinct.
    // Folder alpha in D gives "[Folder] alpha##D/alpha". This text must equal the browser's own
    // label exactly, or no row is ever found.
    return (is_dir ? "[Folder] " : "") + name + "##" + dir + "/" + name;
  }
  bool click_row(const std::string &dir, const std::string &name, bool is_dir) {
    frame();
    // The rows belong to the child window of the listing, which has its own id seed; searching the
    // host window for them would find nothing.
    const std::optional<ImVec2> p =
        find_item(window_named("##builtin_picker_entries"), row_label(dir, name, is_dir).c_str(), false);
    if (!p) return false;
    click_at(*p, false);
    return true;
  }

  // The listing as drawn, top to bottom: each row hovered in turn and named
  // by which candidate's id answers.
  std::vector<std::string> shown_rows(const std::string &dir, const std::vector<std::string> &names) {
    frame();
    ImGuiWindow *list = window_named("##builtin_picker_entries");
    if (!list) return {"(no listing)"};
    std::map<ImGuiID, std::string> by_id;
    // Both spellings are registered for each name, so a folder wrongly listed as a file shows up
    // as a readable difference in the result.
    for (const std::string &n : names)
      for (bool is_dir : {false, true}) by_id[list->GetID(row_label(dir, n, is_dir).c_str())] = (is_dir ? "[Folder] " : "") + n;
    // The distance between rows is one text line plus the item spacing; each probe lands 4 px
    // below the top of its row. If the browser gave its rows another height, the probes would
    // drift off them.
    const float pitch = ImGui::GetFontSize() + GImGui->Style.ItemSpacing.y;
    std::vector<std::string> rows;
    // At most 16 rows are read, and the first point without an item ends the listing. The
    // fixture's longest listing has 7 rows.
    for (int i = 0; i < 16; i++) {
      const ImVec2 p(list->Pos.x + 30, list->Pos.y + GImGui->Style.WindowPadding.y + pitch * float(i) + 4);
      const ImGuiID id = hovered_at(p, false);
      if (!id) break;
      auto it = by_id.find(id);
      // An entry outside the candidates is still reported, so an unexpected row fails the
      // comparison instead of vanishing.
      rows.push_back(it == by_id.end() ? "(unknown row)" : it->second);
    }
    return rows;
  }

  std::string cwd() const { return fs::current_path().string(); }

  std::string dir_;
  std::unique_ptr<LauncherModel> model_;
  ScopedEnv env_;
};

TEST_F(FileBrowser, ListsFoldersFirstThenMatchingFilesByFoldedName) {
  make_fixture();
  const char *const every[] = {"*.*"};
  // The candidates include the names that must stay hidden, so that a failure can name them.
  const std::vector<std::string> names = {"Beta", "alpha", ".git", "GAME.SFC", "b.smc", "a.fig", "Zed.swc",
                                          ".hidden.sfc", "notes.txt"};
  struct Case {
    const char *name;
    const char *const *patterns;
    int count;
    int32_t kind;
    uint8_t folder_mode;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"SNES patterns",
       kSnes,
       4,
       kPickGame,
       0,
       {"[Folder] alpha", "[Folder] Beta", "a.fig", "b.smc", "GAME.SFC", "Zed.swc"}},
      {"every file",
       every,
       1,
       kPickGame,
       0,
       {"[Folder] alpha", "[Folder] Beta", "a.fig", "b.smc", "GAME.SFC", "notes.txt", "Zed.swc"}},
      {"folder mode", nullptr, 0, kPickCallback, 1, {"[Folder] alpha", "[Folder] Beta"}},
      {"callback kind with files", kSnes, 4, kPickCallback, 0,
       {"[Folder] alpha", "[Folder] Beta", "a.fig", "b.smc", "GAME.SFC", "Zed.swc"}},
  };
  for (const Case &c : cases) {
    // Set for each case, 0 included, because the global would otherwise carry the folder mode of
    // the third case into the fourth.
    g_picker_folder = c.folder_mode;
    open(c.kind, c.patterns, c.count, at("roms"));
    EXPECT_EQ(shown_rows(at("roms"), names), c.rows) << c.name;
    EXPECT_STREQ(g_rom_picker.message, "") << c.name;
  }
}

TEST_F(FileBrowser, StartsWhereTheKindAndTheEnvironmentSay) {
  make_fixture();
  // No AppImage file is created in it: only the parent folder of the named path has to exist.
  folder("app");
  folder("home");
  folder("bios");
  file("bios/sys.bin");
  file("pack.zip");
  struct Case {
    const char *name;
    int32_t kind;
    const char *disc_hint, *appimage, *home;  // relative to the fixture; null unsets
    const char *bios, *toolchain;             // the model's remembered paths
    std::string directory, selected;
  };
  // For a game the cases show this order: the disc hint if its file exists, the AppImage's folder,
  // HOME, then the working folder. A missing target falls through to the next. BIOS and tool-chain
  // picks use the remembered path, and a callback pick stays in the working folder even with
  // everything else set.
  const Case cases[] = {
      {"game, disc hint names a file", kPickGame, "roms/GAME.SFC", "app/Game.AppImage", "home", nullptr, nullptr,
       at("roms"), at("roms/GAME.SFC")},
      {"game, disc hint names nothing", kPickGame, "roms/nope.sfc", nullptr, "home", nullptr, nullptr, at("home"), ""},
      {"game, the AppImage's folder", kPickGame, nullptr, "app/Game.AppImage", "home", nullptr, nullptr, at("app"),
       ""},
      {"AppImage folder missing", kPickGame, nullptr, "gone/Game.AppImage", "home", nullptr, nullptr, at("home"), ""},
      {"HOME missing", kPickGame, nullptr, nullptr, "nowhere", nullptr, nullptr, cwd(), ""},
      {"no HOME", kPickGame, nullptr, nullptr, nullptr, nullptr, nullptr, cwd(), ""},
      {"BIOS remembered", kPickBios, "roms/GAME.SFC", nullptr, "home", "bios/sys.bin", nullptr, at("bios"),
       at("bios/sys.bin")},
      {"BIOS ignores the disc hint", kPickBios, "roms/GAME.SFC", nullptr, "home", nullptr, nullptr, at("home"), ""},
      {"tool-chain remembered", kPickToolchain, nullptr, nullptr, "home", nullptr, "pack.zip", dir_, at("pack.zip")},
      {"callback kind: working folder", kPickCallback, "roms/GAME.SFC", "app/Game.AppImage", "home", nullptr,
       nullptr, cwd(), ""},
  };
  // A null gives an empty string, which leaves the model's path unset; the environment loop checks
  // for null itself, because there it means unset.
  auto full = [&](const char *rel) { return rel ? at(rel) : std::string(); };
  for (const Case &c : cases) {
    for (auto [var, rel] : {std::pair{"ZAZURO_DISC_HINT", c.disc_hint}, std::pair{"ZAZURO_APPIMAGE_PATH", c.appimage},
                            std::pair{"HOME", c.home}})
      env_.set(var, rel ? full(rel).c_str() : nullptr);
    *model_ = LauncherModel{};
    std::snprintf(model_->settings.bios_path, sizeof model_->settings.bios_path, "%s", full(c.bios).c_str());
    std::snprintf(model_->toolchain_archive, sizeof model_->toolchain_archive, "%s", full(c.toolchain).c_str());
    open_builtin_file_picker(model_.get(), c.kind, nullptr, nullptr, 0, nullptr, false);
    EXPECT_EQ(g_rom_picker.directory, c.directory) << c.name;
    EXPECT_EQ(g_rom_picker.selected, c.selected) << c.name;
    EXPECT_EQ(g_rom_picker.open, 1) << c.name;
    EXPECT_EQ(g_rom_picker.focus_file, 1) << c.name;
  }
}

TEST_F(FileBrowser, OpeningResetsAndTitlesByKind) {
  // The null in the middle must be skipped, not end the list: a count of 3 yields two patterns.
  const char *const some[] = {"*.sfc", nullptr, "*.smc"};
  struct Case {
    int32_t kind;
    const char *title, *label, *expected_title;
  };
  const Case cases[] = {
      {kPickGame, nullptr, "SNES ROM", "Select game file"},
      {kPickBios, "", nullptr, "Select BIOS file"},
      {kPickToolchain, nullptr, nullptr, "Select toolchain zip"},
      {kPickDisc, nullptr, nullptr, "Select game file"},
      {kPickBios, "Choose the firmware", nullptr, "Choose the firmware"},
  };
  for (const Case &c : cases) {
    // Old values are planted so that the checks below prove opening clears them; a null label must
    // become empty, not stay "old".
    std::snprintf(g_rom_picker.message, sizeof g_rom_picker.message, "left over");
    g_rom_picker.filter_label = "old";
    open_builtin_file_picker(model_.get(), c.kind, c.title, some, 3, c.label, true);
    EXPECT_STREQ(g_rom_picker.title, c.expected_title);
    EXPECT_EQ(g_rom_picker.kind, c.kind);
    EXPECT_EQ(g_rom_picker.embedded, 1);
    EXPECT_STREQ(g_rom_picker.message, "");
    EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
    EXPECT_EQ(g_rom_picker.filter_label, c.label ? c.label : "");
  }
}

TEST_F(FileBrowser, UpGoesToTheParentAndKeepsTheRoot) {
  make_fixture();
  struct Case {
    std::string from, to;
  };
  // The trailing slash matters because parent_path() of "x/roms/" is "x/roms", the same folder;
  // one click must still reach the fixture folder. The root is its own parent.
  const Case cases[] = {{at("roms/alpha"), at("roms")}, {at("roms") + "/", dir_}, {"/", "/"}};
  for (const Case &c : cases) {
    open(kPickGame, kSnes, 4, c.from);
    // A file is selected first, so the empty selection afterwards shows that Up cleared it, even
    // at the root.
    std::snprintf(g_rom_picker.selected, sizeof g_rom_picker.selected, "%s", at("roms/GAME.SFC").c_str());
    ASSERT_TRUE(click("Up")) << c.from;
    EXPECT_EQ(g_rom_picker.directory, c.to) << c.from;
    EXPECT_STREQ(g_rom_picker.selected, "") << c.from;
  }
}

TEST_F(FileBrowser, EnterOnTheFolderFieldChecksTheFolder) {
  make_fixture();
  struct Case {
    std::string typed;
    const char *message;
  };
  const Case cases[] = {{at("missing"), "That folder does not exist or cannot be opened."}, {at("roms"), ""}};
  for (const Case &c : cases) {
    open(kPickGame, kSnes, 4, c.typed);
    // Planted text makes the second case meaningful: an existing folder has to end with the old
    // message gone.
    std::snprintf(g_rom_picker.message, sizeof g_rom_picker.message, "before");
    // The click gives the field keyboard focus; without it the Enter below would not reach the
    // field.
    ASSERT_TRUE(click("##builtin_picker_directory")) << c.typed;
    ImGuiIO &io = ImGui::GetIO();
    io.KeysDown[1] = true;
    frame();
    // The key is released again so that the next case produces a new press instead of a held key.
    io.KeysDown[1] = false;
    frame();
    EXPECT_STREQ(g_rom_picker.message, c.message) << c.typed;
    EXPECT_EQ(g_rom_picker.open, 1);
  }
}

TEST_F(FileBrowser, AFolderThatCannotBeOpenedSaysSo) {
  open(kPickGame, kSnes, 4, at("missing"));
  frame();
  EXPECT_STREQ(g_rom_picker.message, "Unable to open this folder.");
  // The listing area is still drawn, only without a readable folder behind it.
  EXPECT_EQ(window_named("##builtin_picker_entries") != nullptr, true);
}

TEST_F(FileBrowser, AcceptRefusesWhatIsNoFittingFileAndStaysOpen) {
  make_fixture();
  folder("bios");
  file("bios/sys.txt");
  struct Case {
    int32_t kind;
    const char *const *patterns;
    int count;
    std::string typed;
    const char *message;
  };
  const char *const zip[] = {"*.zip"};
  // The cases cover a missing file, a file of the wrong type, a folder and, for the other kinds,
  // their own wording of the message.
  const Case cases[] = {
      {kPickGame, kSnes, 4, at("roms/nope.sfc"), "Select an existing file matching this game's file types."},
      {kPickGame, kSnes, 4, at("roms/notes.txt"), "Select an existing file matching this game's file types."},
      {kPickGame, kSnes, 4, at("roms/alpha"), "Select an existing file matching this game's file types."},
      {kPickBios, kBiosPatterns, 2, at("bios/sys.txt"), "Select an existing BIOS image (.bin / .rom)."},
      {kPickToolchain, zip, 1, at("pack.zip"), "Select an existing toolchain .zip archive."},
  };
  for (const Case &c : cases) {
    open(c.kind, c.patterns, c.count, at("roms"));
    // Written after open(), which sets the selection itself. The path need not lie in the shown
    // folder: the BIOS case names a file outside roms.
    std::snprintf(g_rom_picker.selected, sizeof g_rom_picker.selected, "%s", c.typed.c_str());
    ASSERT_TRUE(click("Use selected file")) << c.typed;
    EXPECT_STREQ(g_rom_picker.message, c.message) << c.typed;
    EXPECT_EQ(g_rom_picker.open, 1) << c.typed;
    EXPECT_STREQ(model_->rom_path, "") << c.typed;
  }
}

TEST_F(FileBrowser, ClickingThroughTheListingSetsTheRom) {
  make_fixture();
  open(kPickGame, kSnes, 4, dir_);
  // One click on a folder row enters it. One click on a file row only fills in the selection, and
  // the browser stays open until the button accepts it.
  ASSERT_TRUE(click_row(dir_, "roms", true));
  EXPECT_EQ(g_rom_picker.directory, at("roms"));
  ASSERT_TRUE(click_row(at("roms"), "GAME.SFC", false));
  EXPECT_EQ(g_rom_picker.selected, at("roms/GAME.SFC"));
  EXPECT_EQ(g_rom_picker.open, 1);
  ASSERT_TRUE(click("Use selected file"));
  EXPECT_EQ(g_rom_picker.open, 0);
  EXPECT_EQ(std::string(model_->rom_path), at("roms/GAME.SFC"));
}

TEST_F(FileBrowser, FolderModeHandsTheShownFolderToTheCallback) {
  make_fixture();
  std::vector<std::string> got;
  g_picker_folder = 1;
  open(kPickCallback, nullptr, 0, at("roms"));
  g_picker_callback = [&](const char *path) { got.push_back(path); };
  // Entering alpha first shows that the button hands over the folder now shown, not the one the
  // browser was opened in.
  ASSERT_TRUE(click_row(at("roms"), "alpha", true));
  ASSERT_TRUE(click("Use this folder"));
  EXPECT_EQ(got, std::vector<std::string>{at("roms/alpha")});
  // The callback is gone after its one call, so a later pick cannot reach it again.
  EXPECT_FALSE(g_picker_callback);
  EXPECT_EQ(g_rom_picker.open, 0);
}

TEST_F(FileBrowser, CancelDropsThePendingCallbackUncalled) {
  make_fixture();
  int calls = 0;
  g_picker_folder = 1;
  open(kPickCallback, nullptr, 0, at("roms"));
  g_picker_callback = [&](const char *) { ++calls; };
  ASSERT_TRUE(click("Cancel"));
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(g_picker_callback);
  EXPECT_EQ(g_rom_picker.open, 0);
}

TEST_F(FileBrowser, ApplyPutsThePathWhereTheKindSays) {
  struct Case {
    const char *name;
    int32_t kind;
    int32_t slot;
    const char *path;
    std::string bios, toolchain, disc2, job_error;
  };
  const Case cases[] = {
      {"BIOS", kPickBios, -1, "/b/sys.bin", "/b/sys.bin", "", "", "old error"},
      {"tool-chain", kPickToolchain, -1, "/t/pack.zip", "", "/t/pack.zip", "", ""},
      {"disc slot 2", kPickDisc, 2, "/d/two.cue", "", "", "/d/two.cue", "old error"},
      {"disc without a slot", kPickDisc, -1, "/d/two.cue", "", "", "", "old error"},
      {"null path", kPickToolchain, 2, nullptr, "", "", "", "old error"},
  };
  // A three-disc title, so slot 2 is a disc of the set.
  const ZazuroLauncherCDisc discs[3] = {{1, nullptr, "/d/one.cue"}, {2, nullptr, "/d/2.cue"}, {3, nullptr, "/d/3.cue"}};
  for (const Case &c : cases) {
    *model_ = LauncherModel{};
    model_->discs = discs;
    model_->disc_usable = 3;
    // The planted error shows which picks clear it: only the tool-chain case with a path does,
    // while the same kind with a null path changes nothing.
    std::snprintf(model_->job_error, sizeof model_->job_error, "old error");
    g_rom_picker.kind = c.kind;
    g_disc_slot_target = c.slot;
    apply_builtin_picker_selection(model_.get(), c.path);
    EXPECT_EQ(model_->settings.bios_path, c.bios) << c.name;
    EXPECT_EQ(model_->toolchain_archive, c.toolchain) << c.name;
    EXPECT_EQ(model_->disc_paths[2], c.disc2) << c.name;
    EXPECT_EQ(model_->job_error, c.job_error) << c.name;
    if (c.kind == kPickDisc) {
      // The target is used up by a disc pick, even when there was no slot to fill, so a later pick
      // cannot write into an old slot.
      EXPECT_EQ(g_disc_slot_target, -1) << c.name;
    }
  }
  g_rom_picker.kind = kPickGame;
  apply_builtin_picker_selection(nullptr, "/x.sfc");  // no model: nothing to do, and no crash
}

TEST_F(FileBrowser, RequestsWithoutANativePickerOpenTheBuiltInBrowser) {
  struct Case {
    const char *name;
    int32_t kind;
    const char *title;
    std::vector<std::string> patterns;
    std::string label;
  };
  const Case cases[] = {
      {"game", kPickGame, "Select ROM", {"*.sfc", "*.smc", "*.fig", "*.swc"}, "SNES ROM"},
      {"BIOS", kPickBios, "Select BIOS file", {"*.bin", "*.rom"}, "BIOS image (.bin .rom)"},
      {"tool-chain", kPickToolchain, "Select toolchain zip", {"*.zip"}, ""},
  };
  const char *const zip[] = {"*.zip"};
  for (const Case &c : cases) {
    // Starting from a closed picker means that open == 1 below can only come from this request.
    g_rom_picker = BuiltinPicker{};
    // The BIOS request is given neither patterns nor label and has to supply its own, while the
    // generic one gets its title from the kind.
    if (c.kind == kPickGame)
      request_rom_picker(model_.get(), c.title, kSnes, 4, "SNES ROM", false);
    else if (c.kind == kPickBios)
      request_bios_picker(model_.get(), nullptr, false);
    else
      request_file_picker(model_.get(), c.kind, nullptr, zip, 1, nullptr, false);
    EXPECT_EQ(g_rom_picker.open, 1) << c.name;
    EXPECT_EQ(g_rom_picker.embedded, 0) << c.name;
    EXPECT_EQ(g_rom_picker.kind, c.kind) << c.name;
    EXPECT_STREQ(g_rom_picker.title, c.title) << c.name;
    EXPECT_EQ(g_rom_picker.patterns, c.patterns) << c.name;
    EXPECT_EQ(g_rom_picker.filter_label, c.label) << c.name;
  }
}

TEST_F(FileBrowser, PopupShowsOnlyWhileOpenAndNotEmbedded) {
  make_fixture();
  open_builtin_file_picker(model_.get(), kPickGame, nullptr, kSnes, 4, nullptr, true);
  frame(true);
  EXPECT_EQ(host(true), nullptr) << "embedded: the wizard draws it, no popup";
  open_builtin_file_picker(model_.get(), kPickGame, nullptr, kSnes, 4, nullptr, false);
  // Two frames come before measuring, since Dear ImGui learns the content size of a new window
  // only by drawing it once.
  frame(true);
  frame(true);
  ImGuiWindow *popup = host(true);
  ASSERT_NE(popup, nullptr);
  // This is the whole display size; the checks below halve it to get the centre.
  const ImVec2 mid = ImGui::GetIO().DisplaySize;
  EXPECT_NEAR(popup->Pos.x + popup->Size.x / 2, mid.x / 2, 1.0f);
  EXPECT_NEAR(popup->Pos.y + popup->Size.y / 2, mid.y / 2, 1.0f);
  ASSERT_TRUE(click("Cancel", true));
  EXPECT_EQ(g_rom_picker.open, 0);
  // The popup was still drawn in the frame that handled the release, so it counts as active until
  // one more frame runs without it.
  frame(true);
  EXPECT_EQ(host(true), nullptr);
}

}  // namespace
