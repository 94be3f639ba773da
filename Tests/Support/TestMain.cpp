// Shared main of the test suites: the stand-in engine starts on the main thread, which becomes
// the game thread, before any test runs.

#include "Launch/EngineLoop.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
	testing::InitGoogleTest(&argc, argv);
	FEngineLoop::Startup();
	const int Result = RUN_ALL_TESTS();
	FEngineLoop::Shutdown();
	return Result;
}
