// The compose capture, its pairing with the sprite list an NMI uploads, and
// the culling it widens in the game's work RAM.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "game/world/world_compose.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/hash/hash.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/rtl/rtl.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"
#include "world_stock_seam.h"

namespace {

using List = std::vector<uint8_t>;

// A sprite list whose every byte depends on `seed`.
List sprite_list(uint8_t seed) {
  List l(kQelSpriteListBytes);
  // Because 31 is odd, different seeds in these tests give lists that differ at every index, byte
  // 0 included, which is why that byte can mark which list was built. The i >> 8 term stops the
  // pattern repeating after 256 bytes: seed 1 gives 31 at index 0 but 32 at index 256.
  for (size_t i = 0; i < l.size(); i++) l[i] = uint8_t(seed * 31 + i * 7 + (i >> 8));
  return l;
}

// A machine with its picture unit, work RAM the CPU record points at, and the
// world record decided on with a passed gate. Every test leaves the record
// and the globals as it found them.
class Compose : public ::testing::Test {
 protected:
  void SetUp() override {
    *saved_ = *QelWorldStateRecord();
    // The machine and the CPU record both use ram_, so a byte a test writes there is the live work
    // RAM the capture reads.
    machine_ = snes_init(ram_.data());
    ASSERT_NE(machine_, nullptr);
    saved_snes_ = g_snes;
    saved_ppu_ = g_ppu;
    g_snes = machine_;
    g_ppu = machine_->ppu;
    cpu_.wram = ram_.data();
    QelWorldState *w = QelWorldStateRecord();
    w->decided = 1;
    w->enabled = 1;
    w->stock_verified = 1;
    w->stock_activation = 0;
    w->audit_file = nullptr;
    // A nonzero start keeps the stamps apart: a captured compose is stamped 41, a live pair
    // without a compose 40, and a reset record holds 0.
    w->compose_count = 40;
    // Clears publication state left by an earlier test and sets fresh_reset. The switches set
    // above survive it, so tests can reset again in mid-run and go on capturing.
    QelWorldReset();
  }
  void TearDown() override {
    // The globals are pointed back before the machine is freed, so they do not outlive it.
    g_snes = saved_snes_;
    g_ppu = saved_ppu_;
    snes_free(machine_);
    *QelWorldStateRecord() = *saved_;
  }

  QelWorldState *w() { return QelWorldStateRecord(); }

  void set_live_list(const List &l) { std::memcpy(ram_.data() + kQelSpriteList, l.data(), l.size()); }

  // Writes a whole list through the picture unit's OAM port, as the NMI's
  // DMA does.
  void upload(const List &l) {
    // Both halves of the OAM address go to zero so that the list lands from the first sprite on,
    // low table first and high table after it. Low-table bytes are committed in pairs, so the list
    // has to be written whole and in order.
    ppu_write(g_ppu, 0x02, 0);
    ppu_write(g_ppu, 0x03, 0);
    for (uint8_t b : l) ppu_write(g_ppu, 0x04, b);
  }

  // One game frame: the compose step builds `built` (null: no compose), the
  // following NMI uploads `uploaded` (null: no OAM upload).
  void frame(const List *built, const List *uploaded, bool after_compose = true) {
    // With after_compose false, the work RAM is captured but the sprite list is not, which leaves
    // objects_captured at 0 and the captured list at its older content.
    if (built) {
      set_live_list(*built);
      ram_[0x1FFFF] = (*built)[0];  // tells the work-RAM copies apart
      QelWorldCaptureAtCompose(&cpu_);
      if (after_compose) QelWorldCaptureAfterCompose(&cpu_);
    }
    // These two calls must bracket the upload, because QelWorldAfterNmi acts on OAM writes made
    // between them. An upload of the bytes OAM already holds still counts, as the dropped-frame
    // cases below rely on.
    QelWorldBeforeNmi();
    if (uploaded) upload(*uploaded);
    QelWorldAfterNmi();
  }

