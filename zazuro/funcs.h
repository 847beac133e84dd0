// Declarations of the generated functions. The generated program of this
// build is empty, so nothing game-specific is declared here.
#pragma once
#include "runtime/cpu/cpu_state.h"
