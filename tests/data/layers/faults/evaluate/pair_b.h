#pragma once
#include "evaluate/pair_a.h"
