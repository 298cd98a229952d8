#pragma once
#  include <tablebase/probe.h>
