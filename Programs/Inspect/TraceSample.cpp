// kxbt-trace-sample: writes a trace of simulated guard brains, for trying and measuring kxbt-inspect.
//
//   kxbt-trace-sample OUT.kxtrace [--instances N] [--snapshots M] [--extra-nodes K] [--filter TEXT]
//   (kxbt-trace-sample --help gives each option's default and limits)
//
// Each instance runs a guard post's tree at 20 Hz: a reactive selector that answers a threat
// (a guarded, protected alarm) and otherwise patrols (walk to a waypoint, then look around until
// cancelled, which needs an acknowledgement). The snapshots are built the way capture builds
// them, per-node decision, observation and value lists included, and streamed through the
// snapshot channel into a file sink: the same path a running game takes. --extra-nodes adds an
// idle branch of that many never-run nodes, for large pictures; --filter sets bt.Trace.Filter.

#include "CommandLine.h"
#include "CoreUObject.h"
#include "Debug/BtDebugSnapshot.h"
#include "HAL/IConsoleManager.h"
#include "Launch/EngineLoop.h"
#include "RunTrace.h"
#include "UObject/StrongObjectPtr.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

class UTraceSampleObject : public UObject
{
	DECLARE_CLASS(UTraceSampleObject, UObject, CLASS_None)

public:
	UTraceSampleObject() = default;
};

namespace
{
	constexpr double TickSeconds = 0.05;
	constexpr int32 ListLimit = 16;

	enum ENode : int32
	{
		Main,
		Respond,
		RaiseAlarm,
		Patrol,
		WalkToWaypoint,
		LookAround,
		FirstExtra,
	};

	struct FNodeShape
	{
		int32 Parent;
		const TCHAR* Label;
		const TCHAR* Path;
		const TCHAR* ClassPath;
	};

	const FNodeShape GuardPost[] = {
		{-1, TEXT("Main"), TEXT("Main"), TEXT("/Script/KXBehaviorTree.BtSelector")},
		{Main, TEXT("Respond"), TEXT("Main/0:Respond"), TEXT("/Script/KXBehaviorTree.BtSequence")},
		{Respond, TEXT("RaiseAlarm"), TEXT("Main/0:Respond/0:RaiseAlarm"), TEXT("/Script/GuardPost.RaiseAlarmTask")},
		{Main, TEXT("Patrol"), TEXT("Main/1:Patrol"), TEXT("/Script/KXBehaviorTree.BtSequence")},
		{Patrol, TEXT("WalkToWaypoint"), TEXT("Main/1:Patrol/0:WalkToWaypoint"), TEXT("/Script/GuardPost.WalkToWaypointTask")},
		{Patrol, TEXT("LookAround"), TEXT("Main/1:Patrol/1:LookAround"), TEXT("/Script/GuardPost.LookAroundTask")},
	};

	/** One simulated brain: its objects, its per-node records and the trace of the current tick. */
	struct FBrain
	{
		TStrongObjectPtr<UTraceSampleObject> Owner;
		TStrongObjectPtr<UTraceSampleObject> Component;
		FBtDebugSnapshot Snapshot;
		int64 Activations = 0;
		int32 Waypoints = 0;
		/** Brains differ in how long they walk and look around, so their ticks do not line up. */
		int32 WalkTicks = 4;
		int32 LookTicks = 8;
		int32 NextStep = 0;

		void Record(int32 Node, EBtTraceKind Kind, EBtResult Result, EBtExitReason Reason = EBtExitReason::Succeeded, const TCHAR* Detail = TEXT(""))
		{
			FBtDebugNode& Debug = Snapshot.Nodes[Node];
			FBtTraceEvent Event;
			Event.Token = {Snapshot.Instance, Node, Debug.Activation};
			Event.TickNumber = Snapshot.TickNumber;
			Event.GameTime = Snapshot.GameTime;
			Event.Kind = Kind;
			Event.Result = Result;
			Event.Reason = Reason;
			Event.Detail = Detail;
			Snapshot.Events.Add(Event);
			// As capture keeps them: the latest of each distinct decision, the most recent records.
			if (int32(Kind) <= int32(EBtTraceKind::GuardContinue))
			{
				FBtTraceEvent* Same = Debug.Decisions.FindByPredicate(
					[&Event](const FBtTraceEvent& Old) { return Old.Kind == Event.Kind && Old.Detail.Equals(Event.Detail, ESearchCase::IgnoreCase); });
				if (Same != nullptr)
				{
					*Same = Event;
				}
				else if (Debug.Decisions.Num() < ListLimit)
				{
					Debug.Decisions.Add(Event);
				}
				else
				{
					++Snapshot.DroppedValues;
				}
			}
			if (Debug.Observations.Num() == ListLimit)
			{
				Debug.Observations.RemoveAt(0);
				++Snapshot.DroppedValues;
			}
			Debug.Observations.Add(Event);
		}