  // Compares bytes and nothing else. The copy outlives a reset, so a true result does not mean the
  // publication is valid; published_valid has to be checked as well.
  bool published_is(const List &l) { return std::memcmp(w()->published_oam, l.data(), l.size()) == 0; }

  // Must not be resized during a test, since the machine and cpu_.wram hold its data pointer.
  std::vector<uint8_t> ram_ = std::vector<uint8_t>(kSnesWramSize);
  CpuState cpu_{};
  Snes *machine_ = nullptr;
  Snes *saved_snes_ = nullptr;
  Ppu *saved_ppu_ = nullptr;
  std::unique_ptr<QelWorldState> saved_ = std::make_unique<QelWorldState>();
};

TEST_F(Compose, PairingStates) {
  const List a = sprite_list(1), b = sprite_list(2), c = sprite_list(3);
  List a_high = a;
  // The high table follows 512 low-table bytes, so byte 530 is its byte 18. Each of its bytes
  // serves four sprites, which makes bit 1 here the size of sprite 72.
  a_high[530] ^= 0x02;  // one size bit of the high table
  struct Frame {
    const List *built, *uploaded;
    bool after_compose;
  };
  struct Case {
    const char *name;
    std::vector<Frame> frames;
    // valid says a published pair may be used, paired that the last upload matched the captured
    // list, and matching that it matched the list already published.
    uint8_t valid, paired, matching;
    const List *published;  // null: the published list is not checked
    const char *reason;
  };
  // An upload is held against the captured list first, then the published one. With frames {a, a}
  // and {b, a}, the second upload differs from captured b but equals published a, so the
  // publication stays valid with paired 0 and matching 1. An upload of c matches neither and drops
  // it, and a later upload of a does not revive it. Pairing leaves the reset text in reason.
  const Case kCases[] = {
      {"idle", {}, 0, 0, 0, nullptr, "reset_or_unpaired_upload"},
      {"paired", {{&a, &a, true}}, 1, 1, 0, &a, "reset_or_unpaired_upload"},
      {"paired again with a new list", {{&a, &a, true}, {&b, &b, true}}, 1, 1, 0, &b, "reset_or_unpaired_upload"},
      {"still matching: dropped frame re-uploads the pair", {{&a, &a, true}, {&b, &a, true}}, 1, 0, 1, &a,
       "unpaired_oam_upload"},
      {"still matching twice", {{&a, &a, true}, {&b, &a, true}, {&c, &a, true}}, 1, 0, 1, &a,
       "unpaired_oam_upload"},
      {"unpaired: only the high table differs", {{&a, &a_high, true}}, 0, 0, 0, nullptr, "unpaired_oam_upload"},
      {"matching ends when only the high table differs", {{&a, &a, true}, {&b, &a_high, true}}, 0, 0, 0, nullptr,
       "unpaired_oam_upload"},
      {"unpaired: the upload matches nothing", {{&a, &a, true}, {&b, &c, true}}, 0, 0, 0, nullptr,
       "unpaired_oam_upload"},
      {"matching, then a different list", {{&a, &a, true}, {&b, &a, true}, {&b, &c, true}}, 0, 0, 0, nullptr,
       "unpaired_oam_upload"},
      {"after unpaired the old list no longer matches", {{&a, &a, true}, {&b, &c, true}, {&b, &a, true}}, 0, 0, 0,
       nullptr, "unpaired_oam_upload"},
      {"a capture without its sprite list never pairs", {{&a, &a, false}}, 0, 0, 0, nullptr,
       "unpaired_oam_upload"},
      {"a newer capture without list drops the older list", {{&a, &a, true}, {&b, &b, false}}, 0, 0, 0, nullptr,
       "unpaired_oam_upload"},
  };
  for (const Case &k : kCases) {
    // Starts each case from the same state, so a pair published by one case cannot satisfy the
    // next.
    QelWorldReset();
    for (const Frame &f : k.frames) frame(f.built, f.uploaded, f.after_compose);
    EXPECT_EQ(w()->published_valid, k.valid) << k.name;
    EXPECT_EQ(w()->paired, k.paired) << k.name;
    EXPECT_EQ(w()->published_matching, k.matching) << k.name;
    EXPECT_STREQ(w()->reason, k.reason) << k.name;
    if (k.published) {
      EXPECT_TRUE(published_is(*k.published)) << k.name;
      // In the dropped-frame cases live work RAM already carries the marker of b or c. Finding a's
      // marker here shows that the work RAM copy stayed with the sprite list it belongs to.
      EXPECT_EQ(w()->published_wram[0x1FFFF], (*k.published)[0]) << k.name << ": the work RAM of that compose";
      EXPECT_EQ(w()->published_from_live, 0) << k.name;
    }
  }
}

TEST_F(Compose, PublicationCopiesTheCaptureAndStampsIt) {
  const List a = sprite_list(4), b = sprite_list(5);
  ram_[0x7E00] = 0x5A;
  set_live_list(a);
  QelWorldCaptureAtCompose(&cpu_);
  // The counter moves when the compose is captured, not when its result is published.
  EXPECT_EQ(w()->compose_count, 41u);
  EXPECT_EQ(w()->compose_captured, 1);
  // Work RAM and sprite list are taken in two steps. Until the second one runs, the list in the
  // record may belong to an older compose, and this flag keeps it from pairing.
  EXPECT_EQ(w()->objects_captured, 0);
  QelWorldCaptureAfterCompose(&cpu_);
  EXPECT_EQ(w()->objects_captured, 1);
  // The game moves on before the NMI: live work RAM is not what is published.
  ram_[0x7E00] = 0xA5;
  // Live work RAM now holds b, so the upload of a can pair only through the captured list.
  set_live_list(b);
  QelWorldBeforeNmi();
  upload(a);
  QelWorldAfterNmi();
  EXPECT_EQ(w()->published_valid, 1);
  EXPECT_EQ(w()->publish_stamp, 41u);
  EXPECT_EQ(w()->published_wram[0x7E00], 0x5A);
  EXPECT_TRUE(published_is(a));
  // Publishing copies the capture and leaves it intact; exchanging the two buffers would not pass.
  EXPECT_EQ(std::memcmp(w()->published_wram, w()->captured_wram, kSnesWramSize), 0);
}

TEST_F(Compose, NmiWithoutOamUploadChangesNothing) {
  const List a = sprite_list(6), b = sprite_list(7), c = sprite_list(8);
  // The record embeds two full work RAM copies, more than 256 KB together, so the snapshot is kept
  // off the stack.
  auto before = std::make_unique<QelWorldState>();
  struct Case {
    const char *name;
    std::vector<const List *> history;  // paired frames first
  };
  // The first list in a history is built and uploaded, giving a pair. A later one is uploaded
  // while b was built, so {a, c} ends unpaired.
  const Case kCases[] = {{"right after reset", {}}, {"after a pair", {&a}}, {"after an unpaired upload", {&a, &c}}};
  for (const Case &k : kCases) {
    QelWorldReset();
    // The OAM on screen matches nothing, so an upload would be unpaired.
    for (size_t i = 0; i < k.history.size(); i++) frame(i == 0 ? k.history[i] : &b, k.history[i]);
    // Done before QelWorldBeforeNmi, so it falls outside the bracket and must not be taken for
    // this NMI's upload.
    upload(c);
    set_live_list(b);
    QelWorldCaptureAtCompose(&cpu_);
    QelWorldCaptureAfterCompose(&cpu_);
    QelWorldBeforeNmi();
    // Taken after QelWorldBeforeNmi, which may write to the record itself, so the comparison
    // covers QelWorldAfterNmi alone. A byte copy also carries padding, which a struct assignment
    // need not do and memcmp would notice.
    std::memcpy(static_cast<void *>(before.get()), w(), sizeof(QelWorldState));
    QelWorldAfterNmi();
    EXPECT_EQ(std::memcmp(before.get(), w(), sizeof(QelWorldState)), 0) << k.name;
    EXPECT_STREQ(w()->reason, before->reason) << k.name;
  }
}

TEST_F(Compose, FirstUploadAfterResetMayPairWithLiveWorkRam) {
  const List a = sprite_list(9), b = sprite_list(10);
  set_live_list(a);
  ram_[0x1234] = 0x77;
  // No compose has run, yet the uploaded list equals the one in live work RAM, so the two are
  // published as a pair.
  frame(nullptr, &a);
  EXPECT_EQ(w()->published_valid, 1);
  EXPECT_EQ(w()->paired, 1);
  EXPECT_EQ(w()->published_from_live, 1);
  // Without a compose the counter has not moved, so the stamp is the starting 40 and not 41.
  EXPECT_EQ(w()->publish_stamp, 40u);
  EXPECT_EQ(w()->published_wram[0x1234], 0x77);
  EXPECT_TRUE(published_is(a));

  struct Case {
    const char *name;
    // Runs after the reset and breaks one condition of the live pair at a time: fresh_reset set,
    // no compose captured, publish_stamp zero. The first case leaves the record alone and breaks
    // the match between upload and live list instead.
    void (*prepare)(QelWorldState *);
    const List *uploaded;
  };
  const Case kCases[] = {
      {"an upload that is not the live list", [](QelWorldState *) {}, &b},
      {"once a raster start has cleared the flag", [](QelWorldState *s) { s->fresh_reset = 0; }, &a},
      {"once a compose was captured", [](QelWorldState *s) { s->compose_captured = 1; }, &a},
      {"once something was published", [](QelWorldState *s) { s->publish_stamp = 3; }, &a},
  };
  for (const Case &k : kCases) {
    QelWorldReset();
    k.prepare(w());
    frame(nullptr, k.uploaded);
    EXPECT_EQ(w()->published_from_live, 0) << k.name;
    EXPECT_EQ(w()->paired, 0) << k.name;
    EXPECT_STREQ(w()->reason, "unpaired_oam_upload") << k.name;
  }
  QelWorldReset();
  // The upload goes through g_ppu, which stays set, so OAM is still written and the machine is the
  // one thing absent.
  g_snes = nullptr;
  frame(nullptr, &a);
  g_snes = machine_;
  EXPECT_EQ(w()->published_valid, 0) << "no machine, no live pair";
}

TEST_F(Compose, UnpairedUploadCountsDifferencesWhileAuditing) {
  const List a = sprite_list(11), b = sprite_list(12);
  List c = b;
  // Flips the top bit of bytes 1, 19 and 511, one in each of words 0, 9 and 255, so c differs from
  // b in exactly three of the 256 low-table words.
  for (int word : {0, 9, 255}) c[2 * word + 1] ^= 0x80;  // three low-table words
  c[520] ^= 1;                                             // the high table is not counted
  // A count of low-table words cannot exceed 256, so 0xFFFF surviving the frames shows that
  // nothing was counted.
  w()->captured_differs = w()->published_differs = 0xFFFF;
  frame(&a, &a);
  frame(&b, &c);
  EXPECT_EQ(w()->captured_differs, 0xFFFF) << "nothing counted without an audit file";
  EXPECT_EQ(w()->published_differs, 0xFFFF) << "nothing counted without an audit file";
  FILE *audit = std::tmpfile();
  ASSERT_NE(audit, nullptr);
  w()->audit_file = audit;
  // Drops the pair from the unaudited run so the same two frames can be replayed. The audit file
  // set above survives the reset.
  QelWorldReset();
  int against_a = 0;
  // A word counts once, whether one or both of its bytes differ. Seeds 11 and 12 differ by 31 in
  // every byte and the flipped bits do not cancel that, so the result is 256.
  for (int i = 0; i < 256; i++) against_a += (c[2 * i] != a[2 * i] || c[2 * i + 1] != a[2 * i + 1]) ? 1 : 0;
  // Keeps the two expected counts apart; if they were equal, a mix-up of captured and published
  // would go unseen.
  ASSERT_GT(against_a, 3);
  frame(&a, &a);
  frame(&b, &c);
  EXPECT_EQ(w()->captured_differs, 3);
  EXPECT_EQ(w()->published_differs, against_a);
  EXPECT_EQ(w()->differs_compose_captured, 1);
  EXPECT_EQ(w()->differs_objects_captured, 1);
  // A capture whose list never came: its older list is still compared.
  frame(&a, &c, false);
  // Still 3 because the captured list is still b; had a's list been taken, the count would be 256.
  // The published side is compared with a even though the previous unpaired upload ended its
  // validity.
  EXPECT_EQ(w()->captured_differs, 3);
  EXPECT_EQ(w()->published_differs, against_a);
  EXPECT_EQ(w()->differs_compose_captured, 1);
  EXPECT_EQ(w()->differs_objects_captured, 0);
  // Cleared before the close so that the record never holds a closed file.
  w()->audit_file = nullptr;
  std::fclose(audit);
}

TEST_F(Compose, FailedGateCapturesNothing) {
  // The shipped program's digest fails every image, so its gate fails.
  std::vector<uint8_t> image(2097152);
  for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i * 5 + (i >> 11));
  ASSERT_TRUE(cart_load(machine_->cart, kCartHiRom, image.data(), uint32_t(image.size()), 0));
  worldtest::set_stock_sha256(nullptr);
  QelWorldInitialize();
  ASSERT_FALSE(QelWorldStockVerified());
  const List a = sprite_list(13);
  // Even right after a reset, when an upload could pair with live work RAM,
  // the NMI's upload of a ROM that is not the stock image is not looked at.
  ASSERT_EQ(w()->fresh_reset, 1);
  // Built, live and uploaded lists are the same, so either route to a pair would succeed if the
  // gate did not stop it.
  frame(&a, &a);
  EXPECT_EQ(w()->compose_captured, 0);
  EXPECT_EQ(w()->objects_captured, 0);
  EXPECT_EQ(w()->compose_count, 40u);
  EXPECT_EQ(w()->publish_stamp, 0u);
  EXPECT_EQ(w()->published_valid, 0);
  EXPECT_EQ(w()->paired, 0);
  // An upload that was examined and rejected would have left unpaired_oam_upload here. One that
  // paired would keep this text, which is why paired and published_valid are checked too.
  EXPECT_STREQ(w()->reason, "reset_or_unpaired_upload") << "the upload was looked at";

