// The other consoles' panels and the "Transfer Pak" dialog without a
// window: their layout and wording rules, which panels each console's
// descriptor gets (none for the SNES one), what a memory card and a
// Transfer Pak show, and a tile opening the dialog of its own pak.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/theme/launcher_theme.h"
#include "launcher/window/ui/launcher_imgui.h"
#include "launcher/window/ui/launcher_panels.h"
#include "launcher/window/ui/launcher_style.h"
#include "launcher/window/ui/panels_consoles.h"
#include "tests/launcher/mods/mod_frame_fixture.h"

namespace {

// ---- Rules -----------------------------------------------------------------

TEST(ConsolePanelRules, MemoryCardSlotsAndUsedBlocks) {
  struct Slots {
    int cards, slots;
  };
  for (const Slots &c : {Slots{0, 2}, Slots{1, 1}, Slots{2, 2}, Slots{3, 2}, Slots{7, 2}, Slots{-1, 2}})
    EXPECT_EQ(memcard_slot_count(c.cards), c.slots) << c.cards;

  struct Used {
    uint32_t mask;
    int blocks;
  };
  const Used used[] = {{0, 0},       {0x1, 1},     {0x25, 3},          {0x7FFF, 15},
                       {0x8000, 0},  {0xFFFF, 15}, {0xFFFFFFFFu, 15}, {0x18001, 1}};
  for (const Used &c : used) EXPECT_EQ(memcard_used_blocks(c.mask), c.blocks) << std::hex << c.mask;
}

TEST(ConsolePanelRules, MemoryCardColumns) {
  struct Case {
    float width, gap;
    int slots;
    int columns;
    float card;
  };
  const Case cases[] = {
      {608, 8, 2, 2, 300},   // two cards and a gap fit exactly
      {607, 8, 2, 1, 300},   // a pixel short: one column
      {1000, 8, 1, 1, 300},  // one slot, never more columns than slots
      {1000, 8, 2, 2, 300},  // wide: the cards keep 300
      {250, 8, 2, 1, 250},   // one column below 300 narrows the card
      {300, 8, 2, 1, 300},
      {0, 8, 2, 1, 0},
  };
  for (const Case &c : cases) {
    const MemcardColumns got = memcard_columns(c.width, c.gap, c.slots);
    EXPECT_EQ(got.columns, c.columns) << c.width << " / " << c.slots;
    EXPECT_FLOAT_EQ(got.card_width, c.card) << c.width << " / " << c.slots;
  }
}

TEST(ConsolePanelRules, TransferPakTileWidth) {
  struct Case {
    float width, gap;
    int slots;
    float tile;
  };
  const Case cases[] = {{1000, 8, 4, 244}, {1000, 8, 2, 496}, {1000, 8, 1, 1000}, {500, 8, 3, 484 / 3.0f},
                        {1000, 8, 0, 1000}, {1000, 8, 9, 244}};
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(tpak_tile_width(c.width, c.gap, c.slots), c.tile) << c.width << " / " << c.slots;
}

TEST(ConsolePanelRules, CartridgePictureAndTrainerLine) {
  struct Picture {
    bool cart, valid;
    int32_t kind;
    int picture;
  };
  const Picture pictures[] = {{true, true, 0, 0},  {true, true, 5, 0},  {true, true, 1, 1}, {true, true, 4, 4},
                              {true, true, -1, 0}, {true, false, 2, 0}, {false, true, 2, 0}};
  for (const Picture &c : pictures)
    EXPECT_EQ(tpak_cart_picture(c.cart, c.valid, c.kind), c.picture)
        << c.cart << c.valid << " kind " << c.kind;

  struct Line {
    bool valid;
    const char *name, *id, *text;
  };
  const Line lines[] = {
      {true, "RED", "04217", "Trainer RED  \xC2\xB7  ID 04217"},
      {true, "RED", "", "Trainer RED"},
      {true, "RED", nullptr, "Trainer RED"},
      {true, "", "04217", "No save data"},
      {true, nullptr, nullptr, "No save data"},
      {false, "RED", "04217", "No save data"},
  };
  for (const Line &c : lines) {
    char out[96];
    EXPECT_STREQ(tpak_trainer_line(c.valid, c.name, c.id, out, sizeof out), c.text) << c.text;
  }
}

TEST(ConsolePanelRules, FullSunShownWhenNoneIsStored) {
  struct Case {
    int32_t stored, shown;
  };
  for (const Case &c : {Case{0, 900}, Case{-3, 900}, Case{300, 300}, Case{650, 650}, Case{1200, 1200}})
    EXPECT_EQ(solar_full_sun_shown(c.stored), c.shown) << c.stored;
}

// ---- Which console gets which panel ------------------------------------------

// A descriptor shaped like the stand-in host's: this game's SNES one
// (battery save included), or another console's with what it offers.
struct Console {
  const char *name;
  const char *console_name;
  void (*offer)(ZazuroLauncherCSpec *);
};

std::unique_ptr<LauncherModel> model_for(const Console &c) {
  ZazuroLauncherCSpec spec{};
  spec.title = "Demo Quest";
  spec.console_name = c.console_name;
  spec.sram_path = "saves/save.srm";
  spec.renderer_offered = 1;
  if (c.offer) c.offer(&spec);
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &spec, nullptr);
  return m;
}

