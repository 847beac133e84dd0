// The world renderer's diagnostics: the audit stream and the change log of
// every frame end, and the picture dumps and source packets of a drawn
// frame. None of it may stop a frame: every failure only shows in the
// written result.
#include "game/world/world_audit.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "game/world/world_compose.h"
#include "game/world/world_cull_patch.h"
#include "game/world/world_services.h"
#include "game/world/world_state.h"
#include "host/services/paths/exe_paths.h"
#include "host/services/state/host_state.h"
#include "runtime/cpu/cpu_state.h"
#include "runtime/regio/regio.h"
#include "runtime/switches/switches.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr int kNativeW = 256, kNativeH = 224;
constexpr size_t kWramBytes = 0x20000;
// One native picture at four bytes a pixel: 256 * 224 * 4 = 229376 bytes.
constexpr size_t kFrameBytes = size_t(kNativeW) * kNativeH * 4;
// A file name this long or longer is a failed file, whatever the system
// would make of it.
constexpr size_t kNameLimit = 4096;

constexpr uint32_t kMode7Parameters = 0x00B0;  // 32 bytes of the game's mode-7 set-up

// Lives across frames: it holds the flag that the single picture dump is done and the state of the
// play log.
QelWorldDiagnostics s_diagnostics;

// Reads a little-endian word, with both byte addresses wrapped at 128 KB, so a word at 0x1FFFF
// takes its high byte from address 0. Without work RAM it reads 0, which lets the records be
// written before a machine exists.
uint16_t wram_word(const uint8_t *wram, uint32_t a) {
  if (!wram) return 0;
  return uint16_t(wram[a % kWramBytes] | wram[(a + 1) % kWramBytes] << 8);
}

const uint8_t *live_wram() { return g_snes ? g_snes->ram : nullptr; }

const char *boolean(bool b) { return b ? "true" : "false"; }

// Clamps the counter to the array, so loops over the epochs stay in bounds even when it is
// negative or has passed kQelWorldEpochs.
int32_t epochs_recorded(const QelWorldState *w) {
  return w->epoch_count < 0 ? 0 : (w->epoch_count > kQelWorldEpochs ? kQelWorldEpochs : w->epoch_count);
}

// Packs the three window selects with w12sel in the low byte: 0x01, 0x02 and 0x03 with a zero
// reserved byte give 0x00030201.
uint32_t window_word(const PpuRegisterBlock &r) {
  return uint32_t(r.w12sel) | uint32_t(r.w34sel) << 8 | uint32_t(r.wobjsel) << 16 | uint32_t(r.reserved) << 24;
}

// ---- the audit stream ----

void write_frame_record(FILE *f, const QelWorldState *w, uint32_t resume_pc, int line_count, int irqs_run) {
  const CpuState &c = g_cpu;
  // The object count is reported only for a ready frame that is not a plate; otherwise "parts" is
  // 0.
  const bool parts = w->ready && !w->plate;
  // One JSON object per line. "epochs" is the raw counter here, while the packet descriptions
  // print the clamped one.
  std::fprintf(f,
               "{\"frame\":%u,\"resume_pc\":%u,\"A\":%u,\"X\":%u,\"Y\":%u,\"S\":%u,\"D\":%u,\"DB\":%u,\"PB\":%u,"
               "\"P\":%u,\"E\":%u,\"M\":%u,\"IX\":%u,\"N\":%u,\"V\":%u,\"Z\":%u,\"C\":%u,\"I\":%u,\"DF\":%u,"
               "\"cycles\":%llu,\"master_cycles\":%llu,\"hdma_lines\":%u,\"irq_count\":%u,"
               "\"simulation_width\":256,\"simulation_height\":224,\"width\":%d,\"height\":%d,\"compose\":%llu,"
               "\"publish\":%llu,\"epochs\":%d,\"parts\":%u,\"ready\":%s,\"reason\":\"%s\"}\n",
               w->frame, resume_pc, c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P, c.E, c.M, c.Xf, c.N, c.V, c.Z, c.C,
               c.I, c.Dflag, (unsigned long long)c.cycles, (unsigned long long)c.master, unsigned(line_count),
               unsigned(irqs_run), w->width, w->height, (unsigned long long)w->compose_count,
               (unsigned long long)w->publish_stamp, w->epoch_count,
               parts ? unsigned(w->visual.object_count) : 0u, boolean(w->ready), w->reason ? w->reason : "uninitialized");
}

