// The other consoles' media operations: the password record and text,
// memory cards and the blank card image, the multitap's seats, the
// Transfer Pak switch and the solar sensor's values.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_media.h"
#include "launcher/model/model_setup.h"
#include "launcher/profile/launcher_profile.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::read_text;
using testsupport::write_file;
using testsupport::write_text;

// Every test starts from a fresh model set up without a console spec, plus its own scratch folder
// for the files it writes. Fields that hold a condition, such as an offer flag, are set by the
// tests directly before the call under test.
class SetupMedia : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    // Runs before anything else so that the folder behind at() is ready for the test body.
    ScratchDir::SetUp();
    m_ = std::make_unique<LauncherModel>();
    launcher_model_init(m_.get(), nullptr, nullptr, nullptr);
  }
  std::unique_ptr<LauncherModel> m_;
};

// ---- Password -----------------------------------------------------------------------

TEST_F(SetupMedia, PasswordCommitTable) {
  const std::string save = at("save.bin");
  // All cases share one file path and one model. An accepted text must yield exactly twelve digits
  // from 1 to 8, with dashes and white space ignored, and a refused one must leave the file alone.
  const struct {
    const char *what;
    const char *text;
    int offset, min_size;
    size_t existing;  // bytes of 0xEE already in the file; 0: no file
    bool commits;
    // The largest of three lengths: the file's own, the minimum (2048 when the title gives 0) and
    // the end of the record. With offset 3000 and 22 record bytes the end is 3022, which passes
    // 2048; a file of 5000 bytes stays at 5000.
    size_t want_size;
  } cases[] = {
      {"grouped by dashes, new file", "1234-5678-1234", 100, 0, 0, true, 2048},
      {"blanks, tabs and line ends", " 1234\t5678 1234\r\n", 0, 0, 0, true, 2048},
      {"record past the usual size", "1234-5678-1234", 3000, 0, 10, true, 3022},
      {"the title's own minimum", "1234-5678-1234", 0, 4096, 10, true, 4096},
      {"a longer file keeps its length", "1234-5678-1234", 16, 0, 5000, true, 5000},
      {"eleven digits", "1234-5678-123", 0, 0, 64, false, 64},
      {"a zero", "1234-5678-1230", 0, 0, 64, false, 64},
      {"a nine", "1234-5678-9234", 0, 0, 64, false, 64},
      {"a letter", "1234-5678-12a4", 0, 0, 64, false, 64},
      {"a thirteenth digit", "1234-5678-12341", 0, 0, 64, false, 64},
      {"nothing", "", 0, 0, 64, false, 64},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the file of the case before; otherwise a case with 0 existing bytes would find an old
    // file and not test creation.
    std::remove(save.c_str());
    const std::vector<uint8_t> before(c.existing, 0xEE);
    if (c.existing) {
      ASSERT_TRUE(write_file(save, before));
    }
    std::snprintf(m_->password_file_path, sizeof m_->password_file_path, "%s", save.c_str());
    m_->password_offset = c.offset;
    m_->password_file_min_size = c.min_size;
    uint8_t digits[12];
    // The parser and the commit must agree on what is a valid password, so the same flag is
    // expected of both.
    EXPECT_EQ(lm_password_parse_text(c.text, digits), c.commits);
    launcher_model_password_commit(m_.get(), c.text);
    const std::vector<uint8_t> after = read_file(save);
    if (!c.commits) {
      EXPECT_EQ(after, before);  // byte for byte
      continue;
    }
    ASSERT_EQ(after.size(), c.want_size);
    uint8_t got[12];
    // The parser gets everything from the offset to the end of the file, so it has to accept a
    // length above 22 and read only the record at the start.
    ASSERT_TRUE(lm_password_parse_record(after.data() + c.offset, after.size() - size_t(c.offset), got));
    const uint8_t want[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(got, want, 12), 0);
    // The stored text is the normal form, three groups of four joined by dashes, even where the
    // input used blanks and tabs.
    EXPECT_STREQ(m_->password_text, "1234-5678-1234");
    // What was there before the record, and the padding, is left alone.
    for (size_t i = 0; i < after.size(); ++i) {
      // Skips the 22 bytes of the record, which were checked through the parser above.
      if (i >= size_t(c.offset) && i < size_t(c.offset) + 22) continue;
      // Growth is filled with zeros. With 10 existing bytes and offset 3000, bytes 0 to 9 stay
      // 0xEE and bytes 10 to 2999 must read 0.
      ASSERT_EQ(after[i], i < c.existing ? 0xEE : 0x00) << i;
    }
  }
}

