#pragma once
#include "movegen/movegen.h"