		void Enter(int32 Node)
		{
			FBtDebugNode& Debug = Snapshot.Nodes[Node];
			Debug.Activation = ++Activations;
			Debug.Phase = EBtPhase::Running;
			Debug.Result = EBtResult::Running;
			Debug.bAwaitingAcknowledgement = false;
			Debug.bProtected = Node == RaiseAlarm;
			Debug.Resource = Node == RaiseAlarm ? TEXT("Alarm") : TEXT("None");
			Debug.WorkMilliseconds = 0.002;
			Record(Node, EBtTraceKind::Enter, EBtResult::Running);
		}

		void Exit(int32 Node, EBtResult Result, EBtExitReason Reason)
		{
			FBtDebugNode& Debug = Snapshot.Nodes[Node];
			Debug.Phase = EBtPhase::Complete;
			Debug.Result = Result;
			Debug.ExitReason = Reason;
			Debug.bAwaitingAcknowledgement = false;
			Debug.bProtected = false;
			Debug.CancellationAge = 0.0;
			Debug.Resource = TEXT("None");
			Record(Node, EBtTraceKind::Exit, Result, Reason);
		}

		void Cancel(int32 Node, bool bNeedsAcknowledgement)
		{
			Record(Node, EBtTraceKind::Cancel, EBtResult::Running);
			FBtDebugNode& Debug = Snapshot.Nodes[Node];
			Debug.Phase = EBtPhase::Stopping;
			Debug.bAwaitingAcknowledgement = bNeedsAcknowledgement;
		}

		void SetValue(int32 Node, const FString& Name, const FString& Value, double Deadline = FBtDebugValue::PlainValueDeadline, double Duration = 0.0)
		{
			TArray<FBtDebugValue>& Values = Snapshot.Nodes[Node].Values;
			FBtDebugValue* Slot = Values.FindByPredicate([&Name](const FBtDebugValue& Old) { return Old.Name.Equals(Name, ESearchCase::IgnoreCase); });
			if (Slot == nullptr)
			{
				Slot = &Values.AddDefaulted_GetRef();
			}
			*Slot = {Name, Value, Deadline, Duration, Snapshot.TickNumber, Snapshot.Nodes[Node].Activation, Snapshot.GameTime};
		}

		/** One decision tick of the guard post: start, walk, look around, then a threat and the alarm. */
		void Tick()
		{
			const auto Guard = [this](EBtResult Result) { Record(Respond, EBtTraceKind::GuardEnter, Result, EBtExitReason::Succeeded, TEXT("ThreatSpotted")); };
			for (int32 Node = 0; Node < Snapshot.Nodes.Num(); ++Node)
			{
				if (Snapshot.Nodes[Node].Phase == EBtPhase::Stopping)
				{
					Snapshot.Nodes[Node].CancellationAge += TickSeconds;
				}
			}
			const int32 Step = NextStep;
			NextStep = Step + 1 < WalkTicks + LookTicks + 4 ? Step + 1 : 0;
			const int32 Threat = WalkTicks + LookTicks;
			if (Step == 0)
			{
				// The root starts (again): no threat, so the selector takes the patrol.
				Enter(Main);
				Guard(EBtResult::Failure);
				Record(Patrol, EBtTraceKind::CanEnter, EBtResult::Success);
				Enter(Patrol);
				Enter(WalkToWaypoint);
				SetValue(WalkToWaypoint, TEXT("Waypoint"), FString::FromInt(++Waypoints % 4));
				return;
			}
			if (Step < WalkTicks)
			{
				Guard(EBtResult::Failure);
				Record(WalkToWaypoint, EBtTraceKind::Tick, EBtResult::Running);
			}
			else if (Step == WalkTicks)
			{
				Guard(EBtResult::Failure);
				Exit(WalkToWaypoint, EBtResult::Success, EBtExitReason::Succeeded);
				Enter(LookAround);
				SetValue(LookAround, TEXT("LookTime"), FString(), Snapshot.GameTime + 0.5, 0.5);
			}
			else if (Step < Threat)
			{
				Guard(EBtResult::Failure);
				Record(LookAround, EBtTraceKind::Tick, EBtResult::Running);
			}
			else if (Step == Threat)
			{
				// A threat: the guard opens, the patrol is cancelled and the alarm is raised.
				Guard(EBtResult::Success);
				Cancel(Patrol, false);
				Cancel(LookAround, true);
				Enter(Respond);
				Enter(RaiseAlarm);
			}
			else if (Step == Threat + 1)
			{
				Record(LookAround, EBtTraceKind::Acknowledged, EBtResult::Running);
				Exit(LookAround, EBtResult::Failure, EBtExitReason::Cancelled);
				Exit(Patrol, EBtResult::Failure, EBtExitReason::Cancelled);
				Record(RaiseAlarm, EBtTraceKind::Tick, EBtResult::Running);
				SetValue(RaiseAlarm, TEXT("Alarm"), TEXT("ringing"));
			}
			else if (Step == Threat + 2)
			{
				Record(RaiseAlarm, EBtTraceKind::Tick, EBtResult::Running);
			}
			else
			{
				Record(RaiseAlarm, EBtTraceKind::Tick, EBtResult::Success);
				Exit(RaiseAlarm, EBtResult::Success, EBtExitReason::Succeeded);
				Exit(Respond, EBtResult::Success, EBtExitReason::Succeeded);
				Exit(Main, EBtResult::Success, EBtExitReason::Succeeded);
			}
		}
	};

