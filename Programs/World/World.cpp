// A headless world of guards, each with one brain component; all brains share one compiled
// definition built by one factory. Runs on the engine's frame loop at 60 simulated frames per
// second and prints the same decisions for the same seed:
//
//   KXWorld [--agents N] [--seconds S] [--seed K] [--rate HZ] [--trace FILE [--trace-filter TEXT] [--trace-limit BYTES]] [--serve [HOST:]PORT]
//           [--decision-log FILE] [--help]
//
// Along the way it shows what hosting does: a guard ends play while its strike awaits a
// cancellation acknowledgement (the runtime subsystem keeps and cleans up the instance), one brain
// is paused and resumed, one is held by a stop source, and a script reload rebuilds every brain.
// With --trace every brain (or those the filter names) streams a snapshot per decision into a
// trace file for kxbt-inspect; with --serve the world plays in real time and a browser follows its
// brains live. SIGINT or SIGTERM ends the run after the current frame, with its summary and a
// whole trace.

#include "BtDefinition.h"
#include "BtInstance.h"
#include "BtRuntimeSubsystem.h"
#include "CommandLine.h"
#include "Engine/World.h"
#include "FrameTrace.h"
#include "GuardPost.h"
#include "HAL/PlatformTime.h"
#include "Launch/EngineLoop.h"
#include "Misc/Guid.h"
#include "RunSignals.h"
#include "RunTrace.h"
#include "ServeRun.h"
#include "TreeOutline.h"
#include "UObject/GarbageCollection.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
	constexpr int32 FramesPerSecond = 60;
	constexpr float FrameSeconds = 1.0f / FramesPerSecond;
	/** The two guards that get paused and stopped. */
	constexpr int32 PausedGuard = 1;
	// RunScript also uses this as the last reserved number: it passes StoppedGuard + 1 = 3 as the
	// guards to skip, so guards 0 to 2 are not chosen to end play and their brains stay there for
	// the pause and stop steps.
	constexpr int32 StoppedGuard = 2;

	struct FOptions
	{
		int32 Agents = 400;
		double Seconds = 60.0;
		/** Parsed wider than it is kept, so that an out-of-range seed is named as such. */
		int64 Seed = 1;
		double Rate = 20.0;
		FRunTraceOptions Trace;
		std::string DecisionLogPath;
	};

	/** Nothing when the program is to run; otherwise the status to exit with (0 after --help, 2 after a usage error). */
	std::optional<int> ParseOptions(int argc, char** argv, FOptions& Options, FServeRun& Serve)
	{
		using namespace KXCommandLine;
		CLI::App App("A headless world of guards, each run by one brain over one shared definition; the same seed makes the same decisions.",
			"KXWorld");
		AddCount(App, "--agents", "N", Options.Agents, FWholeRange{1, 100000, ""}, "guards in the world, one brain each");
		AddAboveZero(App, "--seconds", "S", Options.Seconds, 3600.0, "game time to play, at 60 frames per second");
		AddCount(App, "--seed", "K", Options.Seed, FWholeRange{0, 4294967295, ""}, "seed of the world and of every brain's random stream");
		AddAboveZero(App, "--rate", "HZ", Options.Rate, 1000.0, "decisions per second of every brain");
		AddTraceOptions(App, Options.Trace.Path, Options.Trace.LimitBytes, "write a snapshot of every brain's every decision to FILE, for kxbt-inspect");
		Check(App.add_option("--trace-filter", Options.Trace.Filter,
				  "trace only the brains whose owner or component path contains TEXT, ignoring case (guards are Guard_0, Guard_1, ...)")
				  ->type_name("TEXT"),
			NonEmpty())
			->needs("--trace");
		Check(App.add_option("--decision-log", Options.DecisionLogPath, "write every node each brain enters and leaves to FILE, one line each, to compare runs")
				  ->type_name("FILE"),
			NonEmpty());
		Serve.AddOption(App);
		return Parse(App, argc, argv);
	}

	std::string Utf8(const FString& Text)
	{
		return Text.ToUTF8();
	}

	/** Brains by state; the numbers index EBtComponentState. */
	struct FStateCount
	{
		// One slot for each name in StateName's table, in the same order: slot 0 is Uninitialized,
		// printed as "idle". A state added to the enum needs a slot here, a name there and a place
		// in Format.
		int32 Count[6] = {};
		int32 Total = 0;

		std::string Format() const
		{
			char Line[160];
			std::snprintf(Line, sizeof(Line), "running %d  stopping %d  paused %d  stopped %d  faulted %d  idle %d", Count[2], Count[3], Count[4],
				Count[1], Count[5], Count[0]);
			return Line;
		}
	};

	/** How a task ended, in words: "succeeds", "is cancelled", ... */
	const char* DescribeExit(EBtExitReason Reason)
	{
		switch (Reason)
		{
			case EBtExitReason::Succeeded: return "succeeds";
			case EBtExitReason::Failed: return "fails";
			case EBtExitReason::Cancelled: return "is cancelled";
			case EBtExitReason::ContinuationFailed: return "stops: its branch's condition no longer holds";
			case EBtExitReason::Shutdown: return "stops with the tree";
			case EBtExitReason::OwnerInvalidated: return "stops: the guard left play";
			case EBtExitReason::Faulted: return "stops: the tree faulted";
		}
		return "ends";
	}

	/** The world program: the run, its scripted hosting moments and its report. */
	class FWorldRun
	{
	public:
		FWorldRun(UWorld& InWorld, const FOptions& InOptions, FRunTrace& InTrace, FServeRun& InServe)
			: World(InWorld), Options(InOptions), Trace(InTrace), Serve(InServe), Game(InWorld, InOptions.Agents, uint32(InOptions.Seed))
		{
		}

		int Run();

	private:
		double Now() const { return World.GetTimeSeconds(); }
		void Say(const char* Format, ...) __attribute__((format(printf, 2, 3)));
		UGuardBrain* Brain(int32 Guard) const { return Game.GetGuards()[Guard].Brain; }
		const char* StateName(int32 Guard) const;
		/** "its brain is Paused" once the change applied, or that it resumes at the next frame; the next frame then says so. */
		std::string Outcome(int32 Guard, EBtComponentState Wanted);
		void WatchAwaitedState();
		FStateCount CountStates() const;
		void RunScript(int64 Frame);
		void WatchRetired();
		void WatchReload();
		void RecordWatchedDecisions();
		void LogDecisions(int64 Frame);
		int64 CountDecisions() const;
		void PrintProgress(double WallSeconds);
		void PrintSummary(double WallSeconds);

		UWorld& World;
		FOptions Options;
		FRunTrace& Trace;
		FServeRun& Serve;
		FGuardPostGame Game;
		UBtRuntimeSubsystem* Runtime = nullptr;
		int64 TotalFrames = 0;

		int32 RetiredGuard = -1;
		// The pending cleanup count as last seen. WatchRetired books only differences from it, so
		// code that has already counted a change must store the new value here.
		int32 LastPending = 0;
		int32 Retired = 0;
		int32 Cleaned = 0;
		// Only its address is compared, to tell old definitions from new ones; it is not
		// dereferenced.
		const UBtDefinition* DefinitionBeforeReload = nullptr;
		bool bReloadPending = false;
		int64 ReloadFrame = 0;

		/** The guard whose decisions are printed at the end: the first to raise an alarm. */
		int32 WatchedGuard = -1;
		const UBtInstance* WatchedInstance = nullptr;
		int64 WatchedTick = 0;
		std::vector<std::string> WatchedLines;
		/** The names the log gives the tree's nodes: the inspector page's labels, paths where labels repeat. */
		std::vector<std::string> NodeNames;
		bool bLive = false;
		/** A guard whose brain changes state at the next frame, and the state it goes to. */
		int32 AwaitingGuard = -1;
		EBtComponentState AwaitedState = EBtComponentState::Running;

		/** The decision log, and the last tick of each guard's instance written to it. */
		std::FILE* DecisionLog = nullptr;
		std::vector<const UBtInstance*> LoggedInstances;
		std::vector<int64> LoggedTicks;
	};

	void FWorldRun::Say(const char* Format, ...)
	{
		if (bLive)
		{
			std::printf("\r\033[K");
		}
		std::printf("[%6.2fs] ", Now());
		va_list Arguments;
		va_start(Arguments, Format);
		std::vprintf(Format, Arguments);
		va_end(Arguments);
		std::printf("\n");
		// Each line is news: a log piped to a file or a pager shows it as it happens.
		std::fflush(stdout);
	}

	const char* FWorldRun::StateName(int32 Guard) const
	{
		static const char* const Names[] = {"Uninitialized", "Stopped", "Running", "Stopping", "Paused", "Faulted"};
		return Names[int32(Brain(Guard)->GetState())];
	}

	std::string FWorldRun::Outcome(int32 Guard, EBtComponentState Wanted)
	{
		if (Brain(Guard)->GetState() == Wanted)
		{
			return std::string("its brain is ") + StateName(Guard);
		}
		AwaitingGuard = Guard;
		AwaitedState = Wanted;
		if (Brain(Guard)->GetState() == EBtComponentState::Stopping)
		{
			return "its brain goes on once its tree has released its work";
		}
		return Wanted == EBtComponentState::Running ? "its brain resumes next frame" : "its brain changes state next frame";
	}

	void FWorldRun::WatchAwaitedState()
	{
		if (AwaitingGuard != -1 && Game.IsPlaying(AwaitingGuard) && Brain(AwaitingGuard)->GetState() == AwaitedState)
		{
			Say("guard %d's brain is %s again", AwaitingGuard, StateName(AwaitingGuard));
			AwaitingGuard = -1;
		}
	}

	/** "once", "twice", "3 times". */
	std::string Times(int32 Count)
	{
		return Count == 1 ? "once" : Count == 2 ? "twice" : std::to_string(Count) + " times";
	}

	FStateCount FWorldRun::CountStates() const
	{
		FStateCount States;
		for (const FGuardPostGame::FGuard& Guard : Game.GetGuards())
		{
			if (Guard.Brain != nullptr)
			{
				++States.Count[int32(Guard.Brain->GetState())];
				++States.Total;
			}
		}
		return States;
	}

	// A guard that has left play counts with the number saved at that moment, so the total does
	// not drop when its brain goes.
	int64 FWorldRun::CountDecisions() const
	{
		int64 Decisions = 0;
		for (const FGuardPostGame::FGuard& Guard : Game.GetGuards())
		{
			Decisions += Guard.Brain != nullptr ? Guard.Brain->Decisions : Guard.DecisionsBeforeEndPlay;
		}
		return Decisions;
	}

	int FWorldRun::Run()
	{
		for (const FGuardPostGame::FGuard& Guard : Game.GetGuards())
		{
			if (!Guard.Brain->SetTickRate(Options.Rate))
			{
				std::fprintf(stderr, "KXWorld: the brains refuse a tick rate of %g decisions per second\n", Options.Rate);
				return 1;
			}
		}
		bLive = isatty(STDOUT_FILENO) != 0;
		// Frame 0: what the brains send as play begins happens at the world's start.
		WorldFrameTrace::Record(0, Now());
		// Brains register with the runtime subsystem and request their logic as play begins.
		World.BeginPlay();
		Runtime = UBtRuntimeSubsystem::Get();
		TotalFrames = int64(std::llround(Options.Seconds * FramesPerSecond));
		std::printf("KXWorld: %d guards, %g s of game time at %d frames per second, %g decisions per second per brain, seed %u\n", Options.Agents,
			Options.Seconds, FramesPerSecond, Options.Rate, uint32(Options.Seed));
		if (Trace.IsRecording())
		{
			std::printf("%s\n", Trace.DescribeStart().c_str());
		}

		if (!Options.DecisionLogPath.empty())
		{
			DecisionLog = std::fopen(Options.DecisionLogPath.c_str(), "w");
			if (DecisionLog == nullptr)
			{
				std::fprintf(stderr, "KXWorld: cannot write the decision log to %s: %s\n", Options.DecisionLogPath.c_str(), std::strerror(errno));
				return 1;
			}
			LoggedInstances.assign(size_t(Options.Agents), nullptr);
			LoggedTicks.assign(size_t(Options.Agents), -1);
		}
		const double WallStart = FPlatformTime::Seconds();
		for (int64 Frame = 1; Frame <= TotalFrames && RunSignals::Received() == 0; ++Frame)
		{
			// The world adds the frame's delta to its clock as the frame begins.
			WorldFrameTrace::Record(Frame, Now() + (World.IsPaused() ? 0.0 : double(FrameSeconds)));
			FEngineLoop::Tick(World, FrameSeconds);
			Serve.Pace(Now());
			std::string TraceLine;
			if (Trace.EndAtLimit(TraceLine) && !TraceLine.empty())
			{
				Say("%s", TraceLine.c_str());
			}
			RecordWatchedDecisions();
			if (DecisionLog != nullptr)
			{
				LogDecisions(Frame);
			}
			WatchAwaitedState();
			RunScript(Frame);
			WatchRetired();
			WatchReload();
			if (Frame % (FramesPerSecond * 5) == 0)
			{
				// The collector may run between any two frames: everything the brains use is reachable.
				CollectGarbage();
			}
			if (bLive && Frame % 15 == 0)
			{
				PrintProgress(FPlatformTime::Seconds() - WallStart);
			}
		}
		const double WallSeconds = FPlatformTime::Seconds() - WallStart;
		if (bLive)
		{
			std::printf("\r\033[K");
		}
		if (RunSignals::Received() != 0)
		{
			Say("%s: the run ends after this frame, %.2f s of the %g s of game time", RunSignals::Name(), Now(), Options.Seconds);
		}
		PrintSummary(WallSeconds);
		if (DecisionLog != nullptr && std::fclose(DecisionLog) != 0)
		{
			std::fprintf(stderr, "KXWorld: writing the decision log to %s failed\n", Options.DecisionLogPath.c_str());
			return 1;
		}
		return RunSignals::Received() != 0 ? RunSignals::ExitStatus() : 0;
	}

	void FWorldRun::RunScript(int64 Frame)
	{
		const auto At = [this, Frame](double Fraction) { return Frame == std::max<int64>(1, int64(std::llround(Fraction * double(TotalFrames)))); };
		if (Frame == 1)
		{
			FString Error;
			const UBtDefinition* Shared = Runtime->FindDefinition(UGuardPostFactory::StaticClass(), Error);
			int32 Sharing = 0;
			for (const FGuardPostGame::FGuard& Guard : Game.GetGuards())
			{
				Sharing += Guard.Brain->GetInstance() != nullptr && Guard.Brain->GetInstance()->GetDefinition() == Shared;
			}
			Say("%d of %d brains run one shared definition of %d nodes; the factory built it %s", Sharing, Options.Agents,
				Shared != nullptr ? Shared->GetOccurrenceCount() : 0, Times(UGuardPostFactory::Builds).c_str());
	if (Shared != nullptr)
			{
				std::printf("the guards' tree, as the inspector page names its nodes (the log names a node by its path where the name repeats):\n");
				for (const std::string& Line : OutlineTree(*Shared, "  "))
				{
					std::printf("%s\n", Line.c_str());
				}
			}
		}
		if (RetiredGuard == -1 && Frame >= int64(0.25 * double(TotalFrames)) && Game.GetGuards().Num() > StoppedGuard + 1)
		{
			const int32 Striking = Game.FindStrikingGuard(StoppedGuard + 1, WatchedGuard);
			if (Striking != -1)
			{
				RetiredGuard = Striking;
				Game.EndPlay(Striking);
				LastPending = Runtime->GetPendingCleanupCount();
				Retired += LastPending;
				Say("guard %d ends play mid-strike; its instance awaits the strike's acknowledgement: pending cleanup %d", Striking, LastPending);
			}
		}
		if (Game.GetGuards().Num() > StoppedGuard)
		{
			if (At(0.35))
			{
				Brain(PausedGuard)->PauseBrain(TEXT("cutscene"));
				Say("guard %d watches a cutscene (pause \"cutscene\"): %s", PausedGuard, Outcome(PausedGuard, EBtComponentState::Paused).c_str());
			}
			if (At(0.45))
			{
				Brain(PausedGuard)->ResumeBrain(TEXT("cutscene"));
				Say("guard %d's cutscene ends: %s", PausedGuard, Outcome(PausedGuard, EBtComponentState::Running).c_str());
			}
			if (At(0.55))
			{
				Brain(StoppedGuard)->SetStopCount(FName(TEXT("Stunned")), 1);
				Say("guard %d is stunned (stop source \"Stunned\"): %s", StoppedGuard, Outcome(StoppedGuard, EBtComponentState::Stopped).c_str());
			}
			if (At(0.65))
			{
				Brain(StoppedGuard)->SetStopCount(FName(TEXT("Stunned")), 0);
				Say("guard %d comes to (stop source cleared): %s", StoppedGuard, Outcome(StoppedGuard, EBtComponentState::Running).c_str());
			}
		}
		if (At(0.75))
		{
			FString Error;
			DefinitionBeforeReload = Runtime->FindDefinition(UGuardPostFactory::StaticClass(), Error);
			Runtime->InvalidateDefinitions();
			bReloadPending = true;
			ReloadFrame = Frame;
			Say("script reload: the definition cache is emptied; each brain stops its tree and rebuilds once the old tree has released its work (%s)",
				CountStates().Format().c_str());
		}
	}

	void FWorldRun::WatchRetired()
	{
		// A fall from 1 to 0 adds one to Cleaned, a rise from 0 to 2 adds two to Retired. An
		// unchanged count prints nothing.
		const int32 Pending = Runtime->GetPendingCleanupCount();
		if (Pending != LastPending)
		{
			if (Pending < LastPending)
			{
				Cleaned += LastPending - Pending;
				Say("the subsystem released guard %d's instance once the strike was acknowledged: pending cleanup %d", RetiredGuard, Pending);
			}
			else
			{
				Retired += Pending - LastPending;
			}
			LastPending = Pending;
		}
	}

	void FWorldRun::WatchReload()
	{
		if (!bReloadPending)
		{
			return;
		}
		FString Error;
		const UBtDefinition* Current = nullptr;
		int32 Rebuilt = 0;
		int32 Playing = 0;
		for (const FGuardPostGame::FGuard& Guard : Game.GetGuards())
		{
			if (Guard.Brain == nullptr)
			{
				continue;
			}
			++Playing;
			const UBtInstance* Instance = Guard.Brain->GetInstance();
			const UBtDefinition* Definition = Instance != nullptr ? Instance->GetDefinition() : nullptr;
			if (Definition != nullptr && Definition != DefinitionBeforeReload && (Current == nullptr || Definition == Current))
			{
				Current = Definition;
				++Rebuilt;
			}
		}
		if (Rebuilt == Playing)
		{
			bReloadPending = false;
			const int64 Frames = int64(std::llround(Now() * FramesPerSecond)) - ReloadFrame;
			Say("reload done after %lld frame%s: all %d brains share the rebuilt definition; the factory has built it %s", static_cast<long long>(Frames),
				Frames == 1 ? "" : "s", Rebuilt, Times(UGuardPostFactory::Builds).c_str());
		}
	}

	void FWorldRun::RecordWatchedDecisions()
	{
		if (WatchedGuard == -1)
		{
			WatchedGuard = Game.GetFirstAlarmGuard();
			if (WatchedGuard == -1)
			{
				return;
			}
		}
		const UBtInstance* Instance = Brain(WatchedGuard)->GetInstance();
		if (Instance == nullptr)
		{
			return;
		}
		if (Instance != WatchedInstance)
		{
			WatchedInstance = Instance;
			WatchedTick = -1;
		}
		if (Instance->GetTickNumber() == WatchedTick)
		{
			return;
		}
		WatchedTick = Instance->GetTickNumber();
		const UBtDefinition* Definition = Instance->GetDefinition();
		if (NodeNames.empty())
		{
			// Every build of the factory numbers and names the nodes alike.
			NodeNames = NameNodes(*Definition);
		}
		for (int32 Index = 0; Index < Instance->GetNumTraceEvents(); ++Index)
		{
			const FBtTraceEvent Event = Instance->GetTraceEvent(Index);
			const bool bTask = Event.Token.Occurrence >= 0 && Definition->GetOccurrences()[Event.Token.Occurrence].Children.IsEmpty();
			if ((Event.Kind == EBtTraceKind::Enter || Event.Kind == EBtTraceKind::Exit) && bTask)
			{
				char Line[256];
				std::snprintf(Line, sizeof(Line), "  t=%6.2fs  %s %s", Now(), NodeNames[size_t(Event.Token.Occurrence)].c_str(),
					Event.Kind == EBtTraceKind::Enter ? "starts" : DescribeExit(Event.Reason));
				WatchedLines.push_back(Line);
			}
		}
	}

	/** "frame guard Enter|Exit occurrence [reason]" for every node each brain entered or left this frame. */
	void FWorldRun::LogDecisions(int64 Frame)
	{
		for (int32 Guard = 0; Guard < Options.Agents; ++Guard)
		{
			const UBtInstance* Instance = Game.IsPlaying(Guard) ? Brain(Guard)->GetInstance() : nullptr;
			if (Instance == nullptr || (Instance == LoggedInstances[size_t(Guard)] && Instance->GetTickNumber() == LoggedTicks[size_t(Guard)]))
			{
				continue;
			}
			LoggedInstances[size_t(Guard)] = Instance;
			LoggedTicks[size_t(Guard)] = Instance->GetTickNumber();
			for (const FBtTraceEvent& Event : Instance->GetTraceEvents())
			{
				if (Event.Kind == EBtTraceKind::Enter || Event.Kind == EBtTraceKind::Exit)
				{
					std::fprintf(DecisionLog, "%lld %d %s %d %s\n", static_cast<long long>(Frame), Guard, Utf8(UEnum::GetValueName(Event.Kind)).c_str(),
						Event.Token.Occurrence, Event.Kind == EBtTraceKind::Exit ? Utf8(UEnum::GetValueName(Event.Reason)).c_str() : "-");
				}
			}
		}
	}

	/** On a terminal: how far the run is, how long it has left at its pace so far, and the brains by state. */
	void FWorldRun::PrintProgress(double WallSeconds)
	{
		const double Done = std::min(Now() / Options.Seconds, 1.0);
		const double Left = Done > 0.0 ? WallSeconds * (1.0 - Done) / Done : 0.0;
		std::printf("\r\033[K  t=%6.2fs  %3.0f%% of %g s, about %.0f s left  %.0f decisions per wall second  %s", Now(), Done * 100.0, Options.Seconds, Left,
			WallSeconds > 0.0 ? double(CountDecisions()) / WallSeconds : 0.0, CountStates().Format().c_str());
		std::fflush(stdout);
	}

	void FWorldRun::PrintSummary(double WallSeconds)
	{
		const int64 Decisions = CountDecisions();
		const FStateCount States = CountStates();
		std::printf("\n");
		std::printf("  %-26s %lld\n", "decision ticks", static_cast<long long>(Decisions));
		std::printf("  %-26s %s\n", "brains by state", States.Format().c_str());
		std::printf("  %-26s %d / %d (pending %d)\n", "retired / cleaned up", Retired, Cleaned, Runtime->GetPendingCleanupCount());
		std::printf("  %-26s %d strikes landed for %.0f damage, %d alarms raised\n", "intruders", Game.GetStrikesLanded(), Game.GetDamageDealt(),
			Game.GetAlarmsRaised());
		const int32 Refused = Game.GetStrikesRefusedForHands();
		std::printf("  %-26s %d %s refused at once: the radio held the guard's hands\n", "resource \"Hands\"", Refused, Refused == 1 ? "strike" : "strikes");
		std::printf("  %-26s %.3f s\n", "wall time", WallSeconds);
		std::printf("  %-26s %.0f\n", "decisions per wall second", WallSeconds > 0.0 ? double(Decisions) / WallSeconds : 0.0);
		if (WatchedGuard == -1)
		{
			std::printf("\nno guard raised an alarm\n");
			return;
		}
		std::printf("\nguard %d raised the first alarm; its tasks from then on, as they start and end:\n", WatchedGuard);
		const size_t Last = std::min<size_t>(WatchedLines.size(), 20);
		const size_t First = 0;
		for (size_t Index = First; Index < Last; ++Index)
		{
			std::printf("%s\n", WatchedLines[Index].c_str());
		}
	}
}

