// The plug-in registry and the hook lists: id rules and first-come ids, the
// walks with hooks added or throwing mid-walk, activation from the committed
// plan and the synthetic SRAM request.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "modruntime/core/mod_plugins.h"
#include "modruntime/core/mod_runtime.h"
#include "modruntime/mod_plugins_c.h"
#include "modruntime/mod_runtime_c.h"

namespace {

// The hooks below append to this shared log, and the tests compare it with an exact list, so both
// which hooks ran and their order are checked. It is global because the hooks are plain functions
// with no context argument. Hooks and runtime state are global too, so the fixture resets them
// around each test. Ticks() empties the log itself; a test that starts another kind of walk clears
// it by hand if earlier entries would get in the way.
std::vector<std::string> g_calls;

void activate_a() { g_calls.push_back("activate a"); }
void activate_b() { g_calls.push_back("activate b"); }
void frame_a() { g_calls.push_back("frame a"); }
void frame_b() { g_calls.push_back("frame b"); }
void frame_late() { g_calls.push_back("frame late"); }
// Registers again on every call. That is harmless, since a function already on the list is
// accepted without being added twice, so the second tick still logs "frame late" once.
void frame_adds_late() {
  g_calls.push_back("frame adds");
  snes_mod_register_frame_callback(frame_late);
}
void frame_throws() { throw std::runtime_error("frame on fire"); }
void reset_a() { g_calls.push_back("reset a"); }
void reset_b() { g_calls.push_back("reset b"); }
void reset_throws() { throw std::runtime_error("reset on fire"); }
// Adding one and multiplying by ten do not commute, so the result shows the order in which the two
// filters ran.
uint32_t filter_plus_one(uint32_t w) { return w + 1; }
uint32_t filter_times_ten(uint32_t w) { return w * 10; }
uint32_t filter_late(uint32_t w) { return w | 0x800000u; }
uint32_t filter_adds_late(uint32_t w) {
  snes_mod_register_input_filter(filter_late);
  return w;
}
// Throws an int, not a std::exception, so there is no what() text and the report has to fall back
// to "unknown exception".
uint32_t filter_throws(uint32_t) { throw 7; }
// Logs both arguments in decimal, so address 0x2141 appears as 8513. Returning 0 lets the write go
// on to the next hook.
int apu_pass(uint16_t address, uint8_t value) {
  g_calls.push_back("pass " + std::to_string(address) + "=" + std::to_string(value));
  return 0;
}
// Answers 2 and not 1, so a test can tell that the runtime turns a non-zero answer into 1.
int apu_two(uint16_t, uint8_t) {
  g_calls.push_back("two");
  return 2;
}
int apu_late(uint16_t, uint8_t) {
  g_calls.push_back("late");
  return 0;
}
int apu_adds_late(uint16_t, uint8_t) {
  snes_mod_register_apu_write_callback(apu_late);
  return 0;
}
int apu_throws(uint16_t, uint8_t) { throw std::runtime_error("port on fire"); }
// An activation function that installs a hook. It shows whether frame callbacks registered during
// activation survive the emptying of the lists.
void activate_registers_frame() {
  g_calls.push_back("activate frames");
  snes_mod_register_frame_callback(frame_a);
}
void activate_throws() { throw std::runtime_error("plug-in on fire"); }

class ModPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    snes_mod_runtime_reset_c();
    snes_mod_hooks_clear_for_tests();
    g_calls.clear();
  }
  void TearDown() override {
    snes_mod_runtime_reset_c();
    snes_mod_hooks_clear_for_tests();
  }
  // A started runtime whose last commit froze these plug-ins.
  static void Committed(std::vector<Kestrune::ResolvedPlugin> plugins) {
    // Activation does nothing until this flag is set. Setting it and the plan directly spares the
    // tests a real start and commit.
    Kestrune::state().initialized = true;
    Kestrune::state().committed.plugins = std::move(plugins);
  }
  static std::vector<std::string> Ticks() {
    // Emptied first so that the result holds this tick's calls alone. Anything still to be checked
    // in g_calls must be compared before calling Ticks().
    g_calls.clear();
    snes_mod_runtime_frame_tick_c();
    return g_calls;
  }
};

using Calls = std::vector<std::string>;

