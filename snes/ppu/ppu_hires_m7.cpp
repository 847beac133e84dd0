// Hi-res mode 7: each finished mode-7 line becomes a job that re-renders it
// at four times the resolution in both directions into the host's 4x buffer.
// A job carries everything it needs (matrix, palette, the finished row and a
// mask of the columns that show an unaltered BG1 pixel), so the workers never
// touch the Ppu record; they read only the jobs and one VRAM image.
//
// The queue's VRAM image is a copy taken with its first job: the jobs wait
// for the next flush (the next frame's line 0 at the latest), and the guest's
// uploads in between must not reach the picture of a frame already drawn.
// When VRAM changes between two queued lines the jobs queued so far are
// rendered first, so every line sees VRAM as it was when it was drawn. All
// queued jobs belong to one PPU, which drops them when it is freed.
//
// Claiming: one 64-bit word holds the batch id (bits 32-63), the batch's job
// count (bits 16-31) and the next job index (bits 0-15). A thread claims a job
// with a compare-exchange that keeps the batch id and count, so a worker that
// wakes late can never take a slot of a batch it did not see published nor
// take an index twice; the flush publishes a new word only after the previous
// batch is complete.
#include "snes/ppu/ppu_hires_m7.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "snes/ppu/ppu_internal.h"

namespace {

struct M7Job {
  uint32_t *target;
  int32_t width;
  int32_t side;
  int32_t pitch;
  int32_t a, b, c, d;
  int32_t hs, vs;
  int32_t x0, y0;
  uint8_t line;
  uint8_t hflip, vflip, fill;
  uint32_t limit;
  uint32_t palette[256];
  uint32_t native[256 + 2 * kPpuHiresM7MaxSide];
  uint8_t mask[256 + 2 * kPpuHiresM7MaxSide];
};

M7Job s_m7[kPpuHiresM7MaxJobs];
int s_m7n;                        // queued jobs (main thread only)
std::atomic<uint64_t> s_m7_next;  // batch id << 32 | count << 16 | next index
int s_m7_done;                    // under s_m7_mx
uint32_t s_m7_gen;                // under s_m7_mx; wakes the workers
bool s_m7_started;

// The workers wait on these for the rest of the process, so they are never
// destroyed: destroying a condition variable with waiters blocks the exit.
struct M7Sync {
  std::mutex mx;
  std::condition_variable cv;       // a new batch
  std::condition_variable cv_done;  // progress
};
M7Sync &m7_sync() {
  static M7Sync *sync = new M7Sync;
  return *sync;
}
std::mutex &s_m7_mx = m7_sync().mx;
std::condition_variable &s_m7_cv = m7_sync().cv;
std::condition_variable &s_m7_cv_done = m7_sync().cv_done;
uint16_t s_m7vram[0x8000];       // the queued jobs' VRAM, copied with the first
const Ppu *s_m7_owner;           // the PPU of the queued jobs
const uint16_t *s_m7vram_from;   // what the copy was taken from
uint32_t s_m7vram_gen;           // and that PPU's VRAM generation then
uint32_t s_m7_batch_id;          // main thread only
bool s_m7_inline;

inline int32_t sign13(uint16_t v) { return int32_t(int16_t(uint16_t(v << 3))) >> 3; }
inline int32_t clip11(int32_t d) { return (d & 0x3FF) - ((d & 0x2000) ? 1024 : 0); }

inline uint32_t *row_of(uint32_t *base, uint32_t pitch_bytes, int n) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(base) + size_t(n - 1) * pitch_bytes);
}

// A flip mirrors whole texels: the console shows texel 255 - p at pixel p,
// so the four sub-samples of that pixel walk back through the same texel
// from its far quarter (1023 - 4p - s), never into its neighbour.
constexpr int32_t kFlipBase4x = 4 * 256 - 1;

