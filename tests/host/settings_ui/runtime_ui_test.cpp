// The runtime settings model: sections, navigation, value changes of each
// kind, the standard items, palettes, and the ARGB view against a picture
// that was checked by eye.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/settings_ui/runtime_ui.h"
#include "support/test_support.h"

namespace {

// The caller's side: values and texts by item id, and what was reported.
struct Store {
  // An id without an entry makes get_value fail, which the model sees as a value the caller cannot
  // supply.
  std::map<std::string, int32_t> values;
  std::map<std::string, std::string> texts;
  // Holds the argument of each on_open call in order, so an extra or missing report shows as a
  // different list.
  std::vector<int> open_reports;
  int changes = 0, actions = 0;
  // Id of the one item that item_enabled refuses. Left empty it matches no fixture item, so they
  // are all enabled.
  std::string disabled;
};

// The user pointer is the Store that SetUp puts in the description. An unknown id returns false
// and leaves *out untouched.
bool get_value(void *user, const ZazuroRuntimeUiItem *item, int32_t *out) {
  auto &v = static_cast<Store *>(user)->values;
  const auto it = v.find(item->id);
  if (it == v.end()) return false;
  *out = it->second;
  return true;
}
bool set_value(void *user, const ZazuroRuntimeUiItem *item, int32_t value) {
  static_cast<Store *>(user)->values[item->id] = value;
  return true;
}
bool run_action(void *user, const ZazuroRuntimeUiItem *) {
  static_cast<Store *>(user)->actions++;
  return true;
}
bool item_enabled(void *user, const ZazuroRuntimeUiItem *item) { return static_cast<Store *>(user)->disabled != item->id; }
void on_changed(void *user) { static_cast<Store *>(user)->changes++; }
void on_open(void *user, int open) { static_cast<Store *>(user)->open_reports.push_back(open); }
bool get_text(void *user, const ZazuroRuntimeUiItem *item, char *buffer, size_t size) {
  auto &t = static_cast<Store *>(user)->texts;
  const auto it = t.find(item->id);
  if (it == t.end()) return false;
  // snprintf cuts a long text to the given size and still terminates it, so the model's buffer
  // cannot overflow.
  std::snprintf(buffer, size, "%s", it->second.c_str());
  return true;
}
bool set_text(void *user, const ZazuroRuntimeUiItem *item, const char *text) {
  static_cast<Store *>(user)->texts[item->id] = text;
  return true;
}

const char *const kSpeeds[] = {"Slow", "Normal", "Fast"};
const int32_t kSpeedValues[] = {0, 1, 2};

// The value-initialised item starts with null choice tables and a zero count; callers fill those
// in afterwards. Only pointers are stored, so the strings must outlive the item, which literals
// do.
ZazuroRuntimeUiItem item(const char *id, const char *section, const char *label, int kind, int min = 0, int max = 1,
                         int step = 1) {
  ZazuroRuntimeUiItem it{};
  it.id = id;
  it.section = section;
  it.label = label;
  it.help = "";
  it.kind = kind;
  it.min = min;
  it.max = max;
  it.step = step;
  return it;
}

// The description points into items_ and store_, so both must stay in place while ui_ exists. The
// model ends up with three items in Video and two in Settings.
class RuntimeUi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests show what the kind numbers mean: 0 toggles, 1 steps a number between min and max,
    // 2 cycles choices, 3 runs an action and 4 edits a text.
    items_ = {item("video.vsync", "Video", "VSync", 0), item("video.scale", "Video", "Scale", 1, 1, 4),
              item("video.speed", "Video", "Speed", 2, 0, 2), item("misc.name", "", "Name", 4),
              item("misc.reset", nullptr, "Reset", 3)};
    items_[2].choice_labels = kSpeeds;
    items_[2].choice_count = 3;
    items_[2].choice_values = kSpeedValues;
    items_[0].help = "Wait for the display.";
    // Speed starts at 5, which is not among kSpeedValues, and misc.name has a number here besides
    // its text in texts.
    store_.values = {{"video.vsync", 1}, {"video.scale", 2}, {"video.speed", 5}, {"misc.name", 42}};
    store_.texts = {{"misc.name", "Ana"}};
    ZazuroRuntimeUiDesc d{};
    d.title = "Options";
    // This hands over the vector's own storage, so adding items after this point could leave the
    // pointer dangling.
    d.items = items_.data();
    d.item_count = items_.size();
    d.user = &store_;
    d.get_value = get_value;
    d.set_value = set_value;
    d.run_action = run_action;
    d.item_enabled = item_enabled;
    d.on_changed = on_changed;
    d.on_open_changed = on_open;
    d.get_text = get_text;
    d.set_text = set_text;
    ui_ = zazuro_runtime_ui_create(&d);
    // A fatal failure in SetUp keeps the test body from running, and the bodies dereference ui_
    // directly.
    ASSERT_NE(ui_, nullptr);
  }
  void TearDown() override { zazuro_runtime_ui_destroy(ui_); }
  // The 1 marks a key going down; a release passes 0. Tests that need the return value call the
  // input function themselves.
  void press(int key, int repeat = 0) { zazuro_runtime_ui_handle_input(ui_, key, 1, repeat); }
  std::vector<ZazuroRuntimeUiItem> items_;
  Store store_;
  ZazuroRuntimeUi *ui_ = nullptr;
};

