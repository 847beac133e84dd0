// Run-ahead and the world renderer: the speculative frames pair, cull and
// capture like any other, and the rollback must give the true timeline back
// the state it had, or the next real frame culls differently from a plain
// run and the game diverges. A user's load starts the renderer afresh.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/entry/game_frame.h"
#include "game/entry/game_host.h"
#include "game/world/world_compose.h"
#include "game/world/world_gate.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/runahead/runahead.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/driver/driver_test_machine.h"
#include "runtime/rtl/rtl.h"
#include "runtime/snapshot/snapshot.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "support/test_support.h"
#include "world_runahead_fixture.h"
#include "world_stock_seam.h"

namespace {

constexpr int kWidth = 598, kHeight = 336;

class WorldRunahead : public ::testing::Test {
 protected:
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    rom_ = testsupport::read_file(testsupport::rom_path("world_field"));
    ASSERT_EQ(rom_.size(), 2u << 20) << "a 2 MiB image";
    digest_ = worldtest::sha256_hex(rom_);
    worldtest::set_stock_sha256(digest_.c_str());
  }
  void TearDown() override {
    worldtest::set_stock_sha256(nullptr);
    worldtest::end_runahead_machine();
    *QelWorldStateRecord() = *saved_;
  }
  // A fresh machine on the stand-in ROM with the renderer on at the wide size.
  void boot() {
    drivertest::free_machine();
    *QelWorldStateRecord() = *saved_;
    QelWorldState *w = QelWorldStateRecord();
    w->decided = 1;
    w->enabled = 1;
    w->audit_file = nullptr;
    RtlRegisterGame(&kGameInfo);
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    ASSERT_EQ(w->stock_verified, 1);
    w->width = kWidth;
    w->height = kHeight;
    g_resume_pc = 0;
  }
  void draw() {
    PpuBeginDrawing(g_ppu, picture_.data(), 256 * sizeof(uint32_t), kPpuRenderPerLayer);
    g_rtl_game_info->draw_ppu_frame();
  }
  void plain_frame() {
    RtlRunFrame(0);
    draw();
  }

  // What the two runs are compared by: the guest's memories and registers.
  struct Machine {
    std::vector<uint8_t> wram;
    std::vector<uint16_t> vram, cgram, oam;
    std::vector<uint8_t> oam_high;
    uint16_t a, x, y, s, d;
    uint8_t db, pb, p, e;
    uint32_t resume_pc;
  };
  static Machine machine() {
    Machine m;
    m.wram.assign(g_ram, g_ram + sizeof g_ram);
    m.vram.assign(g_ppu->vram, g_ppu->vram + 0x8000);
    m.cgram.assign(g_ppu->cgram, g_ppu->cgram + 256);
    m.oam.assign(g_ppu->oam, g_ppu->oam + 256);
    m.oam_high.assign(g_ppu->oam_high_table, g_ppu->oam_high_table + 32);
    m.a = g_cpu.A, m.x = g_cpu.X, m.y = g_cpu.Y, m.s = g_cpu.S, m.d = g_cpu.D;
    m.db = g_cpu.DB, m.pb = g_cpu.PB, m.p = g_cpu.P, m.e = g_cpu.E;
    m.resume_pc = g_resume_pc;
    return m;
  }
  static void expect_same(const Machine &a, const Machine &b) {
    size_t first = a.wram.size();
    for (size_t i = 0; i < a.wram.size(); i++)
      if (a.wram[i] != b.wram[i]) {
        first = i;
        break;
      }
    EXPECT_EQ(first, a.wram.size()) << "work RAM differs first at $" << std::hex << first;
    EXPECT_TRUE(a.vram == b.vram) << "VRAM";
    EXPECT_TRUE(a.cgram == b.cgram) << "CGRAM";
    EXPECT_TRUE(a.oam == b.oam && a.oam_high == b.oam_high) << "OAM";
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.s, b.s);
    EXPECT_EQ(a.d, b.d);
    EXPECT_EQ(a.db, b.db);
    EXPECT_EQ(a.pb, b.pb);
    EXPECT_EQ(a.p, b.p);
    EXPECT_EQ(a.e, b.e);
    EXPECT_EQ(a.resume_pc, b.resume_pc);
  }

  // The run-ahead capture: both grabs draw as a plain frame does; the
  // presented one records whether the renderer made it ready.
  struct Shown {
    WorldRunahead *test;
    int presented = 0, presented_ready = 0;
  };
  static void capture(void *ctx, int grab) {
    Shown *s = static_cast<Shown *>(ctx);
    s->test->draw();
    if (grab) {
      s->presented++;
      s->presented_ready += QelWorldStateRecord()->ready == 1;
    }
  }

  std::string digest_;
  std::vector<uint8_t> rom_;
  std::vector<uint32_t> picture_ = std::vector<uint32_t>(256 * 240);
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
};

