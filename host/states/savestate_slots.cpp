// Slot files, thumbnail files and the live thumbnail.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "host/services/ovl/osd.h"
#include "host/states/savestate.h"
#include "runtime/common/le.h"
#include "runtime/savefile/savefile.h"
#include "runtime/snapshot/snapshot.h"

namespace {

// The capacity counts pixels, not bytes: 262144 is enough for 512 x 512, and compose_live_thumb
// refuses a picture that reports more.
constexpr size_t kComposeCapacity = 262144;

uint32_t s_live_thumb[kThumbW * kThumbH];
bool s_have_live_thumb;
SnesStateCompose s_compose;
uint32_t s_compose_buf[kComposeCapacity];

struct SlotPaths {
  char slot[192];
  char thumb[256];
};

// The thumbnail path is the slot path with ".thumb" appended. A slot path of at most 191
// characters gives 197, so the 256-byte buffer cannot cut it short.
SlotPaths paths_of(int slot) {
  SlotPaths p{};
  RtlSaveSlotPath(slot, p.slot, sizeof p.slot);
  std::snprintf(p.thumb, sizeof p.thumb, "%s.thumb", p.slot);
  return p;
}

// The slot file's size, -1 when missing.
long long slot_file_size(int slot, time_t *mtime = nullptr) {
  struct stat st {};
  if (stat(paths_of(slot).slot, &st) != 0) return -1;
  if (mtime) *mtime = st.st_mtime;
  return (long long)st.st_size;
}

// Written in place: a partial file fails the read check and shows no picture.
void write_thumb(int slot) {
  if (!s_have_live_thumb) return;
  FILE *f = std::fopen(paths_of(slot).thumb, "wb");
  if (!f) return;
  // The buffer is 57,356 bytes (12 of header plus 128 x 112 x 4). Being static keeps it off the
  // stack, but two calls must not overlap.
  static uint8_t bytes[kThumbFileSize];
  bytes[0] = 'S', bytes[1] = 'T', bytes[2] = 'H', bytes[3] = 'B';
  le_store32(bytes + 4, kThumbW);
  le_store32(bytes + 8, kThumbH);
  for (int i = 0; i < kThumbW * kThumbH; i++) le_store32(bytes + 12 + 4 * i, s_live_thumb[i]);
  std::fwrite(bytes, 1, sizeof bytes, f);
  std::fclose(f);
}

bool read_thumb(int slot, uint32_t *out) {
  FILE *f = std::fopen(paths_of(slot).thumb, "rb");
  if (!f) return false;
  static uint8_t bytes[kThumbFileSize];
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  // Length, tag and both dimensions are checked before the first pixel is copied, so a refused
  // file leaves `out` untouched.
  if (got != sizeof bytes || bytes[0] != 'S' || bytes[1] != 'T' || bytes[2] != 'H' || bytes[3] != 'B' ||
      le_load32(bytes + 4) != uint32_t(kThumbW) || le_load32(bytes + 8) != uint32_t(kThumbH))
    return false;
  for (int i = 0; i < kThumbW * kThumbH; i++) out[i] = le_load32(bytes + 12 + 4 * i);
  return true;
}

// Each early return keeps the previous live thumbnail and its flag, so a failed composition does
// not lose a usable picture.
void compose_live_thumb() {
  int w = 0, h = 0;
  if (!s_compose || !s_compose(s_compose_buf, kComposeCapacity, &w, &h)) return;
  if (w <= 0 || h <= 0 || size_t(w) * size_t(h) > kComposeCapacity) return;
  savestate_downscale(s_compose_buf, w, h, w, s_live_thumb);
  s_have_live_thumb = true;
}

}  // namespace

void savestate_downscale(const uint32_t *src, int w, int h, int stride, uint32_t *thumb) {
  for (int y = 0; y < kThumbH; y++) {
    // Nearest-neighbour sampling: with a 256 x 224 source, thumbnail pixel (1, 1) reads source
    // pixel (2, 2). A source smaller than the thumbnail repeats pixels. The 64-bit products avoid
    // overflow before the division.
    const uint32_t *row = src + size_t(int64_t(h) * y / kThumbH) * stride;
    for (int x = 0; x < kThumbW; x++) thumb[y * kThumbW + x] = row[int64_t(x) * w / kThumbW] | 0xFF000000u;
  }
}