// An empty section name and a null one both land in "Settings", so misc.name and misc.reset share
// a section although their fields differ.
TEST_F(RuntimeUi, SectionsInFirstAppearanceOrderWithEmptyMeaningSettings) {
  ASSERT_EQ(ui_->section_count, 2);
  EXPECT_STREQ(ui_->sections[0], "Video");
  EXPECT_STREQ(ui_->sections[1], "Settings");
  EXPECT_EQ(zazuro_runtime_ui_section_item_count(ui_, 1), 2);
  EXPECT_STREQ(zazuro_runtime_ui_section_item(ui_, 1, 0)->id, "misc.name");
  EXPECT_STREQ(zazuro_runtime_ui_section_item(ui_, 1, 1)->id, "misc.reset");
  // Two items sit at indexes 0 and 1, so index 2 is the first invalid one. The same holds for
  // section 2 on the next line, and both give null.
  EXPECT_EQ(zazuro_runtime_ui_section_item(ui_, 1, 2), nullptr);
  EXPECT_EQ(zazuro_runtime_ui_section_item(ui_, 2, 0), nullptr);
  EXPECT_EQ(zazuro_runtime_ui_section_item_count(ui_, -1), 0);
}

TEST_F(RuntimeUi, OpeningNavigatingAndClosing) {
  EXPECT_EQ(zazuro_runtime_ui_handle_input(ui_, kUiAccept, 1, 0), 0);  // closed: only the menu key
  EXPECT_EQ(zazuro_runtime_ui_handle_input(ui_, kUiMenu, 1, 1), 0);    // nor a repeat of it
  press(kUiMenu);
  EXPECT_TRUE(zazuro_runtime_ui_is_open(ui_));
  press(kUiUp);  // wraps to the last section
  EXPECT_EQ(ui_->section, 1);
  press(kUiDown);
  EXPECT_EQ(ui_->section, 0);
  press(kUiAccept);
  EXPECT_TRUE(ui_->in_section);
  press(kUiUp);  // wraps to the last item of Video
  EXPECT_EQ(ui_->item, 2);
  press(kUiBack);
  EXPECT_FALSE(ui_->in_section);
  EXPECT_TRUE(zazuro_runtime_ui_is_open(ui_));
  press(kUiBack, 1);  // a repeat is ignored
  EXPECT_TRUE(zazuro_runtime_ui_is_open(ui_));
  press(kUiBack);
  EXPECT_FALSE(zazuro_runtime_ui_is_open(ui_));
  // One open and one close are reported: leaving a section and the ignored repeat add nothing to
  // the list.
  EXPECT_EQ(store_.open_reports, (std::vector<int>{1, 0}));
  EXPECT_EQ(zazuro_runtime_ui_handle_input(ui_, kUiMenu, 0, 0), 0);  // a release while closed
}

