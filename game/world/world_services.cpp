#include "game/world/world_services.h"

