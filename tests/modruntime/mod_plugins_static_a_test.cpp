// Two files register plug-ins from their static initialisers, as trusted
// plug-ins do before main; the registry must already work for whichever of
// them (or of the library's own files) the linker runs first.
#include <gtest/gtest.h>

#include "modruntime/core/mod_plugins.h"
#include "modruntime/mod_plugins_c.h"
#include "mod_plugins_static.h"

namespace {

void activate_static_a() {}

const int kRegisteredA = snes_mod_register_presentation_plugin("static.a", activate_static_a);

TEST(ModPluginsStatic, RegistrationsFromBothFilesStartUpCodeAreKept) {
  EXPECT_EQ(kRegisteredA, 1);
  EXPECT_EQ(modtest::static_b_registered, 1);
  const Kestrune::RegisteredPlugin *a = Kestrune::registered_plugin("static.a");
  const Kestrune::RegisteredPlugin *b = Kestrune::registered_plugin("static.b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->activate, activate_static_a);
  EXPECT_TRUE(a->presentation_only);
  EXPECT_EQ(b->activate, modtest::activate_static_b);
  EXPECT_FALSE(b->presentation_only);
}

}  // namespace