// The rows share one open menu, but each sets its item, status and stored value first, so no row
// depends on the result of the one before.
TEST_F(RuntimeUi, ValueChangesByKind) {
  const struct {
    int item;  // in Video
    int key, repeat;
    const char *id;
    int32_t before, after;
    // Tells whether the press must count as a change: one on_changed call, a fresh status and the
    // text "Saved".
    bool saved;
  } cases[] = {
      {0, kUiRight, 0, "video.vsync", 1, 0, true},  // toggles flip any direction
      {0, kUiLeft, 0, "video.vsync", 0, 1, true},
      {0, kUiRight, 1, "video.vsync", 1, 1, false},  // held-key repeats are ignored
      {1, kUiRight, 0, "video.scale", 2, 3, true},
      {1, kUiRight, 1, "video.scale", 4, 4, false},  // at max stays, no "Saved"
      {1, kUiLeft, 1, "video.scale", 1, 1, false},
      {2, kUiRight, 0, "video.speed", 5, 1, true},  // absent value: position 0, plus one
      {2, kUiLeft, 0, "video.speed", 0, 2, true},   // wraps
      {2, kUiAccept, 0, "video.speed", 2, 0, true},
  };
  // Opens the menu and enters the first section, so the item numbers in the table refer to Video.
  press(kUiMenu);
  press(kUiAccept);
  for (const auto &c : cases) {
    ui_->item = c.item;
    // Clearing the counter means that a 90 found afterwards can only come from this press.
    ui_->status_frames = 0;
    // The value goes into the store without telling the model, so the press has to fetch it
    // through get_value.
    store_.values[c.id] = c.before;
    // The counter runs on across rows, so only its growth during this press is compared.
    const int changes = store_.changes;
    press(c.key, c.repeat);
    EXPECT_EQ(store_.values[c.id], c.after) << c.id << " from " << c.before;
    EXPECT_EQ(ui_->status_frames, c.saved ? 90u : 0u) << c.id << " from " << c.before;
    EXPECT_EQ(store_.changes - changes, c.saved ? 1 : 0) << c.id;
    // The text is checked only after a change, because the loop resets the frame counter and not
    // the text of an earlier row.
    if (c.saved) EXPECT_STREQ(ui_->status, "Saved");
  }
}

TEST_F(RuntimeUi, ChoicesWithoutValuesCycleTheirRange) {
  // The items are edited after the model was created, and the expected results need the model to
  // see the edit through the shared array.
  items_[2].choice_values = nullptr;
  items_[2].min = 3;
  items_[2].max = 5;
  // Without a table or a count, the values are min to max themselves. With 3 to 5, right from 5
  // wraps to 3 and left from 3 wraps back to 5.
  items_[2].choice_count = 0;
  press(kUiMenu);
  press(kUiAccept);
  ui_->item = 2;
  store_.values["video.speed"] = 5;
  press(kUiRight);
  EXPECT_EQ(store_.values["video.speed"], 3);
  press(kUiLeft);
  EXPECT_EQ(store_.values["video.speed"], 5);
}

TEST_F(RuntimeUi, ActionsTextsAndDisabledItems) {
  press(kUiMenu);
  press(kUiDown);
  press(kUiAccept);  // Settings: Name, Reset
  ui_->item = 1;
  press(kUiRight);  // an action needs accept
  EXPECT_EQ(store_.actions, 0);
  press(kUiAccept);
  EXPECT_EQ(store_.actions, 1);
  EXPECT_STREQ(ui_->status, "Done");
  ui_->item = 0;
  press(kUiAccept);
  EXPECT_TRUE(zazuro_runtime_ui_wants_text_input(ui_));
  // Accepting a text item starts editing with the current text, which the model gets through
  // get_text.
  EXPECT_STREQ(ui_->text, "Ana");
  // Committing passes the new text to set_text, so the store changes here and not while typing.
  EXPECT_EQ(zazuro_runtime_ui_commit_text(ui_, zazuro_runtime_ui_section_item(ui_, 1, 0), "Bo"), 1);
  EXPECT_EQ(store_.texts["misc.name"], "Bo");
  press(kUiMenu);  // closing ends editing
  EXPECT_FALSE(zazuro_runtime_ui_wants_text_input(ui_));
  store_.disabled = "video.vsync";
  press(kUiMenu);
  press(kUiAccept);
  press(kUiRight);
  EXPECT_EQ(store_.values["video.vsync"], 1);
}