int main(int argc, char** argv)
{
	FOptions Options;
	FServeRun Serve;
	if (const std::optional<int> Status = ParseOptions(argc, argv, Options, Serve))
	{
		return *Status;
	}
	RunSignals::Install();
	FEngineLoop::Startup();
	// Brains built by components get no explicit seed: their streams come from instance GUIDs,
	// which a seeded GUID source makes the same on every run.
	FGuid::SeedNewGuids(uint32(Options.Seed));
	FRunTrace Trace;
	Options.Trace.ProgramChannel = Utf8(FString(WorldFrameTrace::ChannelName));
	std::string TraceError;
	if (!Options.Trace.Path.empty() && !Trace.Start(Options.Trace, TraceError))
	{
		std::fprintf(stderr, "KXWorld: %s\n", TraceError.c_str());
		FEngineLoop::Shutdown();
		return 1;
	}
	if (!Serve.Start("KXWorld"))
	{
		std::string Ignored;
		Trace.Finish(Ignored);
		FEngineLoop::Shutdown();
		return 1;
	}
	int ExitCode = 0;
	{
		UWorld* World = FEngineLoop::CreateWorld(FName(TEXT("GuardPosts")));
		FWorldRun Run(*World, Options, Trace, Serve);
		ExitCode = Run.Run();
		// The guards end play while the game that answers their tasks is still there.
		FEngineLoop::DestroyWorld(World);
	}
	Serve.Stop("KXWorld");
	if (!Options.Trace.Path.empty())
	{
		// Closed after the world goes, so the last snapshots of the brains that end play are in it.
		if (!Trace.Finish(TraceError))
		{
			std::fprintf(stderr, "KXWorld: %s\n", TraceError.c_str());
			ExitCode = ExitCode != 0 ? ExitCode : 1;
		}
		else
		{
			std::printf("\n%s\n", Trace.DescribeWritten().c_str());
		}
	}
	FEngineLoop::Shutdown();
	return ExitCode;
}