void write_policy_record(FILE *f, const QelWorldState *w) {
  std::fprintf(f,
               "{\"kind\":\"policy\",\"frame\":%u,\"simulation_ticks\":%u,\"draw_calls\":%u,"
               "\"presentation_calls\":%u,\"cull_operands\":[",
               w->frame, w->simulation_ticks, w->frame, w->presentation_calls);
  // The operands are fetched anew for each record, so the line shows the values at this frame end.
  uint16_t operands[kQelCullPatchOperands];
  QelCullPatchOperands(operands);
  for (int k = 0; k < kQelCullPatchOperands; k++) std::fprintf(f, "%s%u", k ? "," : "", unsigned(operands[k]));
  const QelWorldView &v = w->view;
  // The native position is printed as an unsigned 16-bit word, so -1 appears as 65535, while the
  // origin keeps its sign.
  std::fprintf(f, "],\"world_view\":[%d,%d,%u,%u,%u,%u,%u,%u,%u,%u]}\n", v.origin_x, v.origin_y, unsigned(v.width),
               unsigned(v.height), unsigned(uint16_t(v.native_x)), unsigned(uint16_t(v.native_y)),
               unsigned(v.left_void), unsigned(v.right_void), unsigned(v.top_void), unsigned(v.bottom_void));
}

// Written only when the renderer is on but the frame is not ready. It gathers the live work RAM
// and PPU registers beside the capture's own findings, so a refusal can be traced to its cause
// from the stream alone.
void write_refusal_record(FILE *f, const QelWorldState *w) {
  const uint8_t *m = live_wram();
  static const PpuRegisterBlock kNone{};
  // Without a PPU the record shows all registers as zero instead of being left out.
  const PpuRegisterBlock &r = g_ppu ? g_ppu->r : kNone;
  // The display register is split into its top bit and low four bits: 0x8F gives blank 1 and
  // brightness 15. The two camera words are printed as signed values.
  std::fprintf(f,
               "{\"kind\":\"refused\",\"frame\":%u,\"scene\":%u,\"pending\":%u,\"layout\":%u,"
               "\"size\":[%u,%u,%u,%u],\"camera\":[%d,%d],\"bgmode\":%u,\"mosaic\":%u,\"windowsel\":%u,"
               "\"windowed\":[%u,%u],\"maps\":[%u,%u,%u],\"main\":%u,\"sub\":%u,\"cgwsel\":%u,\"cgadsub\":%u,"
               "\"hdma\":%u,\"blank\":%u,\"brightness\":%u,\"oam_differs\":[%u,%u,%u,%u],\"objects\":[%u,%u,%u]}\n",
               w->frame, wram_word(m, kQelSceneId), wram_word(m, 0x0642), wram_word(m, 0x06EE),
               wram_word(m, 0x0692), wram_word(m, 0x0696), wram_word(m, 0x0694), wram_word(m, 0x0698),
               int(int16_t(wram_word(m, 0x068A))), int(int16_t(wram_word(m, 0x068E))), r.bgmode, r.mosaic,
               window_word(r), r.tmw, r.tsw, r.bg1sc, r.bg2sc, r.bg3sc, r.tm, r.ts, r.cgwsel, r.cgadsub,
               unsigned(g_kestrune_last_hdmaen), unsigned(r.inidisp >> 7), unsigned(r.inidisp & 0x0F),
               unsigned(w->captured_differs), unsigned(w->published_differs), unsigned(w->differs_objects_captured),
               unsigned(w->differs_compose_captured), unsigned(w->visual.result), unsigned(w->visual.object_count),
               unsigned(w->visual.scene));
}

// ---- files of a packet ----

// stem + suffix into `name`; false when the whole name does not fit under
// the limit.
bool packet_name(char (&name)[kNameLimit], const char *stem, const char *suffix) {
  const size_t a = std::strlen(stem), b = std::strlen(suffix);
  // The sum leaves out the terminator, so the longest name accepted is 4095 characters and the
  // terminator fills the last byte.
  if (a + b >= kNameLimit) return false;
  std::memcpy(name, stem, a);
  std::memcpy(name + a, suffix, b + 1);
  return true;
}

bool write_blob(const char *stem, const char *suffix, const void *bytes, size_t size) {
  char name[kNameLimit];
  if (!packet_name(name, stem, suffix)) return false;
  FILE *f = std::fopen(name, "wb");
  if (!f) return false;
  const bool whole = std::fwrite(bytes, 1, size, f) == size;
  // The close comes first in the test so that it runs even after a short write; its own failure
  // counts too, because buffered bytes may only reach the disk there.
  return std::fclose(f) == 0 && whole;
}

