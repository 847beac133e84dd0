// What the script reader and the script runner share.
#pragma once
#include <cstdint>

// Work RAM: offsets 0 ($7E:0000) up to this size.
constexpr uint32_t kScriptWramSize = 0x20000;

// The loaded script's path as given, for messages that name its lines.
const char *ScriptPath();