// The first two cases are the two sides of the length limit: 96 characters are accepted, 97
// refused. The dot cases show that a dot may stand inside an id but not at either end. A refused
// id must also be absent from the lookup.
TEST_F(ModPlugins, IdsFollowTheIdentifierRule) {
  const struct {
    std::string id;
    int result;
  } kCases[] = {
      {std::string(96, 'a'), 1},
      {std::string(97, 'b'), 0},
      {"ids.with.dots", 1},
      {"ids-mixed_9x", 1},
      {"7", 1},
      {"", 0},
      {".ids-lead", 0},
      {"ids-trail.", 0},
      {"ids-Upper", 0},
      {"ids space", 0},
      {"ids/slash", 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(snes_mod_register_activation_plugin(c.id.c_str(), activate_a), c.result);
    EXPECT_EQ(Kestrune::registered_plugin(c.id) != nullptr, c.result == 1);
  }
  EXPECT_EQ(snes_mod_register_activation_plugin(nullptr, activate_a), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("ids-null-fn", nullptr), 0);
  EXPECT_EQ(snes_mod_register_presentation_plugin("ids-null-fn", nullptr), 0);
  // Neither refused attempt may leave an entry without a function behind.
  EXPECT_EQ(Kestrune::registered_plugin("ids-null-fn"), nullptr);
}

TEST_F(ModPlugins, TheFirstFunctionKeepsAnIdAndThePresentationMarkSticks) {
  EXPECT_EQ(snes_mod_register_activation_plugin("first.wins", activate_a), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin("first.wins", activate_a), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin("first.wins", activate_b), 0);
  // This call is refused because its function differs, and it must not set the presentation mark
  // on the existing entry either, as the check of presentation_only below shows.
  EXPECT_EQ(snes_mod_register_presentation_plugin("first.wins", activate_b), 0);
  const Kestrune::RegisteredPlugin *p = Kestrune::registered_plugin("first.wins");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->activate, activate_a);
  EXPECT_FALSE(p->presentation_only);
  // Ids are compared byte for byte.
  EXPECT_EQ(Kestrune::registered_plugin("first.win"), nullptr);

  // With the same function both registrations succeed, and one presentation registration is enough
  // to set the mark. A plain one, before or after it, does not clear it.
  const struct {
    const char *id;
    bool first_presentation, second_presentation;
  } kOrders[] = {
      {"mark.plain-then-presentation", false, true},
      {"mark.presentation-then-plain", true, false},
      {"mark.presentation-twice", true, true},
  };
  auto reg = [](const char *id, bool presentation) {
    return presentation ? snes_mod_register_presentation_plugin(id, activate_b)
                        : snes_mod_register_activation_plugin(id, activate_b);
  };
  for (const auto &c : kOrders) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(reg(c.id, c.first_presentation), 1);
    EXPECT_EQ(reg(c.id, c.second_presentation), 1);
    ASSERT_NE(Kestrune::registered_plugin(c.id), nullptr);
    EXPECT_TRUE(Kestrune::registered_plugin(c.id)->presentation_only);
  }
}

TEST_F(ModPlugins, EachListHoldsAFunctionOnceAndRefusesNull) {
  EXPECT_EQ(snes_mod_register_frame_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_reset_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_input_filter(nullptr), 0);
  EXPECT_EQ(snes_mod_register_apu_write_callback(nullptr), 0);
  // The second pass repeats every registration and still gets 1, but adds nothing. A doubled
  // filter would turn 5 into 7 below, and a doubled callback would show twice in the log.
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(snes_mod_register_frame_callback(frame_a), 1);
    EXPECT_EQ(snes_mod_register_frame_callback(frame_b), 1);
    EXPECT_EQ(snes_mod_register_input_filter(filter_plus_one), 1);
    EXPECT_EQ(snes_mod_register_apu_write_callback(apu_pass), 1);
    EXPECT_EQ(snes_mod_register_reset_callback(reset_a), 1);
  }
  EXPECT_EQ(Ticks(), (Calls{"frame a", "frame b"}));
  EXPECT_EQ(snes_mod_filter_inputs_c(5), 6u);
  g_calls.clear();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 9), 0);
  EXPECT_EQ(g_calls, (Calls{"pass 8513=9"}));
  // Reset callbacks run as part of activation, so checking that list needs a started runtime. The
  // empty plan keeps other calls out of the log.
  Committed({});
  g_calls.clear();
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(g_calls, (Calls{"reset a"}));
}

