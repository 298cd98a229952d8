#include "board.h"
#include "board/board.h"
// #include "../search/search.h" is only a comment
