#include "uci/uci.h"
