// Media state read back from disk: sidecars, the BIOS status, memory-card
// summaries and passwords.
#include "launcher/model/model_media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/services/paths/exe_paths.h"
#include "launcher/model/launcher_model.h"
#include "support/scratch_dir.h"
#include "support/test_support.h"

namespace {

using testsupport::write_file;
using testsupport::write_text;

// Gives each test a scratch folder and a freshly initialised model. The tests follow one pattern:
// put files in the folder or values in the model, run one refresh or look-up, then compare what it
// left behind. The executable path is a process-wide global rather than part of the model, so it
// is saved here and put back afterwards.
class LauncherMedia : public testsupport::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    std::memcpy(old_exe_, g_exe_path_override, sizeof old_exe_);
    m_ = std::make_unique<LauncherModel>();
    launcher_model_init(m_.get(), nullptr, nullptr, nullptr);
  }
  // Back to the test environment's own executable path, which keeps the
  // real build folder out of every later test's sidecar look-ups.
  void TearDown() override {
    std::memcpy(g_exe_path_override, old_exe_, sizeof old_exe_);
    ScratchDir::TearDown();
  }
  // Sized from the global itself, so one sizeof fits both copies exactly and the whole buffer is
  // restored, not just the text up to its terminator.
  char old_exe_[sizeof g_exe_path_override];
  std::unique_ptr<LauncherModel> m_;
};

// A look-up succeeds only when the first line names a file that exists. The working folder's
// sidecar is tried first, and the one beside the executable serves when that is absent or names a
// missing file.
TEST_F(LauncherMedia, CachedRomNameReadsTheFirstLine) {
  ASSERT_TRUE(write_text(at("game.sfc"), "X"));
  ASSERT_EQ(mkdir(at("bin").c_str(), 0755), 0);
  // No file called prog is ever created: only the folder part of this path matters to the look-up.
  kestrune_set_exe_path(at("bin/prog").c_str());
  const std::string game = at("game.sfc");
  const struct {
    const char *what;
    std::string content;  // "-" : no file in that folder
    std::string beside_exe;
    bool want;
  } cases[] = {
      {"plain line", game + "\n", "-", true},
      {"CRLF and a second line", game + "\r\nsecond\n", "-", true},
      {"no line feed", game, "-", true},
      {"empty line", "\n" + game + "\n", "-", false},
      {"missing file", at("gone.sfc") + "\n", "-", false},
      {"falls back beside the executable", at("gone.sfc") + "\n", game + "\n", true},
      {"only beside the executable", "-", game + "\n", true},
      {"neither", "-", "-", false},
  };
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);  // the name is taken relative to the working folder
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Both sidecars go before each row, because a "-" row writes nothing and would otherwise read
    // the file left by the row before.
    std::remove(at("r.cfg").c_str());
    std::remove(at("bin/r.cfg").c_str());
    if (c.content != "-") {
      ASSERT_TRUE(write_text(at("r.cfg"), c.content));
    }
    if (c.beside_exe != "-") {
      ASSERT_TRUE(write_text(at("bin/r.cfg"), c.beside_exe));
    }
    char out[1024];
    std::strcpy(out, "untouched");
    const bool got = lm_try_cached_rom_name("r.cfg", out, sizeof out);
    EXPECT_EQ(got, c.want);
    if (got) {
      EXPECT_STREQ(out, game.c_str());
    }
  }
  // The working folder belongs to the whole process, so it must be put back or later tests would
  // inherit it.
  ASSERT_EQ(chdir(old_cwd), 0);
  // Too small whatever the scratch folder is called: "game.sfc" alone is 8 characters and needs a
  // ninth byte for its terminator.
  char out[8];
  ASSERT_TRUE(write_text(at("r.cfg"), game + "\n"));
  EXPECT_FALSE(lm_try_cached_rom_name(at("r.cfg").c_str(), out, sizeof out));  // does not fit
  EXPECT_FALSE(lm_try_cached_rom_name(nullptr, out, sizeof out));
  EXPECT_FALSE(lm_try_cached_rom_name("", out, sizeof out));
}

