// BG2's banded raster parallax: the game's band tables read back from the
// ROM, their check against work RAM and the captured lines, their sampling,
// and the walk that finds the actor driving the parallax.
#include "game/world/world_bands.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kRomSize = 2097152;
constexpr size_t kMinWram = 65536;
constexpr size_t kLines = 225;
constexpr uint32_t kTableBank = 0x10000;  // bank $C1 of the HiROM map

uint16_t rd16(const uint8_t *p, uint32_t at) { return uint16_t(p[at] | (p[at + 1] << 8)); }

// Every work-RAM read below is at a fixed address under $2000 or at one
// checked to lie there first; the callers have ensured 64 KiB.
uint16_t wram16(const uint8_t *wram, uint32_t at) { return rd16(wram, at); }

int32_t floordiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

bool overlaps(const void *a, size_t an, const void *b, size_t bn) {
  if (!a || !b) return false;
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + bn && pb < pa + an;
}

bool inputs_usable(const uint8_t *rom, size_t rom_size, uint8_t verified, const uint8_t *wram, size_t wram_size,
                   const void *out, size_t out_size) {
  if (!rom || !wram || !out || !verified) return false;
  if (rom_size != kRomSize || wram_size < kMinWram) return false;
  return !overlaps(out, out_size, rom, rom_size) && !overlaps(out, out_size, wram, wram_size);
}

bool captured_usable(const uint16_t *captured, size_t line_count, const void *out, size_t out_size) {
  if (!captured || line_count != kLines) return false;
  return !overlaps(out, out_size, captured, line_count * sizeof *captured);
}

// The layout checks every table kind shares: BG2 is not world layer 0, the
// scroll split bit is clear, the camera is within the supported range.
bool layer_plain(const uint8_t *wram) {
  const uint16_t layer_word = wram16(wram, 0x06EE);
  return (layer_word & 0x0080) == 0 && (layer_word & 0x0800) == 0 && wram16(wram, 0x068A) <= 2048;
}

// How one kind of table is read.
struct TableRules {
  uint32_t pointer_at;  // image offset of the pointer word
  uint8_t marker_a, marker_b;
  uint16_t target;         // summed height that ends the table
  uint16_t count_above;    // each line count must exceed this
  uint32_t sum_cap;        // the running sum may never pass it
  bool ratio_required;     // every band scrolls at a ratio
  bool ratio_matches_ram;  // a ratio band's base must equal its scroll word
};

// What the bases were derived from, kept for a rebase.
struct BandSource {
  uint16_t scroll_word;
  int16_t offset;
};

// Reads the table into `out` and, when it is usable, names what it was read
// for: the scene, the camera and the layer, its height the rules' target.
bool read_table(const uint8_t *rom, const uint8_t *wram, const TableRules &rules, uint16_t scene, uint16_t camera_x,
                uint16_t layer_width, QelParallaxBands *out, BandSource *sources, uint8_t *marker) {
  const uint16_t pointer = rd16(rom, rules.pointer_at);
  if (pointer < 0x8000 || pointer > 0xFFF0) return false;
  const uint32_t table = kTableBank + pointer;
  if (rd16(rom, table) > 0xF800 || rom[table + 2] != 0x7E || rom[table + 4] != 8) return false;
  *marker = rom[table + 3];
  if (*marker != rules.marker_a && *marker != rules.marker_b) return false;
  // The table may not run past the end of its bank.
  uint32_t max_bands = (0xFFFBu - pointer) / 8;
  if (max_bands > 32) max_bands = 32;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < max_bands; i++) {
    const uint32_t at = table + 5 + 8 * i;
    const uint16_t count = rd16(rom, at);
    const uint16_t address = rd16(rom, at + 2);
    const uint16_t ratio = rd16(rom, at + 4);
    const int16_t offset = int16_t(rd16(rom, at + 6));
    if ((count & 0x8000) == 0 || count <= rules.count_above) return false;
    if ((address & 1) != 0 || address < 0x0720 || address > 0x075E) return false;
    if (ratio != 0 && ratio < 0x100) return false;
    if (rules.ratio_required && ratio == 0) return false;
    const uint16_t scroll_word = wram16(wram, address);
    int32_t base;
    if (ratio != 0) {
      base = offset + int32_t(camera_x) * (ratio & 0xFF) / (ratio >> 8);
      if (rules.ratio_matches_ram && uint16_t(base) != scroll_word) return false;
    } else {
      base = scroll_word;
    }
    const uint32_t height = 0x10000u - count;
    QelParallaxBand &band = out->bands[i];
    band.first_row = uint16_t(sum);
    band.end_row = uint16_t(sum + height);
    band.ratio = ratio;
    band.base = int16_t(base);
    sources[i] = {scroll_word, offset};
    sum += height;
    if (sum > rules.sum_cap) return false;
    out->band_count = uint8_t(i + 1);
    if (sum >= rules.target) {
      out->scene = scene;
      out->camera_x = camera_x;
      out->layer_width = layer_width;
      out->total_height = rules.target;
      out->valid = 1;
      return true;
    }
  }
  return false;
}

