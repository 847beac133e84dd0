// The raster capture: the classification at raster start with its reason
// words, and the line capture that keeps checking the accepted layout,
// records each line's registers and opens picture epochs as VRAM, CGRAM and
// the game's work RAM change. The fixtures are the stock game's layouts as
// the game leaves them in work RAM and the picture unit's registers.
#include <gtest/gtest.h>
#include <alloca.h>
#include <pthread.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "runtime/switches/switches.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_extra.h"
#include "world_alloc_count.h"
#include "world_field_fixture.h"
#include "world_machine_fixture.h"

namespace {

using worldtest::kPlainField;
using worldtest::plain_registers;
using worldtest::Word;

// The game's HDMA split of the world map: channel 6 writes BGMODE from the
// table at $7E:8800, 127 lines and then `c` lines of mode 7, then mode 1.
void world_map_split(Snes *snes, uint8_t *ram, uint8_t c) {
  // Only the fields a reader of the channel needs are set here: a plain one-byte transfer to
  // $2105, with its source address pointing at the table copied below. The caller publishes work
  // RAM afterwards, so that the table is in the published copy too.
  DmaChannel &ch = snes->dma->channel[6];
  // Resets the whole channel first, so nothing left by an earlier case shows through.
  ch = DmaChannel{};
  ch.bAdr = 0x05;
  ch.aBank = 0x7E;
  ch.aAdr = 0x8800;
  ch.mode = 0;
  // Each pair is a line count and the BGMODE value held for that many lines, and the closing zero
  // ends the table. `c` has to stay within 1 to 127: a zero would end the table early, and bit 7
  // of a count selects repeat mode.
  const uint8_t table[] = {0x7F, 0x07, c, 0x07, 0x01, 0x09, 0x00};
  std::memcpy(ram + 0x8800, table, sizeof table);
  // Bit 6 stands for channel 6, so the split counts as enabled in the last HDMA enable mask.
  g_kestrune_last_hdmaen = 0x40;
}

// The world map's picture: mode 7 with BG1 and sprites, nothing on the
// sub screen.
void mode7_registers(PpuRegisterBlock &r) {
  // The plain registers go in first because the lines after it override some of them. A test that
  // wants another BGMODE has to set it after this call.
  plain_registers(r);
  r.bgmode = 0x07;
  r.tm = 0x11;
  r.ts = 0x00;
  r.cgwsel = 0x00;
}

// Sets an environment variable for one scope and puts the former state back at its end. The
// switches are reloaded both times, because changing the environment alone does not refresh what
// they have already read.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not survive the change.
    if (const char *old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
    switches_reload();
  }
  ~ScopedEnv() {
    // A variable that was unset is removed again rather than left as an empty string, which a
    // switch could read differently.
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
    switches_reload();
  }

 private:
  std::string name_, old_;
  // Tells a variable that was unset from one that was set to an empty string; `old_` is empty in
  // both cases.
  bool had_ = false;
};

// A machine with its picture unit and DMA unit over work RAM the test owns,
// and the world record on with a passed gate. Every test leaves the record
// and the globals as it found them.
class Raster : public worldtest::WorldMachine {
 public:
  // Stores a word low byte first, as the 65816 does: put(0x069E, 0xA100) leaves 00 at $069E and A1
  // at $069F. This changes live work RAM only; the published copy stays behind until it is copied
  // again.
  void put(uint32_t address, uint16_t value) {
    ram_[address] = uint8_t(value);
    ram_[address + 1] = uint8_t(value >> 8);
  }
  void put(const std::vector<Word> &words) {
    for (const Word &word : words) put(word.address, word.value);
  }

  // The plain field, with its sprite list published by the last NMI, over
  // otherwise empty work RAM and a picture unit out of its last frame.
  void plain_field() {
    // The order matters: the machine is cleared before the field's words go in, and publishing
    // comes last because it copies work RAM as it stands at that moment.
    clear_machine();
    put(kPlainField);
    plain_registers(regs());
    publish_live();
  }
  // Makes the published copy equal to live work RAM and marks it valid and paired. Tests that want
  // an unpaired publication must clear `paired` after this call, since it is set here each time.
  void publish_live() {
    std::memcpy(w()->published_wram, ram_.data(), kSnesWramSize);
    w()->published_valid = 1;
    w()->paired = 1;
    w()->publish_stamp = 1;
  }

  // Raster start, then lines 0..224, `change` running before each line
  // (as the frame's HDMA and IRQ work does). Returns the line that
  // disarmed the capture, or -1.
  int frame(const std::function<void(int)> &change = nullptr) {
    QelWorldBeginRaster();
    return lines(change);
  }
  // Returns -1 both for a capture that held to the end and for one that was never armed, so
  // callers check the reason word as well. After a refusal the remaining lines are not run.
  int lines(const std::function<void(int)> &change = nullptr) {
    for (int line = 0; line < kQelWorldLines; line++) {
      if (change) change(line);
      // Sampled just before the capture call, so the returned line is the one whose capture call
      // dropped the flag.
      const bool armed = w()->capture_armed;
      QelWorldCaptureLine(line);
      if (armed && !w()->capture_armed) return line;
    }
    return -1;
  }

};

// ---- raster start ----

// A change to the plain field and what raster start then says of it.
struct StartCase {
  // Label put on failures through SCOPED_TRACE.
  const char *what;
  // Runs after the plain field is published, so a change to live work RAM alone makes it differ
  // from the publication. Null leaves the field as it is.
  std::function<void(Raster &)> change;
  const char *reason;
  bool armed;
};

