/*
 * Pins how a tree instance moves through Initialize, Start, Tick, Stop and Reset, and what it
 * refuses along the way. Initialize binds a compiled definition to a context and leaves the
 * instance Stopped, Start makes it Running, and a fault holds it in Faulted until Reset. The tests
 * push the instance with ticks, activation tokens and calls made at the wrong moment or from the
 * wrong thread, then read back state, last error, journal and trace. They also cover the per-tick
 * work budget, owner loss, global tasks and the limits of the trace.
 */
#include "BtTestNodes.h"

#include "Engine/World.h"
#include "GameplayTagsManager.h"
#include "GameFramework/Actor.h"
#include "Launch/EngineLoop.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <thread>

using namespace BtTest;

namespace
{
	// Fault messages are stored with the path of the node in front, so the tests prepend "Root: "
	// or the label before comparing.
	const TCHAR* const ElapsedTimeError = TEXT("Tick requires finite, nonnegative elapsed game time.");
	const TCHAR* const BudgetError = TEXT("Traversal/check work budget exhausted.");

	/** Root: a user control over one task labelled A. */
	UBtNodeDefinition* ControlOverTask()
	{
		return ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A"))});
	}

	/** A task class whose Initialize refuses the context; made once per test run. */
	UClass* RejectingTaskClass()
	{
		// Only the initialize event is replaced. The class therefore still compiles into a
		// definition, and the refusal first shows when an instance is initialized.
		static UClass* Class = FScriptClassBuilder(TEXT("ExecRejectsContext"), UBtTestTask::StaticClass())
			.Override(UBtRuntimeNode::InitializeEvent, [](UBtRuntimeNode&, UBtContext*) { return false; })
			.Build();
		return Class;
	}
}

TEST(Lifecycle, CompletionQueuedBetweenTicksIsAppliedBeforeTheNextEvaluationAndSeenByStatusChecks)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlOverTask()));
	UBtTestControl* Root = Tree.Control(TEXT("Root"));
	// The child's result is dropped and Running returned, so the root can finish only through its
	// status check.
	Root->OnEvaluateChildren = [](UBtTestControl& Self, bool) {
		Self.EvaluateChild(0);
		return EBtResult::Running;
	};
	// The status check reports the child's final result; it runs after the queue was delivered.
	Root->OnCheckStatus = [](UBtTestControl& Self) {
		return Self.GetChildPhase(0) == EBtPhase::Complete ? Self.GetChildResult(0) : EBtResult::Running;
	};

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	const FBtActivationToken FirstToken = Tree.Task(TEXT("Root/0:A"))->EnteredToken;
	// An accepted completion is queued, not applied: the task's Exit appears in the next tick.
	ASSERT_TRUE(Tree->Complete(FirstToken, EBtResult::Success));
	Tree.TakeJournal();

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Success);
	// Both continuation checks come first, then the queued completion and the child's Exit, and
	// only then the root's status check, which finds phase Complete and returns Success. That ends
	// the root, so no ControlEvaluate follows.
	EXPECT_EQ(Tree.TraceLines(), (FLines{
		TEXT("CanContinue Root Success"),
		TEXT("CanContinue Root/0:A Success"),
		TEXT("Completion Root/0:A Success"),
		TEXT("Exit Root/0:A Success"),
		TEXT("ControlStatus Root Success"),
		TEXT("Exit Root Success"),
	}));
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/0:A"), TEXT("Exit Root/0:A Succeeded"), TEXT("Exit Root Succeeded")}))
		<< "the completed task is never ticked";

	// The completed root starts over; the old activation's token is dead.
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Enter Root"), TEXT("CanEnter Root/0:A"), TEXT("Enter Root/0:A")}));
	// Entering again starts a new activation of the same occurrence. A token names one activation,
	// which is why the old one no longer matches.
	EXPECT_NE(Tree.Task(TEXT("Root/0:A"))->EnteredToken, FirstToken);
	EXPECT_FALSE(Tree->Complete(FirstToken, EBtResult::Success));
	// The late completion has no effect on the running task but leaves a record of the refusal.
	EXPECT_EQ(Tree.TraceLines().Last(), TEXT("RejectedCallback Root/0:A Running"));
}

