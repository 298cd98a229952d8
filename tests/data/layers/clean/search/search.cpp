#include "types.h"
#include "search/types.h"
#  include "board/board.h"
