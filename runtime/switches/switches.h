// The one registry of the runtime's, the machine's and the game layer's
// environment switches. Every switch is a plain look-up of its full name,
// read on first use and cached until switches_reload(); a few are marked live
// and are looked up again at every use.
//
// Flags follow one rule unless their entry names another: a flag is on when
// it is set, not empty and its value does not begin with "0". Everywhere an
// empty value counts as unset, except for the two Present rules, where being
// in the environment at all is what counts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

enum class SwitchKind : uint8_t { Flag, Integer, Text };

enum class SwitchRule : uint8_t {
  // Flags.
  Standard,             // set, not empty, not beginning with "0"
  Present,              // in the environment with any value, even empty or "0"
  DefaultOn,            // on unless the value begins with "0"; unset or empty: on
  UnlessExactZero,      // on unless the value is exactly "0"; unset or empty: on
  PresentNotExactZero,  // in the environment (even empty) and not exactly "0"
  LeadingOne,           // on only when the value begins with "1"
  Tri,                  // unset or empty: undecided (-1); "0...": off; else on
  // Integers: the leading number of the value; no number counts as unset.
  Decimal,       // base 10
  AnyBase,       // "0x" hexadecimal, leading "0" octal, else decimal
  Hex,           // base 16
  WholeDecimal,  // the whole value must be a decimal number, else unset
  Digit,         // exactly one decimal digit, else unset
  Level,         // unset, empty or "0...": 0; else its decimal number, at least 1
  // Texts.
  Text,         // the value; unset or empty: the default text (may be null)
  TextNotZero,  // as Text, but "0" also counts as unset
};

// What an integer outside [lo, hi] becomes.
enum class SwitchRange : uint8_t { Clamp, Default };