TEST(Lifecycle, InvalidElapsedTimeFaultsWithoutAdvancingTheClockAndStillCleansUp)
{
	struct FCase
	{
		const char* Name;
		double Before;
		double Bad;
	};
	// In each case Before is a valid first tick and Bad the second one. In SumOverflows both
	// values are finite and nonnegative, but DBL_MAX + DBL_MAX is infinite, so the resulting clock
	// has to be checked as well as the argument.
	const FCase Cases[] = {
		{"NaN", 0.25, std::numeric_limits<double>::quiet_NaN()},
		{"PositiveInfinity", 0.25, std::numeric_limits<double>::infinity()},
		{"NegativeInfinity", 0.25, -std::numeric_limits<double>::infinity()},
		{"Negative", 0.25, -0.5},
		{"SumOverflows", DBL_MAX, DBL_MAX},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
		Tree->Tick(Case.Before);
		Tree.TakeJournal();

		EXPECT_EQ(Tree->Tick(Case.Bad), EBtResult::Failure);

		EXPECT_EQ(Tree->GetLastError(), FString(TEXT("Root: ")) + ElapsedTimeError);
		// Exact equality holds because the clock made a single addition to zero.
		EXPECT_EQ(Tree->GetGameTime(), Case.Before);
		EXPECT_EQ(Tree.Context->DeltaTime, 0.0);
		// The faulting tick is counted although its time is not.
		EXPECT_EQ(Tree->GetTickNumber(), 2);
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
		EXPECT_FALSE(Tree->HasActiveWork());
		EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Cancel Root Faulted"), TEXT("Exit Root Faulted")}));
		// The Fault record comes before the cleanup it triggers, and its detail is the full
		// message with the path.
		EXPECT_EQ(Tree.TraceLines(), (FLines{
			TEXT("Fault Root Failure Faulted: Root: Tick requires finite, nonnegative elapsed game time."),
			TEXT("Cancel Root Running Faulted"),
			TEXT("Exit Root Failure Faulted"),
		}));
	}
}

TEST(Lifecycle, LifecycleCallsFromInsideACallbackAreRefused)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
	UBtDefinition* OtherDefinition = NewObject<UBtDefinition>();
	// The nested Initialize gets a compiled definition and an unused context, so its refusal
	// cannot be blamed on the inputs.
	ASSERT_TRUE(OtherDefinition->Compile(TaskNode(TEXT("Other"))));
	UBtContext* OtherContext = NewObject<UBtContext>();

	EBtResult NestedTick = EBtResult::Running;
	bool bNestedStart = true;
	bool bNestedInitialize = true;
	FString ResetError;
	bool bUpdatingInside = false;
	Tree.Task(TEXT("Root"))->OnEnter = [&](UBtTestTask& Self) {
		UBtInstance* Instance = Self.GetOwningInstance();
		bUpdatingInside = Instance->IsUpdating();
		NestedTick = Instance->Tick(0.1);
		bNestedStart = Instance->Start();
		Instance->Reset();
		// Reset returns nothing, so its refusal is visible only in the last error. It is copied at
		// once because the refused Initialize below writes its own message over it.
		ResetError = Instance->GetLastError();
		bNestedInitialize = Instance->Initialize(OtherDefinition, OtherContext);
	};

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);

	EXPECT_TRUE(bUpdatingInside);
	EXPECT_EQ(NestedTick, EBtResult::Failure);
	EXPECT_FALSE(bNestedStart);
	EXPECT_EQ(ResetError, TEXT("Cannot reset during callbacks or while work is owned; stop and await cleanup first."));
	EXPECT_FALSE(bNestedInitialize);
	EXPECT_EQ(Tree->GetLastError(), TEXT("Reset the instance before initialization; reentrant initialization is not allowed."));
	// None of them disturbed the running tick.
	EXPECT_EQ(Tree->GetTickNumber(), 1);
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running);
	EXPECT_EQ(Tree.Phase(TEXT("Root")), EBtPhase::Running);
	// The refused Initialize did not swap in the other definition.
	EXPECT_EQ(Tree->GetDefinition(), Tree.Definition.Get());
	EXPECT_FALSE(Tree->IsUpdating());
}