TEST_F(ModPlugins, InputFiltersChainInRegistrationOrder) {
  // With no filter registered the word comes back unchanged.
  EXPECT_EQ(snes_mod_filter_inputs_c(0xABCDEFu), 0xABCDEFu);
  snes_mod_register_input_filter(filter_plus_one);
  snes_mod_register_input_filter(filter_times_ten);
  // 4 + 1 = 5, then 5 * 10 = 50. The reverse order would give 41.
  EXPECT_EQ(snes_mod_filter_inputs_c(4), 50u);
}

TEST_F(ModPlugins, TheFirstApuHookThatAnswersSwallowsTheWrite) {
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 0);
  snes_mod_register_apu_write_callback(apu_pass);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 0);
  snes_mod_register_apu_write_callback(apu_two);
  snes_mod_register_apu_write_callback(apu_late);
  g_calls.clear();
  // apu_pass returns 0, so the walk goes on to apu_two, whose 2 ends it and is reported as 1.
  // apu_late is never reached.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x217F, 255), 1);
  EXPECT_EQ(g_calls, (Calls{"pass 8575=255", "two"}));
}

TEST_F(ModPlugins, AHookAddedDuringAWalkRunsFromTheNextWalk) {
  snes_mod_register_frame_callback(frame_adds_late);
  EXPECT_EQ(Ticks(), (Calls{"frame adds"}));
  EXPECT_EQ(Ticks(), (Calls{"frame adds", "frame late"}));

  snes_mod_register_input_filter(filter_adds_late);
  EXPECT_EQ(snes_mod_filter_inputs_c(1), 1u);
  // The late filter now follows the one that added it and sets its bit: 1 | 0x800000 = 0x800001.
  EXPECT_EQ(snes_mod_filter_inputs_c(1), 0x800001u);

  snes_mod_register_apu_write_callback(apu_adds_late);
  g_calls.clear();
  snes_mod_runtime_filter_apu_write_c(0x2140, 0);
  EXPECT_EQ(g_calls, Calls{});
  snes_mod_runtime_filter_apu_write_c(0x2140, 0);
  EXPECT_EQ(g_calls, (Calls{"late"}));
}

TEST_F(ModPlugins, AThrowingHookEndsItsWalkOnlyAndIsReported) {
  snes_mod_register_frame_callback(frame_a);
  snes_mod_register_frame_callback(frame_throws);
  snes_mod_register_frame_callback(frame_b);
  snes_mod_register_input_filter(filter_plus_one);
  snes_mod_register_input_filter(filter_throws);
  snes_mod_register_input_filter(filter_times_ten);
  snes_mod_register_apu_write_callback(apu_throws);
  snes_mod_register_apu_write_callback(apu_two);
  // The second round expects the same results as the first: a hook that throws stays registered,
  // and its list is walked again next time.
  for (int frame = 0; frame < 2; frame++) {
    SCOPED_TRACE(frame);
    // Each capture ends when its text is fetched, so a new one is started before every call that
    // is expected to report.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ticks(), (Calls{"frame a"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_frame_tick_c failed: frame on fire\n");
    EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: frame on fire");
    // The word as the failing filter got it.
    testing::internal::CaptureStderr();
    // filter_plus_one makes 5, then filter_throws ends the walk. The 5 is kept, neither dropped
    // back to 4 nor multiplied to 50.
    EXPECT_EQ(snes_mod_filter_inputs_c(4), 5u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_filter_inputs_c failed: unknown exception\n");
    // The write goes ahead although the next hook would have taken it.
    testing::internal::CaptureStderr();
    g_calls.clear();
    EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 3), 0);
    EXPECT_EQ(g_calls, Calls{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mods: snes_mod_runtime_filter_apu_write_c failed: port on fire\n");
  }
}

TEST_F(ModPlugins, ActivationBeforeTheRuntimeStartedChangesNothing) {
  snes_mod_register_frame_callback(frame_a);
  snes_mod_register_reset_callback(reset_a);
  ASSERT_EQ(snes_mod_request_synthetic_sram_c(2048), 1);
  // Written directly and not through Committed(), which would also mark the runtime as started.
  Kestrune::state().committed.plugins = {{"p.a", "pkg", "main", activate_a}};
  snes_mod_runtime_activate_plugins_c();
  // The frame callback still runs and the SRAM request below still stands, whereas an activation
  // in a started runtime would have dropped both.
  EXPECT_EQ(Ticks(), (Calls{"frame a"}));
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 2048u);
}