// Whether sampling the table at its own camera reproduces the captured BG2
// scroll of every line; `row_of` names the table row shown on line j.
template <typename RowOf>
bool reproduces(const QelParallaxBands &table, const uint16_t *captured, RowOf row_of) {
  for (int32_t j = 0; j < int32_t(kLines); j++) {
    uint16_t scroll;
    if (!QelRasterParallaxSample(&table, row_of(j), table.camera_x, &scroll)) return false;
    if (scroll != (captured[j] & 0x3FF)) return false;
  }
  return true;
}

// Of the table as read and its rebased variant (variant 1, each band's base
// from `base_of(band index, band)`), exactly one must reproduce the captured
// scrolls: both or neither leaves the rule unknown. With `rebase` false only
// the table as read is tried.
template <typename RowOf, typename BaseOf>
bool pick_variant(const QelParallaxBands &table, const uint16_t *captured, RowOf row_of, bool rebase, BaseOf base_of,
                  QelParallaxBands *out) {
  const bool as_read_ok = reproduces(table, captured, row_of);
  if (!rebase) {
    if (as_read_ok) *out = table;
    return as_read_ok;
  }
  QelParallaxBands rebased = table;
  rebased.variant = 1;
  for (int i = 0; i < rebased.band_count; i++) rebased.bands[i].base = int16_t(base_of(i, rebased.bands[i]));
  const bool rebased_ok = reproduces(rebased, captured, row_of);
  if (as_read_ok == rebased_ok) return false;
  *out = as_read_ok ? table : rebased;
  return true;
}

bool sample_table_usable(const QelParallaxBands *b, int32_t row) {
  if (!b || b->valid != 1 || b->band_count < 1 || b->band_count > 32) return false;
  const bool wide = (b->total_height == 256 || b->total_height == 512) && b->layer_width == 512;
  const bool tall = (b->total_height == 768 || b->total_height == 1024 || b->total_height == 2048) &&
                    b->layer_width == 256;
  if (!wide && !tall) return false;
  return row >= 0 && row < b->total_height;
}

bool view_x_usable(int32_t view_x) { return view_x >= -2048 && view_x <= 4096; }

const QelParallaxBand *band_at(const QelParallaxBands *b, int32_t row) {
  for (int i = 0; i < b->band_count; i++) {
    const QelParallaxBand &band = b->bands[i];
    if (band.first_row <= row && row < band.end_row) return &band;
  }
  return nullptr;
}

// The bounds of actor slot k: $1000 + 48k for k <= 84.
bool actor_slot(uint16_t actor) { return actor >= 0x1000 && (actor - 0x1000) % 48 == 0 && (actor - 0x1000) / 48 <= 84; }

bool ratio_fits(uint16_t ratio, uint16_t extent) { return uint32_t(extent) * (ratio & 0xFF) <= 0xFFFF; }

// Whether the actor is a parallax controller, and its ratios when it is.
bool controller_of(const uint8_t *wram, uint16_t actor, QelParallaxController *c) {
  if ((wram16(wram, actor + 2) & 0x3F) != 0 || (wram[actor + 0x13] & 0x10) == 0) return false;
  uint16_t h, v;
  uint8_t held = 0;
  switch (wram16(wram, actor)) {
    case 0xEA26:
      h = v = 257;
      held = (wram[0x06EF] & 0x04) ? 1 : 0;
      break;
    case 0xEAA3:
    case 0xEAD7:
      h = wram16(wram, actor + 0x14);
      v = wram16(wram, actor + 0x16);
      if (h != 0 && ((h >> 8) == 0 || !ratio_fits(h, wram16(wram, 0x0692)))) return false;
      break;
    case 0xEAB4:
      h = 0;
      v = wram16(wram, actor + 0x16);
      break;
    default:
      return false;
  }
  if (v != 0 && (v < 0x100 || !ratio_fits(v, wram16(wram, 0x0696)))) return false;
  c->h_ratio = h;
  c->v_ratio = v;
  c->held = held;
  return true;
}

}  // namespace

