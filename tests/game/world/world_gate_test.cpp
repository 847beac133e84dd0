// The stock-ROM gate, the wide picture's geometry and the state record they
// live in.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/glue/glue.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/hash/hash.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "world_alloc_count.h"
#include "world_stock_seam.h"

namespace {

// The record as a test needs it: decided on, with the given extent.
class WorldRecord : public ::testing::Test {
 protected:
  // The record is shared by the whole program, so it is copied whole before any field changes, and
  // TearDown undoes whatever a test wrote to it.
  void SetUp() override {
    saved_ = *QelWorldStateRecord();
    QelWorldState *w = QelWorldStateRecord();
    w->decided = 1;
    w->enabled = 1;
    w->view_units = 6;
  }
  void TearDown() override { *QelWorldStateRecord() = saved_; }
  QelWorldState saved_{};
};

using WorldGeometry = WorldRecord;

// The units are quarters of the console's 224 rows, so 6 gives 336, 5 gives 280 and 4 gives 224.
// The expected width is height times window aspect, to the nearest even number: 336 * 1920 / 1080
// = 597.3 gives 598, and 336 * 3840 / 1080 = 1194.7 gives 1194. Aspects outside 8:7 to 32:9 are
// held at those ends, and a window side of zero counts as 16:9.
TEST_F(WorldGeometry, WindowAspectGivesTheWidePicture) {
  struct Case {
    const char *name;
    int units, win_w, win_h;
    int w, h;
  };
  const Case kCases[] = {
      {"16:9", 6, 1920, 1080, 598, 336},   {"4:3", 6, 1024, 768, 448, 336},
      {"21:9", 6, 2520, 1080, 784, 336},   {"32:9", 6, 3840, 1080, 1194, 336},
      {"wider", 6, 6000, 1000, 1194, 336}, {"0x0 as 16:9", 6, 0, 0, 598, 336},
      {"0 wide", 6, 0, 900, 598, 336},     {"8:7 and narrower", 6, 500, 1000, 384, 336},
      {"1.25 at 16:9", 5, 1920, 1080, 498, 280}, {"1 at 16:9", 4, 1280, 720, 398, 224},
  };
  for (const Case &c : kCases) {
    QelWorldStateRecord()->view_units = c.units;
    // Starting from -1 makes an output that was left unwritten fail the comparison.
    int w = -1, h = -1;
    QelWorldGeometry(c.win_w, c.win_h, &w, &h);
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
    EXPECT_EQ(QelWorldStateRecord()->width, c.w) << c.name;
    EXPECT_EQ(QelWorldStateRecord()->height, c.h) << c.name;
  }
}

// With one output null the other must stay untouched too, so a caller gets both sizes or neither.
TEST_F(WorldGeometry, WritesNothingWhenOffOrWithoutOutputs) {
  int w = -1, h = -1;
  QelWorldGeometry(1920, 1080, &w, nullptr);
  QelWorldGeometry(1920, 1080, nullptr, &h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  QelWorldStateRecord()->enabled = 0;
  QelWorldGeometry(1920, 1080, &w, &h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(QelWorldStateRecord()->width, saved_.width) << "the record keeps its last size";
}

// Levels are held to 0..4: 7 becomes 4 and -3 becomes 0.
TEST_F(WorldGeometry, MapGpuLevelIsClamped) {
  const int kCases[][2] = {{7, 4}, {-3, 0}, {2, 2}, {0, 0}, {4, 4}};
  for (const auto &c : kCases) {
    QelWorldSetMapGpu(c[0]);
    EXPECT_EQ(QelWorldHdRecord()->map_gpu_level, c[1]) << c[0];
  }
  QelWorldSetMapEnhanced(1);
  EXPECT_EQ(QelWorldMapEnhanced(), 1);
  QelWorldSetMapEnhanced(0);
  EXPECT_EQ(QelWorldMapEnhanced(), 0);
}

class WorldGate : public WorldRecord {
 protected:
  static constexpr uint32_t kBytes = 2097152;
  void SetUp() override {
    WorldRecord::SetUp();
    // The machine works on ram_, which must outlive it; TearDown frees the machine while the
    // member still exists.
    machine_ = snes_init(ram_.data());
    ASSERT_NE(machine_, nullptr);
    saved_snes_ = g_snes;
    g_snes = machine_;
    image_.resize(kBytes);
    // The shifted term changes every 512 bytes; without it the image would repeat every 256 bytes.
    for (size_t i = 0; i < image_.size(); i++) image_[i] = uint8_t(i * 13 + (i >> 9));
    hex_ = worldtest::sha256_hex(image_);
    // The digest string is a member, so the pointer handed over stays valid until TearDown sets it
    // back to null.
    worldtest::set_stock_sha256(hex_.c_str());
  }
  void TearDown() override {
    worldtest::set_stock_sha256(nullptr);
    // The global goes back first, so it does not point at the machine once that is freed.
    g_snes = saved_snes_;
    snes_free(machine_);
    WorldRecord::TearDown();
  }
  // Loads the image into the machine g_snes points at, then runs the initialise step that decides
  // the gate. A failed load is reported as a test failure, so a case expecting refusal cannot pass
  // by it.
  bool gate(uint8_t type, const std::vector<uint8_t> &image) {
    if (!cart_load(machine_->cart, type, image.data(), uint32_t(image.size()), 0)) {
      ADD_FAILURE() << "the cartridge did not load";
      return false;
    }
    QelWorldInitialize();
    return QelWorldStockVerified();
  }

  std::vector<uint8_t> ram_ = std::vector<uint8_t>(kSnesWramSize);
  Snes *machine_ = nullptr;
  Snes *saved_snes_ = nullptr;
  std::vector<uint8_t> image_;
  std::string hex_;
};

TEST_F(WorldGate, OnlyTheSupportedImagePasses) {
  struct Case {
    const char *name;
    uint8_t type;
    void (*spoil)(std::vector<uint8_t> &);
    bool pass;
  };
  // Each case spoils one property. The 4 MiB image keeps its first 2 MiB intact, and the LoROM
  // case keeps every byte, so only the mapping can refuse it.
  const Case kCases[] = {
      {"the image", kCartHiRom, [](std::vector<uint8_t> &) {}, true},
      {"one byte changed", kCartHiRom, [](std::vector<uint8_t> &i) { i[0x12345] ^= 1; }, false},
      {"4 MiB", kCartHiRom, [](std::vector<uint8_t> &i) { i.resize(2 * kBytes, 0xFF); }, false},
      {"mapped as LoROM", kCartLoRom, [](std::vector<uint8_t> &) {}, false},
  };
  for (const Case &c : kCases) {
    std::vector<uint8_t> image = image_;
    c.spoil(image);
    EXPECT_EQ(gate(c.type, image), c.pass) << c.name;
  }
  // Passing once more leaves the verdict set, so the refusal below shows that initialising without
  // a machine clears it.
  EXPECT_TRUE(gate(kCartHiRom, image_));
  g_snes = nullptr;
  QelWorldInitialize();
  EXPECT_FALSE(QelWorldStockVerified()) << "no machine";
}

TEST_F(WorldGate, ShippedDigestAndOffSwitchPassNothing) {
  worldtest::set_stock_sha256(nullptr);
  EXPECT_FALSE(gate(kCartHiRom, image_)) << "the program's own digest is not the synthetic image's";
  worldtest::set_stock_sha256(hex_.c_str());
  ASSERT_TRUE(gate(kCartHiRom, image_));
  QelWorldStateRecord()->enabled = 0;
  // Clears the pass from the line above, so a true result could only come from a new check.
  QelWorldStateRecord()->stock_verified = 0;
  EXPECT_FALSE(gate(kCartHiRom, image_)) << "an off renderer checks nothing";
}

TEST_F(WorldGate, ResetKeepsGateGeometryAndCounters) {
  ASSERT_TRUE(gate(kCartHiRom, image_));
  int w = 0, h = 0;
  QelWorldGeometry(1920, 1080, &w, &h);
  QelWorldSimulationTick();
  // Every field is non-zero, so the comparison with an all-zero view notices one that the reset
  // skips.
  QelWorldStateRecord()->view = QelWorldView{-171, 40, 598, 336, 171, 56, 3, 4, 5, 6};
  const QelWorldState before = *QelWorldStateRecord();
  QelWorldReset();
  // A second reset in a row must keep the same values.
  QelWorldReset();
  const QelWorldState *after = QelWorldStateRecord();
  EXPECT_TRUE(QelWorldStockVerified());
  EXPECT_EQ(after->width, 598);
  EXPECT_EQ(after->height, 336);
  EXPECT_EQ(after->simulation_ticks, before.simulation_ticks);
  EXPECT_EQ(after->view_units, before.view_units);
  const QelWorldView zero{};
  EXPECT_EQ(std::memcmp(&after->view, &zero, sizeof zero), 0) << "the view goes back to idle";
}

TEST_F(WorldRecord, TicksWrapAt32Bits) {
  QelWorldStateRecord()->simulation_ticks = 0xFFFFFFFFu;
  QelWorldSimulationTick();
  EXPECT_EQ(QelWorldStateRecord()->simulation_ticks, 0u);
  QelWorldSimulationTick();
  EXPECT_EQ(QelWorldStateRecord()->simulation_ticks, 1u);
}

TEST_F(WorldRecord, IsStaticAndFramesAllocateNothing) {
  const QelWorldState *record = QelWorldStateRecord();
  EXPECT_EQ(record, QelWorldStateRecord());
  pthread_attr_t attr;
  ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
  void *stack = nullptr;
  size_t stack_size = 0;
  ASSERT_EQ(pthread_attr_getstack(&attr, &stack, &stack_size), 0);
  pthread_attr_destroy(&attr);
  // pthread_attr_getstack reports the lowest address, so the stack spans lo up to lo + stack_size.
  const auto *lo = static_cast<const char *>(stack);
  const auto *p = reinterpret_cast<const char *>(record);
  EXPECT_FALSE(p >= lo && p < lo + stack_size) << "the record lives outside the stack";

  // The canary: the counter sees an allocation when there is one.
  worldtest::start_counting_allocations();
  // The volatile pointer keeps the compiler from removing the paired new and delete.
  int *volatile canary = new int(1);
  delete canary;
  ASSERT_EQ(worldtest::stop_counting_allocations(), 1u);
  worldtest::start_counting_allocations();
  for (int frame = 0; frame < 120; frame++) {
    int w = 0, h = 0;
    QelWorldSimulationTick();
    QelWorldGeometry(1280 + frame, 720, &w, &h);
    // Runs through levels 0..5, so the clamped path is counted as well.
    QelWorldSetMapGpu(frame % 6);
    QelWorldReset();
    (void)QelWorldEnabled();
    (void)QelWorldStockVerified();
  }
  // Counting stops before the expectation, which keeps the test framework's own allocations out of
  // the total.
  const size_t allocations = worldtest::stop_counting_allocations();
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
