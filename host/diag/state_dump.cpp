/*
 * Writes one snapshot of the machine as a set of files that share a folder and a name and differ
 * by suffix. snes_state_dump checks the name, then handles the picture, memories, registers,
 * tables and sound unit in turn, reading them from the global machine state. Binary parts go
 * through write_blob and text parts through open_text; both get their path from dump_path. A
 * failed part does not stop the later ones. Failures are gathered in the return value, except that
 * the JSON files and the tables of write_tables only print a message when they cannot be opened.
 */
#include "host/diag/state_dump.h"
#include "snes/superfx/superfx.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/diag/frame_dump.h"
#include "host/services/trace/audio_trace.h"
#include "runtime/common/le.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "runtime/state/state_stream.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/dma/dma.h"
#include "snes/machine/snes.h"
#include "snes/ppu/ppu.h"

namespace {

constexpr int kMaxWrites = 65536;

// A null or empty folder gives a path relative to the working directory. Folder "out", name "a"
// and suffix ".vram.bin" give "out/a.vram.bin".
std::string dump_path(const char *dir, const char *name, const char *suffix) {
  std::string path;
  if (dir && *dir) path = std::string(dir) + "/";
  return path + name + suffix;
}

// The caller closes the file. On null the message has already been printed, so callers just skip
// that file.
FILE *open_text(const char *dir, const char *name, const char *suffix) {
  const std::string path = dump_path(dir, name, suffix);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::fprintf(stderr, "state_dump: cannot open '%s'\n", path.c_str());
  return f;
}

const char *write_source(uint8_t src) {
  static const char *const kNames[] = {"cpu", "dma", "hdma", "replay"};
  return src < 4 ? kNames[src] : "?";
}

int write_picture(const char *dir, const char *name, const uint32_t *pixels, int pitch, int side, int rows) {
  // Only 256 columns of 4 bytes are kept, so a row is 1,024 bytes. `side` counts pixels and is
  // scaled by 4, while `pitch` is already in bytes: with side 8, row 2 starts 2 * pitch + 32 bytes
  // in.
  std::vector<uint8_t> raw(size_t(rows) * 1024);
  for (int y = 0; y < rows; y++)
    std::memcpy(&raw[size_t(y) * 1024], reinterpret_cast<const uint8_t *>(pixels) + size_t(pitch) * y + size_t(side) * 4,
                1024);
  int failed = write_blob(dir, name, ".fb.bgrx", raw.data(), raw.size()) != 0;
  // A 24-bit row is 256 * 3 = 768 bytes, already a multiple of 4, so BMP needs no row padding. The
  // bottom row comes first: with 224 rows, output row 0 is picture row 223.
  std::vector<uint8_t> bmp(54 + size_t(rows) * 768);
  StateDumpBmpHeader24(bmp.data(), rows);
  for (int y = 0; y < rows; y++) {
    const uint8_t *src = &raw[size_t(rows - 1 - y) * 1024];
    uint8_t *dst = &bmp[54 + size_t(y) * 768];
    for (int x = 0; x < 256; x++) std::memcpy(dst + x * 3, src + x * 4, 3);
  }
  failed |= write_blob(dir, name, ".fb.bmp", bmp.data(), bmp.size()) != 0;
  return failed;
}

void write_regs(FILE *f, uint32_t frame) {
  if (!g_ppu) return;
  const PpuRegisterBlock &r = g_ppu->r;
  std::fprintf(f, "{\n  \"frame\": %u,\n", frame);
  std::fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp, r.obsel, r.bgmode,
               r.mosaic);
  // Two register bytes packed into one number, the first in the low byte: 0x21 and 0x43 give
  // 0x4321, printed as 17185.
  std::fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", r.bg1sc, r.bg2sc, r.bg3sc, r.bg4sc,
               unsigned(r.bg12nba | r.bg34nba << 8));
  std::fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", r.bg1h, r.bg2h, r.bg3h, r.bg4h,
               r.bg1v, r.bg2v, r.bg3v, r.bg4v);
  std::fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", r.m7sel,
               r.setini, r.m7a, r.m7b, r.m7c, r.m7d, int16_t(r.m7x), int16_t(r.m7y), int16_t(r.m7h), int16_t(r.m7v));
  std::fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", unsigned(r.coldata),
               unsigned(r.w12sel | r.w34sel << 8 | r.wobjsel << 16), unsigned(r.wbglog | r.wobjlog << 8));
  std::fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", r.wh0, r.wh1, r.wh2, r.wh3);
  std::fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw);
  std::fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub);
  std::fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_kestrune_last_hdmaen);
  // Without a DMA unit "dma" stays an empty array, which is still valid JSON.
  if (g_dma) {
    for (int c = 0; c < 8; c++) {
      const DmaChannel &ch = g_dma->channel[c];
      std::fprintf(f,
                   "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
                   "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
                   c, ch.mode, ch.indirect, ch.fromB, ch.bAdr, ch.aBank, ch.aAdr, ch.indBank, ch.size, ch.hdmaActive,
                   c < 7 ? "," : "");
    }
  }
  std::fputs("  ]\n}\n", f);
}