// With a text path set and no password file path, the commit takes free text: letters and a 9 pass
// here although the digit form refuses them. The file gets the text and one line feed.
TEST_F(SetupMedia, PasswordTextMode) {
  const std::string path = at("pw.txt");
  std::snprintf(m_->password_text_path, sizeof m_->password_text_path, "%s", path.c_str());
  launcher_model_password_commit(m_.get(), "DRAGON 99");
  EXPECT_EQ(read_text(path), "DRAGON 99\n");
  EXPECT_STREQ(m_->password_text, "DRAGON 99");
  // A null text is ignored, so the earlier password stays in the file.
  launcher_model_password_commit(m_.get(), nullptr);
  EXPECT_EQ(read_text(path), "DRAGON 99\n");
}

// Builds a good record from digits covering the whole range 1 to 8, then shows that a short
// length, a null pointer or a single changed bit makes the parser refuse it.
TEST_F(SetupMedia, PasswordRecordParserRejects) {
  uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
  uint8_t record[22];
  lm_password_build_record(digits, record);
  uint8_t got[12];
  EXPECT_TRUE(lm_password_parse_record(record, sizeof record, got));
  // One byte less than a whole record.
  EXPECT_FALSE(lm_password_parse_record(record, 21, got));
  EXPECT_FALSE(lm_password_parse_record(nullptr, 22, got));
  // Samples positions from the first byte to the last, so that damage is noticed in different
  // parts of the record and not just at its start.
  for (int i : {0, 7, 8, 9, 20, 21}) {
    SCOPED_TRACE(i);
    uint8_t bad[22];
    std::memcpy(bad, record, sizeof bad);
    // Flips one bit in a new copy each time, so that no two errors can cancel each other.
    bad[i] ^= 0x10;
    EXPECT_FALSE(lm_password_parse_record(bad, sizeof bad, got));
  }
}

// ---- Memory cards -------------------------------------------------------------

uint8_t xor_of(const uint8_t *frame) {
  uint8_t x = 0;
  // Stops at byte 126 because byte 127 of a frame holds the checksum itself.
  for (int i = 0; i < 127; ++i) x ^= frame[i];
  return x;
}

// Checks the image frame by frame. The first 64 frames of 128 bytes have a fixed layout and the
// rest of the card is filled with 0xFF.
TEST_F(SetupMedia, BlankMemoryCardImage) {
  const std::string path = at("card.mcd");
  ASSERT_EQ(zazuroui_memcard_format_file(path.c_str()), 0);
  const std::vector<uint8_t> card = read_file(path);
  ASSERT_EQ(card.size(), 131072u);
  const uint8_t *f0 = card.data();
  EXPECT_EQ(f0[0], 'M');
  EXPECT_EQ(f0[1], 'C');
  // 'M' is 0x4D and 'C' is 0x43; their XOR is 0x0E, so the remaining bytes of the frame add
  // nothing to the checksum.
  EXPECT_EQ(f0[127], 0x0E);
  for (int f = 0; f < 64; ++f) {
    SCOPED_TRACE(f);
    const uint8_t *frame = card.data() + f * 128;
    EXPECT_EQ(frame[127], xor_of(frame));
    std::vector<uint8_t> want(128, 0);
    // The last of the 64 frames repeats frame 0 byte for byte.
    if (f == 0 || f == 63) {
      want.assign(f0, f0 + 128);
    } else if (f <= 15) {
      // The two 0xFF bytes cancel in the XOR, which leaves 0xA0 as the checksum.
      want[0] = 0xA0, want[8] = want[9] = 0xFF, want[127] = 0xA0;
    } else if (f <= 35) {
      // Six 0xFF bytes cancel in pairs, so the checksum stays 0. Frames 36 to 62 match no branch
      // and are expected to be all zero.
      want[0] = want[1] = want[2] = want[3] = 0xFF, want[8] = want[9] = 0xFF;
    }
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 128), want);
  }
  // 64 frames of 128 bytes end at 8192, where the fill begins.
  for (size_t i = 8192; i < card.size(); ++i) ASSERT_EQ(card[i], 0xFF) << i;

  // Null, an empty path and a folder that does not exist all give -1 and not a crash.
  EXPECT_EQ(zazuroui_memcard_format_file(nullptr), -1);
  EXPECT_EQ(zazuroui_memcard_format_file(""), -1);
  EXPECT_EQ(zazuroui_memcard_format_file(at("no/such/dir.mcd").c_str()), -1);
}