// The model takes a plain function pointer, which cannot carry state, so the answers to give and
// the record of the call are static. The test sets the answers before each refresh and reads calls
// and last_path after it.
struct BiosAnswer {
  static inline int ok, usable, second, regen, calls;
  static inline const char *message;
  static inline std::string last_path;
  // Fills in every field even when it returns 0. That lets the "check fails" row offer usable = 1
  // and a message, and show that the model ignores both.
  static int check(const char *path, ZazuroLauncherCBiosCheck *r) {
    ++calls;
    last_path = path;
    r->usable = usable;
    r->second_flag = second;
    r->needs_regen = regen;
    std::snprintf(r->message, sizeof r->message, "%s", message);
    return ok;
  }
};

// Without a callback, an empty path counts as verified and a set path only has to open. With one,
// its answer decides, except that a failed call still leaves the BIOS verified when none is
// required. The regen flag is reported only for a set path: "empty path, own text" answers 1 and
// expects false.
TEST_F(LauncherMedia, BiosStatusTable) {
  ASSERT_TRUE(write_text(at("bios.bin"), "BIOS"));
  enum Path { kNoPath, kPresent, kMissing };
  const struct {
    const char *what;
    bool required, callback;
    Path path;
    int ok, usable, second, regen;
    const char *message;
    bool want_verified, want_second, want_regen;
    const char *want_status;
  } cases[] = {
      {"no BIOS needed, nothing set", false, false, kNoPath, 0, 0, 0, 0, "", true, false, false, "Using OpenBIOS."},
      {"needed, no path, no check", true, false, kNoPath, 0, 0, 0, 0, "", true, false, false, "Using OpenBIOS."},
      {"file opens", true, false, kPresent, 0, 0, 0, 0, "", true, false, false, ""},
      {"file missing", true, false, kMissing, 0, 0, 0, 0, "", false, false, false, "BIOS file not found."},
      {"check passes", true, true, kPresent, 1, 1, 1, 1, "SCPH-1001", true, true, true, "SCPH-1001"},
      {"check refuses", true, true, kPresent, 1, 0, 0, 0, "Bad dump", false, false, false, "Bad dump"},
      {"check fails", true, true, kPresent, 0, 1, 1, 1, "ignored", false, false, false, "BIOS verification failed."},
      {"check fails, none needed", false, true, kPresent, 0, 0, 0, 0, "", true, false, false,
       "BIOS verification failed."},
      {"empty path, usable, no text", true, true, kNoPath, 1, 1, 0, 1, "", true, false, false, "Using OpenBIOS."},
      {"empty path, own text", true, true, kNoPath, 1, 1, 1, 1, "OpenBIOS 2", true, true, false, "OpenBIOS 2"},
      {"empty path, unusable", true, true, kNoPath, 1, 0, 0, 0, "", false, false, false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    BiosAnswer::ok = c.ok, BiosAnswer::usable = c.usable, BiosAnswer::second = c.second;
    BiosAnswer::regen = c.regen, BiosAnswer::message = c.message, BiosAnswer::calls = 0;
    m_->bios_required = c.required;
    m_->bios_check = c.callback ? BiosAnswer::check : nullptr;
    const std::string path = c.path == kPresent ? at("bios.bin") : c.path == kMissing ? at("none.bin") : "";
    std::snprintf(m_->settings.bios_path, sizeof m_->settings.bios_path, "%s", path.c_str());
    // Leftovers from an earlier refresh. Rows that expect an empty status or a false flag pass
    // only if the refresh really overwrites these.
    std::strcpy(m_->bios_status, "stale");
    m_->bios_needs_regen = m_->bios_second_flag = true;
    launcher_model_refresh_bios_status(m_.get());
    EXPECT_EQ(m_->bios_verified, c.want_verified);
    EXPECT_EQ(m_->bios_second_flag, c.want_second);
    EXPECT_EQ(m_->bios_needs_regen, c.want_regen);
    EXPECT_STREQ(m_->bios_status, c.want_status);
    // The callback runs exactly once per refresh, even for an empty path, which it receives as an
    // empty string.
    EXPECT_EQ(BiosAnswer::calls, c.callback ? 1 : 0);
    if (c.callback) {
      EXPECT_EQ(BiosAnswer::last_path, path);
    }
  }
}

struct CardAnswer {
  static inline int ok, valid;
  static inline uint32_t used;
  static int inspect(const char *, ZazuroLauncherCMemcardInfo *info) {
    info->valid = valid;
    // Bit k becomes entry k, so 0x4005 marks entries 0, 2 and 14. The model has to pack them back
    // into the same mask, and entry 14 is the last of the 15.
    for (int k = 0; k < 15; ++k) info->used[k] = (used >> k) & 1;
    return ok;
  }
};

// A card that is not valid still counts as inspected and its mask is stored. A refusal, an empty
// path or an absent callback clears both flags but leaves the mask alone.
TEST_F(LauncherMedia, MemcardInspection) {
  const struct {
    int slot;
    bool callback;
    const char *path;
    int ok, valid;
    uint32_t used;
    bool want_inspected, want_valid;
    uint32_t want_mask;
  } cases[] = {
      {0, true, "/cards/a.mcd", 1, 1, 0x4005, true, true, 0x4005},
      {1, true, "/cards/b.mcd", 1, 0, 0x1, true, false, 0x1},
      {0, true, "/cards/a.mcd", 0, 1, 0x7, false, false, 0xABC},  // refused: mask kept
      {0, true, "", 1, 1, 0x7, false, false, 0xABC},
      {1, false, "/cards/b.mcd", 1, 1, 0x7, false, false, 0xABC},
  };
  for (const auto &c : cases) {
    CardAnswer::ok = c.ok, CardAnswer::valid = c.valid, CardAnswer::used = c.used;
    m_->memcard_inspect = c.callback ? CardAnswer::inspect : nullptr;
    std::strcpy(m_->settings.memcard_path[c.slot], c.path);
    // 0xABC matches no row's used value, so a kept mask can be told from a rewritten one. The
    // flags start true so that a false result must have been written.
    m_->memcard_used_mask[c.slot] = 0xABC;
    m_->memcard_inspected[c.slot] = m_->memcard_formatted[c.slot] = true;
    lm_inspect_memcard(m_.get(), c.slot);
    EXPECT_EQ(m_->memcard_inspected[c.slot], c.want_inspected) << c.slot << c.path;
    EXPECT_EQ(m_->memcard_formatted[c.slot], c.want_valid) << c.slot << c.path;
    EXPECT_EQ(m_->memcard_used_mask[c.slot], c.want_mask) << c.slot << c.path;
  }
  // Nothing is compared after these two calls; they pass by returning without a crash.
  lm_inspect_memcard(m_.get(), 2);  // no such slot
  lm_inspect_memcard(nullptr, 0);
}

// Builds a 22-byte record: seven letters and a zero at 0 to 7, the version at 8, twelve digits at
// 9 to 20 and the check byte at 21. The tests below patch records by these indices.
std::vector<uint8_t> password_record(const uint8_t digits[12]) {
  std::vector<uint8_t> r = {'K', 'V', 'T', 'P', 'A', 'S', 'S', 0, 1};
  r.insert(r.end(), digits, digits + 12);
  r.push_back(lm_password_check(digits));
  return r;
}

TEST_F(LauncherMedia, PasswordCheckByteIsTheSeededHash) {
  const uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
  // Worked by hand: start 1 ^ 0xA5, then h = (h * 31) ^ d, 8 bits each step.
  unsigned h = 1 ^ 0xA5;
  // First step: 1 ^ 0xA5 is 164, 164 * 31 is 5084, its low byte is 220, and 220 ^ 2 gives 222.
  for (int i = 1; i < 12; ++i) h = ((h * 31) & 0xFF) ^ digits[i];
  EXPECT_EQ(lm_password_check(digits), uint8_t(h));
  uint8_t other[12];
  std::memcpy(other, digits, 12);
  // One changed digit must change the result: 31 is odd, so multiplying by it modulo 256 is
  // reversible and a difference is never lost in later steps.
  other[5] = 7;
  EXPECT_NE(lm_password_check(other), lm_password_check(digits));
}

TEST_F(LauncherMedia, PasswordReloadAcceptsOnlyAValidRecord) {
  const uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
  const std::vector<uint8_t> good = password_record(digits);
  // Each call patches a fresh copy, so a row differs from the good record in one byte only.
  auto with = [&](int index, uint8_t value) {
    std::vector<uint8_t> r = good;
    r[size_t(index)] = value;
    return r;
  };
  std::vector<uint8_t> digit_nine = good;
  digit_nine[9 + 3] = 9;
  // Without the recomputed check byte the record would be refused for its checksum, and the digit
  // range would go untested.
  digit_nine[21] = lm_password_check(&digit_nine[9]);  // right check, wrong digit
  // The short row keeps 20 of the 22 bytes, losing the last digit and the check byte.
  const struct {
    const char *what;
    std::vector<uint8_t> record;
    int offset;
    const char *want;
  } cases[] = {
      {"at the start", good, 0, "1234-5678-8765"},
      {"at an offset", good, 100, "1234-5678-8765"},
      {"bad magic", with(0, 'X'), 0, ""},
      {"bad version", with(8, 2), 0, ""},
      {"bad check byte", with(21, uint8_t(good[21] + 1)), 0, ""},
      {"digit out of range", digit_nine, 0, ""},
      {"short file", std::vector<uint8_t>(good.begin(), good.begin() + 20), 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The filler cannot pass for the record's opening letters, so the row at offset 100 succeeds
    // only if the offset is honoured.
    std::vector<uint8_t> file(size_t(c.offset), 0xEE);
    file.insert(file.end(), c.record.begin(), c.record.end());
    ASSERT_TRUE(write_file(at("save.bin"), file));
    std::snprintf(m_->password_file_path, sizeof m_->password_file_path, "%s", at("save.bin").c_str());
    std::strcpy(m_->password_text_path, "");
    m_->password_offset = c.offset;
    // Refused records expect an empty text, which shows that a failed reload clears the old
    // password instead of keeping it.
    std::strcpy(m_->password_text, "stale");
    launcher_model_password_reload(m_.get());
    EXPECT_STREQ(m_->password_text, c.want);
  }
  // A record path that does not open shows nothing, even with a text file.
  ASSERT_TRUE(write_text(at("pw.txt"), "TEXTPASS\r\nnext\n"));
  std::snprintf(m_->password_file_path, sizeof m_->password_file_path, "%s", at("none.bin").c_str());
  std::snprintf(m_->password_text_path, sizeof m_->password_text_path, "%s", at("pw.txt").c_str());
  launcher_model_password_reload(m_.get());
  EXPECT_STREQ(m_->password_text, "");
  // Only a text path: its first line.
  m_->password_file_path[0] = '\0';
  launcher_model_password_reload(m_.get());
  EXPECT_STREQ(m_->password_text, "TEXTPASS");
  // An overlong line with no line feed is cut to its first 127 characters, not rejected.
  ASSERT_TRUE(write_text(at("pw.txt"), std::string(300, 'w')));
  launcher_model_password_reload(m_.get());
  EXPECT_EQ(std::string(m_->password_text), std::string(127, 'w'));
}

}  // namespace