TEST(Lifecycle, EveryOperationOffTheGameThreadAnswersNeutrallyAndChangesNothing)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
	Tree->Tick(0.1);
	UBtInstance* Instance = Tree.Instance.Get();
	const FBtActivationToken Token = Instance->GetActivationToken(0);
	UBtInstance* Fresh = NewObject<UBtInstance>();
	UBtContext* FreshContext = NewObject<UBtContext>();
	FBtEvent Event;
	Event.Tag = UGameplayTagsManager::Get().AddNativeGameplayTag(FName(TEXT("Exec.Thread")));
	const int32 TraceCount = Instance->GetNumTraceEvents();

	// Apart from Token, the fields start with values that differ from the neutral answers expected
	// below, so an assignment that did not happen would show.
	struct FAnswers
	{
		bool bInitialize = true, bStart = true, bComplete = true, bAcknowledge = true, bEvent = true, bActive = true, bInitialized = true;
		EBtResult Tick = EBtResult::Running;
		EBtInstanceState State = EBtInstanceState::Running;
		EBtPhase Phase = EBtPhase::Running;
		FBtActivationToken Token;
		int32 Traces = -1, Nodes = -1;
		int64 TickNumber = -1;
		bool bDefinitionNull = false, bLastErrorEmpty = false;
	} Answers;
	// Joining at once keeps the two threads from using the instance at the same time and makes the
	// answers visible to the checks that follow.
	std::thread([&] {
		Answers.bInitialize = Fresh->Initialize(Tree.Definition.Get(), FreshContext);
		Answers.bStart = Instance->Start();
		Answers.Tick = Instance->Tick(0.1);
		Instance->Stop();
		Instance->Reset();
		Answers.bComplete = Instance->Complete(Token, EBtResult::Success);
		Answers.bAcknowledge = Instance->AcknowledgeCancellation(Token);
		Answers.bEvent = Instance->SendEvent(Event);
		Answers.bActive = Instance->HasActiveWork();
		Answers.bInitialized = Instance->IsInitialized();
		Answers.State = Instance->GetState();
		Answers.Phase = Instance->GetPhase(0);
		Answers.Token = Instance->GetActivationToken(0);
		Answers.Traces = Instance->GetTraceEvents().Num();
		Answers.Nodes = Instance->GetNodeCount();
		Answers.TickNumber = Instance->GetTickNumber();
		Answers.bDefinitionNull = Instance->GetDefinition() == nullptr;
		Answers.bLastErrorEmpty = Instance->GetLastError().IsEmpty();
	}).join();

	EXPECT_FALSE(Answers.bInitialize);
	EXPECT_FALSE(Answers.bStart);
	EXPECT_EQ(Answers.Tick, EBtResult::Failure);
	EXPECT_FALSE(Answers.bComplete);
	EXPECT_FALSE(Answers.bAcknowledge);
	EXPECT_FALSE(Answers.bEvent);
	EXPECT_FALSE(Answers.bActive);
	EXPECT_FALSE(Answers.bInitialized);
	EXPECT_EQ(Answers.State, EBtInstanceState::Uninitialized);
	EXPECT_EQ(Answers.Phase, EBtPhase::Inactive);
	EXPECT_EQ(Answers.Token, FBtActivationToken());
	EXPECT_EQ(Answers.Traces, 0);
	EXPECT_EQ(Answers.Nodes, 0);
	EXPECT_EQ(Answers.TickNumber, 0);
	EXPECT_TRUE(Answers.bDefinitionNull);
	EXPECT_TRUE(Answers.bLastErrorEmpty);

	// On the game thread everything is as it was: no stop, no reset, no message, no trace.
	EXPECT_FALSE(Fresh->IsInitialized());
	// On the game thread a refused Initialize or Reset leaves a message; off it, even the message
	// stays untouched.
	EXPECT_TRUE(Fresh->GetLastError().IsEmpty());
	EXPECT_EQ(Instance->GetState(), EBtInstanceState::Running);
	EXPECT_EQ(Instance->GetTickNumber(), 1);
	EXPECT_EQ(Instance->GetPhase(0), EBtPhase::Running);
	EXPECT_TRUE(Instance->GetLastError().IsEmpty());
	// The refused Complete and SendEvent calls added no record, unlike refusals on the game
	// thread, which are traced.
	EXPECT_EQ(Instance->GetNumTraceEvents(), TraceCount);
	EXPECT_TRUE(Instance->Complete(Token, EBtResult::Success)) << "the off-thread completion was not queued";
}

