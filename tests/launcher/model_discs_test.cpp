// The disc set of a multi-disc title: paths over the descriptor's defaults,
// readiness, the sibling search and the ".sbi" conversion.
#include "launcher/model/model_discs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/profile/launcher_profile.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using testsupport::write_text;

// Sets up a model whose profile and disc table belong to the fixture. The model only borrows them,
// and m_ is declared last so that it is destroyed before the strings and entries it points to.
class LauncherDiscSet : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    m_ = std::make_unique<LauncherModel>();
    launcher_model_init(m_.get(), nullptr, nullptr, nullptr);
    profile_.id = "disc-test";
    profile_.disc_verdicts = 1;
    // Replaces the profile that init chose, so the tests do not depend on a built-in console.
    m_->profile = &profile_;
  }
  // A table of `n` discs numbered 1..n whose defaults are the named files
  // in the scratch folder ("" leaves the default empty).
  void table(std::initializer_list<const char *> names) {
    int i = 0;
    for (const char *name : names) {
      defaults_[i] = name[0] ? at(name) : std::string();
      // The entry borrows the string's characters, so the string must be set first and stay
      // unchanged while the table is in use.
      discs_[i] = {i + 1, nullptr, defaults_[i].c_str()};
      i++;
    }
    // The table goes in after init and skips its rule that an empty path ends the table, which is
    // why a set may start with an empty default here.
    m_->discs = discs_;
    m_->disc_usable = i;
    m_->disc_selected = 0;
  }
  LauncherSystemProfile profile_{};
  ZazuroLauncherCDisc discs_[kLauncherMaxDiscs] = {};
  std::string defaults_[kLauncherMaxDiscs];
  std::unique_ptr<LauncherModel> m_;
};

// A number of 0 falls back to the position plus one, and an empty label to "Disc" with that
// number. The suggested name is the part after the last slash or backslash. Indexes outside the
// table give 0 or an empty string.
TEST_F(LauncherDiscSet, TableReadsWithTheirFallbacks) {
  discs_[0] = {0, "", "/media/Game (Disc 1).cue"};
  discs_[1] = {5, "Bonus", "C:\\media\\bonus.cue"};
  m_->discs = discs_;
  m_->disc_usable = 2;
  m_->disc_selected = 7;
  EXPECT_EQ(launcher_model_disc_count(m_.get()), 2);
  EXPECT_EQ(launcher_model_disc_count(nullptr), 0);
  EXPECT_EQ(launcher_model_disc_selected(m_.get()), 1);  // kept inside the table
  EXPECT_EQ(launcher_model_disc_number(m_.get(), 0), 1);
  EXPECT_EQ(launcher_model_disc_number(m_.get(), 1), 5);
  EXPECT_EQ(launcher_model_disc_number(m_.get(), 2), 0);
  EXPECT_STREQ(launcher_model_disc_label(m_.get(), 0), "Disc 1");
  EXPECT_STREQ(launcher_model_disc_label(m_.get(), 1), "Bonus");
  EXPECT_STREQ(launcher_model_disc_label(m_.get(), -1), "");
  EXPECT_STREQ(launcher_model_disc_suggested_name(m_.get(), 0), "Game (Disc 1).cue");
  EXPECT_STREQ(launcher_model_disc_suggested_name(m_.get(), 1), "bonus.cue");
  EXPECT_STREQ(launcher_model_disc_path(m_.get(), 1), "C:\\media\\bonus.cue");
  // A path of the user's own takes precedence over the descriptor's default.
  std::strcpy(m_->disc_paths[1], "/mine/bonus.cue");
  EXPECT_STREQ(launcher_model_disc_path(m_.get(), 1), "/mine/bonus.cue");
  // With no usable disc the selection is -1, whatever disc_selected still holds.
  m_->disc_usable = 0;
  EXPECT_EQ(launcher_model_disc_selected(m_.get()), -1);
}

// A disc is ready when its present path opens. At first only one.cue exists; pointing the third
// disc at an existing file raises the count to 2, and clearing that path lowers it again.
TEST_F(LauncherDiscSet, ReadyCountFollowsWhatOpens) {
  table({"one.cue", "two.cue", "three.cue"});
  ASSERT_TRUE(write_text(at("one.cue"), "x"));
  EXPECT_EQ(launcher_model_discs_ready_count(m_.get()), 1);
  EXPECT_TRUE(launcher_model_disc_ready(m_.get(), 0));
  EXPECT_FALSE(launcher_model_disc_ready(m_.get(), 1));
  ASSERT_TRUE(write_text(at("elsewhere.cue"), "x"));
  launcher_model_set_disc_path(m_.get(), 2, at("elsewhere.cue").c_str());
  EXPECT_EQ(launcher_model_discs_ready_count(m_.get()), 2);
  launcher_model_set_disc_path(m_.get(), 2, nullptr);  // clears back to the default
  EXPECT_EQ(launcher_model_discs_ready_count(m_.get()), 1);
}

