#include "engine/core.h"
