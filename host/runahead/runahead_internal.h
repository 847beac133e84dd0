// Between the run-ahead count and the machinery that may turn it off.
#pragma once

// Off for the rest of the run, without the count's message.
void runahead_turn_off();
