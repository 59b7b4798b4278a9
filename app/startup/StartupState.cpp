#include "startup/StartupState.h"