	FGuid SampleGuid(uint32 Kind, uint32 Number)
	{
		return FGuid(0x5A4D0000u | Kind, Number, 0x00C0FFEEu, Number * 2654435761u);
	}

	void Describe(FBrain& Brain, int32 ExtraNodes)
	{
		TArray<FBtDebugNode>& Nodes = Brain.Snapshot.Nodes;
		for (const FNodeShape& Shape : GuardPost)
		{
			FBtDebugNode& Node = Nodes.AddDefaulted_GetRef();
			Node.Parent = Shape.Parent;
			Node.Label = Shape.Label;
			Node.Path = Shape.Path;
			Node.ClassPath = Shape.ClassPath;
		}
		Nodes[RaiseAlarm].ProtectionReason = TEXT("An alarm once raised must ring out.");
		Nodes[Respond].Bindings = TEXT("Threat <- ThreatSpotted\n");
		// The idle branch: sequences of four tasks each, under one sequence.
		if (ExtraNodes > 0)
		{
			const int32 Idle = Nodes.Num();
			FBtDebugNode& Branch = Nodes.AddDefaulted_GetRef();
			Branch.Parent = Main;
			Branch.Label = TEXT("Idle");
			Branch.Path = TEXT("Main/2:Idle");
			Branch.ClassPath = TEXT("/Script/KXBehaviorTree.BtSequence");
			int32 Group = -1;
			for (int32 Extra = 1; Extra < ExtraNodes && Nodes.Num() < 512; ++Extra)
			{
				FBtDebugNode& Node = Nodes.AddDefaulted_GetRef();
				if (Extra % 5 == 1)
				{
					Group = Nodes.Num() - 1;
					const int32 Position = Extra / 5;
					Node.Parent = Idle;
					Node.Label = FString::Printf(TEXT("Chore%d"), Position);
					Node.Path = FString::Printf(TEXT("Main/2:Idle/%d:Chore%d"), Position, Position);
					Node.ClassPath = TEXT("/Script/KXBehaviorTree.BtSequence");
				}
				else
				{
					const int32 Position = Extra % 5 - 2 < 0 ? 3 : Extra % 5 - 2;
					Node.Parent = Group;
					Node.Label = FString::Printf(TEXT("Step%d"), Position);
					Node.Path = Nodes[Group].Path + FString::Printf(TEXT("/%d:Step%d"), Position, Position);
					Node.ClassPath = TEXT("/Script/GuardPost.IdleStepTask");
				}
			}
		}
		for (int32 Index = 0; Index < Nodes.Num(); ++Index)
		{
			Nodes[Index].Index = Index;
			Nodes[Index].Scope = 0;
		}
		Brain.Snapshot.TotalNodes = Nodes.Num();
	}
}