// Setting a path reaches rom_path only for the selected disc. For another disc the path is stored,
// and it becomes the ROM when that disc is selected.
TEST_F(LauncherDiscSet, SelectedDiscPathBecomesTheRom) {
  table({"a.cue", "b.cue"});
  ASSERT_TRUE(write_text(at("mine.cue"), "x"));
  launcher_model_set_disc_path(m_.get(), 1, at("mine.cue").c_str());
  EXPECT_STRNE(m_->rom_path, at("mine.cue").c_str());  // disc 2 is not the selected one
  launcher_model_select_disc(m_.get(), 1);
  EXPECT_STREQ(m_->rom_path, at("mine.cue").c_str());
  EXPECT_EQ(launcher_model_disc_selected(m_.get()), 1);
}

// The search swaps the 1 after "Disc" or "CD" for the wanted number, keeps the rest of the name,
// and takes the result only if the file exists. "Disc 10" is not disc 1, so it is not renumbered
// although a "Disc 20" file is present.
TEST_F(LauncherDiscSet, SiblingsAreFoundByRenumbering) {
  const struct {
    const char *what;
    const char *found;         // the located disc 1
    const char *sibling;       // the file made for disc 2 ("" none)
    int filled;
    const char *disc2;         // disc 2's path afterwards, relative ("" : unchanged default)
  } cases[] = {
      {"spaced Disc", "Game (Disc 1).bin", "Game (Disc 2).bin", 1, "Game (Disc 2).bin"},
      {"joined CD, case kept", "Game CD1.cue", "Game CD2.cue", 1, "Game CD2.cue"},
      {"lower-case disc", "game disc 1.cue", "game disc 2.cue", 1, "game disc 2.cue"},
      {"number followed by a digit", "Game (Disc 10).bin", "Game (Disc 20).bin", 0, ""},
      {"sibling missing on disk", "Game (Disc 1).bin", "", 0, ""},
      {"nothing to renumber", "Game.bin", "Game2.bin", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Disc 2's default names a file that is not there, so the disc is open to being filled and an
    // unfilled row still has a known path to compare.
    table({"", "missing-two.bin"});
    ASSERT_TRUE(write_text(at(c.found), "x"));
    if (c.sibling[0]) ASSERT_TRUE(write_text(at(c.sibling), "y"));
    std::strcpy(m_->disc_paths[0], at(c.found).c_str());
    // Emptied because a path filled in by the row before would otherwise remain.
    m_->disc_paths[1][0] = 0;
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m_.get()), c.filled);
    EXPECT_EQ(std::string(launcher_model_disc_path(m_.get(), 1)), c.disc2[0] ? at(c.disc2) : at("missing-two.bin"));
    // Rows share names: left on disk, the first row's "Game (Disc 2).bin" would be found by the
    // row that expects a missing sibling.
    std::remove(at(c.found).c_str());
    if (c.sibling[0]) std::remove(at(c.sibling).c_str());
  }
  table({"only.bin"});
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m_.get()), 0);  // a set needs two discs
}

struct SbiCall {
  int calls = 0;
  std::string disc, sbi;
  bool ok = true;
};
// Global because the converter is a plain function pointer with no context argument.
SbiCall g_sbi;

// Stands in for the host's converter: 1 with the new disc path in out, or 0 with the reason in
// message.
int fake_sbi(const char *disc, const char *sbi, char *out, size_t out_size, char *message, size_t message_size) {
  g_sbi.calls++;
  g_sbi.disc = disc;
  g_sbi.sbi = sbi;
  if (!g_sbi.ok) {
    std::snprintf(message, message_size, "conversion failed");
    return 0;
  }
  std::snprintf(out, out_size, "%s.converted.cue", disc);
  return 1;
}

// A path ending in ".sbi", in either case, is not stored as the disc. It goes to the converter
// together with the disc's present path, and the converter's output becomes the new path. A
// failure leaves the disc as it was.
TEST_F(LauncherDiscSet, SubchannelFileGoesThroughTheConversion) {
  table({"one.cue", "two.cue"});
  // Without the host's converter nothing changes but the error line.
  launcher_model_set_disc_path(m_.get(), 1, "/x/two.SBI");
  EXPECT_STREQ(m_->job_error, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_STREQ(m_->disc_paths[1], "");

  m_->sbi_convert = fake_sbi;
  g_sbi = {};
  g_sbi.ok = false;
  // Cleared so that the text checked next can only come from the converter.
  m_->job_error[0] = 0;
  launcher_model_set_disc_path(m_.get(), 1, "/x/two.sbi");
  EXPECT_EQ(g_sbi.calls, 1);
  EXPECT_STREQ(m_->job_error, "conversion failed");
  EXPECT_STREQ(m_->disc_paths[1], "");

  g_sbi.ok = true;
  launcher_model_set_disc_path(m_.get(), 1, "/x/two.sbi");
  // The disc has no path of its own yet, so the converter receives the default.
  EXPECT_EQ(g_sbi.disc, at("two.cue"));
  EXPECT_EQ(g_sbi.sbi, "/x/two.sbi");
  EXPECT_EQ(std::string(m_->disc_paths[1]), at("two.cue") + ".converted.cue");
}

}  // namespace