// The exporters treat the two failures differently: a short file still gets its description, an
// unopened one ends the packet at once.
enum class EpochFile { Written, Short, Unopened };

// Every recorded epoch in turn: VRAM and CGRAM, and with `with_wram` its
// copy of low work RAM.
EpochFile write_epochs(const char *stem, const char *suffix, const QelWorldState *w, bool with_wram) {
  char name[kNameLimit];
  if (!packet_name(name, stem, suffix)) return EpochFile::Unopened;
  FILE *f = std::fopen(name, "wb");
  if (!f) return EpochFile::Unopened;
  bool whole = true;
  // After the first short write the remaining writes are skipped, so the file is a clean prefix of
  // the epochs in recorded order.
  for (int32_t e = 0; e < epochs_recorded(w); e++) {
    const QelWorldEpoch &ep = w->epochs[e];
    whole = whole && std::fwrite(ep.vram, 1, sizeof ep.vram, f) == sizeof ep.vram;
    whole = whole && std::fwrite(ep.cgram, 1, sizeof ep.cgram, f) == sizeof ep.cgram;
    if (with_wram) whole = whole && std::fwrite(ep.wram, 1, sizeof ep.wram, f) == sizeof ep.wram;
  }
  whole = std::fclose(f) == 0 && whole;
  return whole ? EpochFile::Written : EpochFile::Short;
}

// The line entries and the ending both descriptions share. A packet is
// complete when every line names an epoch that was recorded.
void write_lines(FILE *f, const QelWorldState *w) {
  std::fputs("\"lines\":[", f);
  bool complete = true;
  for (int l = 0; l < kQelWorldLines; l++) {
    const QelWorldLineBlock &b = w->lines[l];
    // Epoch numbers count from 0, so with 3 recorded epochs a line naming epoch 3 makes the packet
    // incomplete.
    complete = complete && b.epoch < epochs_recorded(w);
    std::fprintf(f, "%s{\"epoch\":%u,\"regs\":\"", l ? "," : "", unsigned(b.epoch));
    // The registers are written as raw memory, two hex digits a byte, so a reader of the packet
    // depends on the field order of the register block.
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&b.regs);
    for (size_t i = 0; i < sizeof b.regs; i++) std::fprintf(f, "%02x", bytes[i]);
    std::fputs("\"}", f);
  }
  std::fprintf(f, "],\"complete\":%s}\n", boolean(complete));
}

