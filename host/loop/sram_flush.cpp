/*
 * Watches the battery save for changes by comparing it, on each call, with a copy kept in the
 * caller's state. While the generation and size stay the same, a difference restarts a quiet
 * count, and a long enough run of equal passes triggers one write of the live save. A new
 * generation means emulated time has jumped, so the copy, which still holds the save from before,
 * is written instead and then replaced. The write and log functions come in as a table, so the
 * logic itself touches no file.
 */
#include "host/loop/sram_flush.h"

#include <cstdio>
#include <cstring>

#include "host/crash/host_report.h"
#include "runtime/rtl/rtl.h"
#include "runtime/savefile/savefile.h"

// The shift stops at 6, which bounds the wait: failed 0 or 1 gives 30, 3 gives 30 << 2 = 120, and
// 7 or more gives 30 << 6 = 1920.
int SramFlushWait(int failed) {
  const int doublings = failed <= 1 ? 0 : failed - 1 < 6 ? failed - 1 : 6;
  return kSramQuietPasses << doublings;
}

void SramAutoFlushWith(SramAutoFlushState *s, const uint8_t *save, int64_t size, uint64_t generation,
                       const SramFlushOps &ops) {
  if (!save || size <= 0) return;
  const size_t n = size_t(size);
  if (s->has_copy && s->copy.size() == n && generation == s->generation) {
    if (std::memcmp(save, s->copy.data(), n) != 0) {
      std::memcpy(s->copy.data(), save, n);
      // The pass that sees the change counts as zero, so a save that changes on every pass keeps
      // postponing its own write.
      s->quiet = 0;
    } else if (s->quiet >= 0) {
      // With no failures the wait is 30, so the count climbs from 0 to 29 on equal passes and the
      // thirtieth equal pass writes.
      if (s->quiet >= SramFlushWait(s->failed) - 1) {
        if (ops.write_save()) {
          s->quiet = -1;
          s->failed = 0;
          ops.log("game save (SRAM) written to disk");
        } else {
          // Still unwritten: tried again at the next flush, then less often
          // while it keeps failing (a full disk), so the log is not flooded.
          s->quiet = 0;
          s->failed++;
          char line[96];
          std::snprintf(line, sizeof line, "game save (SRAM) not written to disk; trying again in %d frames",
                        SramFlushWait(s->failed));
          ops.log(line);
        }
      } else {
        s->quiet++;
      }
    }
    return;
  }
  s->generation = generation;
  // A first call has no copy and falls through to taking one. A copy of another size, or one with
  // nothing unwritten (quiet is -1), is dropped without a write.
  if (s->has_copy && s->copy.size() == n && s->quiet >= 0) {
    if (ops.write_image(s->copy.data(), n)) {
      s->failed = 0;
      ops.log("game save (SRAM) written to disk before a state load or reset");
    } else {
      ops.log("game save (SRAM) from before a state load or reset not written to disk");
    }
  }
  s->copy.assign(save, save + n);
  s->has_copy = true;
  // The save as it stands after the jump is the new baseline, so it is not written until the game
  // changes it.
  s->quiet = -1;
}

namespace {
bool write_image(const uint8_t *data, size_t size) {
  RtlEnsureSaveDir();
  char path[128];
  const int len = RtlSramFilePath(path, sizeof path);
  // A length that reaches the buffer size means the path did not fit, and a cut path must not be
  // written to.
  if (len <= 0 || size_t(len) >= sizeof path) return false;
  return RtlWriteSramImage(path, data, size);
}
void log_line(const char *line) { host_report_breadcrumb("%s", line); }
const SramFlushOps kOps = {RtlWriteSram, write_image, log_line};
}  // namespace

void SramAutoFlush(SramAutoFlushState *state) {
  SramAutoFlushWith(state, g_sram, g_sram_size, RtlStateGeneration(), kOps);
}