// The stand-in scene culls nothing itself; the game marks its off-screen
// actors culled, and the wide view's culling takes the mark off those it
// shows. Marking every actor before each real frame lets that widening (and
// so the cull state the next frame starts from) reach work RAM. The count
// of marks the last frame took off is returned by `unmarked`.
void mark_every_actor_culled() {
  uint32_t actor = uint32_t(g_ram[kQelActorHead] | g_ram[kQelActorHead + 1] << 8);
  for (int n = 0; n < kQelActorWalkLimit && QelActorAddress(actor); n++) {
    g_ram[actor + kQelActorFlags] |= kQelActorCulled;
    actor = uint32_t(g_ram[actor + kQelActorNext] | g_ram[actor + kQelActorNext + 1] << 8);
  }
}
int unmarked() {
  int n = 0;
  uint32_t actor = uint32_t(g_ram[kQelActorHead] | g_ram[kQelActorHead + 1] << 8);
  for (int i = 0; i < kQelActorWalkLimit && QelActorAddress(actor); i++) {
    n += !(g_ram[actor + kQelActorFlags] & kQelActorCulled);
    actor = uint32_t(g_ram[actor + kQelActorNext] | g_ram[actor + kQelActorNext + 1] << 8);
  }
  return n;
}

// What the speculation would change, set to one pattern before the save and
// to another before the load.
void mark(QelWorldState *w, uint8_t k) {
  w->captured_wram[0x0644] = k;
  w->captured_oam[3] = k;
  w->published_wram[0x1FFFF] = k;
  w->published_oam[543] = k;
  w->compose_count = 1000 + k;
  w->publish_stamp = 900 + k;
  w->nmi_oam_generation = 77u + k;
  w->captured_differs = 5 + k;
  w->published_differs = 6 + k;
  w->compose_captured = k & 1;
  w->objects_captured = k & 1;
  w->published_valid = 1;
  w->published_matching = k & 1;
  w->paired = 1;
  w->published_from_live = k & 1;
  w->fresh_reset = 0;
  w->stair_pan_shown = k & 1;
  w->cull_rect = QelWorldCullRect{int16_t(-40 - k), 12, uint16_t(300 + k), 200};
  w->last_ready.set = 1;
  w->last_ready.scene = 0x40u + k;
  w->stair_pan.active = 1;
  w->stair_pan.camera_y = 16 + k;
}

void expect_marked(const QelWorldState *w, uint8_t k) {
  EXPECT_EQ(w->captured_wram[0x0644], k);
  EXPECT_EQ(w->captured_oam[3], k);
  EXPECT_EQ(w->published_wram[0x1FFFF], k);
  EXPECT_EQ(w->published_oam[543], k);
  EXPECT_EQ(w->compose_count, 1000u + k);
  EXPECT_EQ(w->publish_stamp, 900u + k);
  EXPECT_EQ(w->nmi_oam_generation, 77u + k);
  EXPECT_EQ(w->captured_differs, 5 + k);
  EXPECT_EQ(w->published_differs, 6 + k);
  EXPECT_EQ(w->compose_captured, k & 1);
  EXPECT_EQ(w->objects_captured, k & 1);
  EXPECT_EQ(w->published_matching, k & 1);
  EXPECT_EQ(w->published_from_live, k & 1);
  EXPECT_EQ(w->stair_pan_shown, k & 1);
  EXPECT_EQ(w->fresh_reset, 0);
  EXPECT_EQ(w->cull_rect.x, -40 - k);
  EXPECT_EQ(w->cull_rect.w, 300 + k);
  EXPECT_EQ(w->last_ready.scene, 0x40u + k);
  EXPECT_EQ(w->stair_pan.camera_y, 16 + k);
}