// Stands in for the callback that reads a card. The callback is a plain function pointer without a
// context argument, so the answer and the block mask are static and each test must set them before
// use.
struct CardFake {
  static inline int answer;
  static inline uint32_t used;
  static int inspect(const char *, ZazuroLauncherCMemcardInfo *info) {
    // Set even when the answer is 0, so a refusal is told by the return value alone.
    info->valid = 1;
    // Spreads the mask over the 15 blocks, bit 0 first: 0x0102 marks entries 1 and 8.
    for (int k = 0; k < 15; ++k) info->used[k] = (used >> k) & 1;
    return answer;
  }
};

// Fixes the order of sources for the block mask: a card already inspected, an empty mask for a new
// card or one whose inspector has not answered, the profile's own card, and last a fixed default
// for each slot.
TEST_F(SetupMedia, BlocksUsedRules) {
  const LauncherSystemProfile *stock = m_->profile;
  LauncherSystemProfile with_default{};
  with_default.id = "card-test";
  with_default.memcard_inspect = CardFake::inspect;
  const struct {
    const char *what;
    int slot;
    bool inspected, just_made, inspector, profile_card;
    int answer;
    uint32_t want;
  } cases[] = {
      {"slot 1 default", 0, false, false, false, false, 0, 0x25},
      {"slot 2 default", 1, false, false, false, false, 0, 0x09},
      {"no third slot", 2, true, false, false, false, 0, 0},
      {"negative slot", -1, false, false, false, false, 0, 0},
      {"inspected", 0, true, false, true, false, 1, 0x4001},
      {"just created", 0, false, true, false, false, 0, 0},
      {"inspector has not answered", 1, false, false, true, false, 0, 0},
      {"profile's default card", 1, false, false, false, true, 1, 0x0102},
      {"profile's card refuses", 1, false, false, false, true, 0, 0x09},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Maps a slot outside 0 and 1 to 0 for the set-up, so that the test stays inside the arrays
    // while the bad number still reaches the call.
    const int s = c.slot >= 0 && c.slot <= 1 ? c.slot : 0;
    m_->memcard_inspected[s] = c.inspected;
    // Present in every case, so a result of 0x4001 is right only where the slot is also marked as
    // inspected.
    m_->memcard_used_mask[s] = 0x4001;
    m_->memcard_new[s] = c.just_made;
    m_->memcard_inspect = c.inspector ? CardFake::inspect : nullptr;
    m_->profile = c.profile_card ? &with_default : stock;
    CardFake::answer = c.answer;
    CardFake::used = 0x0102;
    EXPECT_EQ(launcher_model_memcard_blocks_used(m_.get(), c.slot), c.want);
  }
}

// Follows slot 2 from a failed creation through a new card to a card the user picks, with the
// model's state checked after each step.
TEST_F(SetupMedia, NewCardIsEmptyAndAFailedWriteChangesNothing) {
  m_->memcard_inspect = CardFake::inspect;
  // The inspector gives no answer, so the 0 blocks expected below cannot come from a reading of
  // the file.
  CardFake::answer = 0;
  std::strcpy(m_->settings.memcard_path[1], "/cards/old.mcd");
  // The folder does not exist, so the write fails, and the old path and the flag must both
  // survive.
  launcher_model_new_memcard(m_.get(), 1, at("no/dir/new.mcd").c_str());
  EXPECT_STREQ(m_->settings.memcard_path[1], "/cards/old.mcd");
  EXPECT_FALSE(m_->memcard_new[1]);

  launcher_model_new_memcard(m_.get(), 1, at("new.mcd").c_str());
  EXPECT_EQ(std::string(m_->settings.memcard_path[1]), at("new.mcd"));
  EXPECT_TRUE(m_->memcard_new[1]);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m_.get(), 1), 0u);
  EXPECT_EQ(read_file(at("new.mcd")).size(), kMemcardImageSize);

  // Choosing a card of one's own: no longer a new one, and it is read.
  CardFake::answer = 1;
  // Three low bits set; seeing 0x7 afterwards proves that choosing the path ran the inspector
  // again. The fake ignores the path, so the file need not exist.
  CardFake::used = 0x7;
  launcher_model_set_memcard_path(m_.get(), 1, "/cards/mine.mcd");
  EXPECT_FALSE(m_->memcard_new[1]);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m_.get(), 1), 0x7u);

  m_->settings.memcard_enabled[0] = 0;
  launcher_model_toggle_memcard(m_.get(), 0);
  EXPECT_EQ(m_->settings.memcard_enabled[0], 1);
  launcher_model_toggle_memcard(m_.get(), 0);
  EXPECT_EQ(m_->settings.memcard_enabled[0], 0);
}

