// The chaos soak's program: options, pools of instances per seed, figures and replays.
//
// Usage:
//
//   KXSoak [--seconds S] [--seeds a,b,c | --first-seed N] [--instances P] [--steps N] [--frames F]
//          [--executor | --hosting]
//   KXSoak --seed K --instance I --replay [--steps N]
//
// Each seed runs a pool of P instances for N steps each, interleaved at random, and then a world
// of brain components for F frames (--executor runs only the pools, --hosting only the worlds);
// seeds follow one another until the list ends or the time is up. Every violation is printed with its seed,
// instance and step; --replay runs that one instance alone and prints every step and callback.

#include "Debug/BtSnapshotReader.h"
#include "Launch/EngineLoop.h"
#include "SoakInstance.h"
#include "SoakWorld.h"
#include "Trace/Trace.h"
#include "UObject/GarbageCollection.h"

#include <chrono>
#include <csignal>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace
{
	using FClock = std::chrono::steady_clock;

	struct FOptions
	{
		double Seconds = 10.0;
		std::vector<uint64_t> Seeds;
		uint64_t FirstSeed = 1;
		int32_t Instances = 8;
		int64_t Steps = 3000;
		bool bReplay = false;
		int32_t ReplayInstance = 0;
		int32_t Frames = 6000;
		bool bPools = true;
		bool bWorlds = true;
	};

	int PrintUsage()
	{
		std::fprintf(stderr,
			"usage: KXSoak [--seconds S] [--seeds a,b,c | --first-seed N] [--instances P] [--steps N] [--frames F]\n"
			"              [--executor | --hosting]\n"
			"       KXSoak --seed K --instance I --replay [--steps N]\n");
		return 2;
	}

	bool ParseNumber(const char* Text, uint64_t& Out)
	{
		char* End = nullptr;
		Out = std::strtoull(Text, &End, 10);
		return End != Text && *End == '\0';
	}

	std::optional<FOptions> ParseOptions(int Argc, char** Argv)
	{
		FOptions Options;
		for (int Arg = 1; Arg < Argc; ++Arg)
		{
			const std::string Name = Argv[Arg];
			const char* Value = Arg + 1 < Argc ? Argv[Arg + 1] : nullptr;
			uint64_t Number = 0;
			if (Name == "--replay")
			{
				Options.bReplay = true;
				continue;
			}
			if (Name == "--executor" || Name == "--hosting")
			{
				Options.bPools = Name == "--executor";
				Options.bWorlds = Name == "--hosting";
				continue;
			}
			if (Value == nullptr)
			{
				return std::nullopt;
			}
			++Arg;
			if (Name == "--seconds")
			{
				Options.Seconds = std::strtod(Value, nullptr);
			}
			else if (Name == "--seeds" || Name == "--seed")
			{
				std::string List = Value;
				size_t Start = 0;
				while (Start <= List.size())
				{
					const size_t Comma = std::min(List.find(',', Start), List.size());
					if (!ParseNumber(List.substr(Start, Comma - Start).c_str(), Number))
					{
						return std::nullopt;
					}
					Options.Seeds.push_back(Number);
					Start = Comma + 1;
				}
			}
			else if (Name == "--first-seed" && ParseNumber(Value, Number))
			{
				Options.FirstSeed = Number;
			}
			else if (Name == "--instances" && ParseNumber(Value, Number) && Number > 0)
			{
				Options.Instances = static_cast<int32_t>(Number);
			}
			else if (Name == "--steps" && ParseNumber(Value, Number) && Number > 0)
			{
				Options.Steps = static_cast<int64_t>(Number);
			}
			else if (Name == "--frames" && ParseNumber(Value, Number) && Number > 0 && Number < (1u << 30))
			{
				Options.Frames = static_cast<int32_t>(Number);
			}
			else if (Name == "--instance" && ParseNumber(Value, Number))
			{
				Options.ReplayInstance = static_cast<int32_t>(Number);
			}
			else
			{
				return std::nullopt;
			}
		}
		if (Options.bReplay && Options.Seeds.size() != 1)
		{
			return std::nullopt;
		}
		return Options;
	}

	/** Appends a decimal number; usable where only async-signal-safe calls are allowed. */
	char* AppendNumber(char* Out, int64_t Value)
	{
		char Digits[24];
		int Count = 0;
		const bool bNegative = Value < 0;
		uint64_t Rest = bNegative ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
		do
		{
			Digits[Count++] = static_cast<char>('0' + Rest % 10);
			Rest /= 10;
		} while (Rest != 0);
		if (bNegative)
		{
			*Out++ = '-';
		}
		while (Count > 0)
		{
			*Out++ = Digits[--Count];
		}
		return Out;
	}

	/** Names the step the process dies in, so that it can be replayed. */
	void ReportDeath()
	{
		char Line[160];
		char* Out = Line;
		for (const char* Text = "CRASH seed="; *Text != '\0'; ++Text)
		{
			*Out++ = *Text;
		}
		Out = AppendNumber(Out, static_cast<int64_t>(FSoakPosition::Seed.load()));
		for (const char* Text = " instance="; *Text != '\0'; ++Text)
		{
			*Out++ = *Text;
		}
		Out = AppendNumber(Out, FSoakPosition::Instance.load());
		for (const char* Text = " step="; *Text != '\0'; ++Text)
		{
			*Out++ = *Text;
		}
		Out = AppendNumber(Out, FSoakPosition::Step.load());
		*Out++ = '\n';
		const ssize_t Written = write(STDOUT_FILENO, Line, static_cast<size_t>(Out - Line));
		(void)Written;
	}

	void OnFatalSignal(int Signal)
	{
		ReportDeath();
		std::signal(Signal, SIG_DFL);
		std::raise(Signal);
	}

	void WatchForDeath()
	{
		for (const int Signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
		{
			std::signal(Signal, OnFatalSignal);
		}
#if defined(__SANITIZE_ADDRESS__)
		__sanitizer_set_death_callback(ReportDeath);
#endif
	}

	/** Files what is found once a whole pool is gone, when no instance is left to name. */
	class FPoolReporter final : public ISoakReporter
	{
	public:
		FPoolReporter(uint64_t InSeed, FSoakOutput& InOutput) : Seed(InSeed), Output(InOutput) {}

		void Report(const char* Family, const std::string& Message) override
		{
			++Output.Stats.Violations;
			std::printf("VIOLATION seed=%" PRIu64 " instance=-1 step=-1 [%s] %s\n", Seed, Family, Message.c_str());
		}

	private:
		uint64_t Seed;
		FSoakOutput& Output;
	};

	/**
	 * The snapshot stream of one seed, on every fifth seed: the trace channel on, an in-memory sink,
	 * and a reader that reassembles the packets each step sent and hands them to the instance that
	 * stepped. Every packet must arrive whole and decode.
	 */
	class FSoakStream
	{
	public:
		FSoakStream(uint64_t InSeed, FSoakOutput& InOutput)
			: Seed(InSeed), Output(InOutput),
			  Reader([this](const FBtSnapshotPacketInfo&, const FBtDebugSnapshot& Packet) { if (Stepping != nullptr) Stepping->OnSnapshotPacket(Packet); },
				  [this](const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem) { OnProblem(Info, Problem); })
		{
			FTraceSinks::Add(&Sink);
			FTraceChannels::SetEnabled(TEXT("KXBehaviorTreeChannel"), true);
		}
		~FSoakStream()
		{
			FTraceChannels::SetEnabled(TEXT("KXBehaviorTreeChannel"), false);
			FTraceSinks::Remove(&Sink);
		}
		FSoakStream(const FSoakStream&) = delete;
		FSoakStream& operator=(const FSoakStream&) = delete;

		static bool IsStreamed(uint64_t Seed) { return Seed != 0 && Seed % 5 == 0; }

		/** Reads what the step of Who sent. */
		void Drain(FSoakInstance* Who)
		{
			Stepping = Who;
			for (const FTraceEventRecord& Record : Sink.GetEvents())
			{
				Reader.AddRecord(Record);
			}
			Sink.Reset();
			if (Reader.GetPendingPackets() != 0)
			{
				// A packet's chunks are sent together: one still waiting after its step lost some.
				Reader.Finish();
			}
			Stepping = nullptr;
		}

		void Finish()
		{
			Drain(nullptr);
			Reader.Finish();
		}

	private:
		void OnProblem(const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem)
		{
			static const char* const Names[] = {"a malformed chunk", "an incomplete packet", "an undecodable packet"};
			const std::string Message = std::string("the trace stream held ") + Names[static_cast<int>(Problem) % 3] + " (packet " + std::to_string(Info.Packet) + ", "
				+ std::to_string(Info.Total) + " bytes)";
			if (Stepping != nullptr)
			{
				Stepping->Report("capture", Message);
				return;
			}
			FPoolReporter(Seed, Output).Report("capture", Message);
		}

		uint64_t Seed;
		FSoakOutput& Output;
		FMemoryTraceSink Sink;
		FBtSnapshotReader Reader;
		FSoakInstance* Stepping = nullptr;
	};

	/** The step's random choices of an instance and its twin must be the same; once they part, the twin is dropped. */
	void CompareTwins(FSoakInstance& Instance, const FSoakInstance& Twin, std::unique_ptr<FSoakInstance>& TwinSlot)
	{
		const std::vector<std::string>& Choices = Instance.GetStepChoices();
		const std::vector<std::string>& TwinChoices = Twin.GetStepChoices();
		if (Choices == TwinChoices && Instance.GetState() == Twin.GetState())
		{
			return;
		}
		std::string Message = "the twin with the same seed parted: ";
		const auto Parted = std::mismatch(Choices.begin(), Choices.end(), TwinChoices.begin(), TwinChoices.end());
		if (Parted.first != Choices.end() || Parted.second != TwinChoices.end())
		{
			Message += "choice \"" + (Parted.first != Choices.end() ? *Parted.first : std::string("none")) + "\" against \""
				+ (Parted.second != TwinChoices.end() ? *Parted.second : std::string("none")) + "\"";
		}
		else
		{
			Message += "same choices, but state " + std::to_string(static_cast<int>(Instance.GetState())) + " against " + std::to_string(static_cast<int>(Twin.GetState()));
		}
		Instance.Report("random", Message);
		TwinSlot->Teardown();
		TwinSlot.reset();
	}

	/**
	 * One seed: the pool runs until every instance made its steps or the deadline passes, then is
	 * released, dropped and collected. OnlyInstance runs that instance alone.
	 */
	void RunSeed(uint64_t Seed, const FOptions& Options, const std::vector<std::unique_ptr<ISoakChecker>>& Checkers, FSoakOutput& Output,
		int32_t LiveObjectsBefore, std::optional<FClock::time_point> Deadline, int32_t OnlyInstance = -1)
	{
		std::vector<std::unique_ptr<FSoakInstance>> Pool;
		// A twin is made and driven alike: with the same fixed random seed it must draw the same.
		std::vector<std::unique_ptr<FSoakInstance>> Twins;
		FSoakOutput TwinOutput;
		TwinOutput.PrintLimit = 0;
		std::vector<int64_t> StepsLeft;
		for (int32_t Index = 0; Index < Options.Instances; ++Index)
		{
			if (OnlyInstance < 0 || Index == OnlyInstance)
			{
				const bool bTwinned = Index % 4 == 3;
				Pool.push_back(std::make_unique<FSoakInstance>(Seed, Index, Checkers, Output, bTwinned));
				Twins.push_back(bTwinned ? std::make_unique<FSoakInstance>(Seed, Index, Checkers, TwinOutput, true) : nullptr);
				StepsLeft.push_back(Options.Steps);
			}
		}
		std::optional<FSoakStream> Stream;
		if (FSoakStream::IsStreamed(Seed))
		{
			Stream.emplace(Seed, Output);
		}
		const auto Drain = [&Stream](FSoakInstance* Who) {
			if (Stream)
			{
				Stream->Drain(Who);
			}
		};
		FSoakRandom Scheduler(Seed ^ 0x50A4C0FFEEull);
		std::vector<size_t> Running(Pool.size());
		for (size_t Index = 0; Index < Pool.size(); ++Index)
		{
			Running[Index] = Index;
		}
		for (int64_t Taken = 0; !Running.empty(); ++Taken)
		{
			if (Deadline && (Taken & 255) == 0 && FClock::now() > *Deadline)
			{
				break;
			}
			const size_t Pick = static_cast<size_t>(Scheduler.Below(static_cast<int32_t>(Running.size())));
			const size_t Index = Running[Pick];
			Pool[Index]->Step();
			Drain(Pool[Index].get());
			if (Twins[Index])
			{
				Twins[Index]->Step();
				Drain(Twins[Index].get());
				++Output.Stats.TwinSteps;
				CompareTwins(*Pool[Index], *Twins[Index], Twins[Index]);
			}
			if (--StepsLeft[Index] == 0)
			{
				Running.erase(Running.begin() + static_cast<std::ptrdiff_t>(Pick));
			}
		}
		for (std::unique_ptr<FSoakInstance>& Instance : Pool)
		{
			Instance->Teardown();
			Drain(Instance.get());
		}
		for (std::unique_ptr<FSoakInstance>& Twin : Twins)
		{
			if (Twin)
			{
				Twin->Teardown();
				Drain(Twin.get());
			}
		}
		if (Stream)
		{
			Stream->Finish();
			Stream.reset();
		}
		Pool.clear();
		Twins.clear();
		CollectGarbage();
		FPoolReporter Reporter(Seed, Output);
		for (const std::unique_ptr<ISoakChecker>& Checker : Checkers)
		{
			Checker->AfterTeardown(LiveObjectsBefore, GetNumLiveObjects(), Reporter);
		}
	}
}

int main(int Argc, char** Argv)
{
	const std::optional<FOptions> Parsed = ParseOptions(Argc, Argv);
	if (!Parsed)
	{
		return PrintUsage();
	}
	const FOptions& Options = *Parsed;
	WatchForDeath();
	FEngineLoop::Startup();
	PrepareSoakClasses();
	const std::vector<std::unique_ptr<ISoakChecker>> Checkers = MakeSoakCheckers();
	FSoakOutput Output;

	// A short warm-up makes the class defaults and names the trees need, so that the object count
	// a pool must return to is settled.
	{
		FOptions WarmUp = Options;
		WarmUp.Instances = 2;
		WarmUp.Steps = 300;
		RunSeed(0, WarmUp, {}, Output, 0, std::nullopt);
		FSoakWorldOptions WarmUpWorld;
		WarmUpWorld.Seed = 0;
		WarmUpWorld.Frames = 300;
		WarmUpWorld.bCheckLeaks = false;
		RunSoakWorld(WarmUpWorld, Output);
		const int64_t WarmUpViolations = Output.Stats.Violations;
		Output.Stats = FSoakStats();
		Output.Stats.Violations = WarmUpViolations;
	}
	CollectGarbage();
	const int32_t LiveObjectsBefore = GetNumLiveObjects();
	const FClock::time_point Started = FClock::now();

	int64_t Seeds = 0;
	if (Options.bReplay)
	{
		Output.bVerbose = true;
		RunSeed(Options.Seeds[0], Options, Checkers, Output, LiveObjectsBefore, std::nullopt, Options.ReplayInstance);
		Seeds = 1;
	}
	else
	{
		const FClock::time_point Deadline = Started + std::chrono::duration_cast<FClock::duration>(std::chrono::duration<double>(Options.Seconds));
		// When both run, the last fifth of the time is kept for worlds, so that a slow build that
		// finishes few pools still drives some worlds.
		const double PoolShare = Options.bWorlds ? 0.8 : 1.0;
		const FClock::time_point PoolDeadline = Started + std::chrono::duration_cast<FClock::duration>(std::chrono::duration<double>(Options.Seconds * PoolShare));
		for (uint64_t Next = 0; FClock::now() < Deadline; ++Next)
		{
			if (!Options.Seeds.empty() && Next >= Options.Seeds.size())
			{
				break;
			}
			const uint64_t Seed = Options.Seeds.empty() ? Options.FirstSeed + Next : Options.Seeds[Next];
			if (Options.bPools && FClock::now() < PoolDeadline)
			{
				RunSeed(Seed, Options, Checkers, Output, LiveObjectsBefore, PoolDeadline);
			}
			if (Options.bWorlds)
			{
				FSoakWorldOptions World;
				World.Seed = Seed;
				World.Frames = Options.Frames;
				World.LiveObjectsBefore = LiveObjectsBefore;
				World.Deadline = Deadline;
				RunSoakWorld(World, Output);
			}
			++Seeds;
		}
	}

	const double Elapsed = std::chrono::duration<double>(FClock::now() - Started).count();
	const FSoakStats& Stats = Output.Stats;
	std::printf("soak: %" PRId64 " seeds, %" PRId64 " instances, %" PRId64 " steps (%" PRId64 " repeated by twins), %" PRId64 " ticks, %" PRId64 " callbacks, %" PRId64
				" violations in %.1f s\n",
		Seeds, Stats.Instances, Stats.Steps, Stats.TwinSteps, Stats.Ticks, Stats.Callbacks, Stats.Violations, Elapsed);
	std::printf("soak: %" PRId64 " random choices, %" PRId64 " resource claims, %" PRId64 " entries of time controls, %" PRId64 " slot writes stored and %" PRId64
				" refused, %" PRId64 " by SetTo\n",
		Stats.RandomChoices, Stats.ResourceClaims, Stats.TimedEntries, Stats.SlotWrites, Stats.SlotWritesRefused, Stats.SetToWrites);
	std::printf("soak: %" PRId64 " snapshots checked and round-tripped, %" PRId64 " packets read back from the trace stream, capture switched %" PRId64 " times\n",
		Stats.Snapshots, Stats.Packets, Stats.CaptureToggles);
	std::printf("soak: hosting: %" PRId64 " worlds, %" PRId64 " frames, %" PRId64 " brains, %" PRId64 " node callbacks, %" PRId64 " ends of play (%" PRId64
				" left work to the runtime subsystem), %" PRId64 " replacements, %" PRId64 " rebuilds, %" PRId64 " reloads, %" PRId64 " authority changes, %" PRId64
				" stop source changes, %" PRId64 " pauses, %" PRId64 " acknowledgements, %" PRId64 " collections\n",
		Stats.Worlds, Stats.Frames, Stats.Brains, Stats.HostedCallbacks, Stats.EndPlays, Stats.Retirements, Stats.Replacements, Stats.Rebuilds, Stats.Reloads,
		Stats.AuthorityChanges, Stats.StopSourceChanges, Stats.Pauses, Stats.Acknowledgements, Stats.Collections);
	if (Output.bHasFirst && !Options.bReplay)
	{
		std::printf("first violation: KXSoak --seed %" PRIu64 " --instance %d --replay --steps %" PRId64 "\n", Output.FirstSeed, Output.FirstInstance,
			std::max<int64_t>(Output.FirstStep, 1));
	}
	FEngineLoop::Shutdown();
	return Stats.Violations == 0 ? 0 : 1;
}