// Runs one start case at a time, rebuilding the plain field before each so that no case depends on
// the one before it.
class RasterStart : public Raster {
 public:
  void check(const StartCase &c) {
    SCOPED_TRACE(c.what);
    plain_field();
    if (c.change) c.change(*this);
    // No line is captured here: the reason and the armed flag are read straight after raster
    // start.
    QelWorldBeginRaster();
    EXPECT_STREQ(w()->reason, c.reason);
    EXPECT_EQ(w()->capture_armed, c.armed ? 1 : 0);
  }
};

// Most refusals sit beside a close variant that is accepted, which pins the condition from both
// sides. An accepted start reads "awaiting_picture" and is armed; a refused one names its cause
// and is not.
TEST_F(RasterStart, PlainFieldAndEachRefusalWithItsNeighbour) {
  const StartCase cases[] = {
      {"the plain field", nullptr, "awaiting_picture", true},
      {"gate failed", [](Raster &t) { t.w()->stock_verified = 0; },
       "unsupported_scene_or_layout", false},
      {"nothing published",
       [](Raster &t) {
         // A publication that never happened has all three fields clear. The next cases clear
         // `paired` alone, and then show that `published_matching` makes up for it.
         QelWorldState *w = t.w();
         w->paired = 0;
         w->publish_stamp = 0;
         w->published_valid = 0;
       },
       "unpaired_object_publication", false},
      {"published, last upload unpaired", [](Raster &t) { t.w()->paired = 0; },
       "unpaired_object_publication", false},
      {"published, last upload unpaired but matching",
       [](Raster &t) {
         QelWorldState *w = t.w();
         w->paired = 0;
         w->published_matching = 1;
       },
       "awaiting_picture", true},
      {"scene 9 is not supported",
       [](Raster &t) {
         // The new scene is copied into the publication as well, so the case tests whether the
         // scene is supported. A live scene that differs from the published one is a separate case
         // below, with a reason of its own.
         auto &r = t;
         r.put(0x0644, 9);
         std::memcpy(r.w()->published_wram, g_snes->ram, kSnesWramSize);
       },
       "unsupported_scene", false},
      {"scene 8 is", [](Raster &t) {
         auto &r = t;
         r.put(0x0644, 8);
         std::memcpy(r.w()->published_wram, g_snes->ram, kSnesWramSize);
       },
       "awaiting_picture", true},
      {"mode 3", [](Raster &t) { t.regs().bgmode = 0x0B; }, "unsupported_map_layout",
       false},
      {"layer 0's map elsewhere", [](Raster &t) { t.put(0x069E, 0xA100); },
       "unsupported_map_layout", false},
      {"scene ahead of the publication", [](Raster &t) { t.put(0x0644, 101); },
       "scene_ahead_of_publication", false},
      {"SETINI interlace", [](Raster &t) { t.regs().setini = 0x02; },
       "unsupported_interlace", false},
      {"SETINI overscan only", [](Raster &t) { t.regs().setini = 0x04; },
       "awaiting_picture", true},
      {"interlace latched at vblank", [](Raster &) { g_ppu->interlace = 1; }, "unsupported_interlace", false},
      {"a mosaic of no table", [](Raster &t) { t.regs().mosaic = 0x13; },
       "unsupported_mosaic", false},
      {"mosaic enables without a size", [](Raster &t) { t.regs().mosaic = 0x03; },
       "awaiting_picture", true},
      {"BG1 windowed on the main screen",
       [](Raster &t) {
         // W12SEL bit 1 turns window 1 on for BG1, and TMW bit 0 applies it to the main screen.
         // The refusal needs both: the next case sets W12SEL alone and is accepted.
         auto &r = t.regs();
         r.w12sel = 0x02;
         r.tmw = 0x01;
       },
       "unsupported_window", false},
      {"a BG1 window no screen uses", [](Raster &t) { t.regs().w12sel = 0x02; },
       "awaiting_picture", true},
  };
  for (const StartCase &c : cases) check(c);
}

// Fills the record with leftovers of a finished frame and checks that raster start clears them.
// The cull rectangle is the exception, and keeps its values.
TEST_F(RasterStart, ClearsTheFrameAndBindsTheHudCapture) {
  plain_field();
  QelWorldState *rec = w();
  rec->ready = 1;
  rec->epoch_count = 5;
  rec->plate = 1;
  rec->mode7_plane = 1;
  rec->mode7_split_line = 9;
  // Each flag is set to 1 so that the combined check below fails if even one of them survives.
  rec->story_sky_field = rec->actor_field = rec->restored_actors = rec->secondary_absent_check = 1;
  rec->view.width = 598;
  rec->cull_rect = QelWorldCullRect{1, 2, 3, 4};
  // An opaque pixel inside the 256 by 224 capture area, to show that the surface is wiped and not
  // merely bound again.
  rec->hud_capture[1000] = 0xFF123456;
  QelWorldBeginRaster();
  EXPECT_EQ(rec->ready, 0);
  EXPECT_EQ(rec->epoch_count, 0);
  EXPECT_EQ(rec->plate, 0);
  EXPECT_EQ(rec->mode7_plane, 0);
  EXPECT_EQ(rec->mode7_split_line, 0);
  // The flags are ORed together, so the result is zero only if all four were cleared.
  EXPECT_EQ(rec->story_sky_field | rec->actor_field | rec->restored_actors | rec->secondary_absent_check, 0);
  // Raster start uses this flag up. Restoring actors from the compose capture depends on it, so
  // that path is open to the first raster start after a reset and not to later ones.
  EXPECT_EQ(rec->fresh_reset, 0);
  EXPECT_EQ(rec->view.width, 0);
  EXPECT_EQ(rec->cull_rect.w, 3) << "the cull rectangle outlives raster start";
  EXPECT_EQ(rec->hud_capture[1000], 0u);
  EXPECT_EQ(g_ppu->overlay_pixels[2], rec->hud_capture);
  // The pitch is in bytes: 256 pixels of 4 bytes each make 1024.
  EXPECT_EQ(g_ppu->overlay_pitch[2], 1024u);
  // The end coordinates are exclusive, so 256 and 224 cover the full width and 224 lines.
  const PpuOverlayCapture &c = g_ppu->overlay_captures[2];
  EXPECT_EQ(c.x0, 0);
  EXPECT_EQ(c.x1, 256);
  EXPECT_EQ(c.y0, 0);
  EXPECT_EQ(c.y1, 224);
  EXPECT_EQ(c.options, 0);
  // The register block is compared byte for byte, so a register added to it later is covered
  // without a change here.
  EXPECT_EQ(std::memcmp(&rec->snapshot.r, &g_ppu->r, sizeof g_ppu->r), 0) << "the snapshot is the picture unit";
}