const Console kSnes{"snes", "SUPER NINTENDO", nullptr};
const Console kPsx{"psx", "PLAYSTATION", [](ZazuroLauncherCSpec *s) { s->bios_required = 1; }};
const Console kN64{"n64", "NINTENDO 64", [](ZazuroLauncherCSpec *s) { s->tpak_count = 4; }};
const Console kGba{"gba", "GAME BOY ADVANCE", [](ZazuroLauncherCSpec *s) {
                     s->solar_offered = 1;
                     s->bios_required = 1;
                   }};
const Console kNds{"nds", "NINTENDO DS", [](ZazuroLauncherCSpec *s) { s->identity_offered = 1; }};

TEST(ConsolePanelAvailability, ByDescriptor) {
  struct Case {
    const Console &console;
    int identity, save, tpak, system, solar;
  };
  // The SNES descriptor passes only the save test (by its save-RAM path);
  // its profile lists none of these panels, so none is drawn (below).
  const Case cases[] = {
      {kSnes, 0, 1, 0, 0, 0}, {kPsx, 0, 1, 0, 1, 0}, {kN64, 0, 0, 1, 0, 0},
      {kGba, 0, 0, 0, 1, 1},  {kNds, 1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    auto m = model_for(c.console);
    EXPECT_EQ(avail_identity(m.get()), c.identity) << c.console.name;
    EXPECT_EQ(avail_save(m.get()), c.save) << c.console.name;
    EXPECT_EQ(avail_tpak(m.get()), c.tpak) << c.console.name;
    EXPECT_EQ(avail_system(m.get()), c.system) << c.console.name;
    EXPECT_EQ(avail_solar(m.get()), c.solar) << c.console.name;
  }
  // Memory cards stay offered without a save-RAM path; the battery-save row
  // does not.
  auto psx = model_for(kPsx);
  psx->sram_path[0] = 0;
  EXPECT_EQ(avail_save(psx.get()), 1);
  auto snes = model_for(kSnes);
  snes->sram_path[0] = 0;
  EXPECT_EQ(avail_save(snes.get()), 0);
  // The pak count is held to 0..4.
  for (int32_t count : {-2, 0}) {
    snes->tpak_count = count;
    EXPECT_EQ(avail_tpak(snes.get()), 0) << count;
  }
}

class ConsoleViews : public LauncherImGuiTest {
 protected:
  void SetUp() override {
    LauncherImGuiTest::SetUp();
    g_th = &launcher_theme_default();
    build_fonts();
    launcher_style_apply(launcher_theme_default());
    g_tpak_open_req = -1;
  }

  // Two frames of the whole launcher in `view` (the auto-sized regions
  // settle on the second); the names of the regions drawn in the last.
  std::vector<std::string> regions(LauncherModel *m, int view) {
    launcher_model_set_view(m, view);
    std::vector<std::string> drawn;
    for (int f = 0; f < 2; ++f) {
      ImGui::NewFrame();
      draw_ui(m, launcher_theme_default(), 1100, 880);
      drawn.clear();
      for (ImGuiWindow *w : GImGui->Windows)
        if (w->Active) drawn.push_back(w->Name);
      ImGui::Render();
    }
    return drawn;
  }
  static bool has_region(const std::vector<std::string> &drawn, const char *id) {
    const std::string part = std::string("/") + id + "_";
    for (const std::string &n : drawn)
      if (n.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ConsoleViews, EachProfileDrawsTheRegionsItListsAndTheSnesOneNone) {
  const char *const kAll[] = {"identity", "save", "mcc0", "mcc1", "tpc0", "tpc3", "system", "solar"};
  struct Case {
    const Console &console;
    int view;
    std::vector<const char *> drawn;
  };
  const Case cases[] = {
      {kSnes, kViewDashboard, {}},
      {kSnes, kViewSettings, {}},
      {kPsx, kViewDashboard, {"mcc0", "mcc1"}},
      {kPsx, kViewSettings, {"system"}},
      {kN64, kViewDashboard, {"tpc0", "tpc3"}},
      {kGba, kViewSettings, {"system", "solar"}},
      {kNds, kViewDashboard, {"identity"}},
  };
  for (const Case &c : cases) {
    auto m = model_for(c.console);
    // Values these panels would show, which must not bring them out.
    std::strcpy(m->settings.memcard_path[0], "cards/a.mcd");
    std::strcpy(m->settings.tpak_rom[0], "carts/a.gb");
    const std::vector<std::string> drawn = regions(m.get(), c.view);
    for (const char *id : kAll) {
      bool expected = false;
      for (const char *e : c.drawn) expected |= !std::strcmp(e, id);
      EXPECT_EQ(has_region(drawn, id), expected) << c.console.name << " view " << c.view << ": " << id;
    }
  }
}

// ---- What the panels show ------------------------------------------------------

class ConsolePanels : public ModFrameTest {
 protected:
  void SetUp() override {
    ModFrameTest::SetUp();
    g_th = &theme_;
    g_tpak_open_req = -1;
    g_tpak_modal_slot = -1;
  }
  // One frame of `body` in the host window, its text kept in log_ with the
  // dialog's: the end of a popup finishes any log, which in its clipboard
  // form hands the text over first.
  template <class Body>
  void dialog_frame(Body body) {
    ImGuiIO &io = ImGui::GetIO();
    io.SetClipboardTextFn = [](void *user, const char *text) { static_cast<std::string *>(user)->append(text); };
    io.ClipboardUserData = &log_;
    io.MousePos = ImVec2(-1, -1);
    log_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 860));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::LogToClipboard();
    body();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
  }
  // The Transfer Pak tiles and then the dialog, as the frame draws them.
  void tiles_and_dialog() {
    dialog_frame([&] {
      panel_tpak_draw(model_.get(), theme_);
      draw_tpak_modal(model_.get(), theme_);
    });
  }
  void dialog() {
    dialog_frame([&] { draw_tpak_modal(model_.get(), theme_); });
  }
  void put_cart(int pak, const char *rom, bool valid, const char *title, const char *trainer, const char *id) {
    std::strcpy(model_->settings.tpak_rom[pak], rom);
    TpakCartInfo info{};
    std::strcpy(info.title, title);
    std::strcpy(info.trainer_name, trainer);
    std::strcpy(info.trainer_id, id);
    info.kind = 1;
    std::memcpy(model_->tpak_info[pak], &info, sizeof info);
    model_->tpak_info_valid[pak] = valid;
  }
};

TEST_F(ConsolePanels, MemoryCardsShowTheirNameAndUsedBlocks) {
  model_->profile = launcher_profile_by_id("psx");
  struct Card {
    const char *path;
    uint32_t mask;
    bool enabled;
    const char *name, *used;
  };
  const std::string long_name(50, 'x');
  const Card cards[] = {
      {"C:\\cards\\slot.mcd", 0x8000, true, "slot.mcd", "0 / 15"},
      {"", 0xFFFF, false, "Memory Card 2", "15 / 15"},
      {"/cards/used3.mcr", 0x7, true, "used3.mcr", "3 / 15"},
      {long_name.c_str(), 0x1, true, nullptr, "1 / 15"},
  };
  for (const Card &c : cards) {
    // Both slots hold the card: slot 2 shows it too unless it has no path.
    for (int s = 0; s < 2; ++s) {
      std::snprintf(model_->settings.memcard_path[s], sizeof model_->settings.memcard_path[s], "%s", c.path);
      model_->memcard_used_mask[s] = c.mask;
      model_->memcard_inspected[s] = true;
      model_->settings.memcard_enabled[s] = c.enabled;
    }
    frame([&] { panel_save_draw(model_.get(), theme_); });
    frame([&] { panel_save_draw(model_.get(), theme_); });
    const std::string name = c.name ? c.name : long_name.substr(0, 39);
    EXPECT_TRUE(logged(name.c_str())) << name << "\n" << log_;
    if (!c.name) {
      EXPECT_FALSE(logged(long_name.substr(0, 40).c_str())) << "cut to 39 characters";
    }
    EXPECT_TRUE(logged(c.used)) << c.used << "\n" << log_;
  }
}

TEST_F(ConsolePanels, TheTallLayoutFillsItsHeightAndLastsOneDraw) {
  model_->profile = launcher_profile_by_id("psx");
  frame([&] {
    ImGui::BeginChild("tall", ImVec2(700, 500), false);
    g_save_fill_h = true;
    panel_save_draw(model_.get(), theme_);
    EXPECT_FALSE(g_save_fill_h);
    ImGui::EndChild();
  });
  ImGuiWindow *card = window_named("/mcp0_");
  ASSERT_NE(card, nullptr);
  EXPECT_FLOAT_EQ(card->Size.y, 500.0f);
}

TEST_F(ConsolePanels, FullSunStartsAt900WhenNothingIsStored) {
  model_->solar_offered = true;
  struct Case {
    int32_t stored;
    const char *shown;
  };
  for (const Case &c : {Case{0, "900 W/m\xC2\xB2"}, Case{450, "450 W/m\xC2\xB2"}}) {
    model_->settings.solar_source = 0;
    model_->settings.solar_full_sun = c.stored;
    frame([&] { panel_solar_draw(model_.get(), theme_); });
    EXPECT_TRUE(logged(c.shown)) << c.shown << "\n" << log_;
  }
}

TEST_F(ConsolePanels, ATileClickOpensTheDialogOfItsOwnPak) {
  model_->tpak_count = 4;
  tiles_and_dialog();
  EXPECT_FALSE(logged("PORT")) << log_;
  ImGuiWindow *tile = window_named("/tpp2_");
  ASSERT_NE(tile, nullptr);
  activate(id_in(tile, {"cart_hit"}));
  tiles_and_dialog();
  EXPECT_TRUE(logged("TRANSFER PAK  \xC2\xB7  PORT 3")) << log_;
  EXPECT_TRUE(logged("No cartridge inserted")) << log_;
  EXPECT_EQ(g_tpak_open_req, -1);
  EXPECT_EQ(g_tpak_modal_slot, 2);
  // It stays open on the frames after, until "Done".
  tiles_and_dialog();
  EXPECT_TRUE(logged("PORT 3")) << log_;
  activate(id_in(window_named("Transfer Pak"), {"Done"}));
  tiles_and_dialog();
  tiles_and_dialog();
  EXPECT_FALSE(logged("PORT")) << log_;

  // The button under the picture asks for the same dialog.
  activate(id_in(window_named("/tpp0_"), {"Insert...###tpak_tile"}));
  tiles_and_dialog();
  EXPECT_TRUE(logged("PORT 1")) << log_;
}

TEST_F(ConsolePanels, DialogNamesTheCartridgeAndItsSave) {
  model_->tpak_count = 2;
  struct Case {
    const char *name;
    const char *rom;
    bool valid;
    const char *title, *trainer, *id;
    const char *title_line, *trainer_line;
  };
  const Case cases[] = {
      {"identified, no trainer", "carts/zelda.gb", true, "ZELDA DX", "", "", "ZELDA DX", "No save data"},
      {"identified with trainer", "carts/m.gb", true, "MONSTERS", "ASH", "00042", "MONSTERS",
       "Trainer ASH  \xC2\xB7  ID 00042"},
      {"trainer without id", "carts/m.gb", true, "MONSTERS", "ASH", "", "MONSTERS", "Trainer ASH"},
      {"identified, no title", "C:\\carts\\Blank.gbc", true, "", "ASH", "", "Blank.gbc", "Trainer ASH"},
      {"not identified", "carts/homebrew.gbc", false, "IGNORED", "ASH", "1", "homebrew.gbc", "No save data"},
      {"no cartridge", "", false, "", "", "", "No cartridge inserted", nullptr},
  };
  for (const Case &c : cases) {
    put_cart(1, c.rom, c.valid, c.title, c.trainer, c.id);
    g_tpak_open_req = 1;
    dialog();
    EXPECT_TRUE(logged("PORT 2")) << c.name;
    EXPECT_TRUE(logged(c.title_line)) << c.name << "\n" << log_;
    if (c.trainer_line) {
      EXPECT_TRUE(logged(c.trainer_line)) << c.name << "\n" << log_;
    }
    EXPECT_FALSE(logged("IGNORED")) << c.name;
    const bool cart = c.rom[0] != 0;
    EXPECT_EQ(logged("Change cartridge..."), cart) << c.name;
    EXPECT_EQ(logged("Insert cartridge..."), !cart) << c.name;
    EXPECT_EQ(logged("Default (runtime chooses)"), cart) << c.name;
  }
  // A chosen battery save shows by its file name.
  put_cart(0, "carts/m.gb", false, "", "", "");
  std::strcpy(model_->settings.tpak_save[0], "saves\\m.sav");
  g_tpak_open_req = 0;
  dialog();
  EXPECT_TRUE(logged("m.sav")) << log_;
  EXPECT_FALSE(logged("saves")) << log_;
}

TEST_F(ConsolePanels, ARequestOutsideThePaksOpensNothing) {
  struct Case {
    int32_t count, request;
    bool consumed;
  };
  // No paks: the dialog is not drawn at all and the request waits; a pak
  // past the count opens the popup only to close it at once.
  for (const Case &c : {Case{0, 0, false}, Case{2, 3, true}, Case{2, 2, true}}) {
    model_->tpak_count = c.count;
    g_tpak_open_req = c.request;
    bool open = true;
    for (int f = 0; f < 2; ++f)
      dialog_frame([&] {
        draw_tpak_modal(model_.get(), theme_);
        open = ImGui::IsPopupOpen("Transfer Pak");
      });
    EXPECT_FALSE(logged("TRANSFER PAK")) << c.count << " / " << c.request;
    EXPECT_EQ(g_tpak_open_req, c.consumed ? -1 : c.request) << c.count << " / " << c.request;
    EXPECT_FALSE(open) << c.count << " / " << c.request;
  }
}

}  // namespace
