#pragma once

// The game thread is the thread that started the engine, or, before start-up, the thread
// that ran static initialisation.

#include "CoreTypes.h"

bool IsInGameThread();

struct FGameThread
{
	static void SetCurrentThreadAsGameThread();
};
