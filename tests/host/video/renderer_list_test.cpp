// The renderer choices the launcher offers, over a made-up driver list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/video/sdl_renderer.h"

namespace {

// Feeds made-up driver lists to RendererEnumerateFrom and compares the labels and ids that the
// launcher would offer. The enumeration replaces the list that RendererCount, RendererLabels and
// RendererId read, so it has to run before them in each row. Labels copies the current list into
// strings that can be compared whole.
std::vector<std::string> Labels() {
  std::vector<std::string> out;
  const char *const *labels = RendererLabels();
  for (int i = 0; i < RendererCount(); i++) out.push_back(labels[i]);
  return out;
}

// Auto and OpenGL come first even with no drivers, and count towards the cap: twelve drivers would
// make 14 entries, so d11 and d12 are dropped. An empty driver name adds no entry.
TEST(RendererList, LabelsByDriverAndTheCapOfTwelve) {
  const struct {
    const char *what;
    std::vector<const char *> drivers;
    std::vector<std::string> labels;
    std::vector<std::string> ids;
  } kCases[] = {
      {"no drivers", {}, {"Auto", "OpenGL"}, {"auto", "opengl"}},
      {"the GL drivers fold into OpenGL",
       {"opengl", "opengles2", "opengles", "software"},
       {"Auto", "OpenGL", "Software"},
       {"auto", "opengl", "software"}},
      {"known drivers by label, others by name",
       {"direct3d", "direct3d11", "direct3d12", "vulkan", "metal", "gpu", "kmsdrm", ""},
       {"Auto", "OpenGL", "Direct3D 9", "Direct3D 11", "Direct3D 12", "Vulkan", "Metal", "SDL3_GPU", "kmsdrm"},
       {"auto", "opengl", "direct3d", "direct3d11", "direct3d12", "vulkan", "metal", "gpu", "kmsdrm"}},
      {"at most twelve entries",
       {"d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12"},
       {"Auto", "OpenGL", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10"},
       {"auto", "opengl", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10"}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    RendererEnumerateFrom(c.drivers.data(), int(c.drivers.size()));
    EXPECT_EQ(Labels(), c.labels);
    for (size_t i = 0; i < c.ids.size(); i++) EXPECT_EQ(RendererId(int(i)), c.ids[i]);
    // The index just past the end gives an empty id, not a null pointer.
    EXPECT_STREQ(RendererId(RendererCount()), "");
  }
}

}  // namespace
