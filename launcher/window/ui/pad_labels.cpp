/*
 * Turns gamepad binding codes into short text for the binding views, taking button and axis names
 * from SDL and composing chords from single button labels.
 */
#include "launcher/window/ui/pad_labels.h"

#include <cstdio>
#include <cstring>

#include "launcher/window/platform/launcher_sdl_names.h"

const char *settings_pad_button_label(int button) {
  const char *text = launcher_pad_button_text(button);
  if (!text || !*text) return "button";
  static const char *const kRenamed[][2] = {
      {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"},
  };
  for (const auto &r : kRenamed)
    if (!std::strcmp(text, r[0])) return r[1];
  return text;
}

int settings_pad_label(int code, char *out, size_t size) {
  char work[96] = "(unbound)";
  if (code >= 1 && code <= 99) {
    std::snprintf(work, sizeof work, "%s", settings_pad_button_label(code - 1));
  } else if (code >= 100 && code <= 999) {
    // Two codes share an axis: 102 is axis 1 "-", 103 is axis 1 "+".
    const char *axis = launcher_pad_axis_text((code - 100) / 2);
    std::snprintf(work, sizeof work, "%s%c", axis && *axis ? axis : "axis", (code & 1) ? '+' : '-');
  } else if (code >= 1000) {
    const unsigned bits = unsigned(code - 1000);
    size_t len = 0;
    for (int i = 0; i < 32; i++) {
      // Code 1005 leaves the bits 101, giving buttons 0 and 2.
      if (!(bits & (1u << i))) continue;
      const int n = std::snprintf(work + len, sizeof work - len, "%s%s", len ? " + " : "",
                                  settings_pad_button_label(i));
      // The chord no longer fits: the cut text stays, and the non-zero length keeps "(unbound)"
      // from replacing it.
      if (n < 0 || size_t(n) >= sizeof work - len) {
        len = sizeof work - 1;
        break;
      }
      len += size_t(n);
    }
    if (!len) std::snprintf(work, sizeof work, "(unbound)");
  }
  if (out && size) std::snprintf(out, size, "%s", work);
  return int(std::strlen(work));
}