TEST_F(WorldRunahead, ARollbackLoadRestoresTheStashAndAUsersLoadResets) {
  struct Case {
    const char *name;
    bool rollback_save, rollback_load;
    bool restored;
  };
  const Case cases[] = {
      {"rollback save, rollback load", true, true, true},
      {"user's save, user's load", false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    boot();
    for (int f = 0; f < 4; f++) plain_frame();
    QelWorldState *w = QelWorldStateRecord();
    ASSERT_EQ(w->ready, 1);
    mark(w, 3);
    std::vector<uint8_t> blob(static_cast<size_t>(RtlRollbackSnapshotBound()));
    const size_t size = c.rollback_save ? RtlRollbackSaveToMemory(blob.data(), blob.size())
                                        : RtlSaveSnapshotToMemory(blob.data(), blob.size());
    ASSERT_GT(size, 0u);
    mark(w, 8);
    const int loaded = c.rollback_load ? RtlRollbackLoadFromMemory(blob.data(), size)
                                       : RtlLoadSnapshotFromMemory(blob.data(), size);
    ASSERT_TRUE(loaded);
    if (c.restored) {
      expect_marked(w, 3);
      // The drawn frame stays: it is the speculative picture to be shown.
      EXPECT_EQ(w->ready, 1);
    } else {
      EXPECT_EQ(w->ready, 0);
      EXPECT_EQ(w->paired, 0);
      EXPECT_EQ(w->published_valid, 0);
      EXPECT_EQ(w->publish_stamp, 0u);
      EXPECT_EQ(w->fresh_reset, 1);
      EXPECT_EQ(w->cull_rect.w, 0);
      EXPECT_EQ(w->last_ready.set, 0);
    }
  }
}

TEST_F(WorldRunahead, ARollbackLoadWithNoStashSinceAResetResets) {
  boot();
  for (int f = 0; f < 4; f++) plain_frame();
  QelWorldState *w = QelWorldStateRecord();
  mark(w, 3);
  QelWorldRollbackSave();
  QelWorldReset();
  mark(w, 8);
  QelWorldRollbackLoad();
  EXPECT_EQ(w->paired, 0);
  EXPECT_EQ(w->fresh_reset, 1);
  EXPECT_EQ(w->cull_rect.w, 0);
}

TEST_F(WorldRunahead, TwoFramesAheadPresentsReadyFramesAndKeepsThePlainRunsMachine) {
  constexpr int kFrames = 90;
  boot();
  int widened = 0;
  for (int f = 0; f < kFrames; f++) {
    mark_every_actor_culled();
    plain_frame();
    widened += unmarked();
  }
  ASSERT_GT(widened, 0) << "the wide view should show actors the console's view culls";
  const Machine plain = machine();
  const QelWorldCullRect plain_cull = QelWorldStateRecord()->cull_rect;

  boot();
  Shown shown{this};
  snes_runahead_set_capture(capture, &shown);
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(2);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(snes_runahead_frames(), 2);
  int ready_after = 0;
  for (int f = 0; f < kFrames; f++) {
    mark_every_actor_culled();
    ASSERT_EQ(snes_runahead_run_frame(0), 1);
    // What the presentation then finds: the shown frame is still ready.
    ready_after += QelWorldStateRecord()->ready == 1;
  }
  EXPECT_EQ(shown.presented, kFrames);
  // The stand-in scene is ready from its first paired frame on.
  EXPECT_GE(shown.presented_ready, kFrames - 2);
  EXPECT_EQ(ready_after, shown.presented_ready);
  const QelWorldCullRect cull = QelWorldStateRecord()->cull_rect;
  EXPECT_GT(plain_cull.w, 0) << "the plain run widened its culling";
  EXPECT_EQ(cull.w, plain_cull.w);
  expect_same(machine(), plain);
}

}  // namespace