// Keys match in either letter case. Null and unknown keys get the same colours as snes, and "n"
// shows that the beginning of a known key is not enough.
TEST(RuntimeUiPalette, ConsoleKeysPickPalettes) {
  const struct {
    const char *key;
    // Colours are 0xRRGGBB without alpha; the drawn accent has 0xFF added on top, as in
    // 0xFF9A5CFF.
    uint32_t accent, panel;
  } cases[] = {
      {"GBA", 0x766CF0, 0x17152A}, {"gbc", 0x9A5CFF, 0x1A121D}, {"gbx", 0x9A5CFF, 0x141A0F}, {"gb", 0x9A5CFF, 0x141A0F},
      {"ge", 0x16A1E6, 0x111725},  {"NDS", 0x5392EC, 0x13151A}, {"n64", 0x3473DF, 0x181A1D}, {"nes", 0xE43127, 0x181B1E},
      {"ps2", 0x2D7CFF, 0x121725}, {"snes", 0x9A5CFF, 0x131A28}, {nullptr, 0x9A5CFF, 0x131A28}, {"n", 0x9A5CFF, 0x131A28},
  };
  for (const auto &c : cases) {
    const ZazuroRuntimeUiPalette p = zazuro_runtime_ui_palette(c.key);
    EXPECT_EQ(p.accent, c.accent) << (c.key ? c.key : "(none)");
    EXPECT_EQ(p.panel, c.panel) << (c.key ? c.key : "(none)");
  }
}

TEST(RuntimeUiStandard, FeatureBitsBuildItemsInTableOrder) {
  ZazuroRuntimeUiStandardOptions o{};
  EXPECT_EQ(zazuro_runtime_ui_create_standard(&o), nullptr);  // nothing selected
  // The five bits form one mask, so the order they are written in is lost; the item order must
  // come from the builder.
  o.features = 1u << 16 | 1u << 11 | 1u << 2 | 1u << 1 | 1u << 15;
  // Only label 1 is given. Label 0 stays null and is expected to read "Native".
  o.view_labels[1] = "Wide";
  // A maximum of zero selects the default, so the window scale item must end at 8.
  o.window_scale_max = 0;
  ZazuroRuntimeUiItem extra = item("x.extra", "Extra", "More", 0);
  o.extra_items = &extra;
  o.extra_count = 1;
  ZazuroRuntimeUi *ui = zazuro_runtime_ui_create_standard(&o);
  ASSERT_NE(ui, nullptr);
  // The caller's extra item follows the standard ones, which makes six items in five sections
  // because two belong to Display.
  const std::vector<std::string> ids = {"display.window_scale", "display.view_mode", "graphics.fmv_filter",
                                        "audio.volume", "system.reset", "x.extra"};
  // The loop and the fixed indexes below would read past the array if the count were smaller.
  ASSERT_EQ(ui->desc.item_count, ids.size());
  for (size_t i = 0; i < ids.size(); i++) EXPECT_EQ(ui->desc.items[i].id, ids[i]);
  EXPECT_EQ(ui->desc.items[0].max, 8);
  EXPECT_STREQ(ui->desc.items[1].choice_labels[0], "Native");
  EXPECT_STREQ(ui->desc.items[1].choice_labels[1], "Wide");
  EXPECT_STREQ(ui->desc.items[2].choice_labels[3], "Bicubic");
  EXPECT_EQ(ui->desc.items[3].step, 5);
  EXPECT_EQ(ui->desc.items[3].max, 100);
  EXPECT_EQ(ui->section_count, 5);  // Display, Graphics, Audio, System, Extra
  zazuro_runtime_ui_destroy(ui);
}

// ---- the ARGB view ----

std::vector<uint8_t> to_rgb(const std::vector<uint32_t> &argb) {
  // Each pixel gives red, green and blue and loses its alpha: 0xFF123456 becomes 12 34 56. The
  // picture comparison therefore says nothing about alpha.
  std::vector<uint8_t> rgb;
  for (uint32_t p : argb) {
    rgb.push_back(uint8_t(p >> 16));
    rgb.push_back(uint8_t(p >> 8));
    rgb.push_back(uint8_t(p));
  }
  return rgb;
}

// A binary PPM's pixels (the golden's form); empty when unreadable.
std::vector<uint8_t> read_ppm(const std::string &path, int *w, int *h) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(in >> magic >> *w >> *h >> max) || magic != "P6") return {};
  // One whitespace byte separates the header from the pixels. Leaving it in would shift all the
  // colour bytes by one.
  in.get();
  std::vector<uint8_t> px(size_t(*w) * *h * 3);
  in.read(reinterpret_cast<char *>(px.data()), std::streamsize(px.size()));
  // A file shorter than its header promises sets the stream's fail state, so it counts as
  // unreadable like a missing one.
  return in ? px : std::vector<uint8_t>{};
}