// A frame the gate keeps native leaves the HUD surface unbound, and takes
// back the binding an earlier admitted frame left.
TEST_F(RasterStart, FailedGateBindsNoHudCapture) {
  plain_field();
  w()->stock_verified = 0;
  QelWorldBeginRaster();
  EXPECT_EQ(g_ppu->overlay_pixels[2], nullptr);
  // The gate passes once, so there is a binding of the capture's own to take back. The ASSERT
  // makes sure of it, as the checks after it would otherwise prove nothing.
  w()->stock_verified = 1;
  QelWorldBeginRaster();
  ASSERT_EQ(g_ppu->overlay_pixels[2], w()->hud_capture);
  w()->stock_verified = 0;
  QelWorldBeginRaster();
  EXPECT_EQ(g_ppu->overlay_pixels[2], nullptr);
  // The capture rectangle is emptied along with the pointer.
  EXPECT_EQ(g_ppu->overlay_captures[2].x1, 0);
  // Someone else's surface 2 stays.
  static uint32_t theirs[256 * 224];
  // The gate is still failed here. Raster start may drop the binding only when it points at the
  // record's own HUD surface, so this foreign pointer has to survive.
  PpuBindOverlaySurface(g_ppu, 2, theirs, 1024);
  QelWorldBeginRaster();
  EXPECT_EQ(g_ppu->overlay_pixels[2], theirs);
  // Unbinds the test's surface so that the shared picture unit is left as it was found.
  PpuBindOverlaySurface(g_ppu, 2, nullptr, 0);
}

TEST_F(RasterStart, RendererOffOrNoMachineTouchesNothing) {
  plain_field();
  // A marker raster start would overwrite if it classified the frame. Finding it unchanged shows
  // that the call returned before doing so.
  w()->reason = "reference_renderer";
  w()->enabled = 0;
  QelWorldBeginRaster();
  EXPECT_STREQ(w()->reason, "reference_renderer");
  EXPECT_EQ(g_ppu->overlay_pixels[2], nullptr);
  w()->enabled = 1;
  // The second half turns the record on but takes the picture unit away, so it is the null pointer
  // that stops the call. The pointer goes back before the checks, which read through it.
  Ppu *ppu = g_ppu;
  g_ppu = nullptr;
  QelWorldBeginRaster();
  g_ppu = ppu;
  EXPECT_STREQ(w()->reason, "reference_renderer");
  EXPECT_EQ(g_ppu->overlay_pixels[2], nullptr);
}

// Plates: the stock pictures shown centred. One row of each word, and a
// neighbour with one field off that is no plate (and then no supported
// scene either).
TEST_F(RasterStart, PlatesAndTheirNeighbours) {
  // `hdma` goes into the last HDMA enable mask and `layer_word` into work RAM at $06EE; the other
  // byte fields are picture unit registers of the same names.
  struct Plate {
    const char *what;
    uint16_t scene, layer_word;
    uint8_t mosaic, bg1sc, bg2sc, tm, ts, cgwsel, cgadsub, hdma;
    const char *reason;
  };
  // Each accepted row is followed by the same row with one value changed: HDMA 06 to 07, TS 02 to
  // 03, CGWSEL 82 to 80. This shows that the plates are matched on exact values.
  const Plate plates[] = {
      {"modal 255", 255, 0x0085, 0x00, 0x04, 0x0C, 0x17, 0x00, 0x80, 0x00, 0x06, "ready_stock_modal_plate"},
      {"modal 255, HDMA 07", 255, 0x0085, 0x00, 0x04, 0x0C, 0x17, 0x00, 0x80, 0x00, 0x07, "unsupported_scene"},
      {"ending 144", 144, 0x0001, 0x00, 0x11, 0x18, 0x17, 0x02, 0x02, 0x41, 0x00, "ready_stock_ending_plate"},
      {"ending 144, TS 03", 144, 0x0001, 0x00, 0x11, 0x18, 0x17, 0x03, 0x02, 0x41, 0x00, "unsupported_scene"},
      {"opening 142", 142, 0x1005, 0x00, 0x11, 0x19, 0x13, 0x03, 0x82, 0x10, 0x00, "ready_stock_opening_plate"},
      {"142 with CGWSEL 80 and CGADSUB 10", 142, 0x1005, 0x00, 0x11, 0x19, 0x13, 0x03, 0x80, 0x10, 0x00,
       "unsupported_scene"},
  };
  for (const Plate &p : plates) {
    SCOPED_TRACE(p.what);
    plain_field();
    put(0x0644, p.scene);
    put(0x06EE, p.layer_word);
    // Published again after the scene and layer words change, so that live and published work RAM
    // agree.
    publish_live();
    PpuRegisterBlock &r = regs();
    r.mosaic = p.mosaic;
    r.bg1sc = p.bg1sc;
    r.bg2sc = p.bg2sc;
    r.tm = p.tm;
    r.ts = p.ts;
    r.cgwsel = p.cgwsel;
    r.cgadsub = p.cgadsub;
    g_kestrune_last_hdmaen = p.hdma;
    QelWorldBeginRaster();
    EXPECT_STREQ(w()->reason, p.reason);
    // The expected flag comes from the reason itself: the six characters "ready_" mark an accepted
    // plate, and any other word means none.
    EXPECT_EQ(w()->plate, std::strncmp(p.reason, "ready_", 6) == 0 ? 1 : 0);
    // Plates and refusals alike leave the line capture unarmed.
    EXPECT_EQ(w()->capture_armed, 0);
  }
}

