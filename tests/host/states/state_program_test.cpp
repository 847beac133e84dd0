// Save states on the real game program, on SDL's dummy drivers: a state
// saved with one ROM is refused by a run of another ROM, from the command
// line and from a slot, with the reason on standard error, and the run ends
// there with status 3 instead of going on from power-on; with its own ROM it
// loads.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::string read_text(const std::string &path) {
  const std::vector<uint8_t> b = testsupport::read_file(path);
  return std::string(b.begin(), b.end());
}

struct Outcome {
  int status = -1;
  std::string out, err, presents;
};

class StateProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // One run of the game program in the scratch folder (its saves go to
  // "saves" there), with a script when `script` is not empty.
  Outcome run(const char *rom, const std::string &args, const std::string &script = "") {
    if (!script.empty()) std::ofstream(dir_ + "/script.txt") << script;
    const std::string cmd = "cd '" + dir_ + "' && KESTRUNE_LOG_FILE=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                            "KESTRUNE_PRESENT_LOG='" + dir_ + "/presents.csv' timeout 60 '" +
                            testsupport::private_program(KESTRUNE_GAME) + "' --config '" + dir_ +
                            "/config.ini' --rom '" + testsupport::rom_path(rom) + "' " + args +
                            (script.empty() ? "" : " --script '" + dir_ + "/script.txt'") + " >'" + dir_ +
                            "/out' 2>'" + dir_ + "/err'";
    const int rc = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_text(dir_ + "/out");
    r.err = read_text(dir_ + "/err");
    r.presents = read_text(dir_ + "/presents.csv");
    std::remove((dir_ + "/presents.csv").c_str());
    return r;
  }
  std::string dir_;
};

TEST_F(StateProgram, AnotherRomsStateIsRefusedAndTheRunEndsWithStatus3) {
  // A's state in slot 0, B's in slot 1, written by the program itself.
  const Outcome save_a = run("boot_lorom", "", "wait 3\nsavestate 0\nquit\n");
  ASSERT_EQ(save_a.status, 0) << save_a.err;
  EXPECT_NE(save_a.out.find("*** Saving slot 01 (saves/save0.sav)\n"), std::string::npos) << save_a.out;
  const Outcome save_b = run("anim_frames", "", "wait 5\nsavestate 1\nquit\n");
  ASSERT_EQ(save_b.status, 0) << save_b.err;
  EXPECT_NE(save_b.out.find("*** Saving slot 02 (saves/save1.sav)\n"), std::string::npos) << save_b.out;

  const Outcome plain = run("anim_frames", "--exit-at-frame 8");
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_FALSE(plain.presents.empty());

  // --load-state with A's state on B: refused, said, and no frame runs.
  const std::string a_state = dir_ + "/saves/save0.sav";
  const Outcome foreign = run("anim_frames", "--load-state saves/save0.sav --exit-at-frame 8");
  EXPECT_EQ(foreign.status, 3) << foreign.err;
  EXPECT_NE(foreign.err.find("[snapshot] refused: " + a_state + " was saved with a different ROM"), std::string::npos)
      << foreign.err;
  EXPECT_NE(foreign.err.find("--load-state: refusing to start: " + a_state + " was saved with a different ROM"),
            std::string::npos)
      << foreign.err;
  EXPECT_EQ(foreign.out.find("ran "), std::string::npos) << foreign.out;
  EXPECT_TRUE(foreign.presents.empty()) << foreign.presents;

  // B's own state loads and changes what the run shows.
  const Outcome own = run("anim_frames", "--load-state saves/save1.sav --exit-at-frame 8");
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(own.err.find("[snapshot] refused"), std::string::npos) << own.err;
  EXPECT_NE(own.err.find("load state loaded: " + dir_ + "/saves/save1.sav"), std::string::npos) << own.err;
  EXPECT_NE(own.presents, plain.presents);

  // The slot path (what F1 does) on B: the console names the slot as the
  // screen does, the load is refused, and the script fails at that line.
  const Outcome slot = run("anim_frames", "", "wait 2\nloadstate 0\nwait 2\nquit\n");
  EXPECT_EQ(slot.status, 3) << slot.err;
  EXPECT_NE(slot.out.find("*** Loading slot 01 (saves/save0.sav)\n"), std::string::npos) << slot.out;
  EXPECT_NE(slot.err.find("[snapshot] refused: saves/save0.sav was saved with a different ROM"), std::string::npos)
      << slot.err;
  const std::string failed =
      "script: " + dir_ + "/script.txt:2: loadstate 0: saves/save0.sav was saved with a different ROM";
  EXPECT_NE(slot.out.find(failed), std::string::npos) << slot.out;
  EXPECT_EQ(slot.out.find("script f=2 quit"), std::string::npos) << slot.out;

  // And A's state still loads with A.
  const Outcome back = run("boot_lorom", "--load-state saves/save0.sav --exit-at-frame 2");
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_NE(back.err.find("load state loaded: " + a_state), std::string::npos) << back.err;
}

}  // namespace