TEST_F(ModPlugins, ActivationEmptiesTheListsRunsTheResetsThenTheCommittedPlan) {
  snes_mod_register_frame_callback(frame_b);
  snes_mod_register_input_filter(filter_plus_one);
  snes_mod_register_apu_write_callback(apu_two);
  snes_mod_register_reset_callback(reset_b);
  snes_mod_register_reset_callback(reset_a);
  ASSERT_EQ(snes_mod_request_synthetic_sram_c(4096), 1);
  Committed({{"p.a", "pkg", "one", activate_a}, {"p.b", "pkg", "two", activate_b},
             {"p.frames", "pkg", "three", activate_registers_frame}});
  // The current validation is not what runs.
  Kestrune::state().validation.plugins = {{"p.z", "pkg", "four", activate_throws}};
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(g_calls, (Calls{"reset b", "reset a", "activate a", "activate b", "activate frames"}));
  // frame_b went when the lists were emptied. frame_a is there because activate_registers_frame
  // added it afterwards, which is why the emptying has to come before the plan runs.
  EXPECT_EQ(Ticks(), (Calls{"frame a"}));
  EXPECT_EQ(snes_mod_filter_inputs_c(4), 4u);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 0), 0);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);

  // An empty plan still empties the lists and runs every reset.
  Committed({});
  g_calls.clear();
  snes_mod_runtime_activate_plugins_c();
  // Unlike the other hooks, the reset callbacks stay registered across an activation, so both run
  // again.
  EXPECT_EQ(g_calls, (Calls{"reset b", "reset a"}));
  EXPECT_EQ(Ticks(), Calls{});
}

TEST_F(ModPlugins, AnExceptionStopsTheActivationAndKeepsTheHooksSoFar) {
  const struct {
    const char *what;
    bool reset_throws;
    Calls ran;
    Calls ticks;         // the frame callbacks left in force
    std::string message;
  } kCases[] = {
      {"a reset callback", true, {"reset a"}, {}, "reset on fire"},
      {"an activation function", false, {"reset a", "reset b", "activate frames"}, {"frame a"}, "plug-in on fire"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // Reset callbacks outlive an activation, so those of the previous case must be removed here.
    snes_mod_hooks_clear_for_tests();
    snes_mod_register_reset_callback(reset_a);
    if (c.reset_throws) snes_mod_register_reset_callback(reset_throws);
    snes_mod_register_reset_callback(reset_b);
    Committed({{"p.frames", "pkg", "one", activate_registers_frame}, {"p.throws", "pkg", "two", activate_throws},
               {"p.z", "pkg", "three", activate_b}});
    g_calls.clear();
    testing::internal::CaptureStderr();
    snes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mods: snes_mod_runtime_activate_plugins_c failed: " + c.message + "\n");
    // Compared before Ticks(), which empties the log.
    EXPECT_EQ(g_calls, c.ran);
    EXPECT_EQ(Ticks(), c.ticks);
  }
}

TEST_F(ModPlugins, SyntheticSramTakesOnePowerOfTwoUntilTheNextActivation) {
  const struct {
    std::vector<uint32_t> requests;
    std::vector<int> results;
    uint32_t size;
  } kCases[] = {
      {{1023}, {0}, 0},
      {{1536}, {0}, 0},
      {{262144}, {0}, 0},
      {{0}, {0}, 0},
      {{1024}, {1}, 1024},
      {{131072}, {1}, 131072},
      {{2048, 4096}, {1, 0}, 2048},
      {{2048, 2048}, {1, 1}, 2048},
      {{1536, 2048}, {0, 1}, 2048},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.requests));
    // Also drops the size granted in the previous case, which would otherwise make a different one
    // fail.
    snes_mod_hooks_clear_for_tests();
    std::vector<int> results;
    for (uint32_t r : c.requests) results.push_back(snes_mod_request_synthetic_sram_c(r));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), c.size);
  }
  Committed({});
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  // The last case left 2048 in force. Activation dropped it, so a different size can be granted
  // again.
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(4096), 1);
}

}  // namespace
