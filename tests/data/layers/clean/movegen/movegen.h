#pragma once
#include <board/board.h>
#include "./../board/board.h"
#include "tbprobe.h"