// An empty file counts as no state. A negative slot passed in as unsigned becomes a huge number
// and fails the range test.
int snes_savestate_slot_exists(unsigned slot) { return slot <= 12 && slot_file_size(int(slot)) > 0; }

int snes_savestate_slot_thumb(unsigned slot, uint32_t *out) {
  return slot < unsigned(kStateSlots) && out && read_thumb(int(slot), out);
}

void snes_savestate_slot_label(int slot, char *buf, int size) {
  if (!buf || size <= 0) return;
  time_t mtime = 0;
  if (slot_file_size(slot, &mtime) <= 0) {
    std::snprintf(buf, size_t(size), "NEW SLOT");
    return;
  }
  struct tm local {};
  localtime_r(&mtime, &local);
  // strftime returns 0 when the text does not fit and then leaves the buffer unspecified, so it is
  // made an empty string. The format needs 17 bytes with its terminator.
  if (std::strftime(buf, size_t(size), "%Y-%m-%d %H:%M", &local) == 0) buf[0] = 0;
}

void savestate_note_load_refused(int slot) {
  if (!RtlSnapshotLastLoadWrongRom()) return;
  char text[48];
  if (slot == kQuickSaveSlot)
    std::snprintf(text, sizeof text, "Quick state is from a different ROM");
  else
    std::snprintf(text, sizeof text, "Slot %d is from a different ROM", slot + 1);
  snes_osd_push(text, 0);
}

int snes_savestate_save_slot(unsigned slot) {
  if (slot > 12) return 0;
  RtlEnsureSaveDir();
  if (!RtlSaveSnapshot(paths_of(int(slot)).slot)) return 0;
  // The thumbnail is written only after the snapshot succeeded, and comes from the live picture as
  // it stands; unlike snes_savestate_menu_note_slot_saved, this path does not ask the composer.
  write_thumb(int(slot));
  savestate_browser_thumbs_stale();
  snes_osd_push_slot_saved(int(slot) + 1);
  return 1;
}

int snes_savestate_load_slot(unsigned slot) {
  if (slot < unsigned(kStateSlots) && snes_savestate_slot_exists(slot)) {
    if (!RtlLoadSnapshot(paths_of(int(slot)).slot)) {
      savestate_note_load_refused(int(slot));
      return 0;
    }
    snes_osd_push_slot_loaded(int(slot) + 1);
    return 1;
  }
  snes_osd_push_slot_empty(int(slot) + 1);
  return 0;
}

void snes_savestate_menu_note_slot_saved(int slot) {
  // With a composer set the live thumbnail is refreshed first; otherwise write_thumb uses the last
  // frame noted.
  if (s_compose) compose_live_thumb();
  write_thumb(slot);
  if (slot <= 12) savestate_browser_thumbs_stale();
}

int snes_savestate_menu_write_slot(int slot) {
  if (slot < 0) return 0;
  RtlEnsureSaveDir();
  const SlotPaths p = paths_of(slot);
  std::printf("*** Saving %s (%s)\n", savefile_slot_label(slot).c_str(), p.slot);
  if (!RtlSaveSnapshot(p.slot)) return 0;
  snes_savestate_menu_note_slot_saved(slot);
  return 1;
}

void snes_savestate_menu_set_compose(SnesStateCompose fn) { s_compose = fn; }

void snes_savestate_menu_note_frame(const uint32_t *pixels, unsigned width, int height) {
  // Frames are ignored while the browser is open, so without a composer a save made there carries
  // the picture from before it opened.
  if (!pixels || width == 0 || height <= 0 || snes_savestate_menu_is_open()) return;
  savestate_downscale(pixels, int(width), height, int(width), s_live_thumb);
  s_have_live_thumb = true;
}

void savestate_reset_slots() {
  s_have_live_thumb = false;
  s_compose = nullptr;
}