void render_job(const M7Job &j, const uint16_t *vram) {
  const int32_t a = j.a, b = j.b, c = j.c, d = j.d;
  for (int r = 0; r < 4; r++) {
    const int32_t y4 = j.vflip ? kFlipBase4x - 4 * int32_t(j.line) - r : 4 * int32_t(j.line) + r;
    const int32_t row_x = 4 * (a * j.hs + b * j.vs) + 1024 * j.x0 + b * y4;
    const int32_t row_y = 4 * (c * j.hs + d * j.vs) + 1024 * j.y0 + d * y4;
    uint32_t *out = j.target + size_t(r) * uint32_t(j.pitch);
    for (int col = 0; col < j.width; col++, out += 4) {
      const uint32_t native = j.native[col];
      if (!j.mask[col]) {
        out[0] = out[1] = out[2] = out[3] = native;
        continue;
      }
      for (int s = 0; s < 4; s++) {
        const int32_t u = 4 * (col - j.side) + s;
        const int32_t u4 = j.hflip ? kFlipBase4x - u : u;
        const int32_t x = (row_x + a * u4) >> 2, y = (row_y + c * u4) >> 2;
        unsigned tile;
        if (uint32_t(x | y) > j.limit) {
          if (!j.fill) {
            out[s] = native;
            continue;
          }
          tile = 0;
        } else {
          tile = vram[((y >> 11) & 0x7F) * 128 + ((x >> 11) & 0x7F)] & 0xFF;
        }
        const unsigned colour = vram[tile * 64 + ((y >> 8) & 7) * 8 + ((x >> 8) & 7)] >> 8;
        out[s] = colour ? j.palette[colour] : native;
      }
    }
  }
}

void start_workers() {
  s_m7_started = true;
  for (int i = 0; i < 2; i++) {
    try {
      std::thread(M7WorkerP).detach();
    } catch (const std::system_error &) {
      // The flushing thread renders alone.
    }
  }
}

}  // namespace

void PpuSetHiresMode7Buffer(Ppu *ppu, uint32_t *buffer, uint32_t row_pixels) {
  if (!ppu) return;
  // Queued jobs point into the bound buffer: finish them before it may go away.
  if (s_m7n && buffer != ppu->hires_m7_buffer) PpuHiresFlush();
  ppu->hires_m7_buffer = buffer;
  ppu->hires_m7_pitch = buffer ? row_pixels : 0;
}

void PpuSetHdEmissiveBuffer(Ppu *ppu, uint32_t *buffer) {
  if (ppu) ppu->hd_emissive = buffer;
}

bool PpuFrameHasHiresMode7(const Ppu *ppu, int n) {
  if (!ppu || n < 1) return false;
  const int end = n < 240 ? n : 240;
  for (int i = 0; i < end; i++)
    if (ppu->hires_m7_lines[i]) return true;
  return false;
}

bool PpuBindHiresSurface(Ppu *ppu, uint32_t *surface, uint32_t pitch_bytes) {
  if (!ppu) return false;
  if (!surface) {
    ppu->hires_surface = nullptr;
    ppu->hires_surface_pitch = 0;
    std::memset(ppu->hires_lines, 0, sizeof ppu->hires_lines);
    ppu->hires_frame = 0;
    return true;
  }
  if (pitch_bytes < 1024 || pitch_bytes > 5376 || (pitch_bytes & 3)) return false;
  ppu->hires_surface = surface;
  ppu->hires_surface_pitch = pitch_bytes;
  return true;
}

bool PpuHiresLine(const Ppu *ppu, int n) {
  if (!ppu || n < 1 || n > 240) return false;
  return ppu->hires_lines[n % 240] != 0;
}

bool PpuHiresFrame(const Ppu *ppu) { return ppu && ppu->hires_frame; }

void PpuSetHdLookup(Ppu *ppu, PpuHdLookupFn hook, void *ctx) {
  if (!ppu) return;
  ppu->hd_lookup = hook;
  ppu->hd_lookup_ctx = hook ? ctx : nullptr;
}

