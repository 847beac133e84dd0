// The shared mod widgets: the package search match, the author line split
// at its links, the integer rules (parse and commit) and both option
// editors driven through frames, and the status note of a failed call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "launcher/window/ui/mods_view.h"
#include "tests/launcher/mods/mod_frame_fixture.h"

namespace {

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

// N is deduced from the destination array, so a pointer does not compile here. A text longer than
// N - 1 characters is cut and still terminated.
template <size_t N>
void put(char (&dst)[N], const char *text) {
  std::snprintf(dst, N, "%s", text);
}

// The result must lie on the grid min, min + step, min + 2 * step and so on, at or below the
// clamped value. For 100 in 1..64 step 4, the clamp gives 64, 64 - 1 = 63 leaves 3 over the step,
// and 64 - 3 = 61.
TEST(ModIntegerRules, CommitClampsThenStepsDownFromTheMinimum) {
  // The rows with int64 limits watch the subtraction value - min. From -1 down to the smallest
  // int64 the distance just fits, so -1 with step 2 still becomes -2, while a distance that does
  // not fit falls back to the minimum.
  const struct {
    int64_t value, min, max, step, want;
  } cases[] = {
      {10, 1, 64, 4, 9},   // 10 - (9 mod 4)
      {9, 1, 64, 4, 9},    // on the grid already
      {12, 1, 64, 4, 9},   // 12 - (11 mod 4)
      {100, 1, 64, 4, 61}, // clamped to 64 first
      {-7, 1, 64, 4, 1},   // clamped to the minimum
      {7, -10, 10, 5, 5},  // the grid starts at -10
      {-8, -10, 10, 5, -10},
      {37, 0, 100, 1, 37},  // step 1: clamp only
      {37, 0, 100, 0, 37},  // step 0 and below act as 1
      {37, 0, 100, -3, 37},
      {kMax64, kMin64, kMax64, 3, kMin64},  // v - min overflows: the minimum
      {kMin64, kMin64, kMax64, 3, kMin64},
      {kMax64, -2, kMax64, 3, -2},
      {kMax64, 0, kMax64, 2, kMax64 - 1},
      {kMin64, kMin64, -1, 2, kMin64},
      {-1, kMin64, -1, 2, -2},
  };
  for (const auto &c : cases)
    EXPECT_EQ(mod_integer_commit(c.value, c.min, c.max, c.step), c.want)
        << c.value << " in " << c.min << ".." << c.max << " step " << c.step;
}

// Both int64 limits parse and one past either limit is refused, as are trailing characters, a hex
// prefix, an empty text and null.
TEST(ModIntegerRules, ParseTakesOnlyAWholeBase10Int64) {
  const struct {
    const char *text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"10", true, 10},
      {"-3", true, -3},
      {"0", true, 0},
      {"9223372036854775807", true, kMax64},
      {"-9223372036854775808", true, kMin64},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"abc", false, 0},
      {"10x", false, 0},
      {"0x10", false, 0},
      {"", false, 0},
      {nullptr, false, 0},
  };
  for (const auto &c : cases) {
    // 77 marks an untouched output: a refused text must return false and also leave the caller's
    // value as it was.
    int64_t v = 77;
    EXPECT_EQ(mod_parse_integer(c.text, &v), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(v, c.ok ? c.value : 77) << (c.text ? c.text : "(null)");
  }
}

