// The guard post tutorial: a little world on a wall and the behavior tree of the guard who keeps it.
//
// The wall runs from the Gate (0 m) to the Tower (10 m); the guard decides four times a second.
//
//   Guard (Services): the brain, with radio chatter in the background
//     0: Brain (Selector): the first branch that can run wins, and is re-checked every decision
//          0: Respond (Sequence), guarded by "a thief in sight": preempts the patrol
//               0: Spot             writes where the thief stands into the LastSeen slot
//               1: Alarm (Recover)
//                    0: Radio (Resource "Radio") -> RadioAlarm   fails at once while the radio is in use
//                    1: ShoutAlarm                               the same task by voice, when the radio failed
//               2: Pursuit (Timeout 2 s) -> Chase                reads LastSeen; gives up after 2 s
//          1: Patrol (Repeat, without end) -> Rounds (Sequence)
//               0: Leg (Waypoint = Tower)    one shared subtree, called twice with its own waypoint
//               1: Leg (Waypoint = Gate)
//     1: Chatter (Repeat, without end) -> Report (Sequence)
//          0: Wait 2 s
//          1: Skippable (ForceSuccess) -> Radio (Resource "Radio") -> ReportIn   a busy radio skips one report
//
//   Leg (parameter Waypoint): Sequence
//     0: Walk (To = Waypoint)    finishes asynchronously: the mover completes its activation token
//     1: Pause (Random)          seeded, so every run picks the same way
//          0: LookAround         its cancellation waits for the head turn to be acknowledged
//          1: Whistle
//
// Each decision prints one line: the time, where the guard and the thief are, whether the guard
// sees the thief, who talks into the radio, and what happened. With -v the tree's own trace
// follows every line. With --trace FILE every decision's snapshot also goes into FILE, for
// kxbt-inspect (--trace-limit BYTES ends the recording before the file passes BYTES). SIGINT or
// SIGTERM ends the tour after the current decision, with the guard going off duty. With --serve
// the tour plays in real time and a browser follows the guard's tree live:
//
//   KXExample [-v] [--trace FILE [--trace-limit BYTES]] [--serve [HOST:]PORT]

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtGuard.h"
#include "BtInstance.h"
#include "BtNodeDefinition.h"
#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "BtTask.h"
#include "CommandLine.h"
#include "GameplayTagsManager.h"
#include "Launch/EngineLoop.h"
#include "Providers/BtValueProviders.h"
#include "RunSignals.h"
#include "RunTrace.h"
#include "ServeRun.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace
{
	/** What one guard knows; it lives in the context, never on the shared tree. */
	struct FGuardData
	{
		double GuardAt = 0.0;
		bool bThiefInSight = false;
		double ThiefAt = 0.0;
		/** Stored by the LastSeen slot. */
		double LastSeen = 0.0;
	};

	/** Everything outside the tree: the thief, the systems that answer later, and the news of this decision. */
	struct FWorld
	{
		struct FThief
		{
			bool bPresent = false;
			double At = 0.0;
			/** A wary thief runs once the guard comes close. */
			bool bWary = false;
		};
		/** An answer a game system gives some decisions after it was asked. */
		struct FPendingAnswer
		{
			FBtActivationToken Token;
			int32 DecisionsLeft = 0;
		};
		struct FWalk
		{
			FBtActivationToken Token;
			double Target = 0.0;
		};

		FThief Thief;
		TArray<FWalk> Walks;
		TArray<FPendingAnswer> HeadTurns;
		FString RadioUser;
		FString News;
		UBtInstance* Instance = nullptr;

		void Say(const FString& Text) { News += (News.IsEmpty() ? FString() : FString(TEXT("; "))) + Text; }
	};

	FWorld GWorld;

	constexpr double DecisionSeconds = 0.25;
	constexpr double SightMetres = 6.0;
	constexpr double WalkMetres = 1.0;
	constexpr double RunMetres = 2.0;

	double WaypointAt(FName Waypoint) { return Waypoint == FName(TEXT("Tower")) ? 10.0 : 0.0; }

	double StepTowards(double From, double To, double Step) { return std::abs(To - From) <= Step ? To : From + (To > From ? Step : -Step); }

	FGameplayTag AlarmTag()
	{
		static const FGameplayTag Tag = UGameplayTagsManager::Get().AddNativeGameplayTag(FName(TEXT("Guard.Alarm")));
		return Tag;
	}

	/** The guard's data in a context; null for a context that holds none. */
	FGuardData* FindGuardData(UBtContext* Context) { return Context != nullptr ? Context->Data.GetMutablePtr<FGuardData>() : nullptr; }

	/** For the tasks, whose context the instance gives them and holds an FGuardData. */
	FGuardData& GuardData(UBtContext* Context) { return *FindGuardData(Context); }

	class UThiefInSight : public UBtGuard
	{
		DECLARE_CLASS(UThiefInSight, UBtGuard, CLASS_None)

	public:
		UThiefInSight() = default;

		// Only entry is guarded: a chase goes on after the thief slips out of sight.
		bool CanEnter_Implementation(UBtContext* Context) const override
		{
			const FGuardData* Data = FindGuardData(Context);
			return Data != nullptr && Data->bThiefInSight;
		}
	};

	/** Where the thief was last seen, stored in the guard's data: the slot object itself is shared by every guard. */
	class ULastSeenSlot : public UBtFloatSlot
	{
		DECLARE_CLASS(ULastSeenSlot, UBtFloatSlot, CLASS_None)

	public:
		ULastSeenSlot() = default;

		bool Evaluate_Implementation(const FBtProviderContext& Inputs, double& OutValue) const override
		{
			const FGuardData* Data = FindGuardData(Inputs.Context);
			OutValue = Data != nullptr ? Data->LastSeen : 0.0;
			return Data != nullptr;
		}

		bool EvaluateWrite_Implementation(const FBtProviderContext& Inputs, double Value) const override
		{
			FGuardData* Data = FindGuardData(Inputs.Context);
			if (Data != nullptr)
			{
				Data->LastSeen = Value;
			}
			return Data != nullptr;
		}
	};

	/** Writes the thief's position into its "Seen" slot and finishes at once. */
	class USpotTask : public UBtTask
	{
		DECLARE_CLASS(USpotTask, UBtTask, CLASS_None)

	public:
		USpotTask() = default;

		EBtResult Enter_Implementation() override
		{
			const UBtFloatSlot* Seen = Cast<UBtFloatSlot>(GetDeclaration()->GetProvider(FName(TEXT("Seen"))));
			const double ThiefAt = GuardData(GetContext()).ThiefAt;
			if (Seen == nullptr || !Seen->Write(GetInputs(), ThiefAt))
			{
				return EBtResult::Failure;
			}
			GWorld.Say(FString::Printf(TEXT("spots a thief at %.0f m"), ThiefAt));
			return EBtResult::Success;
		}
	};

	/** Sends the alarm event "By" radio or voice and finishes once the event has come round to it. */
	class URaiseAlarmTask : public UBtTask
	{
		DECLARE_CLASS(URaiseAlarmTask, UBtTask, CLASS_None)

	public:
		URaiseAlarmTask() = default;

		EBtResult Enter_Implementation() override
		{
			FName By;
			ReadInput<UBtNameProvider>(FName(TEXT("By")), By); // without a "By", by voice
			bByRadio = By == FName(TEXT("Radio"));
			bHeard = false;
			if (bByRadio)
			{
				GWorld.RadioUser = TEXT("alarm");
			}
			GWorld.Say(bByRadio ? TEXT("radios the alarm") : TEXT("shouts the alarm"));
			FBtEvent Alarm;
			Alarm.Tag = AlarmTag();
			SendEvent(Alarm); // delivered to the running nodes at the next decision
			return EBtResult::Running;
		}

		void OnEvent_Implementation(const FBtEvent& Event) override { bHeard = bHeard || Event.Tag == AlarmTag(); }

		EBtResult Tick_Implementation(double) override
		{
			if (bHeard)
			{
				GWorld.Say(TEXT("the post hears the alarm"));
			}
			return bHeard ? EBtResult::Success : EBtResult::Running;
		}

		void Exit_Implementation(EBtExitReason) override
		{
			if (bByRadio)
			{
				GWorld.RadioUser.Empty();
			}
		}

	private:
		bool bByRadio = false;
		bool bHeard = false;
	};

	/** Runs to its "Target"; catches the thief there or searches until something ends the chase. */
	class UChaseTask : public UBtTask
	{
		DECLARE_CLASS(UChaseTask, UBtTask, CLASS_None)

	public:
		UChaseTask() = default;

		EBtResult Enter_Implementation() override
		{
			bSearching = false;
			if (!ReadInput<UBtFloatProvider>(FName(TEXT("Target")), Target))
			{
				return EBtResult::Failure;
			}
			GWorld.Say(FString::Printf(TEXT("runs to %.0f m"), Target));
			return EBtResult::Running;
		}

		EBtResult Tick_Implementation(double) override
		{
			FGuardData& Guard = GuardData(GetContext());
			Guard.GuardAt = StepTowards(Guard.GuardAt, Target, RunMetres);
			if (GWorld.Thief.bPresent && std::abs(GWorld.Thief.At - Guard.GuardAt) <= 1.0)
			{
				GWorld.Thief.bPresent = false;
				GWorld.Say(TEXT("catches the thief"));
				return EBtResult::Success;
			}
			if (Guard.GuardAt == Target && !bSearching)
			{
				bSearching = true;
				GWorld.Say(TEXT("searches where the thief stood"));
			}
			return EBtResult::Running;
		}

		bool Cancel_Implementation(EBtExitReason) override
		{
			GWorld.Say(TEXT("gives up the chase"));
			return true;
		}

	private:
		double Target = 0.0;
		bool bSearching = false;
	};

	/** Walks "To" a waypoint; the mover completes the activation token on arrival. */
	class UWalkTask : public UBtTask
	{
		DECLARE_CLASS(UWalkTask, UBtTask, CLASS_None)

	public:
		UWalkTask() = default;

		EBtResult Enter_Implementation() override
		{
			if (!ReadInput<UBtNameProvider>(FName(TEXT("To")), Waypoint))
			{
				return EBtResult::Failure;
			}
			GWorld.Walks.Add({GetActivationToken(), WaypointAt(Waypoint)});
			GWorld.Say(TEXT("walks to the ") + Waypoint.ToString());
			return EBtResult::Running;
		}

		bool Cancel_Implementation(EBtExitReason) override
		{
			const FBtActivationToken Token = GetActivationToken();
			GWorld.Walks.RemoveAll([&Token](const FWorld::FWalk& Walk) { return Walk.Token == Token; });
			return true;
		}

		void Exit_Implementation(EBtExitReason Reason) override
		{
			if (Reason == EBtExitReason::Succeeded)
			{
				GWorld.Say(TEXT("reaches the ") + Waypoint.ToString());
			}
		}

	private:
		FName Waypoint;
	};

	/** Looks around for a second; stopping it early waits for the head turn to finish. */
	class ULookAroundTask : public UBtTask
	{
		DECLARE_CLASS(ULookAroundTask, UBtTask, CLASS_None)

	public:
		ULookAroundTask() = default;

		EBtResult Enter_Implementation() override
		{
			Elapsed = 0.0;
			GWorld.Say(TEXT("looks around"));
			return EBtResult::Running;
		}

		EBtResult Tick_Implementation(double DeltaTime) override
		{
			Elapsed += DeltaTime;
			return Elapsed >= 1.0 ? EBtResult::Success : EBtResult::Running;
		}

		bool Cancel_Implementation(EBtExitReason) override
		{
			// Not released yet: the head acknowledges the cancellation once the turn is done.
			GWorld.HeadTurns.Add({GetActivationToken(), 2});
			GWorld.Say(TEXT("stops looking around, once the head turn is done"));
			return false;
		}

	private:
		double Elapsed = 0.0;
	};

	class UWhistleTask : public UBtTask
	{
		DECLARE_CLASS(UWhistleTask, UBtTask, CLASS_None)

	public:
		UWhistleTask() = default;

		EBtResult Enter_Implementation() override
		{
			GWorld.Say(TEXT("whistles a tune"));
			return EBtResult::Success;
		}
	};

	/** Talks into the radio for a second and a half. */
	class UReportInTask : public UBtTask
	{
		DECLARE_CLASS(UReportInTask, UBtTask, CLASS_None)

	public:
		UReportInTask() = default;

		EBtResult Enter_Implementation() override
		{
			Elapsed = 0.0;
			GWorld.RadioUser = TEXT("report");
			GWorld.Say(TEXT("reports in by radio"));
			return EBtResult::Running;
		}

		EBtResult Tick_Implementation(double DeltaTime) override
		{
			Elapsed += DeltaTime;
			return Elapsed >= 1.5 ? EBtResult::Success : EBtResult::Running;
		}

		void Exit_Implementation(EBtExitReason) override { GWorld.RadioUser.Empty(); }

	private:
		double Elapsed = 0.0;
	};

	UBtNodeDefinition* Node(TSubclassOf<UBtRuntimeNode> Class, const TCHAR* Label) { return UBtNodeDefinition::MakeNode(Class, FName(Label)); }

	UBtNodeDefinition* Control(EBtNodeKind Kind, const TCHAR* Label, TArray<UBtNodeDefinition*> Children)
	{
		UBtNodeDefinition* Declaration = UBtNodeDefinition::MakeCollection(Kind, FName(Label));
		for (UBtNodeDefinition* Child : Children)
		{
			Declaration->AddChild(Child);
		}
		return Declaration;
	}

	UBtNameProvider* Name(const TCHAR* Text) { return UBtNameProvider::Constant(FName(Text)); }
	UBtDurationProvider* Seconds(double Value) { return UBtDurationProvider::Constant(FBtDuration{Value}); }

	/** The child, run only while this branch holds the guard's one radio. */
	UBtNodeDefinition* WithRadio(UBtNodeDefinition* Child)
	{
		UBtNodeDefinition* Radio = UBtNodeDefinition::MakeCollection(EBtNodeKind::Resource, FName(TEXT("Radio")))->With(FName(TEXT("Resource")), Name(TEXT("Radio")));
		Radio->AddChild(Child);
		return Radio;
	}

	UBtNodeDefinition* RepeatForever(const TCHAR* Label, UBtNodeDefinition* Child)
	{
		UBtNodeDefinition* Repeat = UBtNodeDefinition::MakeCollection(EBtNodeKind::Repeat, FName(Label))->With(FName(TEXT("Count")), UBtIntProvider::Constant(-1));
		Repeat->AddChild(Child);
		return Repeat;
	}

	UBtNodeDefinition* DeclareGuard()
	{
		// One leg of the patrol, shared by both calls; each call binds its own Waypoint.
		UBtSubtreeDefinition* Leg = UBtSubtreeDefinition::Create(FName(TEXT("Leg")));
		UBtNameProvider* Waypoint = Leg->Parameters->NameInput(FName(TEXT("Waypoint")));
		Leg->SetRoot(Control(EBtNodeKind::Sequence, TEXT("Body"),
			{Node(UWalkTask::StaticClass(), TEXT("Walk"))->With(FName(TEXT("To")), Waypoint),
				Control(EBtNodeKind::Random, TEXT("Pause"), {Node(ULookAroundTask::StaticClass(), TEXT("LookAround")), Node(UWhistleTask::StaticClass(), TEXT("Whistle"))})}));

		UBtFloatSlot* LastSeen = NewObject<ULastSeenSlot>();
		UBtNodeDefinition* Pursuit = UBtNodeDefinition::MakeCollection(EBtNodeKind::Timeout, FName(TEXT("Pursuit")))->With(FName(TEXT("Duration")), Seconds(2.0));
		Pursuit->AddChild(Node(UChaseTask::StaticClass(), TEXT("Chase"))->With(FName(TEXT("Target")), LastSeen));

		UBtNodeDefinition* Respond = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Respond")))->Guard(UThiefInSight::StaticClass());
		Respond->AddChild(Node(USpotTask::StaticClass(), TEXT("Spot"))->With(FName(TEXT("Seen")), LastSeen));
		// A Recover, not a selector: a selector would try the radio again at every decision and cancel the shout each time.
		Respond->AddChild(Control(EBtNodeKind::Recover, TEXT("Alarm"),
			{WithRadio(Node(URaiseAlarmTask::StaticClass(), TEXT("RadioAlarm"))->With(FName(TEXT("By")), Name(TEXT("Radio")))),
				Node(URaiseAlarmTask::StaticClass(), TEXT("ShoutAlarm"))->With(FName(TEXT("By")), Name(TEXT("Voice")))}));
		Respond->AddChild(Pursuit);

		UBtNodeDefinition* Patrol = RepeatForever(TEXT("Patrol"), Control(EBtNodeKind::Sequence, TEXT("Rounds"),
			{UBtNodeDefinition::MakeCall(Leg)->Bind(Waypoint, Name(TEXT("Tower"))), UBtNodeDefinition::MakeCall(Leg)->Bind(Waypoint, Name(TEXT("Gate")))}));

		UBtNodeDefinition* Wait = UBtNodeDefinition::MakeCollection(EBtNodeKind::Wait, FName(TEXT("Wait")))->With(FName(TEXT("Duration")), Seconds(2.0));
		UBtNodeDefinition* Chatter = RepeatForever(TEXT("Chatter"), Control(EBtNodeKind::Sequence, TEXT("Report"),
			{Wait, Control(EBtNodeKind::ForceSuccess, TEXT("Skippable"), {WithRadio(Node(UReportInTask::StaticClass(), TEXT("ReportIn")))})}));

		return Control(EBtNodeKind::Services, TEXT("Guard"), {Control(EBtNodeKind::Selector, TEXT("Brain"), {Respond, Patrol}), Chatter});
	}

	/** The scripted thieves, a wary one near the Tower and later a careless one outside the Gate; then the guard looks out. */
	void MoveThief(double Time, FGuardData& Guard)
	{
		FWorld::FThief& Thief = GWorld.Thief;
		if (Time == 3.0 || Time == 7.5)
		{
			Thief = {true, Time == 3.0 ? 15.0 : -2.0, Time == 3.0};
			GWorld.Say(FString::Printf(TEXT("a thief climbs the wall at %.0f m"), Thief.At));
		}
		if (Thief.bPresent && Thief.bWary && std::abs(Thief.At - Guard.GuardAt) <= 4.0)
		{
			Thief.At += Thief.At >= Guard.GuardAt ? 3.0 : -3.0;
			if (std::abs(Thief.At - Guard.GuardAt) > SightMetres)
			{
				Thief.bPresent = false;
				GWorld.Say(TEXT("the thief gets away"));
			}
		}
		Guard.bThiefInSight = Thief.bPresent && std::abs(Thief.At - Guard.GuardAt) <= SightMetres;
		Guard.ThiefAt = Thief.At;
	}

	/** The game's systems answer the tree: walks move the guard and complete on arrival, head turns acknowledge. */
	void AnswerTree(FGuardData& Guard)
	{
		for (int32 Index = GWorld.Walks.Num() - 1; Index >= 0; --Index)
		{
			const FWorld::FWalk& Walk = GWorld.Walks[Index];
			Guard.GuardAt = StepTowards(Guard.GuardAt, Walk.Target, WalkMetres);
			if (Guard.GuardAt == Walk.Target)
			{
				GWorld.Instance->Complete(Walk.Token, EBtResult::Success);
				GWorld.Walks.RemoveAt(Index);
			}
		}
		for (int32 Index = GWorld.HeadTurns.Num() - 1; Index >= 0; --Index)
		{
			if (--GWorld.HeadTurns[Index].DecisionsLeft == 0)
			{
				GWorld.Instance->AcknowledgeCancellation(GWorld.HeadTurns[Index].Token);
				GWorld.Say(TEXT("the head turn is done"));
				GWorld.HeadTurns.RemoveAt(Index);
			}
		}
	}

	/** Prints one line without the padding its last columns leave when they are empty. */
	void PrintLine(const FString& Line)
	{
		std::string Text = Line.ToUTF8();
		Text.erase(Text.find_last_not_of(' ') + 1);
		std::puts(Text.c_str());
	}

	void PrintDecision(double Time, const FGuardData& Guard, EBtResult Result)
	{
		const FString Thief = GWorld.Thief.bPresent ? FString::Printf(TEXT("%3.0f m%s"), GWorld.Thief.At, Guard.bThiefInSight ? TEXT(", seen") : TEXT(""))
													: FString(TEXT("-"));
		if (Result != EBtResult::Running)
		{
			GWorld.Say(TEXT("the tree finishes (") + UEnum::GetValueName(Result) + TEXT(") and starts again"));
		}
		const FString Radio = GWorld.RadioUser.IsEmpty() ? FString(TEXT("-")) : GWorld.RadioUser;
		PrintLine(FString::Printf(TEXT("%5.2fs  guard %3.0f m  thief %-11s  radio %-6s  "), Time, Guard.GuardAt, Thief, Radio) + GWorld.News);
		GWorld.News.Empty();
	}

	/** The tree's own record of this decision; the exit reason is shown where there is one (cancels, exits, releases, faults). */
	void PrintTrace(const UBtInstance& Instance)
	{
		const UBtDefinition* Definition = Instance.GetDefinition();
		for (const FBtTraceEvent& Event : Instance.GetTraceEvents())
		{
			const bool bHasReason = Event.Kind == EBtTraceKind::Cancel || Event.Kind == EBtTraceKind::Exit || Event.Kind == EBtTraceKind::ResourceRelease
				|| Event.Kind == EBtTraceKind::Fault;
			const FString Path = Event.Token.Occurrence >= 0 ? Definition->GetOccurrencePath(Event.Token.Occurrence) : FString(TEXT("-"));
			const FString Reason = bHasReason ? UEnum::GetValueName(Event.Reason) : FString();
			PrintLine(FString::Printf(TEXT("         %-19s %-63s %-8s "), UEnum::GetValueName(Event.Kind), Path, UEnum::GetValueName(Event.Result))
				+ FString::Printf(TEXT("%-10s "), Reason) + Event.Detail);
		}
	}
}