bool PpuQueueHiresMode7Line(Ppu *ppu, int n) {
  if (!ppu || !ppu->hires_m7_buffer || !(ppu->render_flags & kPpuRenderHiresMode7)) return false;
  if (n < 1 || n > 240 || (ppu->r.bgmode & 7) != 7) return false;
  if (s_m7n >= kPpuHiresM7MaxJobs || ppu->side_max > kPpuHiresM7MaxSide) return false;
  const int w = 256 + 2 * ppu->side_max;
  // The row must hold the whole line, in the frame buffer and in the 4x buffer.
  if (!ppu->pixels || ppu->pitch < uint32_t(4 * w) || ppu->hires_m7_pitch < uint32_t(4 * w)) return false;

  const uint16_t *vram = ppu_vram_of(ppu);
  if (s_m7n && (s_m7_owner != ppu || s_m7vram_from != vram || s_m7vram_gen != ppu->vram_gen)) PpuHiresFlush();
  if (s_m7n == 0) {
    std::memcpy(s_m7vram, vram, sizeof s_m7vram);
    s_m7_owner = ppu;
    s_m7vram_from = vram;
    s_m7vram_gen = ppu->vram_gen;
  }

  const PpuRegisterBlock &r = ppu->r;
  M7Job &j = s_m7[s_m7n];
  j.target = ppu->hires_m7_buffer + size_t(4 * (n - 1)) * ppu->hires_m7_pitch;
  j.width = w;
  j.side = ppu->side_max;
  j.pitch = int32_t(ppu->hires_m7_pitch);
  j.a = r.m7a;
  j.b = r.m7b;
  j.c = r.m7c;
  j.d = r.m7d;
  j.x0 = sign13(r.m7x);
  j.y0 = sign13(r.m7y);
  j.hs = clip11(sign13(r.m7h) - j.x0);
  j.vs = clip11(sign13(r.m7v) - j.y0);
  j.line = uint8_t(n);
  j.hflip = r.m7sel & 1;
  j.vflip = (r.m7sel >> 1) & 1;
  j.fill = (r.m7sel >> 6) & 1;
  j.limit = (r.m7sel & 0x80) ? 0x3FFFFu : 0xFFFFFFFFu;
  ppu_updateBrightnessTables(ppu);
  for (int i = 0; i < 256; i++) {
    const uint16_t c = ppu->cgram[i];
    j.palette[i] = uint32_t(ppu->bright_full[c & 31]) << 16 | uint32_t(ppu->bright_full[(c >> 5) & 31]) << 8 |
                   ppu->bright_full[(c >> 10) & 31];
  }
  std::memcpy(j.native, row_of(ppu->pixels, ppu->pitch, n), size_t(w) * 4);
  const bool bg1_main = (r.tm & g_snes_ppu_dbg_layer_mask & 1) != 0;
  const bool bg1_mosaic = (r.mosaic & 1) && (r.mosaic >> 4) != 0;
  if (bg1_main && !bg1_mosaic) {
    const uint16_t *main = ppu->main_line + kPpuLineOrigin - ppu->side_max;
    for (int col = 0; col < w; col++) {
      const uint16_t e = main[col];
      const unsigned index = e & 0xFF;
      j.mask[col] = ((e >> 8) & 0xF) == 0 && index && j.native[col] == j.palette[index];
    }
  } else {
    std::memset(j.mask, 0, sizeof j.mask);
  }
  ppu->hires_m7_lines[n - 1] = 1;
  s_m7n++;
  return true;
}

int M7Drain() {
  int rendered = 0;
  uint64_t word = s_m7_next.load();
  for (;;) {
    const uint32_t index = uint32_t(word & 0xFFFF), count = uint32_t((word >> 16) & 0xFFFF);
    if (index >= count) break;
    if (!s_m7_next.compare_exchange_weak(word, word + 1)) continue;
    render_job(s_m7[index], s_m7vram);
    rendered++;
    word = s_m7_next.load();
  }
  return rendered;
}

void M7WorkerP() {
  std::unique_lock<std::mutex> lock(s_m7_mx);
  uint32_t served = 0;
  for (;;) {
    s_m7_cv.wait(lock, [&] { return s_m7_gen != served; });
    served = s_m7_gen;
    lock.unlock();
    const int rendered = M7Drain();
    lock.lock();
    s_m7_done += rendered;
    s_m7_cv_done.notify_all();
  }
}

void PpuHiresFlush() {
  if (s_m7n == 0) return;
  if (!s_m7_started && !s_m7_inline) start_workers();
  const int count = s_m7n;
  {
    std::lock_guard<std::mutex> lock(s_m7_mx);
    s_m7_done = 0;
    s_m7_batch_id++;
    s_m7_next.store(uint64_t(s_m7_batch_id) << 32 | uint64_t(count) << 16);
    if (!s_m7_inline) {
      s_m7_gen++;
      s_m7_cv.notify_all();
    }
  }
  const int mine = M7Drain();
  {
    std::unique_lock<std::mutex> lock(s_m7_mx);
    s_m7_done += mine;
    s_m7_cv_done.wait(lock, [count] { return s_m7_done >= count; });
  }
  s_m7n = 0;
  s_m7_owner = nullptr;
}

void PpuHiresForget(const Ppu *ppu) {
  // The jobs point into the host's buffer, which may already be gone with
  // the PPU: they are dropped, not rendered.
  if (s_m7n && s_m7_owner == ppu) {
    s_m7n = 0;
    s_m7_owner = nullptr;
  }
}

void ppu_hires_m7_set_inline(bool on) { s_m7_inline = on; }

int ppu_hires_m7_queued() { return s_m7n; }