// ---- Multitap and stylus --------------------------------------------------------

std::unique_ptr<LauncherModel> console(const char *name, int players) {
  // Fields other than the name and the number of players stay zero, so a test depends on just
  // these two.
  ZazuroLauncherCSpec spec{};
  spec.console_name = name;
  spec.players = players;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &spec, nullptr);
  return m;
}

// The player tab counts from 0, so 3 is player four. Switching off must move away from a seat that
// is gone, and switching on again does not bring the old tab back.
TEST_F(SetupMedia, TurningTheMultitapOffMovesThePlayerFourTab) {
  auto m = console("PLAYSTATION", 4);
  ASSERT_TRUE(launcher_model_multitap_available(m.get()));
  m->settings.multitap_enabled = 1;
  m->config_player = 3;
  launcher_model_toggle_multitap(m.get());
  EXPECT_FALSE(launcher_model_multitap_enabled(m.get()));
  EXPECT_EQ(m->config_player, 1);
  launcher_model_toggle_multitap(m.get());
  EXPECT_TRUE(launcher_model_multitap_enabled(m.get()));
  EXPECT_EQ(m->config_player, 1);

  // Two seats, or another console: nothing to switch.
  for (const auto &[name, players] : {std::pair{"PLAYSTATION", 2}, std::pair{"SUPER NINTENDO", 4}}) {
    auto other = console(name, players);
    EXPECT_FALSE(launcher_model_multitap_available(other.get()));
    // The toggle checks availability itself, so calling it on such a console leaves the setting at
    // 0.
    launcher_model_toggle_multitap(other.get());
    EXPECT_EQ(other->settings.multitap_enabled, 0);
  }
}

// The analog choice needs four players as well as pads that can switch modes, or no mode count at
// all.
TEST_F(SetupMedia, MultitapAnalogAndStylus) {
  const struct {
    int players, modes;
    bool switching, want;
  } cases[] = {
      {4, 0, false, true},
      {4, 2, true, true},
      {4, 2, false, false},  // every pad held analog: nothing to choose
      {2, 0, false, false},
  };
  for (const auto &c : cases) {
    auto m = console("PLAYSTATION", c.players);
    m->multitap_analog_modes = c.modes;
    m->pad_modes_offered_2 = c.switching;
    EXPECT_EQ(launcher_model_multitap_analog_available(m.get()), c.want) << c.players << c.modes << c.switching;
    // The option starts off, so one toggle turns it on where it is available and changes nothing
    // where it is not.
    launcher_model_toggle_multitap_analog(m.get());
    EXPECT_EQ(launcher_model_multitap_analog_enabled(m.get()), c.want);
  }

  EXPECT_FALSE(launcher_model_virtual_stylus_available(m_.get()));
  m_->virtual_stylus_offered = true;
  // 0 means that the user has not chosen, and this counts as on once the stylus is offered.
  m_->settings.virtual_stylus = 0;
  EXPECT_TRUE(launcher_model_virtual_stylus_enabled(m_.get()));
  launcher_model_toggle_virtual_stylus(m_.get());
  // An explicit off is stored as -1, because 0 would read as on again.
  EXPECT_EQ(m_->settings.virtual_stylus, -1);
  EXPECT_FALSE(launcher_model_virtual_stylus_enabled(m_.get()));
  launcher_model_toggle_virtual_stylus(m_.get());
  EXPECT_EQ(m_->settings.virtual_stylus, 1);
}

// ---- Transfer Pak ---------------------------------------------------------------

struct PakFake {
  static inline int calls;
  static inline std::string save;
  static int inspect(const char *, const char *save_path, void *record) {
    ++calls;
    // Turns null into a visible word, so a test can tell a missing save path from an empty one.
    save = save_path ? save_path : "(none)";
    // Fills the record with a value other than zero, so that clearing the slot can be seen later.
    std::memset(record, 0x5A, kTpakInfoSize);
    return 1;
  }
};

