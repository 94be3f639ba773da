// Runs one benchmark shape for a given number of ticks and exits:
//
//   KXTickDriver B 1000      (for shape D the count is of rounds: every instance ticks once)
//   KXTickDriver C 1000 --observe   (every instance has a debug observer: a snapshot per tick)
//   KXTickDriver W 600       (the hosted world: 10,000 brains; the count is of frames)
//   KXTickDriver W100K 6     (frames of the hosted world with 100,000 brains)
//   KXTickDriver WI 50       (every brain of the hosted world advanced once, not due for a decision)
//   KXTickDriver WD 5        (every brain of the hosted world advanced once by a full period: a decision)
//
// Meant for instruction counts: run it under callgrind with two tick counts and divide the
// difference of the totals by the difference of the counts; start-up, compile, initialization
// and shutdown cancel out. Benchmarks/callgrind-per-tick.sh does exactly that.

#include "BtBenchmarkShapes.h"
#include "BtBenchmarkWorld.h"
#include "Launch/EngineLoop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
	int PrintUsage()
	{
		std::fprintf(stderr, "usage: KXTickDriver <shape A|B|C|D|E> <ticks> [--observe], or KXTickDriver <W|W100K|WI|WD> <rounds> for the hosted world\n");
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

	/** W, W100K: frames of the hosted world. WI, WD: rounds of one Advance per brain, not due or due. */
	int RunWorld(const char* Mode, int64 Count)
	{
		const bool bLargeWorld = std::strcmp(Mode, "W100K") == 0;
		FBtBenchmarkWorld World(bLargeWorld ? 100000 : FBtBenchmarkWorld::DefaultActorCount);
		if (!World.Prepare())
		{
			std::fprintf(stderr, "%s\n", World.GetError().ToUTF8().c_str());
			return 1;
		}
		const bool bFrames = bLargeWorld || std::strcmp(Mode, "W") == 0;
		const double DeltaTime = std::strcmp(Mode, "WD") == 0 ? 0.05 : 0.0;
		for (int64 Round = 0; Round < Count; ++Round)
		{
			if (bFrames)
			{
				World.Frame();
				continue;
			}
			for (int32 Index = 0; Index < World.GetBrainCount(); ++Index)
			{
				World.GetBrain(Index)->Advance(DeltaTime);
			}
		}
		if (!World.AllRunning())
		{
			std::fprintf(stderr, "hosted world stopped running: %s\n", World.GetError().ToUTF8().c_str());
			return 1;
		}
		std::printf("hosted world %s: %d brains, %lld round(s)\n", Mode, World.GetBrainCount(), static_cast<long long>(Count));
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
	if (std::strcmp(argv[1], "W") == 0 || std::strcmp(argv[1], "WI") == 0 || std::strcmp(argv[1], "WD") == 0 || std::strcmp(argv[1], "W100K") == 0)
	{
		FEngineLoop::Startup();
		const int ExitCode = RunWorld(argv[1], TickCount);
		FEngineLoop::Shutdown();
		return ExitCode;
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
