// Bounded rooms: which scenes a picture rectangle bounds, where it lies, the
// authored window, the room's view, the staircase pan, the map-bottom limit
// and the redraw's detached picture unit.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "game/world/world_rooms.h"
#include "game/world/world_state.h"
#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_extra.h"
#include "snes/ppu/ppu_widescreen.h"
#include "world_rooms_fixture.h"

namespace {

using Rooms = WorldLayout;

TEST_F(Rooms, BoundedScenesAreExactlyTheListedOnes) {
  struct Row {
    uint16_t scene;
    bool bounded;
  };
  // The false rows are the neighbours on both sides of each run of bounded scenes, with 0 and
  // 0xFFFF added, so a range that is one too wide or too narrow shows up.
  const Row rows[] = {
      {2, true},    {3, true},    {4, true},    {5, true},    {6, true},    {22, true},   {23, true},
      {24, true},   {42, true},   {49, true},   {73, true},   {133, true},  {205, true},  {218, true},
      {228, true},  {229, true},  {230, true},  {231, true},  {232, true},  {240, true},  {0, false},
      {1, false},   {7, false},   {21, false},  {25, false},  {41, false},  {43, false},  {48, false},
      {50, false},  {72, false},  {74, false},  {132, false}, {134, false}, {204, false}, {206, false},
      {217, false}, {219, false}, {227, false}, {233, false}, {239, false}, {241, false}, {0xFFFF, false},
  };
  for (const Row &r : rows) EXPECT_EQ(BoundedRoomScene(r.scene), r.bounded) << "scene " << r.scene;
}

// A bounded room in its stock layout: camera at the map's origin, layer word
// 5, the window 0, 0, 256, 256, both layer-1 sizes 512 and no colour math.
void stock_room(uint16_t scene, uint16_t width, uint16_t height) {
  // Work RAM is all that is written here. The absence of colour math is the zero that the
  // fixture's clear left in render_ppu, so a test that has set cgadsub must reset it before
  // relying on this layout.
  WorldLayout::put(0x0644, scene);
  WorldLayout::maps(width, height, 512, 512);
  WorldLayout::put(0x06EE, 5);
  WorldLayout::window(0, 0, 256, 256);
}

TEST_F(Rooms, EveryBoundedRoomNeedsItsStockMapSize) {
  struct Row {
    uint16_t scene, width, height;
    int32_t bottom;  // of the rectangle found in the stock layout
  };
  // The bottom is 256 where the authored window is taken whole and 224 where the room is cut to
  // the native picture's height. Scenes 2 and 22 have the same map size and still differ in this.
  const Row rows[] = {
      {2, 256, 256, 256},   {3, 256, 512, 256},    {4, 512, 512, 256},   {5, 256, 256, 256},  {6, 256, 1280, 224},
      {22, 256, 256, 224},  {23, 256, 256, 224},   {24, 256, 256, 224},  {42, 256, 1280, 224}, {49, 256, 256, 256},
      {73, 256, 256, 224},  {133, 2048, 768, 256}, {205, 256, 256, 224}, {218, 1536, 256, 224},
      {228, 512, 512, 224}, {229, 256, 256, 224},  {230, 256, 512, 224}, {231, 256, 256, 224},
      {232, 256, 512, 224}, {240, 256, 256, 224},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.scene);
    QelWorldRect rect{};
    stock_room(r.scene, r.width, r.height);
    ASSERT_TRUE(RoomPictureBounds(epoch(), 0, 0, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 256);
    EXPECT_EQ(rect.bottom, r.bottom);
    // One size is changed at a time. The window 0, 0, 256, 256 still fits the larger map, so the
    // refusal comes from the map size and not from the window.
    stock_room(r.scene, r.width + 256, r.height);
    EXPECT_FALSE(RoomPictureBounds(epoch(), 0, 0, &rect));
    stock_room(r.scene, r.width, r.height + 256);
    EXPECT_FALSE(RoomPictureBounds(epoch(), 0, 0, &rect));
  }
}

TEST_F(Rooms, RoomRectangleFollowsEachRoomsRule) {
  // cx and cy are the camera, window is written to work RAM as the authored window, and rect is
  // what an accepted row must give. A refused row's rect is not looked at.
  struct Row {
    const char *name;
    uint16_t scene, width, height, w1, h1, layers;
    uint8_t cgadsub;
    int32_t cx, cy;
    QelWorldRect window;
    bool ok;
    QelWorldRect rect;
  };
  // Scenes 42, 230 and 240 take the native view at the camera and do without a window: camera 300
  // gives rows 300 to 524. Scene 6 starts from its window and cuts it when the camera is at the
  // window's top, 512 + 224 = 736, but at 520 keeps the full 768. Scenes 22 and 23 likewise keep
  // 256 lines when the camera or the layer word is off, where 205 refuses.
  const Row rows[] = {
      {"42 native view", 42, 256, 1280, 512, 512, 5, 0, 0, 300, {0, 0, 0, 0}, true, {0, 300, 256, 524}},
      {"42 layer-1 width off", 42, 256, 1280, 256, 512, 5, 0, 0, 300, {0, 0, 0, 0}, false, {}},
      {"228 layer-1 height off", 228, 512, 512, 512, 256, 5, 0, 16, 32, {0, 0, 0, 0}, false, {}},
      {"230 native view", 230, 256, 512, 256, 256, 0x85, 3, 8, 40, {0, 0, 0, 0}, true, {8, 40, 264, 264}},
      {"240 layer 1 at 256", 240, 256, 256, 256, 256, 0x85, 3, 0, 0, {0, 0, 0, 0}, true, {0, 0, 256, 224}},
      {"240 plain layers", 240, 256, 256, 512, 512, 5, 0, 0, 0, {0, 0, 0, 0}, true, {0, 0, 256, 224}},
      {"240 layer word bit 7", 240, 256, 256, 512, 512, 0x85, 0, 0, 0, {0, 0, 0, 0}, false, {}},
      {"240 BG1 in colour math", 240, 256, 256, 512, 512, 5, 1, 0, 0, {0, 0, 0, 0}, false, {}},
      {"240 BG2 in colour math", 240, 256, 256, 512, 512, 5, 2, 0, 0, {0, 0, 0, 0}, false, {}},
      {"6 cut at the camera's top", 6, 256, 1280, 512, 512, 5, 0, 0, 512, {0, 512, 256, 768}, true,
       {0, 512, 256, 736}},
      {"6 camera below the top", 6, 256, 1280, 512, 512, 5, 0, 0, 520, {0, 512, 256, 768}, true, {0, 512, 256, 768}},
      {"22 camera x off", 22, 256, 256, 512, 512, 5, 0, 16, 0, {0, 0, 256, 256}, true, {0, 0, 256, 256}},
      {"23 layer word off", 23, 256, 256, 512, 512, 0x85, 0, 0, 0, {0, 0, 256, 256}, true, {0, 0, 256, 256}},
      {"218 at the second screen", 218, 1536, 256, 512, 512, 5, 0, 300, 0, {256, 0, 512, 256}, true,
       {256, 0, 512, 224}},
      {"218 window not square", 218, 1536, 256, 512, 512, 5, 0, 300, 0, {256, 0, 768, 256}, false, {}},
      {"205 at the origin", 205, 256, 256, 512, 512, 5, 0, 0, 0, {0, 0, 256, 256}, true, {0, 0, 256, 224}},
      {"205 camera off", 205, 256, 256, 512, 512, 5, 0, 0, 1, {0, 0, 256, 256}, false, {}},
      {"205 layer word off", 205, 256, 256, 512, 512, 4, 0, 0, 0, {0, 0, 256, 256}, false, {}},
      {"133 wide window", 133, 2048, 768, 512, 512, 5, 0, 600, 100, {512, 0, 1280, 512}, true, {512, 0, 1280, 512}},
      {"133 window past the map", 133, 2048, 768, 512, 512, 5, 0, 600, 100, {512, 0, 1280, 1024}, false, {}},
      {"133 window off a screen", 133, 2048, 768, 512, 512, 5, 0, 600, 100, {528, 0, 1280, 512}, false, {}},
      {"49 window too narrow", 49, 256, 256, 512, 512, 5, 0, 0, 0, {0, 0, 0, 256}, false, {}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    put(0x0644, r.scene);
    maps(r.width, r.height, r.w1, r.h1);
    put(0x06EE, r.layers);
    window(uint16_t(r.window.left), uint16_t(r.window.top), uint16_t(r.window.right), uint16_t(r.window.bottom));
    // Colour math is read from the redraw's registers and not from the epoch. Scene 240 passes in
    // two layouts: layer 1 at 256 with layer word 0x85 and math on both layers, or layer 1 at 512
    // with word 5 and neither layer in the math. The mixtures in the table are refused.
    w()->render_ppu.r.cgadsub = r.cgadsub;
    // No expected rectangle holds -1, so a field that an accepted room leaves unwritten is caught.
    QelWorldRect rect{-1, -1, -1, -1};
    ASSERT_EQ(RoomPictureBounds(epoch(), r.cx, r.cy, &rect), r.ok);
    if (!r.ok) continue;
    EXPECT_EQ(rect.left, r.rect.left);
    EXPECT_EQ(rect.top, r.rect.top);
    EXPECT_EQ(rect.right, r.rect.right);
    EXPECT_EQ(rect.bottom, r.rect.bottom);
  }
}

TEST_F(Rooms, AuthoredWindowMustFitTheMapAndHoldTheNativeView) {
  struct Row {
    const char *name;
    uint16_t left, top, right, bottom;
    bool ok;
  };
  // Edges have to lie on multiples of 256 and inside the 1024 x 512 map, whose own edges are
  // allowed. The exception is a bottom of 224, which is just enough for the native view; 223 is
  // too short.
  const Row rows[] = {
      {"256 x 224", 0, 0, 256, 224, true},
      {"256 x 223", 0, 0, 256, 223, false},
      {"one screen", 0, 0, 256, 256, true},
      {"whole map", 0, 0, 1024, 512, true},
      {"lower screens", 256, 256, 768, 512, true},
      {"255 wide", 0, 0, 255, 256, false},
      {"right past the map", 768, 0, 1280, 256, false},
      {"bottom past the map", 0, 256, 256, 768, false},
      {"left off a screen", 16, 0, 512, 256, false},
      {"top off a screen", 0, 16, 256, 512, false},
      {"right off a screen", 0, 0, 272, 256, false},
      {"bottom off a screen", 0, 0, 256, 272, false},
  };
  maps(1024, 512, 512, 512);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    window(r.left, r.top, r.right, r.bottom);
    QelWorldRect rect{};
    ASSERT_EQ(AuthoredWindow(epoch(), &rect), r.ok);
    if (!r.ok) continue;
    EXPECT_EQ(rect.left, r.left);
    EXPECT_EQ(rect.top, r.top);
    EXPECT_EQ(rect.right, r.right);
    EXPECT_EQ(rect.bottom, r.bottom);
  }
}

// The order is origin, native position, then the voids left, right, top and bottom. The native
// position is the camera less the origin. The view's width and height are not compared, so a test
// that cares about them checks them itself.
void expect_view(const QelWorldView &v, int32_t ox, int32_t oy, int nx, int ny, int lv, int rv, int tv, int bv) {
  EXPECT_EQ(v.origin_x, ox);
  EXPECT_EQ(v.origin_y, oy);
  EXPECT_EQ(v.native_x, nx);
  EXPECT_EQ(v.native_y, ny);
  EXPECT_EQ(v.left_void, lv);
  EXPECT_EQ(v.right_void, rv);
  EXPECT_EQ(v.top_void, tv);
  EXPECT_EQ(v.bottom_void, bv);
}

TEST_F(Rooms, RoomViewPlacesThePictureInsideTheRoom) {
  w()->width = 512;
  w()->height = 320;
  // The room's own view: 512 x 320 over a 1024 x 512 room at (256, 512),
  // the camera 300 and 100 into it.
  const QelWorldRect room{256, 512, 1280, 1024};
  // The mark is set beforehand so that the 0 found afterwards is the call's own doing. The view is
  // centred on the native picture, whose margins are (512 - 256) / 2 = 128 and (320 - 224) / 2 =
  // 48: 300 - 128 = 172 and 100 - 48 = 52 into the room, where it fits without being moved.
  w()->authored_window_pan = 1;
  EXPECT_TRUE(RoomPictureView(556, 612, &room));
  expect_view(w()->view, 256 + 172, 512 + 52, 128, 48, 0, 0, 0, 0);
  EXPECT_EQ(w()->view.width, 512);
  EXPECT_EQ(w()->view.height, 320);
  EXPECT_EQ(w()->authored_window_pan, 0);
}

TEST_F(Rooms, RoomViewCentresTheNativePictureWhenItCannotFit) {
  w()->width = 512;
  w()->height = 320;
  // The camera lies too far right in a one-screen room.
  const QelWorldRect room{0, 0, 256, 224};
  // The native view would span columns 200 to 456 of a room 256 wide, so the call fails, yet it
  // still fills in a centred view. From origin 200 - 128 = 72 the view ends at 584, which leaves
  // 584 - 256 = 328 void columns on the right. Rows -48 to 272 over a room of 224 leave 48 void
  // above and 48 below.
  EXPECT_FALSE(RoomPictureView(200, 0, &room));
  expect_view(w()->view, 72, -48, 128, 48, 0, 328, 48, 48);
  EXPECT_EQ(w()->view.width, 512);
  EXPECT_EQ(w()->view.height, 320);
  EXPECT_EQ(w()->authored_window_pan, 1);
}

TEST_F(Rooms, MapBottomLimitNeedsAUsableOverride) {
  struct Row {
    uint16_t limit, override_word;
    int32_t camera_y, bottom;
  };
  // A usable limit runs from the override up to 0x20 above it, and the bottom is the limit less
  // 0x20: 0x0310 gives 0x02F0. The bottom does not cut into the native picture, so camera 600
  // raises it to 600 + 224 = 824. INT32_MAX means that no limit holds, as with an override of 0 or
  // 0x0310.
  const Row rows[] = {
      {0x0310, 0x0300, 0, 0x02F0},       {0x0310, 0x0300, 600, 824},        {0x0300, 0x0300, 0, 0x02E0},
      {0x0320, 0x0300, 0, 0x0300},       {0x0321, 0x0300, 0, INT32_MAX},    {0x02F0, 0x0300, 0, INT32_MAX},
      {0x0310, 0x0310, 0, INT32_MAX},    {0x0310, 0x0000, 0, INT32_MAX},    {0x0000, 0x0000, 0, INT32_MAX},
  };
  for (const Row &r : rows) {
    put(0x06EA, r.limit);
    put(0x06EC, r.override_word);
    EXPECT_EQ(QelWorldMapBottomLimit(wram(), r.camera_y), r.bottom)
        << std::hex << r.limit << " " << r.override_word << std::dec << " camera " << r.camera_y;
  }
}

// A pan takes two calls: one with the view inside a room records where it starts, and a later one
// for another room of the same scene moves the view. The record lives in the shared world state,
// which the base fixture saves and puts back.
class StairPans : public WorldLayout {
 protected:
  // The base has to run first, since its clear sets the height to 224. The 320 lines leave (320 -
  // 224) / 2 = 48 rows of margin above the native picture, and a width of 256 keeps the horizontal
  // side out of the sums.
  void SetUp() override {
    WorldLayout::SetUp();
    w()->width = 256;
    w()->height = 320;
  }
  // The upper room, with the camera wholly inside it, starts the pan.
  void start(uint16_t scene) {
    // The true at the end says that the view lies inside the room, which makes the call record the
    // start and return false. It takes the origin from the current view, so origin_y is set first:
    // camera 100 less the margin of 48 is 52.
    const QelWorldRect upper{0, 0, 256, 512};
    w()->view.origin_y = 52;
    EXPECT_FALSE(StairPan(scene, wram(), 0, 100, &upper, true));
  }
};

TEST_F(StairPans, ViewInsideTheRoomRecordsThePanStart) {
  start(4);
  const QelWorldStairPan &p = w()->stair_pan;
  EXPECT_EQ(p.active, 1);
  EXPECT_EQ(p.scene, 4);
  EXPECT_EQ(p.rect.bottom, 512);
  EXPECT_EQ(p.camera_y, 100);
  EXPECT_EQ(p.origin_y, 52);
}

TEST_F(StairPans, CameraOnTheStairsMovesTheViewByItsShareOfTheWay) {
  start(4);
  // The lower room's view at its top has origin 512; the camera has gone
  // 300 of the 412 lines from 100 to 512, so the origin 300/412 of the 460.
  const QelWorldRect lower{0, 512, 256, 1024};
  ASSERT_TRUE(StairPan(4, wram(), 0, 400, &lower, false));
  // The product is formed before the division, because 300 / 412 alone would be 0 in integers. 460
  // * 300 / 412 is 334, so the origin is 386 and the native picture starts at row 14 of the view.
  // Rows 386 to 706 lie within the two rooms together, hence no voids.
  expect_view(w()->view, 0, 52 + 460 * 300 / 412, 0, 400 - 386, 0, 0, 0, 0);
}

TEST_F(StairPans, VoidsCoverWhatNeitherRoomShows) {
  start(4);
  // A lower room of one screen: the 320-line view at its top centres it,
  // 32 lines above, and reaches below both rooms.
  const QelWorldRect lower{0, 512, 256, 768};
  ASSERT_TRUE(StairPan(4, wram(), 0, 500, &lower, false));
  // Centring puts the lower view's origin at 512 - 32 = 480. After 400 of the 412 lines the origin
  // is 52 + 415 = 467, so the view ends at 787, 19 rows below the lower room. Nothing is void
  // above, because 467 still lies in the upper room.
  const int32_t origin = 52 + (480 - 52) * 400 / 412;
  expect_view(w()->view, 0, origin, 0, 500 - origin, 0, 0, 0, origin + 320 - 768);
}

TEST_F(StairPans, NoPanWithoutAStartForTheSameSceneAndANewRoom) {
  const QelWorldRect lower{0, 512, 256, 1024};
  // Nothing recorded yet.
  EXPECT_FALSE(StairPan(4, wram(), 0, 400, &lower, false));
  start(4);
  // 7 is neither the recorded 52 nor the 386 that a pan to camera 400 would give, so any write to
  // the origin shows.
  w()->view.origin_y = 7;
  // Another scene than the recorded one never moves the view.
  EXPECT_FALSE(StairPan(5, wram(), 0, 400, &lower, false));
  EXPECT_EQ(w()->view.origin_y, 7);
  // The same rectangle as at the start is no staircase.
  const QelWorldRect upper{0, 0, 256, 512};
  EXPECT_FALSE(StairPan(4, wram(), 0, 400, &upper, false));
  EXPECT_EQ(w()->view.origin_y, 7);
}

TEST_F(Rooms, DetachHidesEverySpriteAndDropsEveryBinding) {
  Ppu *p = &w()->render_ppu;
  // The buffers are static because the unit keeps pointers to them and they are large for a stack.
  // The pointers set below are made non-null first, so that a nullptr found afterwards is the work
  // of Detach.
  static uint32_t surface[224 * 256];
  static uint32_t host_pixels[256 * 240];
  p->pixels = host_pixels;
  p->pitch = 2048;
  p->render_flags = kPpuRenderPerLayer | kPpuRenderHiresMode7;
  p->hires_m7_buffer = host_pixels;
  p->hires_m7_pitch = 4096;
  p->hd_capture = reinterpret_cast<SnesHdCapture *>(host_pixels);
  p->hd_frame = reinterpret_cast<SnesHdFrame *>(host_pixels);
  p->hd_lookup_ctx = host_pixels;
  p->hires_surface = host_pixels;
  // The binding and the capture area must be accepted here, or the overlay checks at the end would
  // prove nothing.
  ASSERT_TRUE(PpuBindOverlaySurface(p, 2, surface, 1024));
  ASSERT_TRUE(PpuSetOverlayCapture(p, 2, 0, 0, 256, 224, 0));
  static const PpuExtraObject object{};
  PpuSetExtraObjects(p, &object, 1);
  PpuSetExtraSpace(p, 64);
  PpuSetWidescreenHudSplit(p, 32, 88, 168);
  for (int i = 0; i < 256; i++) p->oam[i] = uint16_t(0x1234 + i * 77);
  // With all bits set, each sprite has its ninth x bit and the large size on. Both have to be
  // cleared, or a sprite's x would not be 0 and its height would not be the small one.
  std::memset(p->oam_high_table, 0xFF, sizeof p->oam_high_table);
  p->time_over = p->range_over = 1;

  Detach();

  // The unit now draws into the record's own line buffer, with a pitch of 1,024 bytes, which is
  // one line of 256 pixels at 4 bytes each.
  EXPECT_EQ(p->pixels, w()->line_pixels);
  EXPECT_EQ(p->pitch, 1024u);
  EXPECT_EQ(p->render_flags, 0u);
  EXPECT_EQ(p->hires_m7_buffer, nullptr);
  EXPECT_EQ(p->hd_capture, nullptr);
  EXPECT_EQ(p->hd_frame, nullptr);
  EXPECT_EQ(p->hd_lookup, nullptr);
  EXPECT_EQ(p->hd_lookup_ctx, nullptr);
  EXPECT_EQ(p->hires_surface, nullptr);
  EXPECT_EQ(p->extra_objects, nullptr);
  EXPECT_EQ(p->extra_object_count, 0u);
  for (int s = 0; s < 5; s++) {
    EXPECT_EQ(p->overlay_pixels[s], nullptr) << s;
    EXPECT_EQ(p->overlay_pitch[s], 0u) << s;
    // A capture area is empty when its left edge is not below its right one, so the exact values
    // are left open.
    EXPECT_GE(p->overlay_captures[s].x0, p->overlay_captures[s].x1) << s;
  }
  EXPECT_EQ(p->side_max, 0);
  EXPECT_EQ(p->side_left, 0);
  EXPECT_EQ(p->side_right, 0);
  EXPECT_EQ(p->hud_split, 0);
  EXPECT_EQ(p->hud_left_end, 0);
  EXPECT_EQ(p->hud_right_start, 0);
  // The even words of the table hold x in the low byte and y in the high byte. Row 240 is below
  // the 224 lines of the picture, which is what keeps the sprites out of sight.
  for (int s = 0; s < 128; s++) {
    EXPECT_EQ(p->oam[2 * s] & 0xFF, 0) << "sprite " << s << " x";
    EXPECT_EQ(p->oam[2 * s] >> 8, 240) << "sprite " << s << " y";
  }
  for (uint8_t b : p->oam_high_table) EXPECT_EQ(b, 0);
  EXPECT_EQ(p->time_over, 0);
  EXPECT_EQ(p->range_over, 0);
}

}  // namespace