  // The same image under its own digest passes and is captured.
  const std::string hex = worldtest::sha256_hex(image);
  worldtest::set_stock_sha256(hex.c_str());
  QelWorldInitialize();
  // Puts the default digest back so later tests do not inherit the override. The verdict was
  // settled by QelWorldInitialize and holds, as the next line checks.
  worldtest::set_stock_sha256(nullptr);
  ASSERT_TRUE(QelWorldStockVerified());
  frame(&a, &a);
  EXPECT_EQ(w()->compose_count, 41u);
  EXPECT_EQ(w()->paired, 1);

  // An off renderer touches nothing either.
  w()->enabled = 0;
  // Returns paired and reason to their idle values, so that any work done by the frame below would
  // show.
  QelWorldReset();
  frame(&a, &a);
  EXPECT_EQ(w()->compose_count, 41u);
  EXPECT_EQ(w()->paired, 0);
  EXPECT_STREQ(w()->reason, "reset_or_unpaired_upload");
}

// The actor list and camera of a scene, for the culling cases.
class Culling : public Compose {
 protected:
  void SetUp() override {
    // Has to come first: it saves the record, and the reset inside it would zero a culling
    // rectangle set earlier.
    Compose::SetUp();
    put16(kQelSceneId, 1);
    put16(kQelCameraX, 1000);
    // Vertically the picture starts at 500 - 56 = 444 and ends at 444 + 336 - 1 = 779.
    put16(kQelCameraY, 500);
    // The native view at (171, 56) of a 598 x 336 picture: map x 829..1426.
    w()->cull_rect = QelWorldCullRect{171, 56, 598, 336};
  }
  // Low byte first, as the console's CPU stores words; the address is an offset into work RAM.
  void put16(uint32_t a, uint16_t v) {
    ram_[a] = uint8_t(v);
    ram_[a + 1] = uint8_t(v >> 8);
  }
  // An actor inside the wide picture but outside the native view.
  void actor(uint32_t at, uint16_t next, uint8_t flags, uint16_t x = 900, uint16_t y = 480, uint16_t after = 16) {
    // The extents widen the position on both axes. The defaults cover x 892..916 and y 472..496,
    // left of the native view that starts at x 1000 but within the wide picture. The after
    // argument serves both axes.
    put16(at + kQelActorNext, next);
    ram_[at + kQelActorFlags] = flags;
    put16(at + kQelActorX, x);
    put16(at + kQelActorXBefore, 8);
    put16(at + kQelActorXAfter, after);
    put16(at + kQelActorY, y);
    put16(at + kQelActorYBefore, 8);
    put16(at + kQelActorYAfter, after);
  }
  // No NMI is needed, because the culling change shows in work RAM as soon as the compose hooks
  // have run.
  void compose() {
    QelWorldCaptureAtCompose(&cpu_);
    QelWorldCaptureAfterCompose(&cpu_);
  }
  // Whether a compose leaves all of work RAM as it was.
  bool compose_touches_nothing() {
    const std::vector<uint8_t> before = ram_;
    compose();
    return ram_ == before;
  }
};