// The query is looked up in one text made of name, id, author and description, joined by single
// spaces in that order. That is why "lima moves" matches from the author into the description,
// while the doubled space in "widescreen  hud" is compared literally and fails.
TEST(ModTextMatches, CaseBlindOverNameIdAuthorAndDescription) {
  ZazuroLauncherCModPackage p{};
  put(p.name, "widescreen hud");
  put(p.id, "org.example.hud");
  put(p.author, "Ana Lima");
  put(p.description, "Moves the hud to the corners.");
  const struct {
    const char *query;
    bool match;
  } cases[] = {
      {"WIDESCREEN HUD", true},  {"", true},        {nullptr, true},       {"EXAMPLE.HUD", true},
      {"ana lima", true},        {"CORNERS.", true}, {"hud org.", true},    // across the joining space
      {"lima moves", true},      {"luigi", false},  {"widescreen  hud", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(mod_text_matches(c.query, p), c.match) << (c.query ? c.query : "(null)");
}

// An expected piece of the author line: a byte range and the index of its link in the table, or -1
// for plain text. The comparison is a member of Segment, so the expected piece stands on the left.
struct Segment {
  size_t start, length;
  int link;
  bool operator==(const ModAuthorSegment &s) const { return start == s.start && length == s.length && link == s.link; }
};

// Value initialization zeroes whatever the two copies leave unset.
ZazuroLauncherCModAuthorLink link(const char *name, const char *url) {
  ZazuroLauncherCModAuthorLink l{};
  put(l.name, name);
  put(l.url, url);
  return l;
}

TEST(ModAuthorSegments, SplitAtTheEarliestLinkedName) {
  // The offsets below count from this text of 27 characters: "art by " is 0 to 6, "Ana Lima"
  // starts at 7, " and " at 15 and "Bo Chen" at 20. In the tie row both names start at 7, so the
  // shorter "Ana" wins by its index and the plain rest is 17 long from 10.
  const char *const author = "art by Ana Lima and Bo Chen";
  const struct {
    const char *name;
    std::vector<ZazuroLauncherCModAuthorLink> links;
    // Given apart from the vector's size, so that a negative count can be passed along with a
    // table that does hold an entry.
    int count;
    std::vector<Segment> want;
  } cases[] = {
      // Listed in the opposite order: the earlier occurrence still wins.
      {"two links reversed",
       {link("Bo Chen", "https://b.example"), link("Ana Lima", "https://a.example")},
       2,
       {{0, 7, -1}, {7, 8, 1}, {15, 5, -1}, {20, 7, 0}}},
      {"no links", {}, 0, {{0, 27, -1}}},
      {"a link without its url is plain",
       {link("Ana Lima", ""), link("Bo Chen", "https://b.example")},
       2,
       {{0, 20, -1}, {20, 7, 1}}},
      {"a name not in the text", {link("Cy", "https://c.example")}, 1, {{0, 27, -1}}},
      {"a negative count is none", {link("Ana Lima", "https://a.example")}, -4, {{0, 27, -1}}},
      {"a tie goes to the first in table order",
       {link("Ana", "https://1.example"), link("Ana Lima", "https://2.example")},
       2,
       {{0, 7, -1}, {7, 3, 0}, {10, 17, -1}}},
  };
  for (const auto &c : cases) {
    const auto got = mod_author_segments(author, c.links.data(), c.count);
    // A size mismatch has to end the test here, since the loop below indexes want by the size of
    // got.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); i++)
      EXPECT_TRUE(c.want[i] == got[i]) << c.name << " #" << i << ": " << got[i].start << "+" << got[i].length
                                       << " link " << got[i].link;
  }
}

TEST(ModAuthorSegments, CountIsClampedToTheTable) {
  // The first ten entries are zeroed and so name nobody. If index 10 were read, "Ana" would come
  // back with link 10 and not -1.
  std::vector<ZazuroLauncherCModAuthorLink> links(11);
  links[10] = link("Ana", "https://a.example");  // an eleventh entry is never read
  const auto got = mod_author_segments("Ana", links.data(), 11);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].link, -1);
  // An empty author yields no pieces at all, not one piece of length 0.
  EXPECT_TRUE(mod_author_segments("", links.data(), 10).empty());
}

// The integer editor's field and its "+" button under an id scope: the
// field has the id of the whole input.
struct IntegerIds {
  ImGuiID field, plus;
};

class ModWidgets : public ModFrameTest {
 protected:
  // The scope must be the text the test body pushes with PushID, and the host window must already
  // exist from an earlier frame. The "+" is hashed with the input's id as its seed, as if the
  // input's label had been pushed; length 0 tells ImHashStr that the text is null-terminated.
  static IntegerIds integer_ids(const char *scope) {
    const ImGuiID input = id_in(window_named("host"), {scope, "##integer"});
    return {input, ImHashStr("+", 0, input)};
  }
};

TEST_F(ModWidgets, AuthorLineLinksOnlyWebAddresses) {
  // The ftp entry is not accepted as a link, so its name falls back to plain text and appears in
  // the log; the https name does not.
  const ZazuroLauncherCModAuthorLink links[] = {link("Bo Chen", "ftp://b.example"),
                                                link("Ana Lima", "https://a.example")};
  frame([&] { draw_linkified_mod_author("art by Ana Lima and Bo Chen", links, 2, theme_); });
  // Plain pieces are written as text; a link is drawn, not written.
  EXPECT_TRUE(logged("by: ")) << log_;
  EXPECT_TRUE(logged("art by ")) << log_;
  EXPECT_FALSE(logged("Ana Lima")) << log_;
  EXPECT_TRUE(logged("Bo Chen")) << log_;
  // An empty author leaves out even the "by: " prefix, although two links are passed.
  frame([&] { draw_linkified_mod_author("", links, 2, theme_); });
  EXPECT_FALSE(logged("by:")) << log_;
}

