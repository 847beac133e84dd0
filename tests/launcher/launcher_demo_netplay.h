// The demo host's netplay switch; see launcher_demo_netplay.cpp.
#pragma once
#include "launcher/zazuro_launcher.h"

// Offers the fake netplay table when LNG_DEMO_NETPLAY asks for it.
void demo_netplay(ZazuroLauncherCSpec *spec, ZazuroLauncherCSettings *settings);
