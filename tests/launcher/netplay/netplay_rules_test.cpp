// The netplay rules on their own: the seats, the spectator places, the
// automatic match settings, the chat trim and country codes.
#include <gtest/gtest.h>

#include <string>

#include "launcher/window/ui/netplay_shared.h"

namespace {

// A service capacity counts only from 2 up, a remembered count from 1 up, and the profile's player
// count is the last resort. Whichever is taken is then held to 2..8. So (0, 1, 8) takes the
// remembered 1 and gives 2, without looking at the profile's 8.
TEST(NetplayRules, SeatCountFallsBackFromServiceToRememberedToProfile) {
  const struct {
    const char *name;
    int capacity, remembered, profile, seats;
  } cases[] = {
      {"service capacity wins", 6, 3, 4, 6},
      {"capacity 1 falls to the remembered count", 1, 3, 4, 3},
      {"capacity 0, nothing remembered: the profile", 0, 0, 4, 4},
      {"profile with 1 player gives 2 seats", 1, 0, 1, 2},
      {"profile with 12 players gives 8 seats", 1, 0, 12, 8},
      {"no profile count gives 2", -1, 0, 0, 2},
      {"a remembered 1 is still held to 2", 0, 1, 8, 2},
      {"a service capacity above 8 is held", 12, 0, 2, 8},
  };
  for (const auto &c : cases) EXPECT_EQ(np_seat_count(c.capacity, c.remembered, c.profile), c.seats) << c.name;
}

// Four places at the most: a capacity of 9 gives 4, while 3 stays 3. Spectators switched off, a
// first slot of 0 or below, or a negative capacity gives none.
TEST(NetplayRules, SpectatorPlaces) {
  const struct {
    bool enabled;
    int capacity, first, places;
  } cases[] = {
      {true, 9, 8, 4}, {true, 3, 8, 3}, {true, 3, 0, 0}, {true, 3, -2, 0}, {false, 3, 8, 0}, {true, -1, 8, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(np_spectator_places(c.enabled, c.capacity, c.first), c.places)
        << c.enabled << " " << c.capacity << " " << c.first;
}

TEST(NetplayRules, AutomaticDelayAndPrediction) {
  const struct {
    bool rollback;
    int latency, delay;
  } cases[] = {
      // Rollback: steps by the highest peer latency.
      {true, 0, 3},
      {true, 49, 3},
      {true, 50, 4},
      {true, 79, 4},
      {true, 80, 6},
      {true, 119, 6},
      {true, 120, 7},
      {true, 130, 7},
      {true, 159, 7},
      {true, 160, 8},
      {true, 199, 8},
      {true, 200, 9},
      {true, 259, 9},
      {true, 260, 10},
      {true, 2000, 10},
      // Delay-sync: one 33 ms frame per started step plus 3, at most 20.
      {false, 0, 4},
      {false, 1, 4},
      {false, 33, 4},
      {false, 34, 5},
      {false, 130, 7},
      {false, 561, 20},
      {false, 5000, 20},
  };
  // Delay-sync at 130 ms: four steps of 33 ms have started (99 < 130 <= 132), and 4 + 3 = 7. At 0
  // ms one step still counts, hence 4. 561 ms is 17 full steps, which lands exactly on the limit
  // of 20.
  for (const auto &c : cases)
    EXPECT_EQ(np_auto_input_delay(c.rollback, c.latency), c.delay) << c.rollback << " " << c.latency;
  // The window is the delay plus 4, held to 6..16: 7 gives 11, 1 would give 5 and is raised to 6,
  // 20 would give 24 and is cut to 16.
  const struct {
    int delay, prediction;
  } windows[] = {{7, 11}, {1, 6}, {2, 6}, {12, 16}, {20, 16}};
  for (const auto &w : windows) EXPECT_EQ(np_auto_prediction(w.delay), w.prediction) << w.delay;
}

// Trailing spaces are cut in the caller's buffer, but leading ones stay there and are only left
// out of the returned text. Input of nothing but spaces returns null and keeps its spaces.
TEST(NetplayRules, ChatTrim) {
  const struct {
    const char *input;
    const char *sent;   // null: nothing sent
    const char *after;  // the input afterwards
  } cases[] = {
      {"  hi  ", "hi", "  hi"}, {"   ", nullptr, "   "}, {"", nullptr, ""},       {"hi", "hi", "hi"},
      {"a b ", "a b", "a b"},   {" x", "x", " x"},
  };
  for (const auto &c : cases) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", c.input);
    const char *sent = np_chat_trim(buf);
    if (c.sent) {
      ASSERT_NE(sent, nullptr) << "[" << c.input << "]";
      EXPECT_STREQ(sent, c.sent) << "[" << c.input << "]";
    } else {
      EXPECT_EQ(sent, nullptr) << "[" << c.input << "]";
    }
    EXPECT_STREQ(buf, c.after) << "[" << c.input << "]";
  }
}

// Only the first two characters are looked at, and both must be ASCII letters, so "USA" passes as
// "US" while a UTF-8 accented letter fails. Lower case comes back as upper case.
TEST(NetplayRules, CountryLetters) {
  const struct {
    const char *code;
    const char *letters;  // null: not a code
  } cases[] = {{"US", "US"}, {"us", "US"}, {"dE", "DE"}, {"USA", "US"}, {"U1", nullptr}, {"1S", nullptr},
               {"U", nullptr}, {"", nullptr}, {nullptr, nullptr}, {"U-", nullptr}, {"\xC3\xA9s", nullptr}};
  for (const auto &c : cases) {
    char a = 0, b = 0;
    const bool ok = np_country_letters(c.code, &a, &b);
    EXPECT_EQ(ok, c.letters != nullptr) << (c.code ? c.code : "(null)");
    if (ok && c.letters) {
      EXPECT_EQ(std::string() + a + b, c.letters);
    }
  }
}

}  // namespace