// The header ends in a single newline, as read_ppm expects, so a picture written here can serve as
// the golden.
void write_ppm(const std::string &path, int w, int h, const std::vector<uint8_t> &rgb) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
}

// A game picture under the menu: a diagonal colour ramp.
std::vector<uint32_t> backdrop(int w, int h) {
  // Red holds x and green holds y, so neither side may exceed 256: at y = 256 the shifted value
  // would reach the red byte.
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[size_t(y) * w + x] = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x40;
  return px;
}

TEST_F(RuntimeUi, TheArgbViewMatchesItsReviewedPicture) {
  const int w = 256, h = 224;
  // The subtitle is drawn too, so changing it changes the picture and needs a new golden.
  ui_->desc.subtitle = "Kestrune";
  press(kUiMenu);
  press(kUiAccept);
  press(kUiDown);
  press(kUiRight);  // Scale 2 -> 3, "Saved" shows
  std::vector<uint32_t> px = backdrop(w, h);
  zazuro_runtime_ui_render_argb8888(ui_, px.data(), w, h, w * 4);
  // The change set the counter to 90 and one render takes one off, so the status lasts by drawn
  // frames and not by time.
  EXPECT_EQ(ui_->status_frames, 89u);  // one drawn frame
  const std::vector<uint8_t> got = to_rgb(px);
  const std::string golden = std::string(KESTRUNE_SOURCE_DIR) + "/tests/host/settings_ui/golden/runtime_ui_256x224.ppm";
  int gw = 0, gh = 0;
  const std::vector<uint8_t> want = read_ppm(golden, &gw, &gh);
  // Without a readable golden the test fails, but leaves the drawn picture in the temporary
  // directory to look at.
  if (want.empty()) {
    write_ppm(testing::TempDir() + "runtime_ui_256x224.ppm", w, h, got);
    FAIL() << "no golden; the picture is in " << testing::TempDir() << "runtime_ui_256x224.ppm for review";
  }
  // Equal sizes make both byte vectors equally long, which the loop below relies on when it
  // indexes want.
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  size_t differing = 0;
  // This counts colour bytes, so one wrong pixel can add up to three.
  for (size_t i = 0; i < got.size(); i++) differing += got[i] != want[i];
  if (differing) write_ppm(testing::TempDir() + "runtime_ui_256x224.ppm", w, h, got);
  EXPECT_EQ(differing, 0u) << "see " << testing::TempDir() << "runtime_ui_256x224.ppm";
}

TEST_F(RuntimeUi, TheUnitGrowsWithTheFrameHeight) {
  // 448 high: g = 2, a 488-wide panel with its accent frame at x = 12.
  const int w = 512, h = 448;
  press(kUiMenu);
  std::vector<uint32_t> px(size_t(w) * h, 0xFF000000u);
  zazuro_runtime_ui_render_argb8888(ui_, px.data(), w, h, w * 4);
  // The default palette's accent with full alpha.
  const uint32_t accent = 0xFF9A5CFF;
  EXPECT_EQ(px[size_t(100) * w + 12], accent);
  EXPECT_EQ(px[size_t(100) * w + 13], accent);  // g pixels thick
  EXPECT_NE(px[size_t(100) * w + 14], accent);
  // The last column of the panel: 12 + 488 - 1 = 499.
  EXPECT_EQ(px[size_t(100) * w + 12 + 488 - 1], accent);
  EXPECT_NE(px[size_t(100) * w + 11], accent);
  // 200 high: g = 1, panel 244 wide from (256 - 244) / 2 = 6.
  const int h2 = 200;
  std::vector<uint32_t> small(size_t(256) * h2, 0xFF000000u);
  zazuro_runtime_ui_render_argb8888(ui_, small.data(), 256, h2, 256 * 4);
  EXPECT_EQ(small[size_t(100) * 256 + 6], accent);
  EXPECT_NE(small[size_t(100) * 256 + 7], accent);
  // The right edge again, 6 + 244 - 1 = 249, now with a frame one pixel thick.
  EXPECT_EQ(small[size_t(100) * 256 + 249], accent);
  // A closed menu, or a pitch short of the width, draws nothing.
  zazuro_runtime_ui_close(ui_);
  std::vector<uint32_t> untouched(size_t(256) * h2, 0xFF123456u);
  zazuro_runtime_ui_render_argb8888(ui_, untouched.data(), 256, h2, 256 * 4);
  EXPECT_EQ(untouched[0], 0xFF123456u);
}

}  // namespace