TEST(Lifecycle, WorkBudgetIsClampedToAtLeastOne)
{
	// A lone task's first tick spends two units: its evaluation and its entry check.
	struct FCase
	{
		int32 MaxWork;
		bool bFaults;
	};
	// Limits -3 and 0 act as 1. One unit pays for the evaluation and the entry check then exceeds
	// the budget, so these cases fault like 1 does, while 2 covers both units.
	for (const FCase Case : {FCase{-3, true}, FCase{0, true}, FCase{1, true}, FCase{2, false}})
	{
		SCOPED_TRACE(Case.MaxWork);
		FTree Tree;
		Tree->MaxWorkPerTick = Case.MaxWork;
		ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));

		Tree->Tick(0.1);

		if (Case.bFaults)
		{
			EXPECT_EQ(Tree->GetLastError(), FString(TEXT("Root: ")) + BudgetError);
			EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
			// CanEnter would have written a journal line, so an empty journal shows the fault came
			// before the call.
			EXPECT_TRUE(Tree.TakeJournal().IsEmpty()) << "the entry check never ran";
			EXPECT_FALSE(Tree->HasActiveWork());
		}
		else
		{
			EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running);
			EXPECT_EQ(Tree.Phase(TEXT("Root")), EBtPhase::Running);
		}
	}
}

TEST(Lifecycle, WorkBudgetIsClampedToAtMost1048576)
{
	// Probes cost one unit each: count how many succeed in one tick before the budget runs out.
	const auto ProbesUntilExhausted = [](int32 MaxWork) {
		FTree Tree;
		Tree->MaxWorkPerTick = MaxWork;
		EXPECT_TRUE(Tree.Start(ControlOverTask()));
		int64 Probes = 0;
		Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&Probes](UBtTestControl& Self, bool) {
			// The fault changes the state and ends the loop. The cap of 3000000 ends it if no
			// fault comes, and lies above the largest budget tried, so an unclamped 2000000 would
			// still show as a higher count.
			while (Self.GetOwningInstance()->GetState() == EBtInstanceState::Running && Probes < 3000000)
			{
				// Repeated probes of one child are charged each time, even though the entry answer
				// is cached for the tick.
				Self.ProbeChild(0);
				++Probes;
			}
			return EBtResult::Running;
		};
		Tree->Tick(0.1);
		EXPECT_EQ(Tree->GetLastError(), FString(TEXT("Root: ")) + BudgetError);
		return Probes;
	};

	// The run at the limit serves as the baseline. The units spent before the first probe are the
	// same in each run, so comparing counts cancels them out and the test need not know how many
	// there are.
	const int64 AtLimit = ProbesUntilExhausted(1048576);
	EXPECT_EQ(ProbesUntilExhausted(2000000), AtLimit);
	// A budget lower by 1048576 - 1000 = 1047576 units must allow exactly that many fewer probes.
	EXPECT_EQ(ProbesUntilExhausted(1000), AtLimit - (1048576 - 1000));
}

TEST(Lifecycle, ExhaustedBudgetStopsTheTreeAndCleanupRunsInTheSameTick)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
	Tree->Tick(0.1);
	Tree.TakeJournal();

	// The continuation check takes the only unit; the evaluation faults.
	Tree->MaxWorkPerTick = 1;
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);

	EXPECT_EQ(Tree->GetLastError(), FString(TEXT("Root: ")) + BudgetError);
	// Cancel and Exit still run although no budget is left: cleanup is not held back by the limit
	// that caused the fault.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root"), TEXT("Cancel Root Faulted"), TEXT("Exit Root Faulted")}));
	EXPECT_FALSE(Tree->HasActiveWork());
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
}