TEST_F(Culling, InsideActorsLoseTheCulledMark) {
  struct Case {
    const char *name;
    uint8_t flags;
    uint16_t x, y, after;
    uint8_t expect;
  };
  // Bit 0x40 is the culled mark and the other flag bits must survive, so 0xC0 becomes 0x80. The
  // picture's last column is 1426: an actor at 1434 reaches back 8 to 1426 and is inside, one at
  // 1435 stops at 1427 and is not. On the left, 820 + 16 = 836 passes the first column 829, while
  // 820 with no extent falls short.
  const Case kCases[] = {
      {"inside, beside the native view", 0x41, 900, 480, 16, 0x01},
      {"right edge of the picture", 0xC0, 1434, 480, 16, 0x80},
      {"just past the right edge", 0x40, 1435, 480, 16, 0x40},
      {"far right", 0x40, 2000, 480, 16, 0x40},
      {"below the picture", 0x40, 900, 800, 16, 0x40},
      {"just left, reached by its extent", 0x40, 820, 480, 16, 0x00},
      {"just left, no extent", 0x40, 820, 480, 0, 0x40},
      {"not culled", 0x23, 900, 480, 16, 0x23},
  };
  // The jump from 0x1120 to 0x1F90 makes the last actor reachable only through its link, not by
  // stepping from slot to slot.
  const uint32_t at[] = {0x1000, 0x1030, 0x1060, 0x1090, 0x10C0, 0x10F0, 0x1120, 0x1F90};
  // The loops below use a literal 8 for both arrays, so a case added without an address must fail
  // to compile.
  static_assert(sizeof at / sizeof at[0] == sizeof kCases / sizeof kCases[0]);
  put16(kQelActorHead, uint16_t(at[0]));
  for (size_t i = 0; i < 8; i++) {
    const Case &k = kCases[i];
    // A next link of 0 ends the list.
    actor(at[i], i + 1 < 8 ? uint16_t(at[i + 1]) : 0, k.flags, k.x, k.y, k.after);
  }
  const List built = sprite_list(14);
  set_live_list(built);
  compose();
  for (size_t i = 0; i < 8; i++) EXPECT_EQ(ram_[at[i] + kQelActorFlags], kCases[i].expect) << kCases[i].name;
  EXPECT_EQ(std::memcmp(w()->captured_oam, built.data(), built.size()), 0) << "the list is taken first";
}

