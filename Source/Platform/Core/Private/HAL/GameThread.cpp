#include "HAL/GameThread.h"

namespace KXCore::Private
{
	// Constant-initialised, so that static initialisers of other files may already ask: until this
	// file's initialiser below has run, every thread matches generation 0, and static
	// initialisation runs on one thread only.
	constinit std::atomic<uint64> GGameThreadGeneration{0};
	constinit thread_local uint64 GThreadGameGeneration = 0;

	namespace
	{
		// Pins the game thread to the thread that runs static initialisation, even when
		// nothing asks before a worker thread does.
		[[maybe_unused]] const bool bGameThreadMarked = (FGameThread::SetCurrentThreadAsGameThread(), true);
	}
}

void FGameThread::SetCurrentThreadAsGameThread()
{
	using namespace KXCore::Private;
	// Generations only grow, so the previous game thread's mark no longer matches.
	const uint64 Generation = GGameThreadGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
	GThreadGameGeneration = Generation;
}
