#include "../uci/missing.h"
