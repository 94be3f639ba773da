// Runs one benchmark shape for a given number of ticks and exits:
//
//   KXTickDriver B 1000      (for shape D the count is of rounds: every instance ticks once)
//   KXTickDriver C 1000 --observe   (every instance has a debug observer: a snapshot per tick)
//
// Meant for instruction counts: run it under callgrind with two tick counts and divide the
// difference of the totals by the difference of the counts; start-up, compile, initialization
// and shutdown cancel out. Benchmarks/callgrind-per-tick.sh does exactly that.

#include "BtBenchmarkShapes.h"
#include "Launch/EngineLoop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
	int PrintUsage()
	{
		std::fprintf(stderr, "usage: KXTickDriver <shape A|B|C|D|E> <ticks> [--observe]\n");
		return 2;
	}

	bool ParseTickCount(const char* Text, int64& OutCount)
	{
		char* End = nullptr;
		errno = 0;
		const long long Value = std::strtoll(Text, &End, 10);
		if (errno != 0 || End == Text || *End != '\0' || Value < 0)
		{
			return false;
		}
		OutCount = Value;
		return true;
	}

	int RunShape(const FBtBenchmarkShape& Shape, int64 TickCount, bool bObserve)
	{
		FBtBenchmarkRun Run(Shape);
		if (!Run.Prepare())
		{
			std::fprintf(stderr, "%s\n", Run.GetError().ToUTF8().c_str());
			return 1;
		}
		if (bObserve)
		{
			Run.Observe();
		}
		const int64 VisitsBefore = FBtBenchmarkVisits::Count;
		for (int64 Tick = 0; Tick < TickCount; ++Tick)
		{
			Run.TickRound();
		}
		const int64 Visits = FBtBenchmarkVisits::Count - VisitsBefore;
		if (!Run.AllRunning())
		{
			std::fprintf(stderr, "shape %s stopped running: %s\n", Shape.Name, Run.GetError().ToUTF8().c_str());
			return 1;
		}
		std::printf("shape %s: %d instance(s), %lld round(s), %lld node visits\n", Shape.Name, Run.GetInstanceCount(), static_cast<long long>(TickCount), static_cast<long long>(Visits));
		return 0;
	}
}

int main(int argc, char** argv)
{
	int64 TickCount = 0;
	const bool bObserve = argc == 4 && std::strcmp(argv[3], "--observe") == 0;
	if ((argc != 3 && !bObserve) || !ParseTickCount(argv[2], TickCount))
	{
		return PrintUsage();
	}
	const FBtBenchmarkShape* Shape = FindBenchmarkShape(argv[1]);
	if (Shape == nullptr)
	{
		return PrintUsage();
	}
	FEngineLoop::Startup();
	const int ExitCode = RunShape(*Shape, TickCount, bObserve);
	FEngineLoop::Shutdown();
	return ExitCode;
}