enum class SwitchId : uint16_t {
  // Runtime: pacing, buses and register I/O.
  ApuMasterClock, ApuLead, ApuKr, ApuKw, ApuTouchCycles, SyncWatch, PortLog, PpuReadLog, Pacelog,
  OffrailsStderr, PhaseMs, Fps, SnesMultitap,
  // Runtime: write log and call stack.
  Wlog, WlogMaxcalls, WlogAddr, WlogAddrCap, WlogState, WlogAddrHalt, WlogFuncPrefix, WlogInterpTarget,
  StackCapAbort, TrapAncestor, TrapAncestorFrames,
  // Runtime: memory traces.
  WramTraceFile, ApuramTraceFile, DspregTraceFile, DspOut,
  // Runtime: execution policy and coverage.
  ExecutionMode, ForceFloor, Tier2Capture, Tier2, Tier2Journal, Tier2Manifest, Tier2Verbose, CoverageDir,
  // Runtime: interpreter and execution bridge.
  InterpStepCap, LleBounce, InterpTrace, InterpDtrace, InterpPctrace, XceTrace, TrapBadpb, YieldStackDiag,
  C2watch, CycWatch, Ibrwatch, IbrwatchFrame, TrapYield, DeadlineDiag, InterpretAll, LleInterpTarget,
  LleInterpTargetFile, AotResume, LleApuFlushThresh, InterpNoapu, RegwriteDiag, ApuPortDiag,
  NativeInstructionIndex, InterpResidual, VffLog, YieldDiag, NoD9ff, NoVblankFf, NoPollgate, NoWaitSkip,
  NoDeferredTime,
  InterpOpcodeHist, JsrAfc7Trace, BeamExact, ResetClock,
  // Machine core, DMA and cartridge.
  ShortLine, RefreshAtBeam, HblankExact, HvbjoyExact, HvLog, RegTrace, DmaAlign, DmaLead, DmaEndSpeed, DmaLog,
  DmaDebug, VramDmaTrace, RegwTrace, RegwTraceFrames, OverlayProbe, Sdd1Debug, MmcMap,
  // Cartridge coprocessors.
  Cx4Rom, Dsp1Rom, Dsp1TimingTrace,
  // Picture unit.
  BgxscTrace, VmainTrace, PpuRenderReads, WsObjEdgeClip, LayerMask, WsExtra, Screen,
  // Audio unit, sound DSP and MSU-1.
  SpcAccessCycles, SpcReadBias, SpcWriteBias, SpcTimerPhase, SpcTrace, SpcExecLog, TimerTrace, DspLog,
  ApuPortLog, DspPerClock, DspGlobalCounter, DspKonDelay, DspEndxAt, AudioShadow, Msu1, MsuStats,
  // Game layer.
  FrameBmp, FrameBmpFrame, FrameBmpDir, FrameBmpStart, FrameBmpEnd, FrameBmpStep, QelStateBattery,
  QelNativeContinuations, QelNativeWramCopyContinuations, QelNativeFrameContinuations,
  QelNativeNmiContinuations, QelNativeRdnmiPoll, QelNativeContinuationStats, QelSceneViewPreview,
  QelToastBelowStatus, QelWorldMapGpu, QelHdmaLive, QelWorldRenderer, QelWorldReferencePixels,
  QelWorldSourcePacket, QelWorldViewExtent, QelRendererAudit, QelWorldStockActivation, QelWorldSpanPixels,
  QelWorldMapSplit, QelWorldSurveyScene, QelWorldMapFilter, QelWorldOutput, QelWorldOutputFrame,
  QelWsNoCullPatch, QelWsLog,
  // Desktop host: run log and crash reports.
  LogFile, CrashTest, AudioStats,
  // Desktop host: start-up.
  NoLauncher, DebugPort,
  // Desktop host: frame and state dumps.
  FramedumpPixels, FramedumpStart, FramedumpEnd, FramedumpVideo, DumpDir,
  // Desktop host: save-state confirmations.
  StateConfirm, OverlaySelftestLoadat, OverlaySelftest, OverlaySelftestPad,
  // OpenGL presenter: pictures of the window on request.
  GlScreenshot, GlScreenshotFrame, GlScreenshotTrigger,
  // GPU HD mode 7.
  HdNoFp64,
  // Desktop host: rewind and run-ahead.
  Rewind, RewindDepth, RewindInterval, Runahead,
  // Rebuild host: where the project tree and its build live, and set-up on demand.
  ProjectRoot, BuildDir, ForceSetup,
  Count
};

struct SwitchInfo {
  SwitchId id;
  const char *name;
  SwitchKind kind;
  SwitchRule rule;
  bool live;               // looked up at every use instead of once
  int64_t dflt;            // integers: value when unset
  int64_t lo, hi;          // integers: accepted range
  SwitchRange range;       // integers: what a value outside the range becomes
  const char *dflt_text;   // texts: value when unset (may be null)
  const char *doc;
};

// One parsed value. Flags: on and tri; integers: num; texts: text.
struct SwitchValue {
  bool set;          // the switch has a value under its rule
  bool on;           // flags
  int8_t tri;        // Tri flags: -1, 0 or 1; other flags: on as 0 or 1
  int64_t num;       // integers (the default when unset)
  const char *text;  // texts: points into raw or at the default text
};

// Every registered switch, indexed by SwitchId.
std::span<const SwitchInfo> switch_registry();
const SwitchInfo &switch_info(SwitchId id);

// The rule of an entry applied to a raw environment value (null = unset).
SwitchValue switch_parse(const SwitchInfo &info, const char *raw);

bool switch_on(SwitchId id);
// Tri flags: -1 undecided, 0 off, 1 on.
int switch_tri(SwitchId id);
bool switch_set(SwitchId id);
int64_t switch_int(SwitchId id);
// Null when unset and without default text. Stays valid until the next reload.
const char *switch_text(SwitchId id);

// Forgets every cached value, and every value derived from them through the
// functions given to switches_on_reload, so the next use reads the
// environment again.
void switches_reload();
// Modules that keep values derived from switches hand in the function that
// forgets them; handing in the same function again is harmless.
void switches_on_reload(void (*forget)());
