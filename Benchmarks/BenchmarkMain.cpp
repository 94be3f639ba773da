// Shared main of the benchmarks: the stand-in engine starts on the main thread, which becomes
// the game thread, before any benchmark runs.

#include "HAL/GameThread.h"
#include "Modules/ModuleManager.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
	{
		return 1;
	}
	FGameThread::SetCurrentThreadAsGameThread();
	FModuleManager::Get().StartupModules();
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	FModuleManager::Get().ShutdownModules();
	return 0;
}