// Each table is opened on its own, so one that cannot be created does not hold back the others.
void write_tables(const char *dir, const char *name, uint32_t frame) {
  if (FILE *f = open_text(dir, name, ".ppuw.tsv")) {
    std::unique_ptr<PpuWlogEntry[]> writes(new PpuWlogEntry[kMaxWrites]);
    int truncated = 0;
    const int n = ppu_wlog_collect(frame, writes.get(), kMaxWrites, &truncated);
    const char *note = truncated ? "\t(ring evicted part of this frame)" : "";
    std::fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", note);
    for (int i = 0; i < n; i++)
      std::fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", writes[i].frame, writes[i].line, writes[i].reg, writes[i].value,
                   write_source(writes[i].src));
    std::fclose(f);
  }
  if (FILE *f = open_text(dir, name, ".dma.tsv")) {
    int evicted = 0;
    ppudma_dma_collect(frame, nullptr, 0, &evicted);
    std::fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n",
                 evicted ? "\t(ring evicted part of this frame)" : "");
    std::fclose(f);
  }
  if (g_snes && g_snes->cart && g_snes->cart->superfx) {
    if (FILE *f = open_text(dir, name, ".gsu.tsv")) {
      std::fputs("# start_master\tstop_master\tclocks\tpc24\n", f);
      // Static storage keeps the 4,096 entries off the stack; it also means two dumps must not run
      // at the same time.
      static SuperFxJob jobs[4096];
      const size_t n = superfx_job_log(jobs, 4096);
      // A stop time of 0 gives no length to compute, so the clocks column gets -1; a job from
      // 1,000 to 1,600 gets 600.
      for (size_t i = 0; i < n; i++)
        std::fprintf(f, "%llu\t%llu\t%lld\t%06X\n", static_cast<unsigned long long>(jobs[i].start_master),
                     static_cast<unsigned long long>(jobs[i].stop_master),
                     jobs[i].stop_master ? static_cast<long long>(jobs[i].stop_master - jobs[i].start_master) : -1LL,
                     unsigned(jobs[i].pc24 & 0xFFFFFF));
      std::fclose(f);
    }
  }
}

const char *port_event_name(uint8_t kind) {
  switch (kind) {
    case kAudioEvCpuPortWrite: return "cpu_wr";
    case kAudioEvSpcPortRead: return "spc_rd";
    case kAudioEvSpcPortWrite: return "spc_wr";
    case kAudioEvCpuPortRead: return "cpu_rd";
    case kAudioEvCpuPortApply: return "cpu_ap";
    default: return "?";
  }
}

