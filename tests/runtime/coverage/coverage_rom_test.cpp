// Coverage capture around a running ROM: the machine's start-up labels the
// capture with the ROM, the journal records the call sites the interpreter
// had to run (this build has no generated program, so every call is a gap),
// and the manifest counts the interpreted instructions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/services/hash/hash.h"
#include "runtime/bridge/bridge_tier2.h"
#include "runtime/coverage/coverage.h"
#include "runtime/coverage/coverage_test_support.h"
#include "runtime/driver/beam_test_machine.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string hex24(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%06X", v);
  return buf;
}

class CoverageRom : public beamtest::BeamMachine {
 protected:
  void TearDown() override {
    BeamMachine::TearDown();
    capture_.reset();
  }
  std::optional<coveragetest::ScopedCoverageCapture> capture_;
};

TEST_F(CoverageRom, JournalRecordsTheCallSitesTheInterpreterRan) {
  capture_.emplace();
  use_exact(false);
  info_ = beamtest::game_info();
  info_.title = "Beam IRQ";
  boot("beam_irq", &info_);
  frames(4);
  const uint32_t site = beamtest::wram_word(0x38), target = beamtest::wram_word(0x3A);
  ASSERT_NE(site, 0u);
  tier2_capture_flush();

  uint8_t digest[32];
  sha256_compute(rom_.data(), rom_.size(), digest);
  char rom_hex[65];
  for (int i = 0; i < 32; i++) std::snprintf(rom_hex + 2 * i, 3, "%02x", digest[i]);

  const std::string journal = tier2_capture_journal_path("Beam IRQ");
  EXPECT_EQ(fs::path(journal).parent_path().string(), capture_->dir() + "/Beam_IRQ");
  std::istringstream lines(slurp(journal));
  std::string line;
  int rows_for_site = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.rfind("{\"schema\":\"kestrune tier2 discovery v2\",", 0), 0u) << line;
    EXPECT_NE(line.find("\"rom_title\":\"Beam IRQ\""), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("\"identity\":{\"rom_sha256\":\"") + rom_hex + "\",\"module_id\":\"main\""),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("\"mapper\":\"lorom\"}"), std::string::npos) << line;
    if (line.find("\"site_pc24\":\"" + hex24(site) + "\",\"target_pc24\":\"" + hex24(target) + "\"") ==
        std::string::npos)
      continue;
    rows_for_site++;
    EXPECT_NE(line.find("\"site_kind\":\"call_gap\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"entry_mx\":\"M1X0\""), std::string::npos) << line;
    EXPECT_EQ(line.find("exact_entry_unavailable"), std::string::npos) << "the ROM's start-up installed the probe";
  }
  // A record is journalled once per kind of outcome, not once per call.
  EXPECT_EQ(rows_for_site, 1);
  EXPECT_GT(beamtest::wram_word(0x22), 10) << "the call ran many times";
}

TEST_F(CoverageRom, ManifestCountsTheInterpretedInstructions) {
  capture_.emplace();
  use_exact(true);
  boot_beam("beam_irq");
  frames(4);
  const uint32_t target = beamtest::wram_word(0x3A);
  const std::string manifest = tier2_capture_manifest_path("beam");
  // Turning capture off runs the checkpoint the start-up installed, which
  // writes the default manifest.
  tier2_capture_configure(0, -1, 0);
  const std::string text = slurp(manifest);
  ASSERT_FALSE(text.empty()) << manifest;
  EXPECT_FALSE(fs::exists(manifest + ".tmp"));
  EXPECT_EQ(text.rfind("{\"schema\":\"kestrune tier2 coverage v2\",", 0), 0u);
  EXPECT_NE(text.find("\"checkpoint_complete\":true}\n"), std::string::npos);
  // The subroutine's first instruction ran once per wake-up: A 8-bit, X
  // 16-bit in native mode.
  const std::string cost = "\"target_pc24\":\"" + hex24(target) +
                           "\",\"entry_mx\":\"M1X0\",\"emulation\":0,\"interpreted_instructions\":" +
                           std::to_string(beamtest::wram_word(0x22)) + ",";
  EXPECT_NE(text.find(cost), std::string::npos) << cost;
  EXPECT_NE(text.find("\"site_kind\":\"call_gap\""), std::string::npos);
}

TEST_F(CoverageRom, GameDefaultTurnsCaptureOnThroughRegistration) {
  capture_.emplace(false);
  tier2_capture_configure(0, -1, -1);
  info_ = beamtest::game_info();
  info_.coverage_default = 1;
  RtlRegisterGame(&info_);
  EXPECT_EQ(tier2_capture_enabled(), 1);
  EXPECT_STREQ(tier2_capture_setting_source(), "default");
  RtlRegisterGame(nullptr);
  EXPECT_EQ(tier2_capture_enabled(), 0);
}

}  // namespace
