// Runs a test ROM through the host's bring-up with a real SDL audio device
// (the test picks SDL's disk driver), pacing frames at the console's rate
// with the emulation thread marked as the audio producer, as the main loop
// does. Modes:
//   tone ROM FRAMES     plays FRAMES frames.
//   stall ROM FRAMES    keeps the device paused (a consumer that never
//                       drains) and reports how long each frame took.
//   latency ROM FRAMES  plugs a virtual gamepad in, presses its south button
//                       (SNES B) after FRAMES frames and reports when the
//                       first sound it started reached the device.
// Settings come from "driver.ini" in the working directory.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/entry/game_host.h"
#include "host/audio/audio_device.h"
#include "host/audio/sdl_audio.h"
#include "host/bringup/bringup.h"
#include "host/config/config.h"
#include "host/input/input_devices.h"
#include "host/input/sdl_input.h"
#include "host/services/trace/audio_trace.h"
#include "runtime/regio/regio.h"
#include "runtime/rtl/rtl.h"
#include "tests/host/input/virtual_pad.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFramePeriod = 1.0 / 60.0988;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// One paced frame: events, the input word, the frame with the producer mark.
struct Pacer {
  Clock::time_point next = Clock::now();
  void frame() {
    std::this_thread::sleep_until(next);
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFramePeriod));
    if (Clock::now() > next + std::chrono::milliseconds(50)) next = Clock::now();
    HostPumpEvents(nullptr, nullptr);
    const uint32_t word = HostInputWord(HostKeyboardState());
    g_audio_producer_active = true;
    RtlRunFrame(word);
    g_audio_producer_active = false;
  }
};

AudioTraceStats trace_stats() {
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  return s;
}

// Index (on the sample clock) of the first audible sample at or after
// `from`, or -1 while none has been produced.
int64_t first_audible(uint64_t from) {
  const uint64_t end = trace_stats().frames_produced;
  std::vector<int16_t> pcm;
  for (uint64_t i = from; i < end;) {
    const size_t n = size_t(std::min<uint64_t>(4096, end - i));
    pcm.assign(2 * n, 0);
    if (audio_trace_copy_pcm(i, n, pcm.data(), nullptr, nullptr) != n) return -1;
    for (size_t k = 0; k < n; k++)
      if (std::abs(pcm[2 * k]) > 64 || std::abs(pcm[2 * k + 1]) > 64) return int64_t(i + k);
    i += n;
  }
  return -1;
}

int run_latency(HostSession *session, long frames) {
  if (testsupport::attach_virtual_gamepad("Kestrune latency pad") < 0) {
    std::printf("no virtual joystick: %s\n", SDL_GetError());
    return 1;
  }
  SetAudioPaused(false);
  Pacer pacer;
  for (long i = 0; i < frames; i++) pacer.frame();
  SDL_Joystick *joy = SDL_JoystickFromInstanceID(kestrune_host_seat_gamepad_id(0));
  if (!joy) {
    std::printf("virtual pad not seated\n");
    return 1;
  }
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  for (int i = 0; i < 30; i++) pacer.frame();  // the trigger settle reaches no command
  // Press at a random point of a frame period, as a player would.
  std::this_thread::sleep_until(pacer.next - std::chrono::microseconds(1000 + std::rand() % 15000));
  const AudioTraceStats at_press = trace_stats();
  const uint32_t ring_at_press = at_press.ring_level;
  const auto t_press = Clock::now();
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
  int64_t onset = -1;
  double produced_ms = -1, consumed_ms = -1;
  while (ms_since(t_press) < 2000 && consumed_ms < 0) {
    if (Clock::now() >= pacer.next) pacer.frame();
    if (onset < 0) {
      onset = first_audible(at_press.frames_produced);
      if (onset >= 0) produced_ms = ms_since(t_press);
    }
    if (onset >= 0) {
      const AudioTraceStats s = trace_stats();
      if (s.frames_consumed + s.frames_dropped >= uint64_t(onset)) consumed_ms = ms_since(t_press);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  const double device_ms = 1000.0 * AudioDeviceBufferFrames() / session->audio_rate;
  std::printf("latency: rate=%d device_buffer_ms=%.1f ring_at_press=%u produced_ms=%.1f consumed_ms=%.1f "
              "total_ms=%.1f\n",
              session->audio_rate, device_ms, ring_at_press, produced_ms, consumed_ms,
              consumed_ms < 0 ? -1.0 : consumed_ms + device_ms);
  for (int i = 0; i < 20; i++) pacer.frame();
  return consumed_ms < 0 ? 1 : 0;
}

int run_stall(long frames) {
  SetAudioPaused(true);
  Pacer pacer;
  int long_frames = 0;
  double longest = 0;
  const auto t0 = Clock::now();
  for (long i = 0; i < frames; i++) {
    pacer.next = Clock::now();  // free-running: only the producer wait holds it
    const auto t = Clock::now();
    pacer.frame();
    const double ms = ms_since(t);
    // A wait for the stalled consumer lasts 250 ms; a frame slowed by a
    // loaded machine (sanitizers, parallel tests) stays well below 200.
    if (ms >= 200) long_frames++;
    if (ms > longest) longest = ms;
  }
  std::printf("stall: frames=%ld long_frames=%d longest_ms=%.0f total_ms=%.0f\n", frames, long_frames, longest,
              ms_since(t0));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s tone|stall|latency ROM FRAMES\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const long frames = std::strtol(argv[3], nullptr, 10);
  ParseConfigFile("driver.ini");
  HostSession session;
  HostBringUp(&kGameHost, argv[2], "audio driver", false, &session);
  if (kGameHost.reset_view) kGameHost.reset_view();
  int rc = 0;
  if (mode == "tone") {
    SetAudioPaused(false);
    Pacer pacer;
    for (long i = 0; i < frames; i++) pacer.frame();
    std::printf("tone: rate=%d frames=%ld\n", session.audio_rate, frames);
  } else if (mode == "stall") {
    rc = run_stall(frames);
  } else if (mode == "latency") {
    rc = run_latency(&session, frames);
  } else {
    rc = 2;
  }
  std::fflush(stdout);
  HostBringDown(&session);
  return rc;
}
