// The way for game code to end the run: a quit event, so the main loop ends
// after its current event pump.
#pragma once

// Does nothing during a speculative frame.
void kestrune_request_exit();
