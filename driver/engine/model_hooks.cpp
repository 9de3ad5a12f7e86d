// Filled in as the engine is built.
#include "driver/engine/engine.h"
