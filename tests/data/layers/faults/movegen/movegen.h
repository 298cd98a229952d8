#pragma once
#include "evaluate/evaluate.h"
