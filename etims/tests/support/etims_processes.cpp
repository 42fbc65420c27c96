#include "etims_processes.h"
