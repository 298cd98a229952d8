#pragma once
#include <vector>

#include "../io/output.h"