// The switch has three states: 1 is on, -1 is off and 0 follows whether the slot has a ROM.
TEST_F(SetupMedia, TransferPakSwitchAndSlots) {
  const struct {
    int32_t value;
    bool rom;
    bool want;
  } rules[] = {{1, false, true}, {-1, true, false}, {0, true, true}, {0, false, false}};
  for (const auto &r : rules) {
    m_->settings.tpak_enabled[0] = r.value;
    std::strcpy(m_->settings.tpak_rom[0], r.rom ? "/gb/pokemon.gb" : "");
    EXPECT_EQ(launcher_model_tpak_enabled(m_.get(), 0), r.want) << r.value << r.rom;
    launcher_model_toggle_tpak(m_.get(), 0);
    // The toggle reverses what the user sees and not the stored number: 0 with a ROM shows as on
    // and becomes -1, while 0 without one becomes 1.
    EXPECT_EQ(m_->settings.tpak_enabled[0], r.want ? -1 : 1);
  }

  m_->tpak_count = 2;
  m_->tpak_inspect = PakFake::inspect;
  // Starts from an explicit off to show that picking a ROM overrides it.
  m_->settings.tpak_enabled[1] = -1;
  PakFake::calls = 0;
  launcher_model_set_tpak_rom(m_.get(), 1, "/gb/red.gb");
  EXPECT_EQ(m_->settings.tpak_enabled[1], 1);
  EXPECT_TRUE(m_->tpak_info_valid[1]);
  EXPECT_EQ(PakFake::save, "(none)");
  launcher_model_set_tpak_save(m_.get(), 1, "/gb/red.sav");
  EXPECT_EQ(PakFake::save, "/gb/red.sav");
  // One inspection for the ROM and one for the save, since either changes what the record
  // describes.
  EXPECT_EQ(PakFake::calls, 2);
  launcher_model_clear_tpak(m_.get(), 1);
  EXPECT_STREQ(m_->settings.tpak_rom[1], "");
  EXPECT_STREQ(m_->settings.tpak_save[1], "");
  // Clearing goes back to 0, the undecided state, and not to -1, so a ROM chosen later is not held
  // off.
  EXPECT_EQ(m_->settings.tpak_enabled[1], 0);
  EXPECT_FALSE(m_->tpak_info_valid[1]);
  EXPECT_EQ(m_->tpak_info[1][0], 0);
  launcher_model_set_tpak_rom(m_.get(), 2, "/gb/blue.gb");  // beyond the slots
  EXPECT_STREQ(m_->settings.tpak_rom[2], "");
  EXPECT_EQ(PakFake::calls, 2);
}

// ---- Solar sensor -----------------------------------------------------------------

TEST_F(SetupMedia, SolarValuesAreTrimmedAndClamped) {
  launcher_model_set_solar_zip(m_.get(), "12345");
  EXPECT_STREQ(m_->settings.solar_zip, "");  // not offered
  m_->solar_offered = true;
  const struct {
    const char *in, *zip, *country;
  } texts[] = {
      {" \t90210\t ", "90210", "90210"},
      {"  0123456789ABCDEFGH", "0123456789ABCDE", "0123456"},
      {"   ", "", ""},
      {nullptr, "", ""},
  };
  // Runs on one model, so the blank input follows a filled field and has to empty it. The 18
  // characters of the second input are cut to 15 for the zip and to 7 for the country.
  for (const auto &t : texts) {
    launcher_model_set_solar_zip(m_.get(), t.in);
    launcher_model_set_solar_country(m_.get(), t.in);
    EXPECT_STREQ(m_->settings.solar_zip, t.zip);
    EXPECT_STREQ(m_->settings.solar_country, t.country);
  }
  const struct {
    int in, source, step, sun;
  } values[] = {{-5, 0, 0, 300}, {1, 1, 1, 300}, {7, 1, 7, 300}, {9, 1, 8, 300}, {800, 1, 8, 800}, {5000, 1, 8, 1200}};
  // One input goes to three setters with different ranges: 0 to 1, 0 to 8 and 300 to 1200. An
  // input of 9 therefore gives 1, 8 and 300.
  for (const auto &v : values) {
    launcher_model_set_solar_source(m_.get(), v.in);
    launcher_model_set_solar_manual_step(m_.get(), v.in);
    launcher_model_set_solar_full_sun(m_.get(), v.in);
    EXPECT_EQ(m_->settings.solar_source, v.source) << v.in;
    EXPECT_EQ(m_->settings.solar_manual_step, v.step) << v.in;
    EXPECT_EQ(m_->settings.solar_full_sun, v.sun) << v.in;
  }
}

}  // namespace
