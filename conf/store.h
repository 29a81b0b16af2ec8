// The former name of conf/store_keys.h, for code that still includes it.
#pragma once

#include "conf/store_keys.h"
