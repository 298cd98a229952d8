// How many processors this process may run on.
#pragma once

int available_cpus();
