// What the second file of the static registration pair registered.
#pragma once

namespace modtest {
void activate_static_b();
// The result of its registration, made while the program's start-up code ran.
extern const int static_b_registered;
}  // namespace modtest
