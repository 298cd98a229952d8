#pragma once
#include "pair_b.h"