// The world map: the HDMA split arms a mode-7 frame with its first line
// below the map; a run too long or too short for the split leaves none.
TEST_F(RasterStart, WorldMapSplitLine) {
  // `lines` is the second count in the HDMA table and `split` the first line below the map, with 0
  // for no split.
  struct Split {
    uint8_t lines;
    uint8_t bgmode;
    const char *reason;
    int split;
  };
  const Split splits[] = {
      {40, 0x07, "awaiting_mode7_plane", 40 + 126 + 1},
      {97, 0x07, "awaiting_mode7_plane", 224},
      {98, 0x07, "awaiting_mode7_plane", 0},   // 224: the map reaches the bottom
      {23, 0x07, "awaiting_mode7_plane", 0},   // not the split, but a mode-7 plane
      {23, 0x09, "unsupported_scene", 0},      // neither
  };
  for (const Split &s : splits) {
    SCOPED_TRACE(int(s.lines));
    plain_field();
    put(0x0644, 254);
    world_map_split(machine_, ram_.data(), s.lines);
    publish_live();
    mode7_registers(regs());
    // Replaces the mode after the registers are set. The last row thus keeps the HDMA table but
    // has no mode-7 plane, and the scene is refused.
    regs().bgmode = s.bgmode;
    QelWorldBeginRaster();
    EXPECT_STREQ(w()->reason, s.reason);
    EXPECT_EQ(w()->mode7_split_line, s.split);
    // The plane flag follows BGMODE and not the split: rows without a split still count as a
    // mode-7 plane.
    EXPECT_EQ(w()->mode7_plane, s.bgmode == 0x07 ? 1 : 0);
  }
}

// The story sky: published and live work RAM both show scene 88's sky.
void story_sky(uint8_t *ram) {
  // Takes a bare pointer and writes live work RAM only. Callers copy it to the publication and set
  // TM, TS and CGWSEL themselves.
  const Word words[] = {{0x0644, 88},     {0x06EE, 0x0085}, {0x0692, 512},    {0x0694, 512},    {0x0696, 512},
                        {0x0698, 512},    {0x06D6, 0},      {0x06D8, 0},      {0x06DA, 256},    {0x06DE, 256},
                        {0x069A, 1024},   {0x069C, 1024},   {0x06BE, 0x1800}, {0x06C0, 0x1000}, {0x068A, 0},
                        {0x068E, 0}};
  for (const Word &word : words) {
    ram[word.address] = uint8_t(word.value);
    ram[word.address + 1] = uint8_t(word.value >> 8);
  }
}