TEST_F(Culling, OnlyActorRecordsAreWalked) {
  struct Case {
    uint16_t head;
    bool walked;
  };
  // Records are 0x30 bytes apart from 0x1000 to 0x1F90. 0x0FD0 and 0x1FC0 lie one record outside
  // either end, and 0x1001 is in range but off the record grid.
  const Case kCases[] = {{0x0FFF, false}, {0x1001, false}, {0x0FD0, false}, {0x1FC0, false},
                         {0x1000, true},  {0x1F90, true},  {0x1030, true}};
  for (const Case &k : kCases) {
    // The range reaches past both ends of the records, so it also wipes the actors planted at the
    // rejected heads.
    std::fill(ram_.begin() + 0x0FC0, ram_.begin() + 0x2000, 0);
    put16(kQelActorHead, k.head);
    actor(k.head, 0, 0x40);
    const std::vector<uint8_t> before = ram_;
    compose();
    EXPECT_EQ(ram_[k.head + kQelActorFlags], k.walked ? 0x00 : 0x40) << std::hex << k.head;
    // Undoes the one permitted change, so the comparison with the earlier copy exposes any other
    // byte that moved.
    ram_[k.head + kQelActorFlags] = 0x40;
    EXPECT_TRUE(ram_ == before) << std::hex << k.head << ": nothing else changes";
  }
  // A link that leaves the records ends the walk.
  std::fill(ram_.begin() + 0x0FC0, ram_.begin() + 0x2000, 0);
  put16(kQelActorHead, 0x1000);
  // 0x1031 is one byte off the valid record at 0x1030. A walk that rounded it down would carry on
  // and clear the marks of the next two actors.
  actor(0x1000, 0x1031, 0x40);
  actor(0x1030, 0x1060, 0x40);
  actor(0x1060, 0, 0x40);
  const std::vector<uint8_t> before = ram_;
  compose();
  EXPECT_EQ(ram_[0x1000 + kQelActorFlags], 0x00);
  ram_[0x1000 + kQelActorFlags] = 0x40;
  EXPECT_TRUE(ram_ == before) << "the walk ends at the bad link";
}