TEST(Lifecycle, InitializeRefusalsLeaveTheirMessageAndChangeNothingElse)
{
	UBtDefinition* Compiled = NewObject<UBtDefinition>();
	ASSERT_TRUE(Compiled->Compile(TaskNode(TEXT("Root"))));
	UBtDefinition* Uncompiled = NewObject<UBtDefinition>();
	UBtContext* GarbageContext = NewObject<UBtContext>();
	// The pointer is not null, so this case needs a validity check and not just a null check.
	GarbageContext->MarkAsGarbage();
	UBtContext* Taken = NewObject<UBtContext>();
	UBtInstance* Holder = NewObject<UBtInstance>();
	// Holder now owns the context Taken, which sets up the last case of the table and the second
	// Initialize further down.
	ASSERT_TRUE(Holder->Initialize(Compiled, Taken));

	const TCHAR* const InputsError = TEXT("Initialization requires a compiled definition and a valid context.");
	struct FCase
	{
		const char* Name;
		UBtDefinition* Definition;
		UBtContext* Context;
		const TCHAR* Error;
	};
	const FCase Cases[] = {
		{"NullDefinition", nullptr, NewObject<UBtContext>(), InputsError},
		{"UncompiledDefinition", Uncompiled, NewObject<UBtContext>(), InputsError},
		{"NullContext", Compiled, nullptr, InputsError},
		{"GarbageContext", Compiled, GarbageContext, InputsError},
		{"ContextOfAnotherInstance", Compiled, Taken, TEXT("Context already belongs to another instance; share definitions, not mutable context.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Each case gets a fresh instance, because one that is already bound would be refused for
		// that reason whatever its inputs.
		UBtInstance* Instance = NewObject<UBtInstance>();
		EXPECT_FALSE(Instance->Initialize(Case.Definition, Case.Context));
		EXPECT_EQ(Instance->GetLastError(), Case.Error);
		EXPECT_FALSE(Instance->IsInitialized());
		EXPECT_EQ(Instance->GetState(), EBtInstanceState::Uninitialized);
		EXPECT_EQ(Instance->GetNodeCount(), 0);
	}

	// Both inputs are valid here, so the existing binding is the only ground for refusal.
	EXPECT_FALSE(Holder->Initialize(Compiled, NewObject<UBtContext>()));
	EXPECT_EQ(Holder->GetLastError(), TEXT("Reset the instance before initialization; reentrant initialization is not allowed."));
	EXPECT_EQ(Holder->GetContext(), Taken) << "a refused second Initialize keeps the first binding";

	// Once its instance is reset, the context can serve another one.
	Holder->Reset();
	UBtInstance* Next = NewObject<UBtInstance>();
	EXPECT_TRUE(Next->Initialize(Compiled, Taken));
	EXPECT_TRUE(Next->GetLastError().IsEmpty());
}

TEST(Lifecycle, NodeRejectingTheContextFailsInitializationAndUnbindsEveryNode)
{
	UBtDefinition* Definition = NewObject<UBtDefinition>();
	ASSERT_TRUE(Definition->Compile(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {TaskNode(TEXT("A")), TaskNode(TEXT("B"), RejectingTaskClass())})));
	UBtContext* Context = NewObject<UBtContext>();
	UBtInstance* Instance = NewObject<UBtInstance>();

	ASSERT_FALSE(Instance->Initialize(Definition, Context));
	// The message names the node that refused by its path: B is the second child, hence index 1.
	EXPECT_EQ(Instance->GetLastError(), TEXT("Root/1:B: node rejected the context."));
	EXPECT_FALSE(Instance->IsInitialized());
	EXPECT_EQ(Instance->GetState(), EBtInstanceState::Uninitialized);
	EXPECT_EQ(Instance->GetNodeCount(), 0);
	// A failed Initialize leaves no partial binding: definition, context and nodes are all gone,
	// and the same instance can be initialized again.
	EXPECT_EQ(Instance->GetDefinition(), nullptr);
	EXPECT_EQ(Instance->GetContext(), nullptr);

	// The context was released and serves the next initialization.
	UBtDefinition* Good = NewObject<UBtDefinition>();
	ASSERT_TRUE(Good->Compile(ControlOverTask()));
	ASSERT_TRUE(Instance->Initialize(Good, Context));
	EXPECT_TRUE(Instance->GetLastError().IsEmpty());
	// Occurrence 0 is the root and 1 its child A. The pointer is kept across the Reset below to
	// observe the node itself after it is unbound.
	UBtRuntimeNode* Node = Instance->GetNode(1);
	ASSERT_NE(Node, nullptr);
	EXPECT_EQ(Node->GetOccurrenceId(), 1);
	EXPECT_EQ(Node->GetContext(), Context);
	EXPECT_EQ(Node->GetOuter(), Instance);

	// A reset unbinds the nodes it created.
	Instance->Reset();
	// An id of -1 and a null context mark a node that belongs to no instance.
	EXPECT_EQ(Node->GetOccurrenceId(), -1);
	EXPECT_EQ(Node->GetContext(), nullptr);
}

TEST(Lifecycle, StateMachineRefusesOutOfOrderCalls)
{
	UBtInstance* Instance = NewObject<UBtInstance>();
	EXPECT_FALSE(Instance->Start());
	EXPECT_EQ(Instance->Tick(0.1), EBtResult::Failure);
	// Stop on an uninitialized instance does nothing; in particular it does not move it to
	// Stopped.
	Instance->Stop();
	EXPECT_EQ(Instance->GetState(), EBtInstanceState::Uninitialized);
	EXPECT_TRUE(Instance->GetLastError().IsEmpty()) << "refused Start and Tick leave no message";

	FTree Tree;
	// Compile and Initialize are called by hand, without Start, so that the Stopped state before
	// the first Start can be seen.
	ASSERT_TRUE(Tree.Definition->Compile(TaskNode(TEXT("Root"))));
	ASSERT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);
	EXPECT_EQ(Tree->GetTickNumber(), 0) << "a stopped instance does not tick";

	ASSERT_TRUE(Tree->Start());
	EXPECT_FALSE(Tree->Start());
	Tree->Tick(0.1);
	// This is the second counted tick, and the NaN makes it the faulting one.
	Tree->Tick(std::numeric_limits<double>::quiet_NaN());
	ASSERT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
	const FString FaultMessage = Tree->GetLastError();

	// A faulted instance stays faulted until Reset; ticking it keeps counting and answers Failure.
	Tree->Stop();
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
	EXPECT_FALSE(Tree->Start());
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);
	// The count is one normal tick, the NaN tick and the tick after the fault. The tick refused
	// while Stopped is not among them.
	EXPECT_EQ(Tree->GetTickNumber(), 3);
	EXPECT_EQ(Tree->GetLastError(), FaultMessage) << "only the first fault writes the message";

	Tree->Reset();
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Uninitialized);
	EXPECT_TRUE(Tree->GetLastError().IsEmpty());
	// Reset clears state and message but keeps the counter, so tick numbers go on rising across
	// initializations.
	EXPECT_EQ(Tree->GetTickNumber(), 3) << "the tick counter is never reset";
	ASSERT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
	ASSERT_TRUE(Tree->Start());
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	// The clock reads 0.1 and not 0.2: the 0.1 from before the Reset is gone.
	EXPECT_DOUBLE_EQ(Tree->GetGameTime(), 0.1) << "the clock restarts with the new initialization";
}