int main(int argc, char** argv)
{
	// What a game does to record a trace, as the world program does: a file sink, the snapshot
	// and object channels on, and optionally a filter on owner and component paths. No limit: the
	// sample writes every snapshot it makes.
	FRunTraceOptions Recording;
	Recording.LimitBytes = std::numeric_limits<uint64_t>::max();
	int64_t Instances = 3;
	int64_t Snapshots = 40;
	int64_t ExtraNodes = 0;
	CLI::App App("kxbt-trace-sample writes a trace of simulated guard brains, each ticking a guard post's tree at 20 Hz, "
				 "for trying and measuring kxbt-inspect.",
				 "kxbt-trace-sample");
	KXCommandLine::Check(App.add_option("OUT", Recording.Path, "the trace file to write (replaced when it exists)")->required(), KXCommandLine::NonEmpty());
	KXCommandLine::AddCount(App, "--instances", "N", Instances, KXCommandLine::FWholeRange{1, 100000, ""}, "brains to simulate");
	KXCommandLine::AddCount(App, "--snapshots", "M", Snapshots, KXCommandLine::FWholeRange{1, 1000000, ""}, "snapshots per brain, one per tick");
	KXCommandLine::AddCount(App, "--extra-nodes", "K", ExtraNodes, KXCommandLine::FWholeRange{0, 512 - std::size(GuardPost), ""},
							"never-run nodes added to each tree, for large pictures");
	App.add_option("--filter", Recording.Filter, "record only the brains whose owner or component path contains TEXT, ignoring case (default: all)")
		->type_name("TEXT");
	if (const std::optional<int> Status = KXCommandLine::Parse(App, argc, argv))
	{
		return *Status;
	}

	FEngineLoop::Startup();
	int Status = 0;
	{
		FRunTrace Trace;
		std::string Error;
		if (!Trace.Start(Recording, Error))
		{
			std::fprintf(stderr, "kxbt-trace-sample: %s\n", Error.c_str());
			FEngineLoop::Shutdown();
			return 1;
		}

		std::vector<FBrain> Brains;
		Brains.resize(size_t(Instances));
		for (int64 Number = 0; Number < Instances; ++Number)
		{
			FBrain& Brain = Brains[size_t(Number)];
			const FName Name(*FString::Printf(TEXT("Guard_%lld"), static_cast<long long>(Number)));
			Brain.Owner.Reset(NewObject<UTraceSampleObject>(GetTransientPackage(), UTraceSampleObject::StaticClass(), Name));
			Brain.Component.Reset(NewObject<UTraceSampleObject>(Brain.Owner.Get(), UTraceSampleObject::StaticClass(), FName(TEXT("Brain"))));
			Brain.WalkTicks = 3 + int32(Number % 4);
			Brain.LookTicks = 6 + int32((Number * 7) % 5);
			FBtDebugSnapshot& Snapshot = Brain.Snapshot;
			Snapshot.Instance = SampleGuid(1, uint32(Number + 1));
			Snapshot.DefinitionVersion = SampleGuid(2, 1);
			Snapshot.OwnerName = Brain.Owner->GetPathName();
			Snapshot.ComponentName = Brain.Component->GetPathName();
			Snapshot.WorldName = TEXT("/Game/Maps/Outpost.Outpost");
			Snapshot.State = EBtInstanceState::Running;
			Snapshot.bCapturedValues = true;
			Describe(Brain, int32(ExtraNodes));
		}
		// Brains are interleaved tick by tick, as a world drives them.
		for (int64 Tick = 0; Tick < Snapshots; ++Tick)
		{
			for (FBrain& Brain : Brains)
			{
				FBtDebugSnapshot& Snapshot = Brain.Snapshot;
				Snapshot.Events.Reset();
				Snapshot.Revision = Tick + 1;
				Snapshot.TickNumber = Tick;
				Snapshot.GameTime = double(Tick) * TickSeconds;
				// Tick 0 is the capture right after Start: the root is armed, nothing has run yet.
				if (Tick > 0)
				{
					Brain.Tick();
				}
				FBtDebugCapture::Emit(Snapshot, Brain.Owner.Get(), Brain.Component.Get());
			}
		}
		if (!Trace.Finish(Error))
		{
			std::fprintf(stderr, "kxbt-trace-sample: %s\n", Error.c_str());
			Status = 1;
		}
		else
		{
			std::printf("%s\n", Trace.DescribeWritten().c_str());
		}
		Brains.clear();
	}
	FEngineLoop::Shutdown();
	return Status;
}
