// libFuzzer target: the world renderer's raster capture and its room and
// wave recognisers over hostile work RAM, picture-unit registers and DMA
// channel records. Raster start classifies the frame, every line 0..224 is
// captured with the input's mid-frame writes before it, and the recognisers
// then read the frame's first epoch and line blocks as the redraw would.
// Only the capture's reason words may come out, every epoch index must name
// a filled epoch, and whatever the classifiers take from work RAM (table
// addresses, sizes, the HDMA tables the DMA records name) must stay inside
// it: work RAM is a buffer of exactly its size, so AddressSanitizer sees a
// read past it.
//
// Input:
//   0         flags: bit 0 the stock gate passed, 1 the last upload paired,
//             2 the compose capture holds a sprite list, 3 the published
//             pair still matches, 4 a pair was published, 5 interlace
//             latched at vblank, 6 the mosaic-start flag, 7 the live work
//             RAM (after the writes) is also the published and captured copy
//   1         last HDMA enable value
//   2..65     the picture unit's 64-byte register head
//   66..273   the eight DMA channel records, 26 bytes each
// Then records, by kind (first byte modulo 5):
//   0, 1, 2   work RAM, published copy, captured copy: a 24-bit address
//             (wrapping at 128 KiB), a length byte and that many bytes
//   3         at line L (byte), a write of a value to picture-unit port
//             $21xx (x: byte modulo 64)
//   4         at line L (byte), a work-RAM byte: 16-bit address and value
// The seeds in fuzz/seeds/world_raster are the tests' fixtures: the plain
// mode-1 field, the world map's HDMA split, scene 46's mosaic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/world/world_rooms.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr size_t kHeader = 2 + sizeof(PpuRegisterBlock) + 8 * sizeof(DmaChannel);
constexpr int kMaxEvents = 512;

// The Part's reason words: raster start, line capture and the idle state.
const char *const kReasons[] = {
    "reset_or_unpaired_upload", "unpaired_oam_upload", "unsupported_scene_or_layout", "ready_stock_modal_plate",
    "ready_stock_ending_plate", "ready_stock_opening_plate", "awaiting_mode7_plane", "unpaired_object_publication",
    "unsupported_scene", "unsupported_map_layout", "scene_ahead_of_publication", "unsupported_interlace",
    "unsupported_mosaic", "unsupported_window", "awaiting_picture", "unsupported_story_sky",
    "unsupported_stock_actor_field", "unexpected_secondary_background", "unsupported_line_effect",
    "mid_raster_oam_upload", "picture_epoch_capacity", "reference_renderer",
};

bool is_reason(const char *word) {
  if (!word) return false;
  for (const char *r : kReasons)
    if (std::strcmp(word, r) == 0) return true;
  return false;
}

struct Event {
  uint8_t line, kind;  // kind 3: port write, 4: work-RAM byte
  uint16_t address;
  uint8_t value;
};

struct Machine {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize);
  Snes *snes = nullptr;
  Event events[kMaxEvents];
  int event_count = 0;
};

Machine &machine() {
  static Machine *m = [] {
    Machine *made = new Machine;
    made->snes = snes_init(made->wram.data());
    g_snes = made->snes;
    g_ppu = made->snes ? made->snes->ppu : nullptr;
    g_dma = made->snes ? made->snes->dma : nullptr;
    QelWorldState *s = QelWorldStateRecord();
    s->decided = 1;
    s->enabled = 1;
    QelWorldReset();
    return made;
  }();
  return *m;
}

void apply_records(Machine &m, QelWorldState *s, const uint8_t *at, const uint8_t *end) {
  m.event_count = 0;
  while (end - at >= 4) {
    const int kind = at[0] % 5;
    if (kind >= 3) {
      if (end - at < 5) break;
      if (m.event_count < kMaxEvents)
        m.events[m.event_count++] = Event{at[1], uint8_t(kind), uint16_t(at[2] | at[3] << 8), at[4]};
      at += 5;
      continue;
    }
    if (end - at < 5) break;
    const uint32_t address = uint32_t(at[1] | at[2] << 8 | at[3] << 16) % kSnesWramSize;
    size_t n = at[4];
    at += 5;
    if (size_t(end - at) < n) n = size_t(end - at);
    if (n > kSnesWramSize - address) n = kSnesWramSize - address;
    uint8_t *to = kind == 0 ? m.wram.data() : kind == 1 ? s->published_wram : s->captured_wram;
    std::memcpy(to + address, at, n);
    at += n;
  }
}