// Writes the JSON that tells a reader how to interpret the binary files of the packet. `mode7`
// selects the schema and must agree with the `with_wram` choice made for the epochs file.
bool write_description(const char *stem, const char *suffix, const QelWorldState *w, bool mode7) {
  char name[kNameLimit];
  if (!packet_name(name, stem, suffix)) return false;
  FILE *f = std::fopen(name, "w");
  if (!f) return false;
  const QelWorldView &v = w->view;
  const unsigned nx = uint16_t(v.native_x), ny = uint16_t(v.native_y);
  if (mode7) {
    const QelMode7Perspective &p = w->perspective;
    // The fixed epoch size is 65536 bytes of VRAM plus 512 of CGRAM, 66048 in all. A change to
    // what write_epochs stores must change this number too.
    std::fprintf(f,
                 "{\"schema\":\"qel-mode7-plane-source-v1\",\"frame\":%u,\"ready\":%s,\"composition_paired\":false,"
                 "\"width\":%d,\"height\":%d,\"native_x\":%u,\"native_y\":%u,\"perspective_validated\":%s,"
                 "\"initial_divisor\":%u,\"increment\":%u,\"cosine\":%d,\"sine\":%d,\"epoch_bytes\":66048,"
                 "\"epochs\":%d,",
                 w->frame, boolean(w->ready), w->width, w->height, nx, ny, boolean(w->perspective_verified),
                 unsigned(p.scale), unsigned(p.step), int(p.cosine), int(p.sine), epochs_recorded(w));
  } else {
    const Ppu &s = w->snapshot;
    // Here each epoch also carries 65536 bytes of work RAM, which makes 131584. The scene is taken
    // from the published work RAM, not the live one, so it belongs to the picture being described.
    std::fprintf(f,
                 "{\"schema\":\"qel-world-source-v1\",\"frame\":%u,\"scene\":%u,\"ready\":%s,\"reason\":\"%s\","
                 "\"width\":%d,\"height\":%d,\"world_x\":%d,\"world_y\":%d,\"native_x\":%u,\"native_y\":%u,"
                 "\"compose\":%llu,\"publish\":%llu,\"epochs\":%d,\"epoch_bytes\":131584,"
                 "\"epoch_layout\":\"VRAM65536-CGRAM512-WRAM65536-LE\",\"even_frame\":%s,\"mosaic_start_line\":%u,"
                 "\"frame_interlace\":%s,",
                 w->frame, unsigned(wram_word(w->published_wram, kQelSceneId)), boolean(w->ready),
                 w->reason ? w->reason : "unknown", w->width, w->height, v.origin_x, v.origin_y, nx, ny,
                 (unsigned long long)w->compose_count, (unsigned long long)w->publish_stamp, epochs_recorded(w),
                 boolean(!s.odd_field), unsigned(s.mosaic_start_line), boolean(s.interlace));
  }
  write_lines(f, w);
  // The stream's error flag has to be read before the close, after which the stream may no longer
  // be used.
  const bool ok = !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

bool export_mode7(const char *stem, const uint32_t *native, const QelWorldState *w) {
  // With no recorded epoch there is no work RAM copy to take the parameters from, so nothing is
  // written at all.
  if (!w->capture_armed || epochs_recorded(w) < 1) return false;
  bool ok = write_blob(stem, ".mode7.field.bgra", native, kFrameBytes);
  // Line 0's epoch, kept an index whatever the capture left in it.
  const int32_t e = w->lines[0].epoch < epochs_recorded(w) ? w->lines[0].epoch : 0;
  // The call stands before `&& ok` so that this file is still tried after an earlier one failed;
  // the result remembers any failure.
  ok = write_blob(stem, ".mode7.parameters.bin", w->epochs[e].wram + kMode7Parameters, 32) && ok;
  if (w->ready) {
    // A negative width or height counts as 0, which keeps the conversion to size_t from producing
    // a huge size.
    const size_t bytes = size_t(w->width > 0 ? w->width : 0) * size_t(w->height > 0 ? w->height : 0) * 4;
    // The size test comes first, so a plane larger than the picture buffer is never read; the
    // packet then reports failure but goes on.
    ok = bytes <= sizeof w->picture && write_blob(stem, ".mode7.plane.bgrx", w->picture, bytes) && ok;
  }
  const EpochFile epochs = write_epochs(stem, ".mode7.epochs.bin", w, false);
  if (epochs == EpochFile::Unopened) return false;
  ok = epochs == EpochFile::Written && ok;
  return write_description(stem, ".mode7.json", w, true) && ok;
}

bool export_field(const char *stem, const uint32_t *native, const QelWorldState *w) {
  // Unlike the mode-7 packet, this one also needs a paired frame, since it puts published work RAM
  // and OAM beside the captured epochs.
  if (!w->capture_armed || !w->paired || epochs_recorded(w) < 1) return false;
  bool ok = write_blob(stem, ".active.wram.bin", w->published_wram, sizeof w->published_wram);
  ok = write_blob(stem, ".hud.bgra", w->hud_capture, kFrameBytes) && ok;
  ok = write_blob(stem, ".field.bgra", native, kFrameBytes) && ok;
  ok = write_blob(stem, ".published.oam.bin", w->published_oam, sizeof w->published_oam) && ok;
  // The epochs include work RAM here, matching the layout that the field description declares.
  const EpochFile epochs = write_epochs(stem, ".epochs.bin", w, true);
  if (epochs == EpochFile::Unopened) return false;
  ok = epochs == EpochFile::Written && ok;
  return write_description(stem, ".source.json", w, false) && ok;
}

// ---- picture dumps ----

// Whether `list` (decimal numbers separated by commas) names `frame`.
bool list_names(const char *list, uint32_t frame) {
  const char *p = list;
  while (*p) {
    char *end = nullptr;
    const unsigned long long n = std::strtoull(p, &end, 10);
    // For "60,,180" and frame 180 the empty item converts nothing and is passed over, then 180
    // matches. The comparison is made in 64 bits, so a number beyond 32 bits cannot wrap round to
    // a frame.
    if (end != p && n == frame) return true;
    const char *comma = std::strchr(p, ',');
    if (!comma) break;
    p = comma + 1;
  }
  return false;
}

void dump_listed(const char *path, const uint32_t *out, int out_pitch, const uint32_t *native, int width,
                 int height, const QelWorldState *w) {
  char name[kNameLimit];
  const int n = std::snprintf(name, sizeof name, "%s.%u.ppm", path, w->frame);
  // The frame number goes into the name, so each listed frame gets its own files: path "out" at
  // frame 120 gives "out.120.ppm". A name that does not fit is skipped, not cut.
  if (n < 0 || size_t(n) >= sizeof name) return;
  QelWorldWritePpm(name, out, out_pitch, width, height);
  if (!w->source_packet) return;
  // The picture's full name is the stem, giving "out.120.ppm.hud.bgra". A listed dump adds only
  // these two files and never the epochs or a description.
  write_blob(name, ".hud.bgra", w->hud_capture, kFrameBytes);
  write_blob(name, ".field.bgra", native, kFrameBytes);
}

void dump_single(const char *path, const char *when, const uint32_t *out, int out_pitch, const uint32_t *native,
                 int width, int height, QelWorldState *w) {
  char *end = nullptr;
  const unsigned long long n = std::strtoull(when, &end, 10);
  // A frame can be drawn more than once, and the flag limits the dump to its first successful
  // write. It is set only after success, so a failed write is tried again if the same frame is
  // drawn again.
  if (end == when || n != w->frame || s_diagnostics.dump_written) return;
  const bool written = QelWorldWritePpm(path, out, out_pitch, width, height);
  if (written) {
    s_diagnostics.dump_written = 1;
    if (w->source_packet) {
      const bool packet = ExportSourcePacket(path, native);
      if (w->audit_file)
        std::fprintf(w->audit_file, "{\"kind\":\"source_packet\",\"frame\":%u,\"written\":%s}\n", w->frame,
                     boolean(packet));
    }
  }
  // The picture record is written for a failed dump as well, with "written" false, and follows the
  // packet's record when there is one.
  if (w->audit_file) {
    std::fprintf(w->audit_file, "{\"kind\":\"picture\",\"frame\":%u,\"width\":%d,\"height\":%d,\"ready\":%s,"
                 "\"written\":%s}\n", w->frame, width, height, boolean(w->ready), boolean(written));
    std::fflush(w->audit_file);
  }
}

}  // namespace