bool QelRasterParallaxPrepareBands(const uint8_t *rom, size_t rom_size, uint8_t verified, const uint8_t *wram,
                                   size_t wram_size, QelParallaxBands *out) {
  if (!inputs_usable(rom, rom_size, verified, wram, wram_size, out, sizeof *out)) return false;
  *out = QelParallaxBands{};
  const uint16_t scene = wram16(wram, 0x0644);
  TableRules rules{};
  uint8_t scale;
  if (scene == 43 || scene == 44) {
    rules = {0x1CC0A, 0x4F, 0x4F, 512, 0xEFFF, 0xFFFFFFFFu, false, false};
    scale = 16;
  } else if (scene == 10) {
    rules = {0x1CC00, 0x0F, 0x0F, 1024, 0xEFFF, 0xFFFFFFFFu, false, false};
    scale = 1;
  } else {
    return false;
  }
  const uint16_t layer_width = scene == 10 ? 256 : 512;
  const uint16_t camera_x = wram16(wram, 0x068A);
  if (!layer_plain(wram) || wram16(wram, 0x0694) != layer_width || wram16(wram, 0x0698) != rules.target ||
      wram16(wram, 0x0690) > rules.target - 224)
    return false;
  QelParallaxBands table{};
  BandSource sources[32];
  uint8_t marker;
  if (!read_table(rom, wram, rules, scene, camera_x, layer_width, &table, sources, &marker)) return false;
  table.scale = scale;
  *out = table;
  return true;
}

bool QelRasterParallaxPrepare(const uint8_t *rom, size_t rom_size, uint8_t verified, const uint8_t *wram,
                              size_t wram_size, const uint16_t *captured, size_t line_count, QelParallaxBands *out) {
  if (!inputs_usable(rom, rom_size, verified, wram, wram_size, out, sizeof *out)) return false;
  if (!captured_usable(captured, line_count, out, sizeof *out)) return false;
  *out = QelParallaxBands{};
  const uint16_t scene = wram16(wram, 0x0644);
  if (scene != 21 && scene != 26 && scene != 28) return false;
  const uint16_t camera_x = wram16(wram, 0x068A);
  if (!layer_plain(wram) || wram16(wram, 0x0694) != 512 || wram16(wram, 0x0698) != 256 ||
      wram16(wram, 0x0690) != 0)
    return false;
  const TableRules rules{0x1CC02, 0x0F, 0x4F, 256, 0xFBFF, 2048, false, true};
  QelParallaxBands table{};
  BandSource sources[32];
  uint8_t marker;
  if (!read_table(rom, wram, rules, scene, camera_x, 512, &table, sources, &marker)) return false;
  table.scale = marker < 0x40 ? 1 : 16;

  // The first 224 rows are the picture; line 224 repeats the last of them.
  auto row_of = [](int32_t j) { return j < 223 ? j : 223; };
  const uint16_t anchor = wram16(wram, 0x06E4);
  bool any_ratio = false;
  for (int i = 0; i < table.band_count; i++) any_ratio |= table.bands[i].ratio != 0;
  const auto base_of = [&](int i, const QelParallaxBand &band) {
    if (band.ratio == 0) {
      const int32_t anchor_units = table.scale == 16 ? int32_t(anchor) << 4 : int32_t(anchor);
      return int32_t(sources[i].scroll_word) - anchor_units - sources[i].offset;
    }
    return (int32_t(camera_x) - anchor) * (band.ratio & 0xFF) / (band.ratio >> 8) + sources[i].offset;
  };
  return pick_variant(table, captured, row_of, !(camera_x < anchor && any_ratio), base_of, out);
}

bool QelRasterParallaxPrepareWall(const uint8_t *rom, size_t rom_size, uint8_t verified, const uint8_t *wram,
                                  size_t wram_size, const uint16_t *captured, size_t line_count,
                                  QelParallaxBands *out) {
  if (!inputs_usable(rom, rom_size, verified, wram, wram_size, out, sizeof *out)) return false;
  if (!captured_usable(captured, line_count, out, sizeof *out)) return false;
  *out = QelParallaxBands{};
  const uint16_t scene = wram16(wram, 0x0644);
  uint32_t pointer_at;
  switch (scene) {
    case 130: case 131: case 134: case 135: case 136: case 139: pointer_at = 0x1CC3C; break;
    case 133: pointer_at = 0x1CC42; break;
    case 138: pointer_at = 0x1CC3E; break;
    default: return false;
  }
  const uint16_t height = wram16(wram, 0x0698);
  const uint16_t camera_y = wram16(wram, 0x0690);
  const uint16_t camera_x = wram16(wram, 0x068A);
  if (height != 768 && height != 1024 && height != 2048) return false;
  if (!layer_plain(wram) || wram16(wram, 0x0694) != 256 || camera_y > height - 224) return false;
  const TableRules rules{pointer_at, 0x0F, 0x0F, height, 0xEFFF, 8192, true, false};
  QelParallaxBands table{};
  BandSource sources[32];
  uint8_t marker;
  if (!read_table(rom, wram, rules, scene, camera_x, 256, &table, sources, &marker)) return false;
  table.scale = 1;

  auto row_of = [camera_y](int32_t j) { return int32_t(camera_y) + j; };
  // The rebased bases count only for an anchor within the camera's reach;
  // with the camera at most 2048, only an anchor to its right can be out.
  const int32_t from_anchor = int32_t(camera_x) - wram16(wram, 0x06E4);
  const auto base_of = [&](int i, const QelParallaxBand &band) {
    return floordiv(from_anchor * (band.ratio & 0xFF), band.ratio >> 8) + sources[i].offset;
  };
  return pick_variant(table, captured, row_of, from_anchor >= -2048, base_of, out);
}

