// What the main loop asks of the frozen-game loops, rewind and run-ahead:
// one call at the start of the run, one per pass, the frame itself, one
// after each simulated frame, and one at the end.
#pragma once
#include <cstdint>

struct GameHostDescriptor;

// Rewind from [Rewind] (when the game has the keys) and the environment,
// run-ahead from [General] RunAhead and the environment, with the host's
// capture on `frame_counter` (the count of frames simulated so far).
void LoopServicesStart(const GameHostDescriptor *game, uint32_t *frame_counter);
// Serves a pending prompt, an open settings menu, the save-state browser's
// request and a rewind request, and
// starts a fresh rewind ring after a jump of the timeline; true when a
// frozen-game loop ran. A quit during a loop clears *running.
bool LoopServicesPass(bool *running);
// The game's overlay screen, when asked for by its command or by `requested`
// and the game agrees to open it; the settings menu it may leave open runs
// after it. True when the screen ran.
bool LoopServicesOverlay(bool *running, bool requested);
// The in-game launcher on its command or pad gesture, unless rewind or the
// save-state browser is open; true when it ran. Closing the game window
// meanwhile clears *running and writes *exit_reason.
bool LoopServicesLauncher(bool *running, const char **exit_reason);
// The guest's share of the local pad word: the save-state browser's guard,
// then the buttons held since a frozen-game loop ended, until released.
uint32_t LoopGuestWord(uint32_t word);
// Runs one guest frame, ahead when run-ahead is on; true when the frame's
// picture is already drawn (the main loop then skips its capture).
bool LoopRunFrame(uint32_t word);
// After each simulated frame: the rewind ring's thumbnail (when a picture
// was drawn) and its count.
void LoopNoteFrame(bool picture_drawn);
void LoopServicesStop();
// The browser self-tests at the frame counter value their switch names
// (once each): OVERLAY_SELFTEST_LOADAT loads the selected slot through the
// browser; OVERLAY_SELFTEST opens it by its gesture, presents it, saves
// (OVERLAY_SELFTEST_SAVEONLY) or saves and loads (OVERLAY_SELFTEST_SAVELOAD)
// from the pad and closes it. Both report on standard error.
void LoopServicesSelftestLoadAt(uint32_t frames);
void LoopServicesSelftest(uint32_t frames);