// Both tables hold the same port events of the audio trace, as far back as
// its ring reaches; the second adds the sound processor's cycle.
int write_audio_tables(const char *dir, const char *name) {
  FILE *plain = open_text(dir, name, ".apu.tsv");
  FILE *clock = open_text(dir, name, ".apu-clock.tsv");
  int failed = !plain || !clock;
  // The non-throwing allocation turns lack of memory into a failed result with header-only tables,
  // and the rest of the dump still runs.
  std::unique_ptr<AudioTracePortEvent[]> events(new (std::nothrow) AudioTracePortEvent[kAudioTracePortEvents]);
  size_t n = 0;
  if (events) {
    n = audio_trace_copy_port_events(0, kAudioTracePortEvents, events.get(), nullptr, nullptr);
  } else {
    std::fputs("state_dump: cannot allocate audio-port snapshot\n", stderr);
    failed = 1;
  }
  if (plain) failed |= std::fputs("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", plain) < 0;
  if (clock) failed |= std::fputs("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\tapu_cycle\n", clock) < 0;
  for (size_t i = 0; i < n; i++) {
    const AudioTracePortEvent &e = events[i];
    // The beam probe gave the line as an unsigned count; it is stored signed.
    char row[128];
    // The row is formatted once so that both files agree. With every number at its longest it
    // takes 75 characters, well inside the buffer.
    std::snprintf(row, sizeof row, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu", e.frame, unsigned(uint16_t(e.line)),
                  unsigned(e.dot), port_event_name(e.kind), unsigned(e.port), unsigned(e.value),
                  static_cast<unsigned long long>(e.clock));
    if (plain) failed |= std::fprintf(plain, "%s\n", row) < 0;
    if (clock) failed |= std::fprintf(clock, "%s\t%llu\n", row, static_cast<unsigned long long>(e.spc_cycle)) < 0;
  }
  if (plain) failed |= std::fclose(plain) != 0;
  if (clock) failed |= std::fclose(clock) != 0;
  return failed;
}

// Having no sound unit is not an error: nothing is written and the result is 0.
int write_sound_unit(const char *dir, const char *name) {
  if (!g_snes || !g_snes->apu) return 0;
  std::vector<uint8_t> state(kStateDumpApuBytes);
  MemorySaveLoadStream stream;
  memory_stream_open(&stream, state.data(), state.size(), true);
  // Puts the bounded transfer in place of the stream's own; this must happen before apu_saveload
  // uses the stream.
  stream.base.transfer = copy_apu_state;
  std::unique_ptr<ApuPortSchedSnapshot> sched(new ApuPortSchedSnapshot{});
  // Both captures share one lock span, so no other holder of this lock can run between them. The
  // disk work waits until the lock is released.
  RtlApuLock();
  apu_saveload(g_snes->apu, &stream.base);
  apu_port_sched_save(g_snes->apu, sched.get());
  RtlApuUnlock();
  // Only the bytes appended are written, not the whole buffer. An overflowed stream gets no state
  // file, but the scheduler file still follows.
  int failed = stream.failed ? 1 : write_blob(dir, name, ".apu-state.bin", state.data(), stream.position) != 0;
  failed |= write_blob(dir, name, ".apu-scheduler.bin", sched.get(), sizeof *sched) != 0;
  return failed;
}

}  // namespace

// The ".." test looks anywhere in the text, so "a..b" is refused while "boss.1" passes. Null and
// empty names are refused too.
bool StateDumpNameSafe(const char *name) {
  return name && *name && !std::strchr(name, '/') && !std::strstr(name, "..");
}

// Fields not set below stay 0, among them compression (0 means uncompressed). The positive height
// marks the rows as bottom-up, matching write_picture. For 224 rows the image size is 172,032 and
// the file size 172,086.
void StateDumpBmpHeader24(uint8_t *h, int rows) {
  std::memset(h, 0, 54);
  const uint32_t image = uint32_t(rows) * 768;
  h[0] = 'B';
  h[1] = 'M';
  le_store32(h + 2, 54 + image);
  le_store32(h + 10, 54);
  le_store32(h + 14, 40);
  le_store32(h + 18, 256);
  le_store32(h + 22, uint32_t(rows));
  le_store16(h + 26, 1);
  le_store16(h + 28, 24);
  le_store32(h + 34, image);
}