bool QelRasterParallaxSample(const QelParallaxBands *bands, int32_t row, int32_t view_x, uint16_t *scroll) {
  if (!scroll || !sample_table_usable(bands, row) || !view_x_usable(view_x)) return false;
  const QelParallaxBand *band = band_at(bands, row);
  if (!band) return false;
  int32_t shift;
  if (band->ratio != 0) {
    if (band->ratio < 0x100) return false;
    const int32_t num = band->ratio & 0xFF, den = band->ratio >> 8;
    shift = floordiv(view_x * num, den) - int32_t(bands->camera_x) * num / den;
  } else {
    shift = (view_x - int32_t(bands->camera_x)) * bands->scale;
  }
  *scroll = uint16_t(((int32_t(band->base) + shift) >> 4) & 0x3FF);
  return true;
}

int32_t QelRasterParallaxBandShift(const QelParallaxBands *bands, int32_t row, int32_t view_x) {
  if (!sample_table_usable(bands, row) || !view_x_usable(view_x)) return 0;
  const QelParallaxBand *band = band_at(bands, row);
  if (!band || band->ratio < 0x100) return 0;
  const int32_t num = band->ratio & 0xFF, den = band->ratio >> 8;
  return floordiv(floordiv(view_x * num, den), 16) - (num * int32_t(bands->camera_x) / den) / 16;
}

bool QelRasterParallaxBandRows(const QelParallaxBands *bands, int32_t row, int32_t *first, int32_t *end) {
  if (!first || !end || !sample_table_usable(bands, row)) return false;
  const QelParallaxBand *band = band_at(bands, row);
  if (!band) return false;
  *first = band->first_row;
  *end = band->end_row;
  return true;
}

bool QelRasterParallaxFindController(const uint8_t *wram, size_t wram_size, QelParallaxController *out) {
  if (!out) return false;
  *out = QelParallaxController{};
  if (!wram || wram_size < kMinWram || overlaps(out, sizeof *out, wram, wram_size)) return false;
  QelParallaxController found{};
  uint16_t previous = 0, actor = wram16(wram, 0x0056);
  for (int visited = 0; actor != 0; visited++) {
    // 85 slots: a list that goes on is broken.
    if (visited == 85 || !actor_slot(actor) || wram16(wram, actor + 4) != previous) return false;
    QelParallaxController candidate{};
    if (controller_of(wram, actor, &candidate)) {
      if (found.found) return false;  // two drivers: neither rule is known
      found = candidate;
      found.found = 1;
    }
    previous = actor;
    actor = wram16(wram, actor + 6);
  }
  found.walk_complete = previous == wram16(wram, 0x0058) ? 1 : 0;
  *out = found;
  return found.found != 0;
}

void QelWorldBandsPrepare(QelWorldBands *state, const uint8_t *rom, size_t rom_size, uint8_t verified,
                          const uint8_t *wram, size_t wram_size, const uint16_t *captured, size_t line_count,
                          bool one_epoch) {
  if (!state) return;
  *state = QelWorldBands{};
  QelRasterParallaxFindController(wram, wram_size, &state->controller);
  if (!QelRasterParallaxPrepareBands(rom, rom_size, verified, wram, wram_size, &state->bands))
    state->bands = QelParallaxBands{};
  if (!state->controller.walk_complete || !one_epoch) return;
  if (!QelRasterParallaxPrepare(rom, rom_size, verified, wram, wram_size, captured, line_count, &state->background))
    state->background = QelParallaxBands{};
  if (!QelRasterParallaxPrepareWall(rom, rom_size, verified, wram, wram_size, captured, line_count, &state->wall))
    state->wall = QelParallaxBands{};
}