TEST_F(Culling, WalkStopsAfter84Actors) {
  // There are 84 record slots; the last links back to the first, so the
  // list never ends (100 actors and more). The walk ends by its bound, having
  // cleared every one of the 84.
  const int slots = int((kQelActorLast - kQelActorFirst) / kQelActorSize) + 1;
  // (0x1F90 - 0x1000) / 0x30 + 1 = 84. A list without a loop visits a slot at most once, so a
  // limit equal to the slot count cannot cut a sound list short.
  ASSERT_EQ(slots, kQelActorWalkLimit);
  put16(kQelActorHead, uint16_t(kQelActorFirst));
  for (int n = 0; n < slots; n++) {
    const uint32_t at = kQelActorFirst + kQelActorSize * n;
    actor(at, uint16_t(n + 1 < slots ? at + kQelActorSize : kQelActorFirst), 0x40);
  }
  compose();
  int cleared = 0;
  for (int n = 0; n < slots; n++) cleared += (ram_[kQelActorFirst + kQelActorSize * n + kQelActorFlags] & 0x40) ? 0 : 1;
  EXPECT_EQ(cleared, 84);
  EXPECT_EQ(ram_[kQelActorLast + kQelActorFlags], 0x00) << "the 84th actor is reached";
}

TEST_F(Culling, StandsDownWithoutARectInKeptScenesAndWhenAsked) {
  put16(kQelActorHead, 0x1000);
  actor(0x1000, 0, 0x40);
  struct Case {
    const char *name;
    QelWorldCullRect rect;
    uint16_t scene;
    uint8_t stock_activation;
    bool touched;
  };
  const QelWorldCullRect r{171, 56, 598, 336};
  // 42 and 239 sit directly beside the kept scenes 41 and 240, so a range drawn too wide would
  // fail. 700 does not fit in a byte; its low byte alone would read as 188, so the id has to be
  // compared as a full word.
  const Case kCases[] = {
      {"zero rectangle", {0, 0, 0, 0}, 1, 0, false},
      {"zero width", {171, 56, 0, 336}, 1, 0, false},
      {"zero height", {171, 56, 598, 0}, 1, 0, false},
      {"stock activation", r, 1, 1, false},
      {"scene 41", r, 41, 0, false},
      {"scene 85", r, 85, 0, false},
      {"scene 103", r, 103, 0, false},
      {"scene 138", r, 138, 0, false},
      {"scene 221", r, 221, 0, false},
      {"scene 232", r, 232, 0, false},
      {"scene 234", r, 234, 0, false},
      {"scene 240", r, 240, 0, false},
      {"scene 700", r, 700, 0, false},
      {"scene 42", r, 42, 0, true},
      {"scene 239", r, 239, 0, true},
  };
  for (const Case &k : kCases) {
    w()->cull_rect = k.rect;
    w()->stock_activation = k.stock_activation;
    put16(kQelSceneId, k.scene);
    // A case that widens the culling clears the mark, so it is set again for the next one.
    ram_[0x1000 + kQelActorFlags] = 0x40;
    EXPECT_EQ(!compose_touches_nothing(), k.touched) << k.name;
    // Starting a capture sets this flag back to 0, so a 1 here comes from this case's own compose
    // and not from an earlier one.
    EXPECT_EQ(w()->objects_captured, 1) << k.name << ": the list is captured regardless";
  }
  w()->stock_activation = 0;
  w()->stock_verified = 0;
  put16(kQelSceneId, 1);
  w()->cull_rect = r;
  QelWorldReset();
  w()->cull_rect = r;
  EXPECT_TRUE(compose_touches_nothing()) << "no capture, no widening";
}

