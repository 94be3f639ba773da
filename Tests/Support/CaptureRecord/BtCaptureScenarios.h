#pragma once

// Capture scenarios that reach every snapshot field: full and overwritten per-node lists, values
// and timers, resources, cancellation and its acknowledgement, events, lifecycle captures and a
// stream whose filter starts matching mid-run. Each scenario writes its snapshots and packets
// into a recording; the same source runs against any commit of the runtime.

#include "BtCaptureRecording.h"
#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "BtTestNodes.h"
#include "Controls/BtBuiltinControls.h"
#include "HAL/IConsoleManager.h"
#include "Misc/Guid.h"
#include "ObjectTrace.h"
#include "Providers/BtValueProviders.h"
#include "Trace/Trace.h"
#include "UObject/StrongObjectPtr.h"

#include <limits>
#include <string>

/** An owner or component the stream scenario names, so that the filter can match its path. */
class UBtCaptureScenarioObject : public UObject
{
	DECLARE_CLASS(UBtCaptureScenarioObject, UObject, CLASS_None)

public:
	UBtCaptureScenarioObject() = default;
};

namespace BtCaptureScenarios
{
	using namespace BtTest;
	using BtCaptureRecording::FNameSubstitutions;
	using BtCaptureRecording::FRecording;

	/** Identifiers of definitions and instances come from a fixed sequence while a scenario runs. */
	struct FSeededGuids
	{
		explicit FSeededGuids(uint64 Seed) { FGuid::SeedNewGuids(Seed); }
		~FSeededGuids() { FGuid::UnseedNewGuids(); }
		FSeededGuids(const FSeededGuids&) = delete;
		FSeededGuids& operator=(const FSeededGuids&) = delete;
	};

	inline FName Name(const TCHAR* Text) { return FName(Text); }

	/** The guard class the scenarios switch, made once per process (class names are process-wide). */
	inline UClass* ScenarioGuardClass()
	{
		static UClass* const Class = MakeGuardClass(TEXT("CaptureScenarioGuard"));
		return Class;
	}

	/**
	 * A control that writes what the scenario's current step asks: decisions of each kind (same
	 * details in other letter cases, more distinct ones than a list holds, one overwritten many
	 * times), bursts of records past the observation list's size and past the tick's trace bound,
	 * and values and timers past the value list's size.
	 */
	inline void ListsScenario(FRecording& Recording)
	{
		const FSeededGuids Guids(101);
		UClass* const GuardClass = ScenarioGuardClass();
		UBtTestGuard* const Switch = GuardSwitch(GuardClass);
		Switch->bPassEnter = true;
		Switch->bPassContinue = true;
		FTree Tree;
		Tree->AddDebugObserver();
		const std::string Key = "lists";
		auto Record = [&](const std::string& Place) { Recording.AddSnapshot(Key, Place, Tree->GetDebugSnapshot()); };
		if (!Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A"))->Guard(GuardClass), TaskNode(TEXT("B"))})))
		{
			return;
		}
		Record("start");
		int32 Step = 0;
		Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&Step](UBtTestControl& Self, bool bAllowWork) {
			switch (Step)
			{
				case 0:
					Self.TraceDecision(EBtTraceKind::CanEnter, TEXT("door"), EBtResult::Failure);
					Self.TraceDecision(EBtTraceKind::CanEnter, TEXT("DOOR"), EBtResult::Success);
					Self.TraceDecision(EBtTraceKind::GuardEnter, TEXT("door"));
					Self.TraceDecision(EBtTraceKind::GuardContinue, TEXT(""));
					Self.TraceDecision(EBtTraceKind::CanEnter, TEXT(""), EBtResult::Failure);
					Self.RecordDebugValue(Name(TEXT("Plain")), TEXT("text"));
					Self.RecordDebugTimer(Name(TEXT("Timer")), 12.5, 3.0);
					break;
				case 1:
					// Fills the decision list and refuses two; the observations wrap past their size.
					for (int32 Index = 0; Index < 14; ++Index)
					{
						Self.TraceDecision(EBtTraceKind::CanContinue, FString::Printf(TEXT("check %d"), Index));
					}
					break;
				case 2:
					for (int32 Index = 0; Index < 17; ++Index)
					{
						Self.RecordDebugValue(FName(*FString::Printf(TEXT("Value %d"), Index)), FString::Printf(TEXT("v%d"), Index));
					}
					Self.RecordDebugValue(Name(TEXT("value 3")), TEXT("again"));
					Self.RecordDebugValue(Name(TEXT("TIMER")), TEXT("now plain"));
					break;
				case 3:
					// One slot overwritten in place many times, in turns of letter case; the
					// observation list wraps more than twice within the tick.
					for (int32 Index = 0; Index < 40; ++Index)
					{
						Self.TraceDecision(EBtTraceKind::CanContinue, Index % 2 == 0 ? TEXT("check 5") : TEXT("CHECK 5"),
							Index % 3 == 0 ? EBtResult::Failure : EBtResult::Success);
					}
					break;
				case 4:
					// More records than a tick keeps: the rest are counted as dropped.
					for (int32 Index = 0; Index < 300; ++Index)
					{
						Self.TraceDecision(EBtTraceKind::GuardContinue, FString::Printf(TEXT("burst %d"), Index % 7));
					}
					break;
				case 5:
					Self.RecordDebugTimer(Name(TEXT("timer")), 99.0, 0.5);
					Self.RecordDebugValue(Name(TEXT("Value 16")), TEXT("still refused"));
					break;
				default:
					break;
			}
			Self.EvaluateChild(0, bAllowWork);
			return EBtResult::Running;
		};
		UBtTestTask* A = Tree.Task(TEXT("Root/0:A"));
		A->OnTick = [&Step](UBtTestTask& Self) {
			if (Step % 2 == 1)
			{
				Self.RecordDebugValue(Name(TEXT("Step")), FString::Printf(TEXT("%d"), Step));
			}
		};
		for (Step = 0; Step < 8; ++Step)
		{
			Tree->Tick(0.125);
			Record("tick " + std::to_string(Step + 1));
			if (Step == 2)
			{
				// A second observer is a capture point between ticks.
				Tree->AddDebugObserver();
				Record("second observer");
			}
		}
		// The guard fails the continuation check: A is cancelled and completes.
		Switch->bPassContinue = false;
		Tree->Tick(0.125);
		Record("guard fails");
		Switch->bPassContinue = true;
		Tree->Tick(0.125);
		Record("after guard");
	}

