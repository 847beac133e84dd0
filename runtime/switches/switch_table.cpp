// The registered switches, in SwitchId order.
#include <cstdint>
#include <limits>

#include "runtime/switches/switches.h"

namespace {

using K = SwitchKind;
using R = SwitchRule;
// Stands for no lower bound: parse_number compares in the same 64-bit type, so no number lies
// below it. strtoll cuts a longer number to the ends of its range, so an entry with both bounds
// open takes whatever number its rule accepts. KESTRUNE_DMA_LEAD has no bounds of its own, and a
// text of -12 gives -12 there.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// Stands for no upper bound, and beside an explicit lower one makes a one-sided range.
// KESTRUNE_SYNC_WATCH pairs it with 0: a text of 5000 gives 5000, while -7 falls below the range
// and gives the entry's default, -1. Other entries carry a real limit: KESTRUNE_INTERP_STEP_CAP
// ends at 0x7FFFFFFF, so 5000000000 is cut to 2147483647, the largest value a signed 32-bit
// integer holds.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Builds an on/off entry. The initialiser is positional, so its values must keep the field order
// of SwitchInfo. parse_flag looks only at the rule and the text; the three zeros, the clamp and
// the null fill fields that the other kinds use. A flag therefore has no separate default, and its
// rule settles the unset case: KESTRUNE_DMA_ALIGN is on when unset because of DefaultOn, while
// KESTRUNE_FPS is off when unset under Standard. Unless live is passed as true, the first reading
// is cached.
constexpr SwitchInfo flag(SwitchId id, const char *name, R rule, const char *doc, bool live = false) {
  return {id, name, K::Flag, rule, live, 0, 0, 0, SwitchRange::Clamp, nullptr, doc};
}

// Builds a 64-bit integer entry. parse_number starts from dflt and never holds it against the
// range, so a default may lie outside lo to hi and mark the unset case: KESTRUNE_REWIND_DEPTH
// gives 0 when unset, although a given 2 becomes 4 and a given 500 becomes 240. The last four
// parameters are optional but positional, which is why KESTRUNE_SPC_TIMER_PHASE spells out kMin,
// kMax and Clamp just to reach live. Keep lo at or below hi, since parse_number tests against lo
// first.
constexpr SwitchInfo number(SwitchId id, const char *name, R rule, int64_t dflt, const char *doc, int64_t lo = kMin,
                            int64_t hi = kMax, SwitchRange range = SwitchRange::Clamp, bool live = false) {
  // The rule stored here decides how much of the text must be a number. Decimal takes the leading
  // digits, so 12abc gives 12; WholeDecimal refuses that text and leaves the default. AnyBase
  // follows the prefix, so KESTRUNE_LAYER_MASK gives 15 for 0x0F but 8 for 010. Hex needs no
  // prefix: C2FC40 gives 12778560. Digit accepts exactly one character from 0 to 9. The null fills
  // the text default, which parse_number does not read.
  return {id, name, K::Integer, rule, live, dflt, lo, hi, range, nullptr, doc};
}

// Builds an entry whose value is the text itself. parse_text checks no format, so ranges such as
// lo-hi and words such as off or auto reach the caller of switch_text as they were typed. Unset
// and empty are alike and give dflt: KESTRUNE_WLOG_FUNC_PREFIX then yields vram_payload_handler_M,
// while an entry without a default yields null, which callers must expect. The rule comes before
// dflt and live, so a live entry such as KESTRUNE_MSU1 names R::Text and nullptr to reach the last
// argument.
constexpr SwitchInfo text(SwitchId id, const char *name, const char *doc, R rule = R::Text,
                          const char *dflt = nullptr, bool live = false) {
  // Of the rules, parse_text tells only TextNotZero apart, which makes a lone 0 count as unset.
  // KESTRUNE_TIER2_JOURNAL set to 0 thus gives null and not a file called 0. Under R::Text the
  // same 0 comes back as text, which SNES_MULTITAP needs because 0 is one of its words. The zeros
  // and the clamp fill number fields that are not read for text. dflt is kept as a pointer, so it
  // must last as long as the table, as a string literal does.
  return {id, name, K::Text, rule, live, 0, 0, 0, SwitchRange::Clamp, dflt, doc};
}

using S = SwitchId;
// Short name for the range policy under which a number outside lo to hi counts as not given:
// parse_number then returns the default and leaves set false. Clamp would instead move the number
// to the nearer bound and report it as set. The difference shows in KESTRUNE_APU_TOUCH_CYCLES,
// where 0 gives 256 and not the lower bound 1, and in QEL_WORLD_MAP_GPU, where 7 gives -1, the
// automatic choice, and not 4. Use it where a bound would be a wrong answer to a meaningless
// number.
constexpr SwitchRange kDefault = SwitchRange::Default;

// The position of an entry is the number of its SwitchId, because switch_info indexes this array
// directly. A new switch needs its enumerator and its entry at the same place in both lists.
// Entries not marked live are read from the environment at their first use and then kept until
// switches_reload, so a change of the variable in between goes unseen. Live entries are looked up
// and parsed again at each call: they follow such changes at once, but each call costs a getenv,
// which matters on a hot path.
constexpr SwitchInfo kTable[] = {
    // Runtime: pacing, buses and register I/O.
    flag(S::ApuMasterClock, "KESTRUNE_APU_MASTER_CLOCK", R::LeadingOne, "master-clock pacing of the APU"),
    number(S::ApuLead, "KESTRUNE_APU_LEAD", R::Decimal, 0, "lead in master clocks of APU port accesses"),
    number(S::ApuKr, "KESTRUNE_APU_KR", R::Decimal, 0, "half SPC cycles added to the time of CPU port writes"),
    number(S::ApuKw, "KESTRUNE_APU_KW", R::Decimal, 0,
           "half SPC cycles subtracted from the time of CPU port reads and syncs"),
    number(S::ApuTouchCycles, "KESTRUNE_APU_TOUCH_CYCLES", R::Decimal, 256,
           "APU time owed per CPU touch, in 256ths (not positive: 256)", 1, kMax, kDefault),
    number(S::SyncWatch, "KESTRUNE_SYNC_WATCH", R::Decimal, -1,
           "master clock around which APU syncs print \"[sync]\" lines", 0, kMax, kDefault),
    flag(S::PortLog, "KESTRUNE_PORT_LOG", R::Present, "\"[pl]\" lines for CPU and SPC700 port accesses (any value)"),
    flag(S::PpuReadLog, "KESTRUNE_PPU_READ_LOG", R::Standard, "\"[ppur]\" lines for picture-unit register reads"),
    flag(S::Pacelog, "KESTRUNE_PACELOG", R::Present, "\"[pace]\" lines for paced bus accesses (any value)"),
    flag(S::OffrailsStderr, "KESTRUNE_OFFRAILS_STDERR", R::PresentNotExactZero,
         "prints the first ROM pointer that misses the ROM"),
    flag(S::PhaseMs, "KESTRUNE_PHASE_MS", R::Present, "phase timing and pc sampling (any value)"),
    flag(S::Fps, "KESTRUNE_FPS", R::Standard, "\"[fps]\" heartbeat once a second"),
    text(S::SnesMultitap, "SNES_MULTITAP", "multitap ports: off, none, 0, port1, 1, port2, 2, both or 8"),
    // Runtime: write log and call stack.
    text(S::Wlog, "KESTRUNE_WLOG", "file that receives the scoped write log"),
    number(S::WlogMaxcalls, "KESTRUNE_WLOG_MAXCALLS", R::Decimal, 3, "scopes the write log records"),
    text(S::WlogAddr, "KESTRUNE_WLOG_ADDR", "write watch \"lo:hi:path\" (hexadecimal bounds)"),
    number(S::WlogAddrCap, "KESTRUNE_WLOG_ADDR_CAP", R::AnyBase, 2000000, "lines the write watch prints at most"),
    flag(S::WlogState, "KESTRUNE_WLOG_STATE", R::Present,
         "registers stored before every interpreted instruction and logged with watched writes (any value)", true),
    text(S::WlogAddrHalt, "KESTRUNE_WLOG_ADDR_HALT", "write watch halt \"offset:minimum\" (hexadecimal)"),
    text(S::WlogFuncPrefix, "KESTRUNE_WLOG_FUNC_PREFIX", "name prefix of the functions that open a write-log scope",
         R::Text, "vram_payload_handler_M"),
    number(S::WlogInterpTarget, "KESTRUNE_WLOG_INTERP_TARGET", R::Hex, -1,
           "hexadecimal pc24 whose interpreter runs open a write-log scope", 0, kMax, kDefault),
    flag(S::StackCapAbort, "KESTRUNE_STACK_CAP_ABORT", R::Standard, "a 65th nested call dumps the stack and aborts"),
    text(S::TrapAncestor, "KESTRUNE_TRAP_ANCESTOR", "comma-separated name fragments that trap ancestor look-ups"),
    text(S::TrapAncestorFrames, "KESTRUNE_TRAP_ANCESTOR_FRAMES", "frame range \"first-last\" of the ancestor trap"),
    // Runtime: memory traces.
    text(S::WramTraceFile, "KESTRUNE_WRAM_TRACE_FILE", "file that receives per-frame changes of low work RAM"),
    text(S::ApuramTraceFile, "KESTRUNE_APURAM_TRACE_FILE", "file that receives per-frame changes of audio RAM"),
    text(S::DspregTraceFile, "KESTRUNE_DSPREG_TRACE_FILE", "file that receives per-frame changes of DSP registers"),
    text(S::DspOut, "KESTRUNE_DSPOUT", "file that receives the raw stereo S-DSP output of every frame"),
    // Runtime: execution policy and coverage.
    text(S::ExecutionMode, "KESTRUNE_EXECUTION_MODE", "execution mode: off, on, force, verify or auto"),
    flag(S::ForceFloor, "KESTRUNE_FORCE_FLOOR", R::Standard, "forces execution mode 0 over any other setting"),
    text(S::Tier2Capture, "KESTRUNE_TIER2_CAPTURE", "coverage capture: 1, true, yes, on or 0, false, no, off"),
    text(S::Tier2, "KESTRUNE_TIER2", "coverage capture when KESTRUNE_TIER2_CAPTURE is unset (same words)"),
    text(S::Tier2Journal, "KESTRUNE_TIER2_JOURNAL", "coverage journal file; naming one turns capture on",
         R::TextNotZero),
    text(S::Tier2Manifest, "KESTRUNE_TIER2_MANIFEST", "coverage manifest file"),
    flag(S::Tier2Verbose, "KESTRUNE_TIER2_VERBOSE", R::Standard, "prints where the coverage manifest went"),
    text(S::CoverageDir, "KESTRUNE_COVERAGE_DIR", "base folder of coverage captures"),
    // Runtime: interpreter and execution bridge.
    number(S::InterpStepCap, "KESTRUNE_INTERP_STEP_CAP", R::AnyBase, 2000000,
           "steps an interpreter run may take (below 1,001 gives 1,000)", 1000, 0x7FFFFFFF),
    flag(S::LleBounce, "KESTRUNE_LLE_BOUNCE", R::DefaultOn, "scheduler runs enter generated code"),
    flag(S::InterpTrace, "KESTRUNE_INTERP_TRACE", R::Standard, "interpreter step trace ring and its dumps"),
    flag(S::InterpDtrace, "KESTRUNE_INTERP_DTRACE", R::Standard, "\"[interp_d]\" lines when D changes"),
    number(S::InterpPctrace, "KESTRUNE_INTERP_PCTRACE", R::AnyBase, 0, "\"[pctrace]\" every N interpreter steps", 1,
           kMax, kDefault),
    flag(S::XceTrace, "KESTRUNE_XCE_TRACE", R::Standard, "\"[xce]\" lines"),
    flag(S::TrapBadpb, "KESTRUNE_TRAP_BADPB", R::Standard, "exit with status 43 on a bad program bank"),
    flag(S::YieldStackDiag, "KESTRUNE_YIELD_STACK_DIAG", R::Standard, "\"[yield_stack]\" lines after frame 5,389"),
    flag(S::C2watch, "KESTRUNE_C2WATCH", R::Standard, "\"[c2w]\" lines for $C2:FC40-$C2:FF00"),
    text(S::CycWatch, "KESTRUNE_CYC_WATCH", "hexadecimal pc range \"lo-hi\" of \"[cyc]\" lines"),
    text(S::Ibrwatch, "KESTRUNE_IBRWATCH", "hexadecimal pc range \"lo-hi\" of \"[ibr]\" lines"),
    number(S::IbrwatchFrame, "KESTRUNE_IBRWATCH_FRAME", R::AnyBase, -1, "only frame of \"[ibr]\" lines (-1: any)"),
    text(S::TrapYield, "KESTRUNE_TRAP_YIELD", "hexadecimal pc range \"lo-hi\" of \"[trap-yield]\" lines"),
    flag(S::DeadlineDiag, "KESTRUNE_DEADLINE_DIAG", R::Standard, "\"[deadline_diag]\" lines"),
    flag(S::InterpretAll, "KESTRUNE_INTERPRET_ALL", R::Standard, "every bounce target runs in the interpreter"),
    number(S::LleInterpTarget, "KESTRUNE_LLE_INTERP_TARGET", R::Hex, -1,
           "hexadecimal pc24 that always runs in the interpreter", 0, kMax, kDefault),
    text(S::LleInterpTargetFile, "KESTRUNE_LLE_INTERP_TARGET_FILE", "file of pc24 values that run in the interpreter"),
    flag(S::AotResume, "KESTRUNE_AOT_RESUME", R::DefaultOn, "resume generated code after an unwind"),
    number(S::LleApuFlushThresh, "KESTRUNE_LLE_APU_FLUSH_THRESH", R::AnyBase, 1024,
           "pending APU master clocks that force a flush (0 or less: 0; the beam-exact driver, paced by the "
           "master clock, flushes at 16384 at the least)",
           0),
    flag(S::InterpNoapu, "KESTRUNE_INTERP_NOAPU", R::Standard, "drops the bridge's pending APU time"),
    flag(S::RegwriteDiag, "KESTRUNE_REGWRITE_DIAG", R::Standard, "\"[regwrite]\" lines around I/O writes"),
    flag(S::ApuPortDiag, "KESTRUNE_APU_PORT_DIAG", R::Standard, "\"[apu_port]\" lines"),
    flag(S::NativeInstructionIndex, "KESTRUNE_NATIVE_INSTRUCTION_INDEX", R::UnlessExactZero,
         "slot look-up of native instructions (\"0\": binary search)"),
    text(S::InterpResidual, "KESTRUNE_INTERP_RESIDUAL", "file that receives every interpreted step"),
    flag(S::VffLog, "KESTRUNE_VFF_LOG", R::Standard, "\"[VFF]\" lines"),
    flag(S::YieldDiag, "KESTRUNE_YIELD_DIAG", R::Present, "\"[yield_diag]\" lines (any value)"),
    flag(S::NoD9ff, "KESTRUNE_NO_D9FF", R::Standard, "turns the wait-loop fast-forward off"),
    flag(S::NoVblankFf, "KESTRUNE_NO_VBLANK_FF", R::Standard, "turns the VBlank fast-forward off"),
    flag(S::NoPollgate, "KESTRUNE_NO_POLLGATE", R::Standard, "turns the poll gate off"),
    flag(S::NoWaitSkip, "KESTRUNE_NO_WAIT_SKIP", R::Standard, "turns the beam-exact driver's skip through wait loops and its slices' omitted idle-slot check off"),
    flag(S::NoDeferredTime, "KESTRUNE_NO_DEFERRED_TIME", R::Standard, "makes every instruction's refresh, beam and sound-unit time real at its end instead of at the next register access"),
    flag(S::InterpOpcodeHist, "KESTRUNE_INTERP_OPCODE_HIST", R::Standard, "opcode timing histogram"),
    flag(S::JsrAfc7Trace, "KESTRUNE_JSR_AFC7_TRACE", R::Present, "\"[jsr_afc7]\" lines (any value)", true),
    flag(S::BeamExact, "KESTRUNE_BEAM_EXACT", R::Tri, "exact beam strategy (unset: follows master-clock pacing)"),
    flag(S::ResetClock, "KESTRUNE_RESET_CLOCK", R::Tri, "reset clock rule (unset: follows master-clock pacing)"),
    // Machine core, DMA and cartridge.
    flag(S::ShortLine, "KESTRUNE_SHORT_LINE", R::Tri, "short-line rule (unset: follows master-clock pacing)"),
    flag(S::RefreshAtBeam, "KESTRUNE_REFRESH_AT_BEAM", R::Tri,
         "DRAM refresh charged at the beam (unset: follows master-clock pacing)"),
    flag(S::HblankExact, "KESTRUNE_HBLANK_EXACT", R::Tri, "exact H-blank flag (unset: follows master-clock pacing)"),
    flag(S::HvbjoyExact, "KESTRUNE_HVBJOY_EXACT", R::Tri, "exact $4212 reads (unset: follows master-clock pacing)"),
    flag(S::HvLog, "KESTRUNE_HV_LOG", R::Standard, "\"[hv]\" lines for every H/V latch"),
    flag(S::RegTrace, "KESTRUNE_REG_TRACE", R::Standard, "\"[DMA_TRIG]\" and \"[CPU_W]\" lines"),
    flag(S::DmaAlign, "KESTRUNE_DMA_ALIGN", R::DefaultOn, "DMA start alignment"),
    number(S::DmaLead, "KESTRUNE_DMA_LEAD", R::Decimal, 30, "DMA lead in master clocks"),
    number(S::DmaEndSpeed, "KESTRUNE_DMA_END_SPEED", R::Decimal, 6, "master clocks of the DMA end step"),
    flag(S::DmaLog, "KESTRUNE_DMA_LOG", R::Standard, "\"[dma]\" lines"),
    flag(S::DmaDebug, "KESTRUNE_DMA_DEBUG", R::Standard, "\"[DMA_CH]\", \"[DMA_CGRAM]\" and S-DD1 DMA lines"),
    text(S::VramDmaTrace, "KESTRUNE_VRAM_DMA_TRACE", "VRAM address range \"lo-hi\" (hexadecimal) of DMA lines"),
    text(S::RegwTrace, "KESTRUNE_REGW_TRACE", "up to 8 comma-separated hexadecimal registers to trace"),
    text(S::RegwTraceFrames, "KESTRUNE_REGW_TRACE_FRAMES", "frame range \"first-last\" of the register trace"),
    flag(S::OverlayProbe, "KESTRUNE_OVERLAY_PROBE", R::Standard, "\"[overlay]\" lines for cartridge overlay reads"),
    flag(S::Sdd1Debug, "KESTRUNE_SDD1_DEBUG", R::Present, "S-DD1 register, DMA, mapping and per-bit decoder lines"),
    flag(S::MmcMap, "KESTRUNE_MMC_MAP", R::Standard, "\"[MMC_MAP]\" lines for three S-DD1 bank pages"),
    // Cartridge coprocessors.
    text(S::Cx4Rom, "KESTRUNE_CX4_ROM", "CX4 data-ROM file that cross-checks the computed table"),
    text(S::Dsp1Rom, "KESTRUNE_DSP1_ROM", "DSP-1 firmware image (8,192 bytes) tried first"),
    flag(S::Dsp1TimingTrace, "KESTRUNE_DSP1_TIMING_TRACE", R::LeadingOne,
         "\"[dsp1-timing]\" lines: DSP-1 cycles from each host transfer to the next request"),
    // Picture unit.
    flag(S::BgxscTrace, "KESTRUNE_BGXSC_TRACE", R::Standard, "\"[bgxsc]\" lines"),
    flag(S::VmainTrace, "KESTRUNE_VMAIN_TRACE", R::Standard, "\"[vmain]\" lines"),
    flag(S::PpuRenderReads, "KESTRUNE_PPU_RENDER_READS", R::DefaultOn, "beam position for reads during rendering"),
    flag(S::WsObjEdgeClip, "KESTRUNE_WS_OBJ_EDGE_CLIP", R::DefaultOn, "widescreen sprite edge clip"),
    number(S::LayerMask, "KESTRUNE_LAYER_MASK", R::AnyBase, 0xFF, "debug layer mask (low 8 bits)"),
    number(S::WsExtra, "KESTRUNE_WS_EXTRA", R::Decimal, -1, "forced widescreen side space (capped at 272)", 0, 272),
    text(S::Screen, "KESTRUNE_SCREEN", "colour table: raw, crt, composite or trinitron", R::Text, nullptr, true),
    // Audio unit, sound DSP and MSU-1.
    flag(S::SpcAccessCycles, "KESTRUNE_SPC_ACCESS_CYCLES", R::DefaultOn, "SPC700 access-cycle timing"),
    number(S::SpcReadBias, "KESTRUNE_SPC_READ_BIAS", R::Decimal, 0, "SPC cycles added to port reads"),
    number(S::SpcWriteBias, "KESTRUNE_SPC_WRITE_BIAS", R::Decimal, 0, "SPC cycles added to port writes"),
    number(S::SpcTimerPhase, "KESTRUNE_SPC_TIMER_PHASE", R::Decimal, 0,
           "head start of the SPC700 timers (read at every reset)", kMin, kMax, SwitchRange::Clamp, true),
    flag(S::SpcTrace, "KESTRUNE_SPC_TRACE", R::Present, "SPC700 instruction ring (any value)"),
    text(S::SpcExecLog, "KESTRUNE_SPC_EXEC_LOG", "SPC cycle range \"lo-hi\" (decimal) of \"[sx]\" lines"),
    flag(S::TimerTrace, "KESTRUNE_TIMER_TRACE", R::Present, "\"[spc_timer]\" lines (any value)", true),
    flag(S::DspLog, "KESTRUNE_DSP_LOG", R::Present, "\"[pl]\" lines for DSP register accesses (any value)"),
    number(S::ApuPortLog, "KESTRUNE_APU_PORT_LOG", R::Level, 0, "level of \"[apuport]\" and \"[spctimer]\" lines"),
    flag(S::DspPerClock, "KESTRUNE_DSP_PER_CLOCK", R::DefaultOn, "per-clock S-DSP model"),
    flag(S::DspGlobalCounter, "KESTRUNE_DSP_GLOBAL_COUNTER", R::DefaultOn,
         "per-sample model: envelopes and noise step from the global counter"),
    number(S::DspKonDelay, "KESTRUNE_DSP_KON_DELAY", R::Decimal, 5, "per-sample model: frames from key-on to start"),
    number(S::DspEndxAt, "KESTRUNE_DSP_ENDX_AT", R::Decimal, 4, "per-sample model: sample of the end block that sets ENDX"),
    flag(S::AudioShadow, "KESTRUNE_AUDIO_SHADOW", R::PresentNotExactZero, "arms the S-DSP shadow verifier", true),
    text(S::Msu1, "KESTRUNE_MSU1", "MSU-1: 1, on, auto, true or a .msu file or base path", R::Text, nullptr, true),
    flag(S::MsuStats, "KESTRUNE_MSU_STATS", R::Present, "MSU-1 underrun messages (any value)"),
    // Game layer.
    text(S::FrameBmp, "KESTRUNE_FRAME_BMP", "file that receives a bitmap of the presented picture"),
    number(S::FrameBmpFrame, "KESTRUNE_FRAME_BMP_FRAME", R::WholeDecimal, -1,
           "frame of the single bitmap (-1: every 60th present)"),
    text(S::FrameBmpDir, "KESTRUNE_FRAME_BMP_DIR", "folder of numbered bitmaps"),
    number(S::FrameBmpStart, "KESTRUNE_FRAME_BMP_START", R::WholeDecimal, 0, "first numbered bitmap frame"),
    number(S::FrameBmpEnd, "KESTRUNE_FRAME_BMP_END", R::WholeDecimal, 2147483647, "last numbered bitmap frame"),
    number(S::FrameBmpStep, "KESTRUNE_FRAME_BMP_STEP", R::WholeDecimal, 60,
           "frames between numbered bitmaps (0 or less: 60)", 1, kMax, kDefault),
    flag(S::QelStateBattery, "QEL_STATE_BATTERY", R::LeadingOne, "snapshot loads also restore battery RAM", true),
    flag(S::QelNativeContinuations, "QEL_NATIVE_CONTINUATIONS", R::UnlessExactZero, "native continuations", true),
    flag(S::QelNativeWramCopyContinuations, "QEL_NATIVE_WRAM_COPY_CONTINUATIONS", R::UnlessExactZero,
         "WRAM-copy continuations", true),
    flag(S::QelNativeFrameContinuations, "QEL_NATIVE_FRAME_CONTINUATIONS", R::UnlessExactZero,
         "frame-effect continuations", true),
    flag(S::QelNativeNmiContinuations, "QEL_NATIVE_NMI_CONTINUATIONS", R::UnlessExactZero, "native NMI entry", true),
    flag(S::QelNativeRdnmiPoll, "QEL_NATIVE_RDNMI_POLL", R::UnlessExactZero, "native NMI-wait poll", true),
    text(S::QelNativeContinuationStats, "QEL_NATIVE_CONTINUATION_STATS",
         "file that receives native continuation statistics at exit", R::Text, nullptr, true),
    text(S::QelSceneViewPreview, "QEL_SCENE_VIEW_PREVIEW", "scene-view preview mode (\"1\": finite preview)"),
    flag(S::QelToastBelowStatus, "QEL_TOAST_BELOW_STATUS", R::LeadingOne, "keep overlay layers over the toast"),
    number(S::QelWorldMapGpu, "QEL_WORLD_MAP_GPU", R::Digit, -1, "fixed GPU map sample count 0-4 (else automatic)", 0,
           4, kDefault),
    flag(S::QelHdmaLive, "QEL_HDMA_LIVE", R::LeadingOne, "draw with the end-of-frame HDMA registers"),
    text(S::QelWorldRenderer, "QEL_WORLD_RENDERER",
         "wide view (exactly \"1\": on, else off; unset: the mod selection)"),
    text(S::QelWorldReferencePixels, "QEL_WORLD_REFERENCE_PIXELS",
         "wide view redraws from reloaded picture data and the reference line renderer (exactly \"1\")"),
    text(S::QelWorldSourcePacket, "QEL_WORLD_SOURCE_PACKET",
         "source packets beside the QEL_WORLD_OUTPUT pictures (exactly \"1\")"),
    text(S::QelWorldViewExtent, "QEL_WORLD_VIEW_EXTENT", "wide view height: \"1\" 224 lines, \"1.25\" 280, else 336"),
    text(S::QelRendererAudit, "QEL_RENDERER_AUDIT", "file that receives the wide view's audit stream"),
    text(S::QelWorldStockActivation, "QEL_WORLD_STOCK_ACTIVATION",
         "wide view leaves the game's actor culling alone (exactly \"1\")"),
    text(S::QelWorldSpanPixels, "QEL_WORLD_SPAN_PIXELS",
         "wide view draws lines by spans (unset or \"1\"; else the reference line renderer)"),
    text(S::QelWorldMapSplit, "QEL_WORLD_MAP_SPLIT",
         "wide world map keeps its HUD lines below the mode-7 map (exactly \"0\": no split)", R::Text, nullptr, true),
    text(S::QelWorldSurveyScene, "QEL_WORLD_SURVEY_SCENE",
         "one more scene below 240 for the wide view to try (two hexadecimal digits)"),
    text(S::QelWorldMapFilter, "QEL_WORLD_MAP_FILTER",
         "wide world map samples the plane itself, with sky and haze (exactly \"0\": off)"),
    text(S::QelWorldOutput, "QEL_WORLD_OUTPUT", "file that receives one presented frame as a PPM picture"),
    text(S::QelWorldOutputFrame, "QEL_WORLD_OUTPUT_FRAME",
         "frame number of the QEL_WORLD_OUTPUT picture, or numbers separated by commas (one picture each)"),
    flag(S::QelWsNoCullPatch, "QEL_WS_NO_CULL_PATCH", R::Standard,
         "leave the game's sprite culling at the native width"),
    text(S::QelWsLog, "QEL_WS_LOG", "widescreen margins print their frame set-up to standard error", R::Text, nullptr,
         true),
    // Desktop host: run log and crash reports.
    flag(S::LogFile, "KESTRUNE_LOG_FILE", R::UnlessExactZero, "run log and console mirror (\"0\": console only)"),
    text(S::CrashTest, "KESTRUNE_CRASH_TEST", "crash drill on the 120th loop pass (\"die\": fatal stop, else a fault)"),
    text(S::AudioStats, "KESTRUNE_AUDIO_STATS", "audio statistics once a second (\"1\": standard error, else a file)",
         R::TextNotZero),
    text(S::NoLauncher, "KESTRUNE_NO_LAUNCHER", "never open the launcher before the game", R::Text, nullptr, true),
    text(S::DebugPort, "KESTRUNE_DEBUG_PORT", "debug port number (only validated; refuses speculative capture)"),
    text(S::FramedumpPixels, "KESTRUNE_FRAMEDUMP_PIXELS", "frame dump pictures (exactly \"1\": on)"),
    text(S::FramedumpStart, "KESTRUNE_FRAMEDUMP_START", "first dumped frame (any base)"),
    text(S::FramedumpEnd, "KESTRUNE_FRAMEDUMP_END", "last dumped frame (any base)"),
    text(S::FramedumpVideo, "KESTRUNE_FRAMEDUMP_VIDEO", "frame dump VRAM, CGRAM and PPU registers (exactly \"1\": on)"),
    text(S::DumpDir, "KESTRUNE_DUMP_DIR", "folder of the test script's state dumps"),
    // Desktop host: save-state confirmations.
    flag(S::StateConfirm, "KESTRUNE_STATE_CONFIRM", R::Tri, "ask before a slot is loaded or overwritten (\"0\": never)"),
    text(S::OverlaySelftestLoadat, "KESTRUNE_OVERLAY_SELFTEST_LOADAT", "overlay self-test load frame (set: no questions)"),
    text(S::OverlaySelftest, "KESTRUNE_OVERLAY_SELFTEST", "overlay self-test (set: no questions)"),
    text(S::OverlaySelftestPad, "KESTRUNE_OVERLAY_SELFTEST_PAD", "overlay pad self-test (set: no questions)"),
    // OpenGL presenter: pictures of the window on request.
    text(S::GlScreenshot, "KESTRUNE_GL_SCREENSHOT", "PPM picture of the OpenGL window, taken once"),
    number(S::GlScreenshotFrame, "KESTRUNE_GL_SCREENSHOT_FRAME", R::Decimal, 0,
           "frame counter value from which KESTRUNE_GL_SCREENSHOT is taken (unset: at once)"),
    text(S::GlScreenshotTrigger, "KESTRUNE_GL_SCREENSHOT_TRIGGER",
         "file whose text names a PPM picture to take of the OpenGL window; deleted when read"),
    // GPU HD mode 7.
    flag(S::HdNoFp64, "KESTRUNE_HD_NO_FP64", R::Standard,
         "GPU HD mode 7 without double precision: coordinate rows from the CPU, single-precision edges"),
    // Desktop host: rewind and run-ahead.
    flag(S::Rewind, "KESTRUNE_REWIND", R::DefaultOn, "rewind ring (\"0\": off)"),
    number(S::RewindDepth, "KESTRUNE_REWIND_DEPTH", R::Decimal, 0, "rewind snapshots kept", 4, 240),
    number(S::RewindInterval, "KESTRUNE_REWIND_INTERVAL", R::Decimal, 0, "frames between rewind snapshots", 1, 60),
    number(S::Runahead, "KESTRUNE_RUNAHEAD", R::Decimal, 0, "frames run ahead of the shown picture", 0, 4),
    // Rebuild host: read when the launcher is wired, once per launcher run, so
    // they are live rather than cached.
    text(S::ProjectRoot, "KESTRUNE_PROJECT_ROOT", "project tree to regenerate and rebuild (trusted as named)", R::Text,
         nullptr, true),
    text(S::BuildDir, "KESTRUNE_BUILD_DIR", "build folder of the rebuild (default: \"build\" in the project tree)",
         R::Text, nullptr, true),
    flag(S::ForceSetup, "KESTRUNE_FORCE_SETUP", R::Standard, "opens the launcher's set-up wizard at start", true),
};

// Evaluated by the compiler through the assertion below, so a wrong order stops the build and
// costs nothing at run time. The id of an entry must convert to its own index.
// KESTRUNE_APU_MASTER_CLOCK stands at 0 and KESTRUNE_APU_LEAD at 1; with the two exchanged, index
// 0 would hold id 1 and the result would be false. The same comparison catches an entry listed
// twice, since the second copy sits at an index that is not its id.
constexpr bool in_id_order() {
  // The bound comes from the table and not from SwitchId::Count, so the loop stays inside the
  // array even while the two lengths differ. Reading past the end in a constant expression would
  // itself be a compile error and would hide the clearer message of the length assertion.
  for (size_t i = 0; i < std::size(kTable); i++)
    if (size_t(kTable[i].id) != i) return false;
  // True says only that the entries present are numbered 0, 1, 2 and so on without a gap. A table
  // without its last entry, KESTRUNE_FORCE_SETUP, would still pass, which is why the length is
  // asserted as well.
  return true;
}
// The slots in switches.cpp are sized by the same Count, so equal lengths give each entry exactly
// one slot. An enumerator added before Count without an entry here makes the table one short and
// fails this line; without the check, switch_info would index past the table for the highest id.
static_assert(std::size(kTable) == size_t(SwitchId::Count), "one entry per switch");
// Needed beside the length, because two exchanged entries leave the count right while each id
// reads the variable, rule and default of the other. If the entries of SwitchId::PhaseMs and
// SwitchId::Fps changed places, switch_on for Fps would answer for KESTRUNE_PHASE_MS, with nothing
// to show for it at run time.
static_assert(in_id_order(), "entries in SwitchId order");

}  // namespace

// Hands out a view and no copy. The table is a constant that exists for the whole run, so the span
// and references taken from it, such as the one switch_info returns, do not expire. The entries
// come in SwitchId order, which lets a caller index by id or walk through all switches with their
// names and descriptions. An index must be below SwitchId::Count, as the span is not bound to
// check it.
std::span<const SwitchInfo> switch_registry() { return kTable; }
