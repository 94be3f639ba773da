#pragma once

#include "CoreTypes.h"
#include "HAL/GameThread.h"