void run_events(Machine &m, int line) {
  for (int i = 0; i < m.event_count; i++) {
    const Event &e = m.events[i];
    if (e.line != line) continue;
    if (e.kind == 3)
      ppu_write(g_ppu, uint8_t(e.address & 0x3F), e.value);
    else
      m.wram[e.address] = e.value;
  }
}

// The recognisers over the frame's first epoch and its line blocks, with
// the redraw's picture unit loaded from the snapshot.
void recognise(QelWorldState *s) {
  const QelWorldEpoch *epoch = &s->epochs[0];
  const uint8_t *wram = epoch->wram;
  const int32_t camera_x = int16_t(wram[0x068A] | wram[0x068B] << 8);
  const int32_t camera_y = int16_t(wram[0x068E] | wram[0x068F] << 8);
  const uint16_t scene = uint16_t(wram[0x0644] | wram[0x0645] << 8);
  std::memcpy(&s->render_ppu, &s->snapshot, sizeof s->render_ppu);
  Detach();
  QelWorldRect rect{};
  (void)BoundedRoomScene(scene);
  if (RoomPictureBounds(epoch, camera_x, camera_y, &rect)) {
    const bool fitted = RoomPictureView(camera_x, camera_y, &rect);
    (void)StairPan(scene, wram, camera_x, camera_y, &rect, fitted);
  }
  (void)AuthoredWindow(epoch, &rect);
  (void)QelWorldMapBottomLimit(wram, camera_y);
  bool held = false;
  (void)StockHorizontalWave(epoch, uint16_t(camera_x), 192, &held);
  (void)StockHorizontalWave(epoch, uint16_t(camera_x), 194, &held);
  for (int layer = 0; layer < 2; layer++)
    for (int period : {1, 2, 16, 64, 225}) {
      (void)CapturedHorizontalWave(layer, period, false);
      (void)CapturedHorizontalWave(layer, period, true);
    }
  (void)CapturedHeldScroll();
  (void)BackdropFlatHead(epoch);
  (void)HorizonFlatTail(epoch);
  const uint16_t ratios[2] = {uint16_t(wram[0x0700] | wram[0x0701] << 8), 0x0401};
  (void)RasterAnchoredBackdrop(scene, wram, ratios);
  for (int line : {0, 1, 222, 223, 224}) (void)FiniteRoomBackdrop(epoch, scene, line);
  (void)AngelEntranceHasStorageTail(epoch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHeader) return 0;
  Machine &m = machine();
  if (!m.snes || !g_ppu || !m.snes->dma) return 0;
  QelWorldState *s = QelWorldStateRecord();
  QelWorldReset();
  std::memset(m.wram.data(), 0, m.wram.size());
  const uint8_t flags = data[0];
  g_kestrune_last_hdmaen = data[1];
  std::memcpy(&g_ppu->r, data + 2, sizeof g_ppu->r);
  std::memcpy(m.snes->dma->channel, data + 2 + sizeof g_ppu->r, sizeof m.snes->dma->channel);
  apply_records(m, s, data + kHeader, data + size);
  if (flags & 0x80) {
    std::memcpy(s->published_wram, m.wram.data(), kSnesWramSize);
    std::memcpy(s->captured_wram, m.wram.data(), kSnesWramSize);
  }
  s->stock_verified = flags & 1;
  s->paired = (flags >> 1) & 1;
  s->objects_captured = (flags >> 2) & 1;
  s->published_matching = (flags >> 3) & 1;
  s->publish_stamp = (flags >> 4) & 1;
  s->published_valid = s->paired | s->published_matching;
  g_ppu->interlace = (flags >> 5) & 1;
  g_ppu->mosaic_start_line = (flags >> 6) & 1;

  QelWorldBeginRaster();
  if (!is_reason(s->reason)) std::abort();
  for (int line = 0; line < kQelWorldLines; line++) {
    run_events(m, line);
    const bool armed = s->capture_armed;
    QelWorldCaptureLine(line);
    if (!is_reason(s->reason)) std::abort();
    if (s->epoch_count < 0 || s->epoch_count > kQelWorldEpochs) std::abort();
    if (armed && s->capture_armed && s->lines[line].epoch >= s->epoch_count) std::abort();
  }
  QelWorldCaptureLine(kQelWorldLines);
  if (s->epoch_count > 0) recognise(s);
  if (!is_reason(s->reason)) std::abort();
  return 0;
}