QelWorldDiagnostics *QelWorldDiagnosticsRecord() { return &s_diagnostics; }

void QelWorldPlayLogFrameEnd(QelWorldPlayLog *log, const char *folder, long long seconds, uint32_t mark,
                             const QelWorldState *w, const uint8_t *wram) {
  // The marker file is looked for only at the first call. If it is missing, or the folder is
  // unknown, the log stays off until this record is cleared.
  if (!log->asked) {
    log->asked = 1;
    char path[kNameLimit];
    // The folder is joined to the name directly, so it must end with a separator.
    if (!folder || std::snprintf(path, sizeof path, "%sdiagnostics/on.txt", folder) >= int(sizeof path)) return;
    // Asked without opening: the frame end allocates nothing, this first
    // one included.
    if (::access(path, R_OK) != 0) return;
    if (std::snprintf(path, sizeof path, "%sdiagnostics/renderer-%lld.txt", folder, seconds) >= int(sizeof path))
      return;
    log->file = std::fopen(path, "w");
    // Starting from the current mark keeps a mark set before the log opened from being written as
    // a new one.
    log->last_mark = mark;
  }
  if (!log->file) return;
  const uint32_t scene = wram_word(wram, kQelSceneId);
  const bool mark_moved = mark != log->last_mark;
  // Reasons are compared by text, not by pointer. When just one of them is null the first test
  // already decides, so strcmp never receives a null.
  const bool reason_moved = (log->last_reason == nullptr) != (w->reason == nullptr) ||
                            (w->reason && std::strcmp(w->reason, log->last_reason) != 0);
  // The first line is written unconditionally; later ones need a change of mark, reason, scene or
  // width. A camera move or a new height alone adds nothing.
  if (log->logged && !mark_moved && !reason_moved && scene == log->last_scene && w->width == log->last_width) return;
  if (mark_moved) std::fprintf(log->file, "MARK %u ", mark);
  // The scene is in hex and the other numbers in decimal. The last two are the words that
  // write_refusal_record prints as the camera.
  std::fprintf(log->file, "%u %02X %s %d %d %u %u %d %d\n", w->frame, scene, w->reason ? w->reason : "none",
               w->width, w->height, unsigned(wram_word(wram, 0x09A2)), unsigned(wram_word(wram, 0x09A4)),
               int(int16_t(wram_word(wram, 0x068A))), int(int16_t(wram_word(wram, 0x068E))));
  std::fflush(log->file);
  log->logged = 1;
  log->last_mark = mark;
  // Only the pointer is kept, so the reason's text must stay valid and unchanged until the next
  // frame end compares against it.
  log->last_reason = w->reason;
  log->last_width = w->width;
  log->last_scene = scene;
}