// These layouts are accepted by other routes than a paired publication. Each accepted case sets
// its own flag and no other, and its neighbour shows the flag withheld when one condition fails.
TEST_F(RasterStart, ActorFieldsAndTheSecondaryCheck) {
  struct Field {
    const char *what;
    // Runs after the plain field is built. In the cases that call publish_live, `paired` is
    // cleared after it, since that call sets the field to 1.
    std::function<void()> setup;
    const char *reason;
    uint8_t story, actor, restored, secondary;
  };
  const Field fields[] = {
      {"story sky",
       [&] {
         story_sky(ram_.data());
         regs().tm = 0x15;
         regs().ts = 0x11;
         regs().cgwsel = 0x00;
         publish_live();
         w()->paired = 0;
       },
       "awaiting_picture", 1, 0, 0, 0},
      {"story sky published 768 wide",
       [&] {
         // Only the published copy is altered: bytes 00 and 03 make 0x0300, or 768, while live
         // work RAM still says 512. The sky has to show in both copies, so the frame falls back to
         // the unpaired refusal.
         story_sky(ram_.data());
         regs().tm = 0x15;
         regs().ts = 0x11;
         regs().cgwsel = 0x00;
         publish_live();
         w()->paired = 0;
         w()->published_wram[0x0692] = 0x00;
         w()->published_wram[0x0693] = 0x03;
       },
       "unpaired_object_publication", 0, 0, 0, 0},
      {"stock actor field of scene 70",
       [&] {
         put({{0x0644, 70}, {0x0694, 256}, {0x0698, 256}, {0x069C, 256}});
         regs().tm = 0x15;
         regs().cgadsub = 0xA1;
         publish_live();
         w()->paired = 0;
       },
       "awaiting_picture", 0, 1, 0, 0},
      {"scene 70 with CGADSUB A3",
       [&] {
         // A3 differs from the accepted A1 in bit 1, which adds BG2 to the colour math.
         put({{0x0644, 70}, {0x0694, 256}, {0x0698, 256}, {0x069C, 256}});
         regs().tm = 0x15;
         regs().cgadsub = 0xA3;
         publish_live();
         w()->paired = 0;
       },
       "unpaired_object_publication", 0, 0, 0, 0},
      {"restored from the compose capture after a reset",
       [&] {
         // Stands for the time after a reset, when nothing has been published but a compose
         // capture exists. Its work RAM is what raster start can restore the actors from.
         w()->paired = 0;
         w()->publish_stamp = 0;
         w()->published_valid = 0;
         w()->objects_captured = 1;
         std::memcpy(w()->captured_wram, ram_.data(), kSnesWramSize);
       },
       "awaiting_picture", 0, 1, 1, 0},
      {"restored, but not the first frame after the reset",
       [&] {
         w()->paired = 0;
         w()->publish_stamp = 0;
         w()->published_valid = 0;
         w()->objects_captured = 1;
         // The one difference from the case above: without this flag the same compose capture is
         // not used.
         w()->fresh_reset = 0;
         std::memcpy(w()->captured_wram, ram_.data(), kSnesWramSize);
       },
       "unpaired_object_publication", 0, 0, 0, 0},
      {"pyramid 204 without its second layer",
       [&] {
         put({{0x0644, 204}, {0x0692, 1024}, {0x0696, 1024}, {0x069A, 4096}, {0x0694, 0}, {0x0698, 0}, {0x069C, 0}});
         regs().tm = 0x15;
         publish_live();
       },
       "awaiting_picture", 0, 0, 0, 1},
      {"pyramid 204 with BG2 on the sub screen",
       [&] {
         // Same layout as the case above, but TS bit 1 shows BG2. A second layer with no size is
         // accepted only while no screen displays it.
         put({{0x0644, 204}, {0x0692, 1024}, {0x0696, 1024}, {0x069A, 4096}, {0x0694, 0}, {0x0698, 0}, {0x069C, 0}});
         regs().tm = 0x15;
         regs().ts = 0x02;
         publish_live();
       },
       "unsupported_map_layout", 0, 0, 0, 0},
  };
  for (const Field &f : fields) {
    SCOPED_TRACE(f.what);
    plain_field();
    f.setup();
    QelWorldBeginRaster();
    EXPECT_STREQ(w()->reason, f.reason);
    EXPECT_EQ(w()->story_sky_field, f.story);
    EXPECT_EQ(w()->actor_field, f.actor);
    EXPECT_EQ(w()->restored_actors, f.restored);
    EXPECT_EQ(w()->secondary_absent_check, f.secondary);
    // A restored frame gets the compose capture copied into the published work RAM, yet the
    // publication stays marked as not valid and not matching. Code that relies on those marks must
    // not take it for a real upload.
    if (f.restored) {
      EXPECT_EQ(std::memcmp(w()->published_wram, w()->captured_wram, kSnesWramSize), 0);
      EXPECT_EQ(w()->published_valid, 0);
      EXPECT_EQ(w()->published_matching, 0);
    }
  }
}

// ---- line capture ----

TEST_F(Raster, UnchangedFrameKeepsOneEpochAndEveryLinesRegisters) {
  plain_field();
  // Gives the colours distinct values so that the comparison below is not between two blocks of
  // zeros. The largest, 255 * 97 = 24735, still fits a 15-bit colour.
  for (int i = 0; i < 256; i++) g_ppu->cgram[i] = uint16_t(i * 97);
  ram_[0x2100] = 0x5A;
  EXPECT_EQ(frame([&](int line) { regs().bg1h = uint16_t(line * 3); }), -1);
  EXPECT_STREQ(w()->reason, "awaiting_picture");
  EXPECT_EQ(w()->capture_armed, 1);
  ASSERT_EQ(w()->epoch_count, 1);
  const QelWorldEpoch &e = w()->epochs[0];
  EXPECT_EQ(std::memcmp(e.vram, g_ppu->vram, sizeof e.vram), 0);
  EXPECT_EQ(std::memcmp(e.cgram, g_ppu->cgram, sizeof e.cgram), 0);
  EXPECT_EQ(std::memcmp(e.wram, ram_.data(), sizeof e.wram), 0);
  // The epoch also keeps the write counts of VRAM and OAM as they stood when it was opened.
  EXPECT_EQ(e.vram_writes, g_ppu->vram_gen);
  EXPECT_EQ(e.oam_writes, g_ppu->oam_gen);
  for (int line = 0; line < kQelWorldLines; line++) {
    EXPECT_EQ(w()->lines[line].regs.bg1h, line * 3) << line;
    EXPECT_EQ(w()->lines[line].epoch, 0) << line;
  }
}

TEST_F(Raster, LinesOutsideTheFrameOrUnarmedAreIgnored) {
  plain_field();
  QelWorldBeginRaster();
  ASSERT_EQ(w()->capture_armed, 1);
  w()->lines[224].regs.bg1h = 0x1234;
  QelWorldCaptureLine(225);
  QelWorldCaptureLine(-1);
  // The count is still zero after raster start: the first epoch is opened by the first captured
  // line.
  EXPECT_EQ(w()->epoch_count, 0);
  w()->capture_armed = 0;
  QelWorldCaptureLine(0);
  EXPECT_EQ(w()->epoch_count, 0);
  EXPECT_EQ(w()->lines[224].regs.bg1h, 0x1234);
}