TEST(Lifecycle, OwnerReplacedOrDestroyedStopsTheTreeAtTheNextTick)
{
	// The engine must be started before a world can be created, and the world is needed to spawn
	// the owner actors.
	FEngineLoop::Startup();
	UWorld* World = FEngineLoop::CreateWorld();
	ASSERT_NE(World, nullptr);

	enum class EChange
	{
		Replaced,
		Destroyed,
	};
	for (const EChange Change : {EChange::Replaced, EChange::Destroyed})
	{
		SCOPED_TRACE(Change == EChange::Replaced ? "Replaced" : "Destroyed");
		AActor* Actor = World->SpawnActor<AActor>();
		ASSERT_NE(Actor, nullptr);
		FTree Tree;
		// The owner is set before Start so that Initialize sees it. An owner assigned later is not
		// watched, as the Ownerless tree below shows.
		Tree.Context->Owner = Actor;
		ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root"))));
		Tree->Tick(0.1);
		Tree.TakeJournal();

		if (Change == EChange::Replaced)
		{
			// The first actor is still alive here, so the change of identity alone must stop the
			// tree.
			Tree.Context->Owner = World->SpawnActor<AActor>();
		}
		else
		{
			// Here the context keeps pointing to the same actor, and only its destruction can be
			// noticed.
			Actor->Destroy();
		}
		// Owner loss is found by the next tick, which cancels the work and answers Failure instead
		// of ticking the root.
		EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);

		EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Cancel Root OwnerInvalidated"), TEXT("Exit Root OwnerInvalidated")}));
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
		EXPECT_TRUE(Tree->GetLastError().IsEmpty()) << "owner loss is a stop, not a fault";
	}

	// An instance whose context had no owner at Initialize is never owner-validated.
	FTree Ownerless;
	ASSERT_TRUE(Ownerless.Start(TaskNode(TEXT("Root"))));
	Ownerless->Tick(0.1);
	Ownerless.Context->Owner = World->SpawnActor<AActor>();
	// The new owner differs from the absent one at Initialize, yet the tree goes on running.
	EXPECT_EQ(Ownerless->Tick(0.1), EBtResult::Running);
	EXPECT_EQ(Ownerless->GetState(), EBtInstanceState::Running);

	FEngineLoop::DestroyWorld(World);
}