// A size of 0 creates an empty file and succeeds without reading `data`. A short write leaves the
// partial file in place.
int write_blob(const char *dir, const char *name, const char *suffix, const void *data, size_t size) {
  const std::string path = dump_path(dir, name, suffix);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "state_dump: cannot open '%s'\n", path.c_str());
    return -1;
  }
  const size_t written = size ? std::fwrite(data, 1, size, f) : 0;
  // Closes even after a short write; buffered data can still fail to reach the disk here.
  const bool closed = std::fclose(f) == 0;
  return written == size && closed ? 0 : -1;
}

// Failure is sticky: once a block does not fit, later smaller ones are dropped too, so the output
// has no gap. The cast relies on `base` being the first member of MemorySaveLoadStream.
void copy_apu_state(SaveLoadStream *base, void *data, size_t size) {
  auto *s = reinterpret_cast<MemorySaveLoadStream *>(base);
  if (s->failed) return;
  // Testing the size first keeps the subtraction from wrapping. At position 116,390 a block of 10
  // fits exactly, while one of 20 exceeds the limit of 116,380 and fails.
  if (size > kStateDumpApuBytes || s->position > kStateDumpApuBytes - size) {
    s->failed = 1;
    return;
  }
  if (size) std::memcpy(s->buffer + s->position, data, size);
  s->position += size;
}

// Results are joined with |=, which, unlike ||, still runs a part after an earlier one failed. A
// refused name returns -1 before a file is created; later failures return 1.
int snes_state_dump(const char *dir, const char *name, const uint32_t *pixels, int pitch, int side, int rows,
                    uint32_t frame) {
  if (!StateDumpNameSafe(name)) {
    std::fprintf(stderr, "state_dump: refusing dump name '%s'\n", name ? name : "");
    return -1;
  }
  int failed = 0;
  const bool picture = pixels && rows > 0;
  if (picture) failed |= write_picture(dir, name, pixels, pitch, side, rows);
  failed |= write_blob(dir, name, ".wram.bin", g_ram, sizeof g_ram) != 0;
  if (g_ppu) {
    failed |= write_blob(dir, name, ".vram.bin", g_ppu->vram, sizeof g_ppu->vram) != 0;
    failed |= write_blob(dir, name, ".cgram.bin", g_ppu->cgram, sizeof g_ppu->cgram) != 0;
    uint8_t oam[544];
    std::memcpy(oam, g_ppu->oam, 512);
    std::memcpy(oam + 512, g_ppu->oam_high_table, 32);
    failed |= write_blob(dir, name, ".oam.bin", oam, sizeof oam) != 0;
  }
  if (g_sram && g_sram_size) failed |= write_blob(dir, name, ".sram.bin", g_sram, g_sram_size) != 0;
  if (FILE *f = open_text(dir, name, ".regs.json")) {
    write_regs(f, frame);
    std::fclose(f);
  }
  write_tables(dir, name, frame);
  failed |= write_audio_tables(dir, name);
  failed |= write_sound_unit(dir, name);
  if (FILE *f = open_text(dir, name, ".info.json")) {
    // Without a machine the beam clock and position are written as 0.
    const uint64_t beam = g_snes ? g_snes->master_clock : 0;
    std::fprintf(f,
                 "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", \"source\": "
                 "\"kestrune\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, \"beam_master_clock\": "
                 "%llu, \"vpos\": %u, \"hpos\": %u}\n",
                 frame, picture ? rows : 0, g_snes_ppu_dbg_layer_mask, g_sram_size,
                 static_cast<unsigned long long>(g_cpu.master), static_cast<unsigned long long>(beam),
                 g_snes ? unsigned(g_snes->v) : 0u, g_snes ? unsigned(g_snes->h) : 0u);
    std::fclose(f);
  }
  return failed;
}
