/*
 * Records a run as numbered PNG pictures and a WAV file, and plays controller input back from a
 * script. The functions share the one state g_hc, which Configure fills from the command line or
 * the environment; if no size was given, UseNativeSize has to supply one before a picture can be
 * taken. Then, frame by frame, the pad queries walk through the sorted script, Present scales the
 * picture onto a canvas and encodes it, and Audio appends samples. Finish completes the WAV header
 * and frees the buffers. A failure prints a line and sets a flag that stays set, rather than
 * ending the run.
 */
#include "host/capture/headless_capture.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/cli/host_args.h"
#include "host/services/process/host_process.h"
#include "runtime/common/text_line.h"

HeadlessCaptureState g_hc;

namespace {

constexpr int kCaptureRate = 48000;
// The most bytes a stored deflate block can hold, since its length field has 16 bits.
constexpr size_t kStoredBlock = 65535;

// The text may stay null only for a format without %s, as in the WAV write failure.
void fail(const char *format, const char *text = nullptr) {
  std::fprintf(stderr, format, text);
  g_hc.failed = 1;
}

void put32be(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void put32le(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Returns the running CRC without the final inversion, so a second call can continue from the
// first one's result; callers XOR with 0xFFFFFFFF at the end. The table is built on first use.
uint32_t png_crc(const uint8_t *data, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  if (!g_hc.crc_ready) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      g_hc.crc_table[i] = c;
    }
    g_hc.crc_ready = 1;
  }
  for (size_t i = 0; i < n; i++) crc = g_hc.crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// ---- input script ---------------------------------------------------------

const char *const kButtonNames[12] = {"B", "Y", "SELECT", "START", "UP", "DOWN",
                                      "LEFT", "RIGHT", "A", "X", "L", "R"};

bool blank(char c) { return c == ' ' || c == '\t'; }
bool name_end(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '+'; }

// A button's bit is its place in kButtonNames, so "start" in either case gives 1 << 3 = 0x008.
// Zero is free to mean "unknown" because a known name sets one bit.
uint16_t button_bit(const char *name, size_t len) {
  // Six is the length of the longest name, SELECT.
  if (len == 0 || len > 6) return 0;
  for (int b = 0; b < 12; b++) {
    if (std::strlen(kButtonNames[b]) != len) continue;
    bool same = true;
    for (size_t i = 0; i < len && same; i++) same = std::toupper(uint8_t(name[i])) == kButtonNames[b][i];
    if (same) return uint16_t(1u << b);
  }
  return 0;
}

// A longer input-script line is refused, not read in pieces.
constexpr size_t kMaxStepLine = 4096;

std::string word_at(const char *p) { return std::string(p, std::strcspn(p, " \t\r")); }

// One script line. True with *has_step false for a blank or comment line;
// false with the reason in *why for a line that is neither a step nor blank.
bool parse_step(std::string text, CaptureInputStep *out, bool *has_step, std::string *why) {
  *has_step = false;
  // The parser below works on a C string and would stop at the NUL, silently dropping the rest of
  // the line.
  if (text.find('\0') != std::string::npos) {
    *why = "the line holds a NUL byte";
    return false;
  }
  // Cutting the comment first lets one follow a step, and turns a line with nothing else into a
  // blank one.
  const size_t hash = text.find('#');
  if (hash != std::string::npos) text.erase(hash);
  const char *p = text.c_str();
  while (blank(*p) || *p == '\r') p++;
  if (!*p) return true;
  if (!std::isdigit(uint8_t(*p))) {
    *why = "expected '<frame> [P:]BUTTONS', got '" + word_at(p) + "'";
    return false;
  }
  long frame = 0;
  while (std::isdigit(uint8_t(*p))) {
    frame = frame * 10 + (*p++ - '0');
    // Tested after each digit, so with a 64-bit long the value stops growing long before it could
    // overflow.
    if (frame > INT32_MAX) {
      *why = "the frame number is above 2147483647";
      return false;
    }
  }
  if (*p && !blank(*p) && *p != '\r') {
    *why = "the frame number runs into '" + word_at(p) + "'";
    return false;
  }
  while (blank(*p)) p++;
  int player = 0;
  // Only a digit directly followed by a colon is a player prefix; without one the step is for
  // player 1. Players are stored from 0, so "2:" gives 1.
  if (std::isdigit(uint8_t(p[0])) && p[1] == ':') {
    if (p[0] < '1' || p[0] > '4') {
      *why = std::string("player ") + p[0] + " is not 1 to 4";
      return false;
    }
    player = p[0] - '1';
    p += 2;
    while (blank(*p)) p++;
  }
  // A step holds the full set of pressed buttons, not a change to it. "120 2:A+START" becomes
  // frame 120, player 1, mask 0x100 | 0x008 = 0x108, and a line with just a frame number releases
  // everything, as '-' does.
  uint16_t mask = 0;
  if (*p == '-') {
    p++;
    while (blank(*p) || *p == '\r') p++;
    if (*p) {
      *why = "'-' releases every button and takes nothing after it";
      return false;
    }
  }
  while (*p && *p != '\r') {
    while (blank(*p) || *p == '+') p++;
    const char *name = p;
    while (!name_end(*p)) p++;
    // Separators at the end of the line leave an empty name, which is no error.
    if (p == name) continue;
    const uint16_t bit = button_bit(name, size_t(p - name));
    if (!bit) {
      *why = "unknown button '" + std::string(name, size_t(p - name)) + "'";
      return false;
    }
    mask |= bit;
  }
  *out = {int32_t(frame), player, mask, 0};
  *has_step = true;
  return true;
}

// False means the file could not be read or memory ran out, and the caller reports it. A malformed
// line is reported here and returns true with g_hc.failed set, so the caller must test that flag
// too.
bool load_script(const char *path) {
  FILE *f = std::fopen(path, "r");
  if (!f) return false;
  bool ok = true;
  g_hc.step_capacity = 64;
  g_hc.steps = static_cast<CaptureInputStep *>(std::malloc(g_hc.step_capacity * sizeof(CaptureInputStep)));
  if (!g_hc.steps) ok = false;
  std::string line;
  bool too_long = false;
  int number = 0;
  while (ok && read_text_line(f, kMaxStepLine, &line, &too_long)) {
    number++;
    CaptureInputStep step;
    bool has_step = false;
    std::string why = "the line is longer than 4096 characters";
    if (too_long || !parse_step(line, &step, &has_step, &why)) {
      // Reported here with its line, not as an unreadable file.
      std::fprintf(stderr, "capture: %s:%d: %s\n", path, number, why.c_str());
      g_hc.failed = 1;
      std::fclose(f);
      return true;
    }
    if (!has_step) continue;
    if (g_hc.step_count == g_hc.step_capacity) {
      // The result goes to a separate pointer so that the old array is not lost when growing
      // fails; HeadlessCapture_Finish still frees it.
      void *grown = std::realloc(g_hc.steps, 2 * g_hc.step_capacity * sizeof(CaptureInputStep));
      if (!grown) {
        ok = false;
        break;
      }
      g_hc.steps = static_cast<CaptureInputStep *>(grown);
      g_hc.step_capacity *= 2;
    }
    g_hc.steps[g_hc.step_count++] = step;
  }
  if (std::ferror(f)) ok = false;
  if (std::fclose(f) != 0) ok = false;
  // A stable order for steps of the same frame and player: file order wins.
  if (ok && g_hc.step_count > 1) {
    for (size_t i = 1; i < g_hc.step_count; i++) {
      const CaptureInputStep s = g_hc.steps[i];
      size_t j = i;
      // Only strictly greater steps move, so equal ones keep their file order. As apply_steps runs
      // them in that order, the last line for a frame and player decides.
      for (; j > 0 && cmp_step(&g_hc.steps[j - 1], &s) > 0; j--) g_hc.steps[j] = g_hc.steps[j - 1];
      g_hc.steps[j] = s;
    }
  }
  return ok;
}

// Applies each step due by this frame and leaves its buttons held until the player's next step.
// The cursor only moves forward and is shared by InputWord and Pad, so frames must be asked for in
// rising order; repeating a frame is harmless, but an earlier one gets the later buttons.
void apply_steps(uint32_t frame) {
  while (g_hc.cursor < g_hc.step_count && g_hc.steps[g_hc.cursor].frame <= int64_t(frame)) {
    const CaptureInputStep &s = g_hc.steps[g_hc.cursor++];
    g_hc.pads[s.player & 3] = s.buttons;
  }
}

// ---- files ------------------------------------------------------------------

void allocate_canvas() {
  g_hc.canvas = static_cast<uint8_t *>(std::malloc(size_t(g_hc.width) * size_t(g_hc.height) * 3));
  if (!g_hc.canvas) {
    std::fprintf(stderr, "capture: cannot allocate %dx%d frame canvas\n", g_hc.width, g_hc.height);
    g_hc.failed = 1;
  }
}

bool make_dir(const char *path) {
  // When MkDirs reports failure, a directory that is already there is still accepted.
  if (MkDirs(path) == 0) return true;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_wav_header(FILE *f, uint32_t data_bytes) {
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the data.
  // 100 stereo frames are 400 data bytes, giving 436.
  put32le(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32le(h + 16, 16);
  h[20] = 1, h[21] = 0;  // PCM
  h[22] = 2, h[23] = 0;  // channels
  put32le(h + 24, kCaptureRate);
  put32le(h + 28, kCaptureRate * 4);
  h[32] = 4, h[33] = 0;
  h[34] = 16, h[35] = 0;
  std::memcpy(h + 36, "data", 4);
  put32le(h + 40, data_bytes);
  return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

// The buffer is kept from picture to picture and only grows. Growing may move it, so pointers into
// g_hc.png must be taken afterwards.
bool ensure_png_capacity(size_t need) {
  if (g_hc.png_capacity >= need) return true;
  void *grown = std::realloc(g_hc.png, need);
  if (!grown) return false;
  g_hc.png = static_cast<uint8_t *>(grown);
  g_hc.png_capacity = need;
  return true;
}

// Appends one chunk to the PNG buffer at `at`.
size_t put_chunk(size_t at, const char *type, const uint8_t *data, uint32_t length) {
  uint8_t *p = g_hc.png + at;
  put32be(p, length);
  std::memcpy(p + 4, type, 4);
  // The IDAT data is already in place and needs no copy. It has to sit right behind the type,
  // because the CRC below runs over both in one pass.
  if (length && data != p + 8) std::memmove(p + 8, data, length);
  put32be(p + 8 + length, png_crc(p + 4, length + 4) ^ 0xFFFFFFFFu);
  return at + 12 + length;
}

}  // namespace

int cmp_step(const void *a, const void *b) {
  const CaptureInputStep *x = static_cast<const CaptureInputStep *>(a);
  const CaptureInputStep *y = static_cast<const CaptureInputStep *>(b);
  if (x->frame != y->frame) return x->frame < y->frame ? -1 : 1;
  if (x->player != y->player) return x->player < y->player ? -1 : 1;
  return 0;
}

// Writes the same chunk layout as put_chunk straight to a file. Type and data are not adjacent in
// memory here, so the CRC is carried from one call to the next.
bool write_chunk(FILE *file, const char *type, const uint8_t *data, uint32_t length) {
  uint8_t head[8];
  put32be(head, length);
  std::memcpy(head + 4, type, 4);
  uint32_t crc = png_crc(head + 4, 4);
  if (length) crc = png_crc(data, length, crc);
  uint8_t tail[4];
  put32be(tail, crc ^ 0xFFFFFFFFu);
  return std::fwrite(head, 1, 8, file) == 8 && (length == 0 || std::fwrite(data, 1, length, file) == length) &&
         std::fwrite(tail, 1, 4, file) == 4;
}

// Encodes 8-bit RGB into g_hc.png and returns the file's size, or 0 when the buffer cannot grow.
// The data goes in stored, uncompressed blocks, so the size is known beforehand: 256 x 224 gives
// 224 rows of 769 bytes = 172,256, in 3 blocks, and 172,334 bytes in all.
size_t HeadlessCapture_EncodePng(const uint8_t *rgb, int width, int height) {
  const size_t row = size_t(width) * 3 + 1;
  const size_t raw = row * size_t(height);
  const size_t blocks = raw == 0 ? 1 : (raw + kStoredBlock - 1) / kStoredBlock;
  const size_t zlib = 2 + raw + 5 * blocks + 4;
  // signature, IHDR chunk, IDAT chunk, IEND chunk
  if (!ensure_png_capacity(8 + 25 + 12 + zlib + 12)) return 0;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::memcpy(g_hc.png, kSignature, 8);
  uint8_t ihdr[13];
  put32be(ihdr, uint32_t(width));
  put32be(ihdr + 4, uint32_t(height));
  ihdr[8] = 8, ihdr[9] = 2, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0;
  size_t at = put_chunk(8, "IHDR", ihdr, 13);
  // The zlib stream is built in place where the IDAT data goes.
  uint8_t *z = g_hc.png + at + 8;
  size_t n = 0;
  z[n++] = 0x78;
  z[n++] = 0x01;
  uint32_t s1 = 1, s2 = 0;
  size_t left_in_block = 0, block_left_total = raw;
  bool any_block = false;
  auto open_block = [&] {
    const size_t len = block_left_total < kStoredBlock ? block_left_total : kStoredBlock;
    // The flag marks the last block. With <=, data of exactly 65,535 bytes makes one final block,
    // in step with the rounded-up count that sized the buffer.
    z[n++] = block_left_total <= kStoredBlock ? 1 : 0;
    z[n++] = uint8_t(len), z[n++] = uint8_t(len >> 8);
    z[n++] = uint8_t(~len), z[n++] = uint8_t(~len >> 8);
    left_in_block = len;
    block_left_total -= len;
    any_block = true;
  };
  // Opens a block only when a byte needs one, so block headers stay out of the Adler-32 sums,
  // which cover just the uncompressed data.
  auto put = [&](uint8_t b) {
    if (left_in_block == 0) open_block();
    z[n++] = b;
    left_in_block--;
    s1 = (s1 + b) % 65521;
    s2 = (s2 + s1) % 65521;
  };
  for (int y = 0; y < height; y++) {
    // Each row starts with filter type 0 (none), the extra byte counted in `row`.
    put(0);
    const uint8_t *src = rgb + size_t(y) * width * 3;
    for (size_t i = 0; i < size_t(width) * 3; i++) put(src[i]);
  }
  if (!any_block) open_block();  // an empty picture still ends its stream
  put32be(z + n, (s2 << 16) | s1);
  n += 4;
  at = put_chunk(at, "IDAT", z, uint32_t(n));
  return put_chunk(at, "IEND", nullptr, 0);
}

// True when pictures or sound were asked for, even if opening them failed; false without a
// destination or after a script error, so callers need HeadlessCapture_Failed to tell. The script
// and exit frame are taken before the destination test and therefore work without a capture.
bool HeadlessCapture_Configure(const HostArgs *args) {
  // Without a size the picture's own one is taken once bring-up knows it.
  const bool sized = args && args->capture_width > 0 && args->capture_height > 0;
  g_hc.width = sized ? args->capture_width : 0;
  g_hc.height = sized ? args->capture_height : 0;
  g_hc.first_frame = args ? args->capture_from : -1;
  g_hc.last_frame = args ? args->capture_to : -1;
  g_hc.step = args && args->capture_every >= 2 ? args->capture_every : 1;
  g_hc.exit_frame = args ? args->exit_at_frame : -1;
  if (args && args->input_script && !load_script(args->input_script)) {
    std::fprintf(stderr, "capture: could not read input script '%s'\n", args->input_script);
    g_hc.failed = 1;
  }
  if (g_hc.failed) return false;
  const char *dir = args && args->capture_out ? args->capture_out : HostGetenv("CAPTURE_OUT");
  const char *wav = args && args->capture_wav ? args->capture_wav : HostGetenv("CAPTURE_WAV");
  if (!dir && !wav) return false;
  g_hc.enabled = 1;
  if (dir) {
    if (std::strlen(dir) > 1023 || !make_dir(dir)) {
      fail("capture: cannot create frame directory '%s'\n", dir);
    } else {
      std::snprintf(g_hc.frame_dir, sizeof g_hc.frame_dir, "%s", dir);
      if (sized) allocate_canvas();
    }
  }
  if (wav) {
    g_hc.wav = std::fopen(wav, "wb");
    // Flushed at once: a run that dies still leaves a readable file.
    if (!g_hc.wav || !write_wav_header(g_hc.wav, 0) || std::fflush(g_hc.wav) != 0) fail("capture: cannot start WAV '%s'\n", wav);
  }
  return true;
}

bool HeadlessCapture_Enabled() { return g_hc.enabled; }
bool HeadlessCapture_AudioEnabled() { return g_hc.enabled; }
bool HeadlessCapture_Failed() { return g_hc.failed; }

// SDL reads this variable when its video part starts, so the call has to come before that.
void HeadlessCapture_SelectVideoDriver(bool opengl) {
  if (!opengl) setenv("SDL_VIDEODRIVER", "dummy", 1);
}

// Does nothing once a size is set. Otherwise it must run before the first Present, because without
// a canvas no frame is wanted.
void HeadlessCapture_UseNativeSize(int width, int height) {
  if (g_hc.width > 0 && g_hc.height > 0) return;
  g_hc.width = width > 0 ? width : 1;
  g_hc.height = height > 0 ? height : 1;
  if (g_hc.frame_dir[0] && !g_hc.canvas) allocate_canvas();
}

void HeadlessCapture_OutputSize(int *width, int *height) {
  if (width) *width = g_hc.width;
  if (height) *height = g_hc.height;
}

int HeadlessCapture_AudioRate() { return kCaptureRate; }

bool HeadlessCapture_FrameWanted(uint32_t frame) {
  if (!g_hc.canvas) return false;
  const int64_t n = frame;
  if (g_hc.first_frame >= 0 && n < g_hc.first_frame) return false;
  if (g_hc.last_frame >= 0 && n > g_hc.last_frame) return false;
  // Counting starts at the first wanted frame, or at 1 without one: a step of 60 takes 1, 61, 121,
  // while a start of 100 with a step of 10 takes 100, 110, 120.
  const int64_t base = g_hc.first_frame >= 0 ? g_hc.first_frame : 1;
  return (n - base) % (g_hc.step < 1 ? 1 : g_hc.step) == 0;
}

void HeadlessCapture_Present(const uint32_t *pixels, int pitch, int source_width, int source_height, int dest_x,
                             int dest_y, int dest_width, int dest_height, uint32_t frame) {
  if (!HeadlessCapture_FrameWanted(frame)) return;
  if (!pixels || source_width <= 0 || source_height <= 0) {
    std::fprintf(stderr, "capture: no presented pixels for frame %u\n", frame);
    g_hc.failed = 1;
    return;
  }
  const int cw = g_hc.width, ch = g_hc.height;
  std::memset(g_hc.canvas, 0, size_t(cw) * size_t(ch) * 3);
  if (dest_width <= 0 || dest_height <= 0) dest_x = 0, dest_y = 0, dest_width = cw, dest_height = ch;
  for (int j = 0; j < dest_height; j++) {
    const int y = dest_y + j;
    if (y < 0 || y >= ch) continue;
    const uint32_t *src = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) +
                                                             size_t(int64_t(j) * source_height / dest_height) * pitch);
    uint8_t *out = g_hc.canvas + size_t(y) * cw * 3;
    for (int i = 0; i < dest_width; i++) {
      const int x = dest_x + i;
      if (x < 0 || x >= cw) continue;
      const uint32_t px = src[int64_t(i) * source_width / dest_width];
      out[x * 3] = uint8_t(px >> 16);
      out[x * 3 + 1] = uint8_t(px >> 8);
      out[x * 3 + 2] = uint8_t(px);
    }
  }
  char path[1200];
  std::snprintf(path, sizeof path, "%s/frame_%06u.png", g_hc.frame_dir, frame);
  const size_t size = HeadlessCapture_EncodePng(g_hc.canvas, cw, ch);
  FILE *f = size ? std::fopen(path, "wb") : nullptr;
  bool ok = f && std::fwrite(g_hc.png, 1, size, f) == size;
  // Buffered data may only reach the disk on closing, so a failed close counts as a failed write.
  if (f && std::fclose(f) != 0) ok = false;
  if (ok)
    g_hc.pictures++;
  else
    fail("capture: failed to write frame '%s'\n", path);
}

// Takes the difference of two rounded running totals, so rounding errors never add up: frames 1, 2
// and 3 get 799, 798 and 799, together the rounded total 2,396. The 48000 must match kCaptureRate.
int HeadlessCapture_AudioFramesFor(uint32_t frame) {
  auto upto = [](double n) { return int64_t(n * 48000 / 60.0988 + 0.5); };
  return frame == 0 ? 0 : int(upto(frame) - upto(double(frame) - 1));
}

// Here count is in stereo frames of 4 bytes. Sound keeps to the same first and last frame as the
// pictures but ignores the step, so it has no gaps.
void HeadlessCapture_Audio(const int16_t *samples, int count, uint32_t frame) {
  if (!g_hc.wav || count <= 0) return;
  if (g_hc.first_frame >= 0 && int64_t(frame) < g_hc.first_frame) return;
  if (g_hc.last_frame >= 0 && int64_t(frame) > g_hc.last_frame) return;
  if (std::fwrite(samples, 4, size_t(count), g_hc.wav) == size_t(count))
    g_hc.audio_frames += uint64_t(count);
  else
    fail("capture: WAV sample write failed\n");
}

bool HeadlessCapture_HasInput() { return g_hc.step_count > 0; }

uint32_t HeadlessCapture_InputWord(uint32_t frame) {
  apply_steps(frame);
  // Player 1 takes bits 0 to 11 and player 2 bits 12 to 23: START on the first and A on the second
  // give 0x100008.
  return (g_hc.pads[0] & 0xFFFu) | uint32_t(g_hc.pads[1] & 0xFFFu) << 12;
}

uint16_t HeadlessCapture_Pad(int player, uint32_t frame) {
  apply_steps(frame);
  return player >= 0 && player < 4 ? g_hc.pads[player] : 0;
}

int HeadlessCapture_ExitFrame() { return g_hc.exit_frame > 0 ? g_hc.exit_frame : 0; }

// The header was written with a data size of 0, so it is rewritten now that the length is known.
// The picture and sound counts and the failure flag are kept, for the summary and for
// HeadlessCapture_Failed.
void HeadlessCapture_Finish() {
  if (g_hc.wav) {
    const uint32_t data = uint32_t(g_hc.audio_frames * 4);
    bool ok = std::fseek(g_hc.wav, 0, SEEK_SET) == 0 && write_wav_header(g_hc.wav, data);
    if (std::fclose(g_hc.wav) != 0) ok = false;
    g_hc.wav = nullptr;
    if (!ok) fail("capture: WAV finalization failed\n");
  }
  std::free(g_hc.steps);
  std::free(g_hc.canvas);
  std::free(g_hc.png);
  g_hc.steps = nullptr;
  g_hc.canvas = nullptr;
  g_hc.png = nullptr;
  g_hc.png_capacity = g_hc.step_count = g_hc.step_capacity = g_hc.cursor = 0;
  if (g_hc.enabled)
    std::printf("capture: %llu frames written, %llu audio samples, present size %dx%d\n",
                (unsigned long long)g_hc.pictures, (unsigned long long)g_hc.audio_frames, g_hc.width, g_hc.height);
}