TEST(Lifecycle, GlobalsRunBeforeTheRootAndSucceedOnceButFailureFaults)
{
	FTree Tree;
	UBtNodeDefinition* Once = TaskNode(TEXT("Once"));
	UBtNodeDefinition* Forever = TaskNode(TEXT("Forever"));
	ASSERT_TRUE(Tree.Start(TaskNode(TEXT("Root")), {Once, Forever}));
	// Globals are addressed by index without their label, as in Globals/0, while nodes below them
	// use index and label, as in Globals/0/0:Child.
	Tree.Task(TEXT("Globals/0"))->EnterResult = EBtResult::Success;

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	// The first global finishes and exits before the second one is entered, and the root comes
	// last.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("CanEnter Globals/0"),
		TEXT("Enter Globals/0"),
		TEXT("Exit Globals/0 Succeeded"),
		TEXT("CanEnter Globals/1"),
		TEXT("Enter Globals/1"),
		TEXT("CanEnter Root"),
		TEXT("Enter Root"),
	}));

	// A succeeded global stays complete; the running one and the root keep their order.
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	// The continuation checks of all active nodes run before the first Tick call. Globals/0 is
	// missing from both groups because it is Complete.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Globals/1"), TEXT("CanContinue Root"), TEXT("Tick Globals/1"), TEXT("Tick Root")}));
	EXPECT_EQ(Tree.Phase(TEXT("Globals/0")), EBtPhase::Complete);

	// The next Start enters it again.
	Tree->Stop();
	Tree.TakeJournal();
	ASSERT_TRUE(Tree->Start());
	Tree->Tick(0.1);
	// Only the first line matters: completion lasts for one run of the tree, so the global is
	// asked to enter again.
	EXPECT_EQ(Tree.TakeJournal()[0], TEXT("CanEnter Globals/0"));

	struct FCase
	{
		const char* Name;
		bool bStillStopping;
	};
	// The second case checks that the fault is raised at once even when the failed global cannot
	// finish its cleanup in the same tick.
	for (const FCase Case : {FCase{"FailsAtOnce", false}, FCase{"FailsWhileItsChildStops", true}})
	{
		SCOPED_TRACE(Case.Name);
		FTree Failing;
		UBtNodeDefinition* Global = Case.bStillStopping ? ControlNode(UBtTestControl::StaticClass(), TEXT("G"), {TaskNode(TEXT("Child"))}) : TaskNode(TEXT("G"));
		ASSERT_TRUE(Failing.Start(TaskNode(TEXT("Root")), {Global}));
		if (Case.bStillStopping)
		{
			// The global finishes with Failure while its child waits to acknowledge its cancellation.
			Failing.Control(TEXT("Globals/0"))->OnEvaluateChildren = [](UBtTestControl& Self, bool) {
				Self.EvaluateChild(0);
				return EBtResult::Failure;
			};
			// With this off, the cancelled child stays active until AcknowledgeCancellation is
			// called for it.
			Failing.Task(TEXT("Globals/0/0:Child"))->bCancelReleases = false;
		}
		else
		{
			Failing.Task(TEXT("Globals/0"))->EnterResult = EBtResult::Failure;
		}

		EXPECT_EQ(Failing->Tick(0.1), EBtResult::Failure);

		EXPECT_EQ(Failing->GetLastError(), TEXT("Globals/0: Global task failed."));
		EXPECT_EQ(Failing->GetState(), EBtInstanceState::Faulted);
		EXPECT_EQ(Failing.Phase(TEXT("Root")), EBtPhase::Inactive) << "the root is not evaluated after the fault";
		// The instance is already Faulted, but in the second case the child still counts as active
		// work.
		EXPECT_EQ(Failing->HasActiveWork(), Case.bStillStopping);
		if (Case.bStillStopping)
		{
			// The acknowledgement needs the token of the activation being cancelled, and the tick
			// after it completes the cleanup.
			ASSERT_TRUE(Failing->AcknowledgeCancellation(Failing.Task(TEXT("Globals/0/0:Child"))->EnteredToken));
			Failing->Tick(0.1);
			EXPECT_FALSE(Failing->HasActiveWork());
			// Finishing the cleanup leaves the original fault message in place.
			EXPECT_EQ(Failing->GetLastError(), TEXT("Globals/0: Global task failed."));
		}
	}
}

