// The folder the launcher's program lives in.
#pragma once

// SDL's base path (normally ending in '/'), read once and kept for the
// process; "" when SDL reports none.
const char *launcher_base_path();