// What opens a new epoch, and what does not.
TEST_F(Raster, EpochsFollowThePictureAndTheComparedWorkRam) {
  // `epochs` is the total at the end of the frame, so 1 means that the change was ignored.
  struct Change {
    const char *what;
    std::function<void(Raster &)> at_line_10;
    int epochs;
  };
  // The work RAM cases flip one bit on either side of the edges of the compared ranges. A change
  // inside a range opens a second epoch and one just outside does not, so moving a range means
  // moving these addresses.
  const Change changes[] = {
      {"nothing", nullptr, 1},
      {"a CGRAM colour", [](Raster &) { g_ppu->cgram[17] ^= 1; }, 2},
      {"a VRAM write that leaves VRAM as it was",
       [](Raster &) {
         // With VMAIN at 80 the address advances after the high byte, so both writes reach word
         // $1000 and put back what was there. An epoch opens all the same, since VRAM changes are
         // noticed by write count and not by content.
         ppu_write(g_ppu, 0x15, 0x80);
         ppu_write(g_ppu, 0x16, 0x00);
         ppu_write(g_ppu, 0x17, 0x10);
         ppu_write(g_ppu, 0x18, uint8_t(g_ppu->vram[0x1000]));
         ppu_write(g_ppu, 0x19, uint8_t(g_ppu->vram[0x1000] >> 8));
       },
       2},
      {"the scene variables ($0701)", [](Raster &) { g_snes->ram[0x0701] ^= 1; }, 2},
      {"past them ($0702)", [](Raster &) { g_snes->ram[0x0702] ^= 1; }, 1},
      {"before them ($0643)", [](Raster &) { g_snes->ram[0x0643] ^= 1; }, 1},
      {"the tile tables ($2000)", [](Raster &) { g_snes->ram[0x2000] ^= 1; }, 2},
      {"the tile tables' end ($2FFF)", [](Raster &) { g_snes->ram[0x2FFF] ^= 1; }, 2},
      {"past them ($3000)", [](Raster &) { g_snes->ram[0x3000] ^= 1; }, 1},
      {"the maps ($A000)", [](Raster &) { g_snes->ram[0xA000] ^= 1; }, 2},
      {"the maps' end ($FFFF)", [](Raster &) { g_snes->ram[0xFFFF] ^= 1; }, 2},
      {"before them ($9FFF)", [](Raster &) { g_snes->ram[0x9FFF] ^= 1; }, 1},
      {"the second bank ($10000)", [](Raster &) { g_snes->ram[0x10000] ^= 1; }, 1},
      {"mode-7 parameters outside a mode-7 frame ($00B0)", [](Raster &) { g_snes->ram[0x00B0] ^= 1; }, 1},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.what);
    plain_field();
    EXPECT_EQ(frame([&](int line) {
                if (line == 10 && c.at_line_10) c.at_line_10(*this);
              }),
              -1);
    EXPECT_EQ(w()->epoch_count, c.epochs);
    EXPECT_EQ(w()->lines[9].epoch, 0);
    EXPECT_EQ(w()->lines[10].epoch, c.epochs - 1);
    EXPECT_EQ(w()->lines[224].epoch, c.epochs - 1);
  }
}

TEST_F(Raster, SeventeenCgramWritesExceedTheEpochs) {
  for (int written : {16, 17}) {
    SCOPED_TRACE(written);
    plain_field();
    const int refused = frame([&](int line) {
      // The value differs on each line, so no two neighbouring lines see the same colour.
      if (line < written) g_ppu->cgram[0] = uint16_t(line + 1);
    });
    if (written == 16) {
      EXPECT_EQ(refused, -1);
      EXPECT_EQ(w()->epoch_count, 16);
      EXPECT_EQ(w()->lines[15].epoch, 15);
      EXPECT_STREQ(w()->reason, "awaiting_picture");
    } else {
      EXPECT_EQ(refused, 16);
      // The refused line adds no epoch: the count stays at the capacity.
      EXPECT_EQ(w()->epoch_count, 16);
      EXPECT_STREQ(w()->reason, "picture_epoch_capacity");
    }
  }
}

TEST_F(Raster, OamWrittenAfterLineZeroIsAMidRasterUpload) {
  for (int at : {-1, 0, 1, 120}) {
    SCOPED_TRACE(at);
    plain_field();
    // -1: written before raster start.
    auto upload_one_word = [] {
      // OAM takes its low table in pairs of bytes: the first is held and the second commits the
      // word, so both writes are needed for an upload.
      ppu_write(g_ppu, 0x04, 0x55);
      ppu_write(g_ppu, 0x04, 0x66);
    };
    if (at == -1) upload_one_word();
    const int refused = frame([&](int line) {
      if (line == at) upload_one_word();
    });
    EXPECT_EQ(refused, at > 0 ? at : -1);
    EXPECT_STREQ(w()->reason, at > 0 ? "mid_raster_oam_upload" : "awaiting_picture");
  }
}