TEST(Lifecycle, TraceKeeps256RecordsPerTickCountsTheRestAndCutsDetails)
{
	FTree Tree;
	TArray<UBtNodeDefinition*> Children;
	// This control evaluates all its children in one tick, which is what produces enough records
	// to pass the limit.
	UBtNodeDefinition* Root = UBtNodeDefinition::MakeNode(UBtTestConcurrentControl::StaticClass(), FName(TEXT("Root")));
	for (int32 Index = 0; Index < 300; ++Index)
	{
		Root->AddChild(TaskNode(TEXT("T")));
	}
	ASSERT_TRUE(Tree.Start(Root));

	// Root: CanEnter, Enter, ControlStatus, ControlEvaluate; each child: CanEnter, Enter.
	Tree->Tick(0.1);
	const TArray<FBtTraceEvent> View = Tree->GetTraceEvents();
	ASSERT_EQ(View.Num(), 256);
	// That makes 4 + 600 = 604 records, of which 256 are kept and 348 only counted.
	EXPECT_EQ(Tree->GetDroppedTraceEvents(), 4 + 2 * 300 - 256);
	// The earliest records are the ones kept: the list still begins with the root's entry check,
	// and later ones are dropped.
	EXPECT_EQ(TraceLine(*Tree.Instance, View[0]), TEXT("CanEnter Root Success"));
	EXPECT_EQ(View[255].TickNumber, 1);
	// Reading the trace does not consume it, so a second call returns the same records.
	const TArray<FBtTraceEvent> Copy = Tree->GetTraceEvents();
	ASSERT_EQ(Copy.Num(), 256);
	EXPECT_EQ(Copy[100].Token, View[100].Token);
	EXPECT_EQ(Copy[100].Kind, View[100].Kind);

	// A long path is cut in the trace but kept whole in the message.
	FTree LongName;
	FString Label;
	for (int32 Index = 0; Index < 600; ++Index)
	{
		Label.AppendChar(TEXT('x'));
	}
	ASSERT_TRUE(LongName.Start(UBtNodeDefinition::MakeNode(UBtTestTask::StaticClass(), FName(*Label))));
	LongName->Tick(std::numeric_limits<double>::quiet_NaN());
	const FString Expected = Label + TEXT(": ") + ElapsedTimeError;
	EXPECT_EQ(LongName->GetLastError(), Expected);
	// A shortened detail does not count as a dropped record.
	EXPECT_EQ(LongName->GetDroppedTraceEvents(), 0);
	ASSERT_GE(LongName->GetNumTraceEvents(), 1);
	EXPECT_EQ(LongName->GetTraceEvent(0).Kind, EBtTraceKind::Fault);
	// The label alone has 600 characters, so the 512 that are kept contain only part of the path
	// and nothing of the error text.
	EXPECT_EQ(LongName->GetTraceEvent(0).Detail, Expected.Left(512));
}

TEST(Lifecycle, ResetEmptiesTheTraceAndItsCountOfDroppedRecords)
{
	// Refused events between ticks overfill the trace of a stopped instance.
	FTree Tree;
	// The instance is initialized but not started, so it refuses events, and no tick runs in
	// between to begin a new trace.
	ASSERT_TRUE(Tree.Definition->Compile(TaskNode(TEXT("Root"))));
	ASSERT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
	const FBtEvent Event = TagEvent(TEXT("Exec.Ping"));
	for (int32 Index = 0; Index < 300; ++Index)
	{
		// Each refused event leaves one record, so 300 of them fill the 256 places and count 300 -
		// 256 = 44 as dropped.
		EXPECT_FALSE(Tree->SendEvent(Event));
	}
	ASSERT_EQ(Tree->GetNumTraceEvents(), 256);
	ASSERT_EQ(Tree->GetDroppedTraceEvents(), 44);

	Tree->Reset();
	EXPECT_EQ(Tree->GetNumTraceEvents(), 0);
	EXPECT_EQ(Tree->GetDroppedTraceEvents(), 0) << "no record of an empty trace was dropped";
}
