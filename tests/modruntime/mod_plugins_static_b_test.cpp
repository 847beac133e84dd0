// The second file of the static registration pair (see its partner).
#include "modruntime/mod_plugins_c.h"
#include "mod_plugins_static.h"

void modtest::activate_static_b() {}

const int modtest::static_b_registered = snes_mod_register_activation_plugin("static.b", modtest::activate_static_b);
