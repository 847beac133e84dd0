// Direct upload of a sound program into audio RAM from the stream a guest
// pointer in the direct page names, in place of the port handshake.
#include <cstdio>

#include "runtime/cpu/cpu_state.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "snes/apu/apu.h"
#include "snes/cart/cart.h"
#include "snes/machine/snes.h"

namespace {

constexpr uint32_t kQueueBudget = 4194304;
constexpr uint32_t kHandshakeBudget = 1048576;
constexpr int kMaxBlocks = 513;

// Reads the upload stream without leaving the memory it lies in.
struct UploadReader {
  const uint8_t *p;
  const uint8_t *end;
  uint32_t address;  // guest address of p, for messages
  // Turns false at the first read past end and stays so, which lets the caller test it once after
  // a whole header or block.
  bool ok;

  uint8_t byte() {
    if (p >= end) {
      ok = false;
      return 0;
    }
    address = (address & 0xFF0000) | ((address + 1) & 0xFFFF);
    return *p++;
  }
  uint16_t word() {
    // Read in a statement of its own because C++ leaves the evaluation order of the operands of |
    // open.
    const uint8_t lo = byte();
    return uint16_t(lo | (byte() << 8));
  }
};

// A pointer into neither the ROM image nor work RAM gets an empty region, so the first header read
// fails and the upload is refused.
const uint8_t *region_end(const uint8_t *p) {
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  if (cart && cart->rom && p >= cart->rom && p < cart->rom + cart->rom_size) return cart->rom + cart->rom_size;
  if (p >= g_ram && p < g_ram + sizeof g_ram) return g_ram + sizeof g_ram;
  return p;  // nothing to read from
}

// Call only with the APU lock held: it is released here.
int fail(const char *line) {
  std::fputs(line, stderr);
  RtlApuUnlock();
  return 0;
}

// Each block is a length word, a destination word and the data; length 0 ends the stream and its
// destination is the start address. The bytes 02 00 00 05 AA BB 00 00 00 05 put $AA at $0500 and
// $BB at $0501, with start $0500. Blocks copied before a failure stay in audio RAM.
int upload(CpuState *cpu, bool return_registers, bool live) {
  rtl_apu_quiet_reads_forget();
  if (!g_snes || !g_snes->apu) return 0;
  Apu *apu = g_snes->apu;
  const uint16_t d = cpu->D;
  const uint32_t ptr = uint32_t(g_ram[d]) | (uint32_t(g_ram[uint16_t(d + 1)]) << 8) |
                       (uint32_t(g_ram[uint16_t(d + 2)]) << 16);
  const uint8_t *src = RomPtr(ptr);
  UploadReader in{src, region_end(src), ptr, true};

  RtlApuLock();
  if (!apu_runUntilPortQueueEmpty(apu, kQueueBudget))
    return fail("[apu] queued port events did not reach upload boundary\n");
  if (live && !apu->romReadable && !apu_waitForTransferReady(apu, 1, apu->inPorts[1], kHandshakeBudget)) {
    std::fprintf(stderr,
                 "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x edge=%02x%02x "
                 "buf=%02x%02x\n",
                 apu->spc ? apu->spc->pc : 0, apu->probeStopped, apu->inPorts[0], apu->inPorts[1], apu->outPorts[0],
                 apu->outPorts[1], 0, 0, 0, 0);
    RtlApuUnlock();
    return 0;
  }
  apu_clearPortQueue(apu);

  uint16_t start = 0;
  for (int blocks = 0;; blocks++) {
    const uint32_t at = in.address;
    // Stops a stream that never ends: counts 0 to 513 pass, so a 515th header is refused unread.
    if (blocks > kMaxBlocks) {
      std::fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", at >> 16, at & 0xFFFF);
      RtlApuUnlock();
      return 0;
    }
    const uint16_t len = in.word();
    const uint16_t dest = in.word();
    // The destination wraps within the 64 KiB of audio RAM, from $FFFF to $0000.
    for (uint32_t i = 0; i < len && in.ok; i++) apu->ram[uint16_t(dest + i)] = in.byte();
    if (!in.ok) {
      // The stream ran past the memory it lies in.
      std::fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", at >> 16, at & 0xFFFF);
      RtlApuUnlock();
      return 0;
    }
    if (len == 0) {
      start = dest;
      break;
    }
  }

  // While the boot ROM is readable, the start address is set here directly; otherwise a live
  // upload hands it to apu_finishHleTransfer, and a plain one only clears the ports and leaves
  // start unused.
  if (apu->romReadable) {
    for (int i = 0; i < 4; i++) apu->inPorts[i] = apu->outPorts[i] = 0;
    apu->romReadable = 0;
    g_snes->apu_owed = 0.0;
    apu->cpuCyclesLeft = 0;
    if (start != 0 && apu->spc) {
      apu->spc->a = apu->spc->x = apu->spc->y = 0;
      if (apu->spc->sp == 0) apu->spc->sp = 0xEF;
      apu->spc->pc = start;
    }
  } else if (live) {
    if (!apu_finishHleTransfer(apu, start, kHandshakeBudget)) return fail("[apu] SPC transfer terminator timed out\n");
  } else {
    for (int i = 0; i < 4; i++) apu->inPorts[i] = apu->outPorts[i] = 0;
  }

  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  g_apu_last_sync_master = g_cpu.master;
  RtlApuUnlock();
  if (return_registers) {
    cpu->A = cpu->X = cpu->Y = 0;
    cpu->Z = 1;
    cpu->N = 0;
    // Keeps the packed P in step with the separate Z and N: $B0 becomes $32.
    cpu->P = uint8_t((cpu->P | 0x02) & ~0x80);
  }
  return 1;
}

}  // namespace

int RtlUploadSpcImageFromDp(CpuState *cpu) { return upload(cpu, false, false); }
int RtlUploadSpcImageFromDpLive(CpuState *cpu) { return upload(cpu, false, true); }
int RtlHandleSpcUpload(CpuState *cpu) { return upload(cpu, true, false); }

// Borrows D so that the stream pointer comes from $46-$48, and answers 0 even when the upload
// fails.
int QelSpcUpload(CpuState *cpu) {
  const uint16_t d = cpu->D;
  cpu->D = 0x0046;
  upload(cpu, false, true);
  cpu->D = d;
  return 0;
}
