#include "HAL/GameThread.h"

#include <atomic>
#include <thread>

namespace
{
	// Initialised on first use so that static initialisers of other files may already ask.
	std::atomic<std::thread::id>& GameThreadId()
	{
		static std::atomic<std::thread::id> Id{std::this_thread::get_id()};
		return Id;
	}

	// Pins the game thread to the thread that runs static initialisation, even when
	// nothing asks before a worker thread does.
	[[maybe_unused]] const bool bGameThreadIdInitialised = (GameThreadId(), true);
}

bool IsInGameThread()
{
	return GameThreadId().load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void FGameThread::SetCurrentThreadAsGameThread()
{
	GameThreadId().store(std::this_thread::get_id(), std::memory_order_relaxed);
}