	/**
	 * A Selector over an alarm branch (guarded) and a work branch that holds a resource, reads its
	 * inputs through a subtree call, waits on a timer and runs tasks that finish asynchronously or
	 * answer their cancellation late; events reach the running tasks; protection, stop, reset,
	 * re-initialization and switching capture off and on again come in turn.
	 */
	inline void LifecycleScenario(FRecording& Recording)
	{
		const FSeededGuids Guids(202);
		FBtDebugCapture::ResolveSource.BindLambda([](const UClass* Class, FString& File, int32& Line) {
			File = TEXT("Source/Nodes/") + (Class != nullptr ? Class->GetName() : FString(TEXT("None"))) + TEXT(".as");
			Line = Class != nullptr ? Class->GetName().Len() : 0;
		});
		UClass* const GuardClass = ScenarioGuardClass();
		UBtTestGuard* const Alarm = GuardSwitch(GuardClass);
		Alarm->bPassEnter = false;
		Alarm->bPassContinue = true;

		UBtSubtreeDefinition* Patrol = UBtSubtreeDefinition::Create(Name(TEXT("Patrol")));
		UBtFloatProvider* Speed = Patrol->Parameters->FloatInput(Name(TEXT("Speed")), UBtFloatProvider::Constant(1.0));
		UBtIntProvider* Laps = Patrol->Parameters->IntInput(Name(TEXT("Laps")));
		Patrol->SetRoot(TaskNode(TEXT("Walk"))->With(Name(TEXT("Speed")), Speed)->With(Name(TEXT("Laps")), Laps));
		UBtFloatProvider* Fast = UBtFloatProvider::Constant(4.5);
		UBtIntProvider* Three = UBtIntProvider::Constant(3);
		const FNameSubstitutions Names = {
			{Speed->GetName(), "<Speed>"}, {Laps->GetName(), "<Laps>"}, {Fast->GetName(), "<Fast>"}, {Three->GetName(), "<Three>"}};

		UBtNodeDefinition* Work = ControlNode(UBtControl_Sequence::StaticClass(), TEXT("Work"),
			{UBtNodeDefinition::MakeCall(Patrol)->Bind(Speed, Fast)->Bind(Laps, Three),
				UBtNodeDefinition::MakeCollection(EBtNodeKind::Wait, Name(TEXT("Pause")))->With(Name(TEXT("Duration")), UBtDurationProvider::Constant(FBtDuration{0.25})),
				TaskNode(TEXT("Async")), TaskNode(TEXT("Stubborn"))->Uninterruptible(TEXT("finishing the report"))});
		UBtNodeDefinition* Hold =
			UBtNodeDefinition::MakeCollection(EBtNodeKind::Resource, Name(TEXT("Hold")))->AddChild(Work)->With(Name(TEXT("Resource")), UBtNameProvider::Constant(Name(TEXT("Gate"))));
		UBtNodeDefinition* Root =
			ControlNode(UBtControl_Selector::StaticClass(), TEXT("Root"), {TaskNode(TEXT("Alarm"))->Guard(GuardClass), Hold, TaskNode(TEXT("Idle"))});

		FTree Tree;
		Tree->SetDebugCaptureEnabled(true);
		const std::string Key = "lifecycle";
		auto Record = [&](const std::string& Place) { Recording.AddSnapshot(Key, Place, Tree->GetDebugSnapshot(), Names); };
		const bool bStarted = Tree.Start(Root);
		if (!bStarted)
		{
			FBtDebugCapture::ResolveSource.Unbind();
			return;
		}
		Record("start");

		UBtTestTask* Walk = Tree.Task(TEXT("Root/1:Hold/0:Work/0:Patrol/Body"));
		UBtTestTask* Async = Tree.Task(TEXT("Root/1:Hold/0:Work/2:Async"));
		UBtTestTask* Stubborn = Tree.Task(TEXT("Root/1:Hold/0:Work/3:Stubborn"));
		if (Walk == nullptr || Async == nullptr || Stubborn == nullptr)
		{
			FBtDebugCapture::ResolveSource.Unbind();
			return;
		}
		Walk->OnEnter = [](UBtTestTask& Self) {
			double Value = 0.0;
			Self.ReadInput<UBtFloatProvider>(Name(TEXT("Speed")), Value);
			int32 Count = 0;
			Self.ReadInput<UBtIntProvider>(Name(TEXT("Laps")), Count);
			Self.RecordDebugValue(Name(TEXT("Route")), TEXT("north gate, yard"));
		};
		Walk->TickResult = EBtResult::Success;
		Async->OnEventReceived = [](UBtTestTask& Self, const FBtEvent& Event) { Self.RecordDebugValue(Name(TEXT("Heard")), Event.Tag.ToString()); };
		Stubborn->bCancelReleases = false;
		Stubborn->OnEventReceived = [](UBtTestTask& Self, const FBtEvent&) { Self.RecordDebugTimer(Name(TEXT("Report due")), 9.0, 2.0); };

		for (int32 Index = 0; Index < 4; ++Index)
		{
			Tree->Tick(0.125);
			Record("tick " + std::to_string(Index + 1));
		}
		// Async finishes through its token; an event reaches it in the same tick.
		Tree->SendEvent(TagEvent(TEXT("CaptureScenario.Noise")));
		Tree->Complete(Async->EnteredToken, EBtResult::Success);
		Record("completion queued");
		Tree->Tick(0.125);
		Record("async completed");
		Tree->SendEvent(TagEvent(TEXT("CaptureScenario.Noise")));
		Tree->Tick(0.125);
		Record("event to stubborn");

		// The alarm's guard opens: the Selector preempts the work branch, whose protected task
		// holds it until it finishes.
		Alarm->bPassEnter = true;
		for (int32 Index = 0; Index < 2; ++Index)
		{
			Tree->Tick(0.25);
			Record("alarm " + std::to_string(Index + 1));
		}
		Tree->Complete(Stubborn->EnteredToken, EBtResult::Success);
		Tree->Tick(0.25);
		Record("stubborn done");

		// The stop waits for the alarm task's acknowledgement while its age grows.
		UBtTestTask* AlarmTask = Tree.Task(TEXT("Root/0:Alarm"));
		AlarmTask->bCancelReleases = false;
		Tree->Stop();
		Record("stop");
		for (int32 Index = 0; Index < 3; ++Index)
		{
			Tree->Tick(0.5);
			Record("stopping " + std::to_string(Index + 1));
		}
		Tree->AcknowledgeCancellation(AlarmTask->EnteredToken);
		Record("acknowledgement queued");
		Tree->Tick(0.0);
		Record("stopped");

		// Records are built afresh after a reset, while the revision runs on.
		Tree->Reset();
		Record("reset");
		Alarm->bPassEnter = false;
		if (Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()) && Tree->Start())
		{
			Record("restart");
			Tree->Tick(0.125);
			Record("restart tick");
			// Capture off drops the records at once; on again captures afresh.
			Tree->SetDebugCaptureEnabled(false);
			Record("capture off");
			Tree->Tick(0.125);
			Record("tick without capture");
			Tree->SetDebugCaptureEnabled(true);
			Record("capture on");
			Tree->Tick(0.125);
			Record("tick with capture");
			// A fault stops the tree and shows its error.
			Tree->Tick(std::numeric_limits<double>::quiet_NaN());
			Record("fault");
			for (int32 Index = 0; Index < 2; ++Index)
			{
				Tree->Tick(0.125);
				Record("faulted " + std::to_string(Index + 1));
			}
		}
		FBtDebugCapture::ResolveSource.Unbind();
	}

	/**
	 * Capture that begins inside a tick: an observer added from a callback keeps only what is
	 * recorded after it, and the tick's end captures lists that wrapped before their first copy.
	 * An observer removed from a callback keeps the records until the next tick starts; capture
	 * switched on twice between ticks captures twice, the second time with nothing changed.
	 */
	inline void LateCaptureScenario(FRecording& Recording)
	{
		const FSeededGuids Guids(404);
		FTree Tree;
		const std::string Key = "late capture";
		auto Record = [&](const std::string& Place) { Recording.AddSnapshot(Key, Place, Tree->GetDebugSnapshot()); };
		if (!Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A"))})))
		{
			return;
		}
		int32 Step = 0;
		Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&Step](UBtTestControl& Self, bool bAllowWork) {
			UBtInstance* const Instance = Self.GetOwningInstance();
			switch (Step)
			{
				case 1:
					for (int32 Index = 0; Index < 5; ++Index)
					{
						Self.TraceDecision(EBtTraceKind::CanEnter, FString::Printf(TEXT("before %d"), Index));
					}
					Instance->AddDebugObserver();
					for (int32 Index = 0; Index < 40; ++Index)
					{
						Self.TraceDecision(Index % 2 == 0 ? EBtTraceKind::CanEnter : EBtTraceKind::GuardEnter, FString::Printf(TEXT("after %d"), Index % 19));
					}
					Self.RecordDebugValue(Name(TEXT("Late")), TEXT("yes"));
					break;
				case 2:
					for (int32 Index = 0; Index < 3; ++Index)
					{
						Self.TraceDecision(EBtTraceKind::CanContinue, FString::Printf(TEXT("few %d"), Index));
					}
					break;
				case 3:
					Instance->RemoveDebugObserver();
					Self.TraceDecision(EBtTraceKind::CanContinue, TEXT("after removal"));
					break;
				default:
					break;
			}
			Self.EvaluateChild(0, bAllowWork);
			return EBtResult::Running;
		};
		for (Step = 0; Step < 5; ++Step)
		{
			Tree->Tick(0.2);
			Record("tick " + std::to_string(Step + 1));
		}
		Tree->SetDebugCaptureEnabled(true);
		Record("capture on");
		Tree->SetDebugCaptureEnabled(true);
		Record("capture on again");
		Tree->Tick(0.2);
		Record("tick 6");
	}

	/**
	 * The trace channel alone makes capture active. bt.Trace.Filter names nobody at first, so
	 * records accumulate without packets; once it names a guard (in another letter case), its
	 * first packet carries the lists gathered so far. A tree of 600 occurrences sends packets of
	 * several chunks, and a label too long for a packet sends the reduced packet.
	 */
	inline void StreamScenario(FRecording& Recording)
	{
		const FSeededGuids Guids(303);
		FTraceChannel* const SnapshotChannel = FTraceChannels::Find(TEXT("KXBehaviorTreeChannel"));
		IConsoleVariable* const Filter = IConsoleManager::Get().FindConsoleVariable(TEXT("bt.Trace.Filter"));
		if (SnapshotChannel == nullptr || Filter == nullptr)
		{
			return;
		}
		FMemoryTraceSink Sink;
		FTraceSinks::Add(&Sink);
		Filter->Set(TEXT("nobody"));
		SnapshotChannel->SetEnabled(true);
		FObjectTrace::GetChannel().SetEnabled(true);

		auto MakeObject = [](const TCHAR* ObjectName) {
			return TStrongObjectPtr<UBtCaptureScenarioObject>(
				NewObject<UBtCaptureScenarioObject>(GetTransientPackage(), UBtCaptureScenarioObject::StaticClass(), FName(ObjectName)));
		};
		const TStrongObjectPtr<UBtCaptureScenarioObject> GuardOwner = MakeObject(TEXT("CaptureScenario_Guard_Late"));
		const TStrongObjectPtr<UBtCaptureScenarioObject> GuardBrain = MakeObject(TEXT("CaptureScenario_Guard_Late_Brain"));
		const TStrongObjectPtr<UBtCaptureScenarioObject> OtherOwner = MakeObject(TEXT("CaptureScenario_Other"));
		const TStrongObjectPtr<UBtCaptureScenarioObject> WideOwner = MakeObject(TEXT("CaptureScenario_Guard_Wide"));
		const TStrongObjectPtr<UBtCaptureScenarioObject> LongOwner = MakeObject(TEXT("CaptureScenario_Guard_Long"));

		FTree Guard;
		Guard.Context->Owner = GuardOwner.Get();
		Guard->SetDebugComponent(GuardBrain.Get());
		FTree Other;
		Other.Context->Owner = OtherOwner.Get();
		FTree Wide;
		Wide.Context->Owner = WideOwner.Get();
		FTree Long;
		Long.Context->Owner = LongOwner.Get();

		UBtNodeDefinition* WideRoot = ControlNode(UBtControl_Sequence::StaticClass(), TEXT("Wide"), {});
		for (int32 Index = 0; Index < 599; ++Index)
		{
			WideRoot->AddChild(TaskNode(*FString::Printf(TEXT("Step %d"), Index)));
		}
		const FString LongLabel = FString(std::u16string(1100, u'L'));
		const bool bStarted = Guard.Start(ControlNode(UBtControl_Sequence::StaticClass(), TEXT("Root"), {TaskNode(TEXT("Look")), TaskNode(TEXT("Walk"))}))
			&& Other.Start(ControlNode(UBtControl_Sequence::StaticClass(), TEXT("Root"), {TaskNode(TEXT("Sleep"))})) && Wide.Start(WideRoot)
			&& Long.Start(ControlNode(UBtControl_Sequence::StaticClass(), *LongLabel, {TaskNode(TEXT("Task"))}));
		if (bStarted)
		{
			UBtTestTask* Look = Guard.Task(TEXT("Root/0:Look"));
			Look->OnTick = [](UBtTestTask& Self) { Self.RecordDebugValue(Name(TEXT("Seen")), FString::Printf(TEXT("%d"), int32(Self.LastDeltaTime * 1000))); };
			Look->OnEnter = [](UBtTestTask& Self) { Self.RecordDebugTimer(Name(TEXT("Look around")), 2.0, 2.0); };
			FTree* const Trees[] = {&Guard, &Other, &Wide, &Long};
			const char* const Keys[] = {"stream guard", "stream other", "stream wide", "stream long"};
			for (int32 TickIndex = 0; TickIndex < 24; ++TickIndex)
			{
				if (TickIndex == 20)
				{
					Filter->Set(TEXT("GUARD"));
				}
				if (TickIndex == 22)
				{
					// The guard's records survive a stop that keeps capture on.
					Guard->Stop();
				}
				for (int32 Index = 0; Index < 4; ++Index)
				{
					(*Trees[Index])->Tick(0.1);
					Recording.AddSnapshot(Keys[Index], "tick " + std::to_string(TickIndex + 1), (*Trees[Index])->GetDebugSnapshot());
				}
			}
		}

		SnapshotChannel->SetEnabled(false);
		FObjectTrace::GetChannel().SetEnabled(false);
		Filter->Set(TEXT(""));
		FTraceSinks::Remove(&Sink);

		// Packets are keyed by their owner's name: instance ids are in the snapshot's fields. The
		// instances without a debug component stand in for it, under their numbered names.
		const FNameSubstitutions InstanceNames = {{Guard->GetName(), "<Guard instance>"}, {Other->GetName(), "<Other instance>"},
			{Wide->GetName(), "<Wide instance>"}, {Long->GetName(), "<Long instance>"}};
		BtCaptureRecording::FTraceRecorder Packets(
			Recording, [](const FBtDebugSnapshot& Snapshot) { return "packet of " + Snapshot.OwnerName.ToUTF8(); }, InstanceNames);
		for (const FTraceEventRecord& Event : Sink.GetEvents())
		{
			Packets.AddRecord(Event);
		}
		Packets.Finish();
	}

	/** Every scenario, in a fixed order, into one recording. */
	inline std::string RecordScenarios()
	{
		FRecording Recording;
		ListsScenario(Recording);
		LifecycleScenario(Recording);
		LateCaptureScenario(Recording);
		StreamScenario(Recording);
		return Recording.GetText();
	}
}