int main(int ArgCount, char** Args)
{
	bool bVerbose = false;
	FRunTraceOptions TraceOptions;
	CLI::App App("The guard post tutorial: a guard keeps a wall, one decision a line.", "KXExample");
	App.add_flag("-v,--verbose", bVerbose, "follow every line with the tree's own trace of that decision");
	KXCommandLine::AddTraceOptions(App, TraceOptions.Path, TraceOptions.LimitBytes,
		"write a snapshot of the guard's tree at every decision to FILE, for kxbt-inspect");
	FServeRun Serve;
	Serve.AddOption(App);
	if (const std::optional<int> Status = KXCommandLine::Parse(App, ArgCount, Args))
	{
		return *Status;
	}
	RunSignals::Install();
	FEngineLoop::Startup();
	FRunTrace Trace;
	std::string TraceError;
	if (!TraceOptions.Path.empty() && !Trace.Start(TraceOptions, TraceError))
	{
		std::fprintf(stderr, "KXExample: %s\n", TraceError.c_str());
		FEngineLoop::Shutdown();
		return 1;
	}
	if (Trace.IsRecording())
	{
		std::printf("%s\n", Trace.DescribeStart().c_str());
	}
	if (!Serve.Start("KXExample"))
	{
		std::string Ignored;
		Trace.Finish(Ignored);
		FEngineLoop::Shutdown();
		return 1;
	}
	int ExitCode = 0;
	{
		TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>());
		// The object the tree acts for; a game would give the guard's actor. It names the guard in a trace.
		TStrongObjectPtr<UObject> GuardObject(NewObject<UObject>(GetTransientPackage(), UObject::StaticClass(), FName(TEXT("Guard"))));
		TStrongObjectPtr<UBtContext> Context(NewObject<UBtContext>());
		Context->Owner = GuardObject.Get();
		Context->Data = FInstancedStruct::Make(FGuardData{});
		TStrongObjectPtr<UBtInstance> Instance(NewObject<UBtInstance>());
		Instance->RandomSeed = 3; // the same seed makes the same choices on every run
		GWorld.Instance = Instance.Get();

		if (!Definition->Compile(DeclareGuard()))
		{
			std::printf("compile failed: %s\n", Definition->GetLastError().ToUTF8().c_str());
			ExitCode = 1;
		}
		else if (!Instance->Initialize(Definition.Get(), Context.Get()) || !Instance->Start())
		{
			std::printf("start failed: %s\n", Instance->GetLastError().ToUTF8().c_str());
			ExitCode = 1;
		}

		FGuardData& Guard = GuardData(Context.Get());
		if (bVerbose)
		{
			PrintLine(FString::Printf(TEXT("         %-19s %-63s %-8s %-10s %s"), TEXT("trace kind"), TEXT("occurrence"), TEXT("result"), TEXT("reason"), TEXT("detail")));
		}
		for (int32 Decision = 0; ExitCode == 0 && Decision < 42 && RunSignals::Received() == 0; ++Decision)
		{
			MoveThief((Decision + 1) * DecisionSeconds, Guard);
			const EBtResult Result = Instance->Tick(DecisionSeconds);
			Serve.Pace(Instance->GetGameTime());
			PrintDecision(Instance->GetGameTime(), Guard, Result);
			if (bVerbose)
			{
				PrintTrace(*Instance);
			}
			AnswerTree(Guard);
			std::string TraceLine;
			if (Trace.EndAtLimit(TraceLine) && !TraceLine.empty())
			{
				std::printf("%s\n", TraceLine.c_str());
			}
		}

		// Stopping waits for work that cannot end at once, such as a head turn, before the instance may go.
		Instance->Stop();
		while (ExitCode == 0 && Instance->HasActiveWork())
		{
			Instance->Tick(DecisionSeconds);
			AnswerTree(Guard);
		}
		if (ExitCode == 0)
		{
			PrintLine(TEXT("the guard goes off duty; the tree is ") + UEnum::GetValueName(Instance->GetState()));
		}
		GWorld.Instance = nullptr;
	}
	Serve.Stop("KXExample");
	if (!TraceOptions.Path.empty())
	{
		if (!Trace.Finish(TraceError))
		{
			std::fprintf(stderr, "KXExample: %s\n", TraceError.c_str());
			ExitCode = 1;
		}
		else
		{
			std::printf("%s\n", Trace.DescribeWritten().c_str());
		}
	}
	FEngineLoop::Shutdown();
	return ExitCode == 0 && RunSignals::Received() != 0 ? RunSignals::ExitStatus() : ExitCode;
}