void QelWorldAuditFrameEnd(uint32_t resume_pc, int line_count, int irqs_run) {
  QelWorldState *w = QelWorldStateRecord();
  if (FILE *f = w->audit_file) {
    write_frame_record(f, w, resume_pc, line_count, irqs_run);
    write_policy_record(f, w);
    if (QelWorldEnabled() && !w->ready) write_refusal_record(f, w);
    // Flushed at each frame end so that the records of finished frames survive if the program then
    // stops abruptly.
    std::fflush(f);
  }
  QelWorldPlayLog &log = s_diagnostics.log;
  char folder[kNameLimit];
  // Once the log has asked, the path lookup is skipped; later calls pass a null folder, which the
  // log no longer reads.
  const bool known = log.asked || kestrune_exe_dir_path("", folder, sizeof folder);
  QelWorldPlayLogFrameEnd(&log, known && !log.asked ? folder : nullptr, (long long)std::time(nullptr),
                          g_kestrune_diag_mark, w, live_wram());
}

bool QelWorldWritePpm(const char *path, const uint32_t *pixels, int pitch, int width, int height) {
  // The pitch is in bytes and must cover a full row of four-byte pixels. The width limit also
  // protects the fixed row buffer below.
  if (!path || !pixels || width <= 0 || height <= 0 || width > kQelWorldMaxWidth || pitch / 4 < width) return false;
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  bool whole = std::fprintf(f, "P6\n%d %d\n255\n", width, height) > 0;
  uint8_t row[kQelWorldMaxWidth * 3];
  for (int y = 0; y < height && whole; y++) {
    const uint32_t *src = pixels + size_t(y) * size_t(pitch / 4);
    for (int x = 0; x < width; x++) {
      // Red, green and blue are taken from bits 16, 8 and 0, and the top byte is dropped:
      // 0xFF112233 becomes 11 22 33.
      row[x * 3 + 0] = uint8_t(src[x] >> 16);
      row[x * 3 + 1] = uint8_t(src[x] >> 8);
      row[x * 3 + 2] = uint8_t(src[x]);
    }
    whole = std::fwrite(row, 1, size_t(width) * 3, f) == size_t(width) * 3;
  }
  return std::fclose(f) == 0 && whole;
}

// Picks the packet by the kind of frame, and the order matters: a ready plate needs only the
// field, a ready actor field adds the HUD, and the rest go to the mode-7 or the field exporter. A
// plate that is not ready falls through to those two.
bool ExportSourcePacket(const char *stem, const uint32_t *native) {
  const QelWorldState *w = QelWorldStateRecord();
  if (!stem || !native) return false;
  if (w->ready && w->plate) return write_blob(stem, ".field.bgra", native, kFrameBytes);
  // The HUD file is not tried when the field file fails, unlike in the two exporters.
  if (w->ready && w->actor_field)
    return write_blob(stem, ".field.bgra", native, kFrameBytes) &&
           write_blob(stem, ".hud.bgra", w->hud_capture, kFrameBytes);
  if (w->mode7_plane) return export_mode7(stem, native, w);
  return export_field(stem, native, w);
}

void QelWorldDrawDiagnostics(const uint32_t *out, int out_pitch, const uint32_t *native, int width, int height) {
  const char *path = switch_text(SwitchId::QelWorldOutput);
  const char *when = switch_text(SwitchId::QelWorldOutputFrame);
  if (!path || !*path || !when) return;
  QelWorldState *w = QelWorldStateRecord();
  // A comma selects list mode, where the path is a stem. A lone "120" writes to the path itself,
  // while "120," puts the same frame under a numbered name.
  if (std::strchr(when, ',')) {
    if (list_names(when, w->frame)) dump_listed(path, out, out_pitch, native, width, height, w);
  } else {
    dump_single(path, when, out, out_pitch, native, width, height, w);
  }
}