// Every line-capture refusal: the change made at line 60 and the word.
TEST_F(Raster, LineRefusalsAndTheirNeighbours) {
  // `setup` prepares the layout before raster start, with null for the plain field. A null
  // `reason` means that the capture must hold to the end.
  struct LineCase {
    const char *what;
    std::function<void(Raster &)> setup;
    std::function<void(Raster &)> at_line_60;
    const char *reason;
  };
  // Sets the second layer's sizes to zero, which makes raster start ask for the check that BG2
  // stays hidden. Work RAM is copied by hand here, and `paired` keeps the value that plain_field
  // gave it.
  auto pyramid = [](Raster &t) {
    auto &r = t;
    r.put(0x0644, 204);
    r.put(0x0692, 1024);
    r.put(0x0696, 1024);
    r.put(0x069A, 4096);
    r.put(0x0694, 0);
    r.put(0x0698, 0);
    r.put(0x069C, 0);
    r.regs().tm = 0x15;
    std::memcpy(r.w()->published_wram, g_snes->ram, kSnesWramSize);
  };
  auto scene70 = [](Raster &t) {
    auto &r = t;
    r.put(0x0644, 70);
    r.put(0x0694, 256);
    r.put(0x0698, 256);
    r.put(0x069C, 256);
    r.regs().tm = 0x15;
    r.regs().cgadsub = 0xA1;
    std::memcpy(r.w()->published_wram, g_snes->ram, kSnesWramSize);
    // Unpaired on purpose: the frame is then admitted as a stock actor field, and the lines are
    // held to that layout's rules.
    r.w()->paired = 0;
  };
  auto sky = [](Raster &t) {
    auto &r = t;
    story_sky(g_snes->ram);
    r.regs().tm = 0x15;
    r.regs().ts = 0x11;
    r.regs().cgwsel = 0x00;
    std::memcpy(r.w()->published_wram, g_snes->ram, kSnesWramSize);
    r.w()->paired = 0;
  };
  // Scene 46's mosaic, which the mosaic layouts accept.
  auto mosaic46 = [](Raster &t) {
    auto &r = t;
    r.put(0x0644, 46);
    r.put(0x06EE, 0x0001);
    r.put(0x0692, 768);
    r.put(0x069A, 1536);
    r.regs().tm = 0x15;
    r.regs().mosaic = 0x13;
    r.regs().cgadsub = 0xA3;
    g_kestrune_last_hdmaen = 0x06;
    g_ppu->mosaic_start_line = 1;
    std::memcpy(r.w()->published_wram, g_snes->ram, kSnesWramSize);
  };
  auto regs_of = [](Raster &) -> PpuRegisterBlock & { return g_ppu->r; };
  // Each held case makes a change that its layout allows, such as a BG1 scroll or a byte at $3000,
  // so it shows that the check is not merely refusing any change. The last case writes MOSAIC with
  // the value it already has, and the write alone is enough to refuse.
  const LineCase cases[] = {
      {"story sky held", sky, [](Raster &) { g_snes->ram[0x3000] ^= 1; }, nullptr},
      {"story sky, TM changed", sky, [&](Raster &t) { regs_of(t).tm = 0x17; }, "unsupported_story_sky"},
      {"actor field held", scene70, [](Raster &) { g_ppu->r.bg1h = 7; }, nullptr},
      {"actor field, camera moved", scene70, [](Raster &) { g_snes->ram[0x068A] = 1; },
       "unsupported_stock_actor_field"},
      {"pyramid held", pyramid, [](Raster &) { g_ppu->r.bg1h = 7; }, nullptr},
      {"pyramid, BG2 on the main screen", pyramid, [](Raster &) { g_ppu->r.tm = 0x17; },
       "unexpected_secondary_background"},
      {"pyramid, scene changed", pyramid, [](Raster &) { g_snes->ram[0x0644] = 205; },
       "unexpected_secondary_background"},
      {"mode 3", nullptr, [](Raster &) { g_ppu->r.bgmode = 0x03; }, "unsupported_line_effect"},
      {"mode 1 without BG3 priority", nullptr, [](Raster &) { g_ppu->r.bgmode = 0x01; }, nullptr},
      {"interlace latched", nullptr, [](Raster &) { g_ppu->interlace = 1; }, "unsupported_line_effect"},
      {"BG1 windowed in scene 100", nullptr,
       [](Raster &) {
         g_ppu->r.tmw = 0x01;
         g_ppu->r.w12sel = 0x02;
       },
       "unsupported_line_effect"},
      {"BG1 window set, no screen uses it", nullptr, [](Raster &) { g_ppu->r.w12sel = 0x02; }, nullptr},
      {"mosaic begun mid-frame", nullptr, [](Raster &) { g_ppu->r.mosaic = 0x13; }, "unsupported_line_effect"},
      {"scene 46's mosaic held", mosaic46, [](Raster &) { g_ppu->r.bg1h = 7; }, nullptr},
      {"scene 46's mosaic resized", mosaic46, [](Raster &) { g_ppu->r.mosaic = 0x23; }, "unsupported_line_effect"},
      {"scene 46's mosaic written again", mosaic46, [](Raster &) { ppu_write(g_ppu, 0x06, 0x13); },
       "unsupported_line_effect"},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(c.what);
    plain_field();
    if (c.setup) c.setup(*this);
    QelWorldBeginRaster();
    // An ASSERT, because a setup refused at raster start would never arm the capture and the line
    // checks would then mean nothing.
    ASSERT_STREQ(w()->reason, "awaiting_picture");
    const int refused = lines([&](int line) {
      if (line == 60) c.at_line_60(*this);
    });
    EXPECT_EQ(refused, c.reason ? 60 : -1);
    EXPECT_STREQ(w()->reason, c.reason ? c.reason : "awaiting_picture");
  }
}

TEST_F(Raster, MosaicStartFlagMattersFromLineOne) {
  plain_field();
  // The same scene 46 mosaic layout as in the refusal cases, built here through publish_live and
  // so left paired.
  put({{0x0644, 46}, {0x06EE, 0x0001}, {0x0692, 768}, {0x069A, 1536}});
  regs().tm = 0x15;
  regs().mosaic = 0x13;
  regs().cgadsub = 0xA3;
  g_kestrune_last_hdmaen = 0x06;
  publish_live();
  // As the previous frame's MOSAIC write left it: the picture unit starts
  // its mosaic rows afresh when it draws line 0.
  g_ppu->mosaic_start_line = 0;
  EXPECT_EQ(frame([&](int line) {
              if (line == 1) g_ppu->mosaic_start_line = 1;
            }),
            -1);
  EXPECT_STREQ(w()->reason, "awaiting_picture");
  g_ppu->mosaic_start_line = 0;
  EXPECT_EQ(frame(), 1) << "no frame start seen";
}

