// Where the launcher finds its pictures and fonts, without SDL: the asset
// folder named by the environment, the program's folder, the working folder
// and the source tree, in that order.
#pragma once

// The first of $LNG_ASSET_DIR/relative, <exe dir>/relative, ./relative and
// <source dir>/relative that exists; for the launcher's font files, then the
// system's copy of the same family. Backslashes read as '/'; an absolute
// path comes back as given, and "" gives the first folder that exists.
// When nothing exists, the relative path itself.
// The result lives in a static buffer that the next call overwrites.
const char *launcher_asset_path(const char *relative);
