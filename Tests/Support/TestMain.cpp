// Shared main of the test suites: the stand-in engine starts on the main thread, which becomes
// the game thread, before any test runs.

#include "HAL/GameThread.h"
#include "Modules/ModuleManager.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
	testing::InitGoogleTest(&argc, argv);
	FGameThread::SetCurrentThreadAsGameThread();
	FModuleManager::Get().StartupModules();
	const int Result = RUN_ALL_TESTS();
	FModuleManager::Get().ShutdownModules();
	return Result;
}