// The world map: the map lines must stay a mode-7 plane and the HUD lines
// below the split mode 1; without the split the HUD lines fail the plane.
TEST_F(Raster, WorldMapLinesAndTheHud) {
  struct MapCase {
    const char *what;
    const char *split_switch;  // QEL_WORLD_MAP_SPLIT, null: unset
    // Line from which the test itself switches the registers to the HUD's mode 1. The HDMA table
    // only tells raster start where to expect that; nothing here runs the transfer.
    int hud_from;
    int refused;
  };
  // With 40 lines in the table the split is at 167, so a HUD that starts at 166 still breaks a map
  // line. The last two rows show that the switch is turned off by exactly "0", while "00" leaves
  // the split on.
  const MapCase cases[] = {
      {"split", nullptr, 167, -1},
      {"HUD one line early", nullptr, 166, 166},
      {"QEL_WORLD_MAP_SPLIT=0", "0", 167, 167},
      {"QEL_WORLD_MAP_SPLIT=00", "00", 167, -1},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop so that each case restores the variable before the next one starts.
    std::unique_ptr<ScopedEnv> env;
    if (c.split_switch) env = std::make_unique<ScopedEnv>("QEL_WORLD_MAP_SPLIT", c.split_switch);
    plain_field();
    put(0x0644, 254);
    world_map_split(machine_, ram_.data(), 40);
    publish_live();
    mode7_registers(regs());
    const int refused = frame([&](int line) {
      if (line == c.hud_from) {
        regs().bgmode = 0x09;
        regs().tm = 0x17;
      }
    });
    EXPECT_EQ(refused, c.refused);
    EXPECT_STREQ(w()->reason, c.refused < 0 ? "awaiting_mode7_plane" : "unsupported_line_effect");
  }
}

TEST_F(Raster, WorldMapEpochsFollowTheMode7Parameters) {
  // The two outer addresses lie just outside the mode-7 parameters and the two inner ones are
  // their first and last bytes.
  for (uint32_t address : {0x00AFu, 0x00B0u, 0x00CFu, 0x00D0u}) {
    SCOPED_TRACE(address);
    plain_field();
    put(0x0644, 254);
    world_map_split(machine_, ram_.data(), 40);
    publish_live();
    mode7_registers(regs());
    frame([&](int line) {
      // Inverting the byte guarantees a change whatever value it held.
      if (line == 30) ram_[address] ^= 0xFF;
      // Without mode 1 from the split line on, the HUD lines would be refused and the frame would
      // end early.
      if (line == 167) regs().bgmode = 0x09;
    });
    EXPECT_STREQ(w()->reason, "awaiting_mode7_plane");
    // Compared at both ends inclusive, $B0 to $CF. Outside a mode-7 frame a change at $B0 opens no
    // epoch, as the epoch cases above show.
    EXPECT_EQ(w()->epoch_count, (address >= 0xB0 && address <= 0xCF) ? 2 : 1);
  }
}

// ---- what a frame costs ----

// Paints `n` bytes below the caller's stack frame; `stack_touched` then
// tells how deep the calls in between wrote into them.
constexpr uint8_t kPaint = 0xA5;
// Not inlined, so that its frame lies below the caller's and is released on return, leaving the
// pattern where later calls will put their frames. The address is returned as an integer because
// the memory no longer belongs to anyone.
__attribute__((noinline)) uintptr_t paint_stack(size_t n) {
  // Volatile keeps the compiler from dropping stores to memory that is about to go out of scope.
  volatile uint8_t *p = static_cast<volatile uint8_t *>(alloca(n));
  for (size_t i = 0; i < n; i++) p[i] = kPaint;
  return reinterpret_cast<uintptr_t>(p);
}
// Scans up from the lowest painted address, since the stack grows downwards, and stops at the
// first byte that lost the pattern. With 4096 bytes painted and the first change at offset 4000,
// the depth is 96.
size_t stack_touched(uintptr_t below, size_t n) {
  const volatile uint8_t *painted = reinterpret_cast<const volatile uint8_t *>(below);
  size_t i = 0;
  while (i < n && painted[i] == kPaint) i++;
  return n - i;
}

TEST_F(Raster, AFrameAllocatesNothingAndKeepsNoPictureUnitOnTheStack) {
  if (!worldtest::kCountsCAllocations) GTEST_SKIP() << "the sanitizer's allocator and stack are its own";
  plain_field();
  auto change = [&](int line) {
    if (line % 20 == 0) g_ppu->cgram[3] = uint16_t(line);
  };
  // The canary: the counter sees an allocation when there is one.
  worldtest::start_counting_allocations();
  // The volatile pointer keeps the compiler from removing the malloc and free as a pair without
  // effect.
  void *volatile canary = std::malloc(8);
  std::free(canary);
  ASSERT_EQ(worldtest::stop_counting_allocations(), 1u);

  // Four picture units deep, so that a whole copy on the stack would show up well inside the
  // painted area.
  const size_t depth = 4 * sizeof(Ppu);
  const uintptr_t painted = paint_stack(depth);
  worldtest::start_counting_allocations();
  // Three frames, so that raster start also runs over the record of a finished one. The calls are
  // made directly and not through frame(), whose std::function parameter is able to allocate and
  // would count against the code under test.
  for (int f = 0; f < 3; f++) {
    QelWorldBeginRaster();
    for (int line = 0; line < kQelWorldLines; line++) {
      change(line);
      QelWorldCaptureLine(line);
    }
  }
  // Both measurements are taken before the first EXPECT, which could allocate and use stack of its
  // own.
  const size_t allocations = worldtest::stop_counting_allocations();
  const size_t touched = stack_touched(painted, depth);
  EXPECT_EQ(allocations, 0u);
  EXPECT_STREQ(w()->reason, "awaiting_picture");
  // The epochs of the last frame alone, since raster start sets the count back to zero.
  EXPECT_EQ(w()->epoch_count, 12);
  // The limit is a quarter of a picture unit, which leaves room for ordinary call frames but not
  // for a copy of the whole structure.
  EXPECT_LT(touched, sizeof(Ppu) / 4) << "a picture unit's worth of stack was used";
}

}  // namespace