TEST_F(Compose, ResetIdlesTheRecordAndKeepsTheCopies) {
  const List a = sprite_list(15);
  frame(&a, &a);
  w()->cull_rect = QelWorldCullRect{1, 2, 3, 4};
  // Pairing and these two assignments move the fields off their idle values, so the checks below
  // can tell that the reset really wrote them.
  w()->fresh_reset = 0;
  QelWorldReset();
  EXPECT_EQ(w()->published_valid, 0);
  EXPECT_EQ(w()->paired, 0);
  EXPECT_EQ(w()->compose_captured, 0);
  EXPECT_EQ(w()->objects_captured, 0);
  EXPECT_EQ(w()->publish_stamp, 0u);
  EXPECT_EQ(w()->fresh_reset, 1);
  EXPECT_STREQ(w()->reason, "reset_or_unpaired_upload");
  const QelWorldCullRect zero{};
  EXPECT_EQ(std::memcmp(&w()->cull_rect, &zero, sizeof zero), 0);
  // One compose on top of the starting 40; the reset does not rewind it.
  EXPECT_EQ(w()->compose_count, 41u) << "a counter";
  EXPECT_TRUE(published_is(a)) << "copies are kept, trusted only through the flags";
}

TEST_F(Compose, CopiesLiveInTheStaticRecord) {
  // The copies are arrays inside the record, not buffers it points at.
  static_assert(std::is_array_v<decltype(QelWorldState::captured_wram)>);
  static_assert(std::is_array_v<decltype(QelWorldState::published_wram)>);
  static_assert(sizeof(QelWorldState::captured_wram) == kSnesWramSize);
  static_assert(sizeof(QelWorldState::published_wram) == kSnesWramSize);
  static_assert(sizeof(QelWorldState::captured_oam) == kQelSpriteListBytes);
  static_assert(sizeof(QelWorldState::published_oam) == kQelSpriteListBytes);
  pthread_attr_t attr;
  // Asks for the bounds of the thread running the test; this call is a GNU extension to pthreads.
  ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
  void *stack = nullptr;
  size_t stack_size = 0;
  // Yields the lowest address of the stack and its size whichever way the stack grows, so the
  // range tested below is lo up to, but not including, lo + stack_size.
  ASSERT_EQ(pthread_attr_getstack(&attr, &stack, &stack_size), 0);
  pthread_attr_destroy(&attr);
  const auto *lo = static_cast<const char *>(stack);
  const auto *p = reinterpret_cast<const char *>(QelWorldStateRecord());
  EXPECT_FALSE(p >= lo && p < lo + stack_size);
}

}  // namespace
