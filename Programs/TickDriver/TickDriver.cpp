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
#include "CommandLine.h"
#include "Launch/EngineLoop.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
	/** What to run, from the command line. */
	struct FDriverOptions
	{
		std::string Mode;
		int64 Count = 0;
		bool bObserve = false;
	};

	bool IsWorldMode(const std::string& Mode)
	{
		return Mode == "W" || Mode == "W100K" || Mode == "WI" || Mode == "WD";
	}

	/** Nothing when the program is to run; otherwise the status to exit with (0 after --help, 2 after a usage error). */
	std::optional<int> ParseOptions(int argc, char** argv, FDriverOptions& Options)
	{
		CLI::App App("Runs one benchmark shape, or the hosted world, a number of times and exits; for instruction counts under callgrind.",
			"KXTickDriver");
		std::vector<std::string> Modes;
		for (const FBtBenchmarkShape& Shape : GetBenchmarkShapes())
		{
			Modes.push_back(Shape.Name);
		}
		Modes.insert(Modes.end(), {"W", "W100K", "WI", "WD"});
		std::string ModeList;
		for (const std::string& Mode : Modes)
		{
			ModeList += (ModeList.empty() ? "" : &Mode == &Modes.back() ? " or " : ", ") + Mode;
		}
		KXCommandLine::Check(App.add_option("MODE", Options.Mode, "a benchmark shape, or the hosted world of 10,000 brains: W runs frames (W100K: of 100,000 brains), WI advances every brain once "
																   "without a decision, WD advances every brain once by a full period (" + ModeList + ", ignoring case)")
								 ->required(),
			CLI::IsMember(Modes, CLI::ignore_case));
		const KXCommandLine::FWholeRange Counts{0, 1000000000, ""};
		KXCommandLine::AddCount(App, "COUNT", "", Counts,
			"ticks of a shape (for D: rounds in which every instance ticks once), frames for W and W100K, rounds for WI and WD (" + Counts.Describe() + ")",
			[&Options](uint64_t Count) { Options.Count = int64(Count); })
			->required();
		App.add_flag("--observe", Options.bObserve, "give every instance of a shape a debug observer: a snapshot per tick");
		const std::optional<int> Status = KXCommandLine::Parse(App, argc, argv);
		if (!Status && Options.bObserve && IsWorldMode(Options.Mode))
		{
			return KXCommandLine::UsageError(App, "--observe applies to the shapes A to E, not to the hosted world " + Options.Mode);
		}
		return Status;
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
	FDriverOptions Options;
	if (const std::optional<int> Status = ParseOptions(argc, argv, Options))
	{
		return *Status;
	}
	FEngineLoop::Startup();
	const int ExitCode = IsWorldMode(Options.Mode) ? RunWorld(Options.Mode.c_str(), Options.Count)
												   : RunShape(*FindBenchmarkShape(Options.Mode.c_str()), Options.Count, Options.bObserve);
	FEngineLoop::Shutdown();
	return ExitCode;
}
