// The shipped programs carry the real units the runtime calls across
// subsystem lines. A weak stand-in for any of them would let the link pick
// an empty body (or keep a drifted signature unnoticed); the symbol table of
// each program shows which definition was linked: "T"/"B" for the owner's
// strong one, "W"/"V" for a weak one, nothing when it is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

// Demangled name (with its parameter list) -> nm's type letter.
std::map<std::string, char> defined_symbols(const std::string &program, int *status) {
  std::map<std::string, char> out;
  const std::string cmd = "nm -C --defined-only '" + program + "' 2>/dev/null";
  std::string text;
  *status = testsupport::run_command(cmd, &text);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // "<address> <type> <name>"
    const size_t a = line.find(' ');
    if (a == std::string::npos || a + 3 > line.size()) continue;
    out[line.substr(a + 3)] = line[a + 1];
  }
  return out;
}

struct Owned {
  const char *symbol;
  char type;  // T: function, B: zero-initialised data
};

// What the register I/O, the audio output, the frame driver and the bus's
// write log take from MSU-1, the PPU's raster record and line drawing, the
// widescreen map, the bridge and the host.
const Owned kOwned[] = {
    {"msu1_enabled()", 'T'},
    {"msu1_read(unsigned char)", 'T'},
    {"msu1_write(unsigned char, unsigned char)", 'T'},
    {"msu1_mix(short*, int)", 'T'},
    {"ppu_rasterBeginPicture(Ppu*)", 'T'},
    {"ppu_rasterReplayReady()", 'T'},
    {"ppu_rasterRenderBegin(Ppu*)", 'T'},
    {"ppu_rasterApplyLine(Ppu*, int)", 'T'},
    {"ppu_rasterRenderEnd(Ppu*)", 'T'},
    {"ppu_rasterStateSize()", 'T'},
    {"ppu_rasterStateValid(unsigned char const*, unsigned long)", 'T'},
    {"ppu_rasterStateSave(SaveLoadStream*)", 'T'},
    {"ppu_rasterStateLoad(SaveLoadStream*)", 'T'},
    {"ppu_renderRasterLine(Ppu*, int)", 'T'},
    {"WsShadowOnVramWrite(unsigned short, unsigned short)", 'T'},
    {"interp_bridge_access_lead(unsigned int, unsigned int)", 'T'},
    {"RtlAudioWaitForConsumer()", 'T'},
    {"rtl_dsp_ring_read_counter()", 'T'},
    {"g_interp_apu_driving", 'B'},
    {"g_interp_wlog_pc24", 'B'},
    {"g_interp_recent_dump_hook", 'B'},
    {"g_audio_mutex", 'B'},
    {"g_fail", 'B'},
};

TEST(LinkedUnits, ProgramsHoldTheOwnersDefinitions) {
  const struct {
    const char *name;
    const char *path;
  } programs[] = {{"snes-headless", KESTRUNE_HEADLESS}, {"orvandel", KESTRUNE_GAME}};
  for (const auto &prog : programs) {
    int status = -1;
    const auto symbols = defined_symbols(prog.path, &status);
    ASSERT_EQ(status, 0) << "nm failed on " << prog.path;
    ASSERT_FALSE(symbols.empty()) << prog.name << " has no symbol table";
    for (const Owned &o : kOwned) {
      const auto it = symbols.find(o.symbol);
      if (it == symbols.end()) {
        ADD_FAILURE() << prog.name << " lacks " << o.symbol;
        continue;
      }
      EXPECT_EQ(it->second, o.type) << prog.name << ": " << o.symbol;
    }
  }
}

}  // namespace
