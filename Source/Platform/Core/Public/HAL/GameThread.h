#pragma once

// The game thread is the thread that started the engine, or, before start-up, the thread
// that ran static initialisation.
//
// Every engine entry point asks, so the question is answered inline: each call to
// SetCurrentThreadAsGameThread starts a new generation and marks the calling thread with it, and
// a thread is the game thread while its mark is the current generation. Threads that were never
// marked hold 0, which no generation takes once static initialisation has marked its thread.

#include "CoreTypes.h"

#include <atomic>

namespace KXCore::Private
{
	/** The generation of the current game thread; 0 only before static initialisation marks its thread. */
	extern constinit std::atomic<uint64> GGameThreadGeneration;
	/** The generation with which this thread was last made the game thread; 0 for threads never made so. */
	extern constinit thread_local uint64 GThreadGameGeneration;
}

inline bool IsInGameThread()
{
	return KXCore::Private::GThreadGameGeneration == KXCore::Private::GGameThreadGeneration.load(std::memory_order_relaxed);
}

struct FGameThread
{
	static void SetCurrentThreadAsGameThread();
};