TEST_F(ModWidgets, NoteErrorTakesTheProviderTextOrTheFallback) {
  const struct {
    const char *error;
    bool slot;
    const char *want;
  } cases[] = {{"disk full", true, "disk full"},
               {"", true, "The mod operation failed."},
               {"disk full", false, "The mod operation failed."}};
  for (const auto &c : cases) {
    fake_.error = c.error;
    use_provider();
    // use_provider has just copied the table afresh, so the null slot lasts for this case alone.
    if (!c.slot) table_.error = nullptr;
    mod_note_error(model_.get());
    EXPECT_STREQ(model_->mod_status, c.want);
  }
  model_->mod_provider = nullptr;
  mod_note_error(model_.get());
  EXPECT_STREQ(model_->mod_status, "The mod operation failed.");
}

TEST_F(ModWidgets, IntegerTypedValueCommitsOnTheStepGrid) {
  // The grid here is 1, 5, 9, 13 and so on, so the stored 13 is valid and is shown unchanged.
  FakeModOption o = FakeModProvider::integer_option("scale", "Scale", 1, 64, 4, "13");
  char out[128] = "";
  bool changed = false;
  auto body = [&] {
    ImGui::PushID("typed");
    changed = draw_mod_integer_option(o.row, out, sizeof out);
    ImGui::PopID();
  };
  // The host window has to be drawn once before first_option_field and integer_ids can look it up
  // by name.
  frame(body);
  click(body, first_option_field());
  // Typed characters reach only the active field, so the test stops here if the click missed it.
  ASSERT_EQ(GImGui->ActiveId, integer_ids("typed").field);
  EXPECT_STREQ(GImGui->InputTextState.TextA.Data, "13");
  // The typed text replaces the 13. Appended as 1310 it would be clamped to 64 and come out as 61.
  type("10");
  frame(body);
  EXPECT_FALSE(changed);  // nothing is written while the field is edited
  // This only sets a flag; the press outside the field happens in the frame that follows, and that
  // frame reports the commit.
  leave_field();
  frame(body);
  EXPECT_TRUE(changed);
  EXPECT_STREQ(out, "9");
  // The change is reported for one frame only, even though the row still holds 13 because the test
  // never writes the result back.
  frame(body);
  EXPECT_FALSE(changed);
}

TEST_F(ModWidgets, IntegerThatIsNotANumberShowsTheMinimum) {
  FakeModOption o = FakeModProvider::integer_option("scale", "Scale", 1, 64, 4, "lots");
  char out[128] = "";
  bool changed = false;
  auto body = [&] {
    ImGui::PushID("junk");
    changed = draw_mod_integer_option(o.row, out, sizeof out);
    ImGui::PopID();
  };
  frame(body);
  click(body, first_option_field());
  ASSERT_EQ(GImGui->ActiveId, integer_ids("junk").field);
  // "lots" does not parse, so the field opens on the minimum, 1.
  EXPECT_STREQ(GImGui->InputTextState.TextA.Data, "1");
  leave_field();
  frame(body);
  EXPECT_FALSE(changed);  // left without an edit
  // "+" steps from the minimum and commits at once.
  activate(integer_ids("junk").plus);
  frame(body);
  EXPECT_TRUE(changed);
  // 1 plus one step of 4 is 5, which is on the grid already, so the commit keeps it.
  EXPECT_STREQ(out, "5");
}

TEST_F(ModWidgets, TextCommitsOnlyWhenLeftAfterAnEdit) {
  FakeModOption o = FakeModProvider::text_option("title", "Title", "old");
  char out[128] = "";
  bool changed = false;
  auto body = [&] { changed = draw_mod_text_option(o.row, out, sizeof out); };
  frame(body);
  // No id is pushed around this editor, so its field hangs directly under the host window.
  const ImGuiID field = id_in(window_named("host"), {"##text"});
  click(body, first_option_field());
  ASSERT_EQ(GImGui->ActiveId, field);
  // The caret sits behind "old" and nothing is selected, so the X is appended, unlike in the
  // integer field, where typing replaces the number.
  type("X");
  frame(body);
  EXPECT_FALSE(changed);
  // While edited, a new value from the provider does not replace the typing.
  put(o.row.value, "other");
  frame(body);
  EXPECT_FALSE(changed);
  leave_field();
  frame(body);
  EXPECT_TRUE(changed);
  // The commit is built from the typed buffer and not from the row, which has held "other" since
  // the edit began.
  EXPECT_STREQ(out, "oldX");
  // Once left, the field shows the value again; leaving unedited writes nothing.
  frame(body);
  EXPECT_FALSE(changed);
  click(body, first_option_field());
  // The commit went to out and never to the row, so the value shown again is "other" and not
  // "oldX".
  EXPECT_STREQ(GImGui->InputTextState.TextA.Data, "other");
  leave_field();
  frame(body);
  EXPECT_FALSE(changed);
}

}  // namespace
