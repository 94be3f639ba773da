/*
 * Tests how the runtime subsystem caches definitions per factory class, takes over retired
 * instances and behaves off the game thread. Lookups run a factory on a cache miss and share the
 * result until the cache is emptied. Retired instances go through one cycle: Retire requests the
 * stop, outstanding work is acknowledged with the task's token, and a later subsystem tick resets
 * the instance and drops it from the pending count. The fixture compares that count with its
 * starting value at teardown, so a test must acknowledge and run a frame before it ends, or adjust
 * the baseline.
 */
#include "HostingTestSupport.h"

#include "BtContextFactory.h"

#include <thread>

using namespace BtHostingTest;

namespace
{
	/** An instance of a one-task tree over a context of Owner, started and ticked once so that the task runs. */
	struct FLooseInstance
	{
		TStrongObjectPtr<UBtDefinition> Definition;
		TStrongObjectPtr<UBtContext> Context{NewObject<UBtContext>()};
		TStrongObjectPtr<UBtInstance> Instance{NewObject<UBtInstance>()};

		// Owner may be null, which gives an instance without a world. With bAcknowledge false the
		// task releases its work as soon as it is cancelled; with true the work stays out until
		// Acknowledge is called.
		FLooseInstance(UObject* Owner, bool bAcknowledge) : Definition(CompileTask(MakeWorkClass(bAcknowledge)))
		{
			Context->Owner = Owner;
			EXPECT_TRUE(Instance->Initialize(Definition.Get(), Context.Get()) && Instance->Start()) << Instance->GetLastError();
			Instance->Tick(0.0);
		}

		UBtTestTask* Task() const { return Cast<UBtTestTask>(Instance->GetNode(0)); }
		// The token identifies the task's current entry, so call this while the instance still
		// holds that task.
		void Acknowledge() const { EXPECT_TRUE(Instance->AcknowledgeCancellation(Task()->EnteredToken)); }
	};
}

TEST_F(FHostingTest, FactoriesThatCannotYieldADefinitionFailWithTheirMessageAndAreNotCached)
{
	const TCHAR* const ConcreteRequired = TEXT("A concrete definition factory is required.");
	UBtDefinition* Returned = nullptr;
	int32 Builds = 0;
	UClass* Recursive = nullptr;
	FString InnerError;
	// Recursive is captured by reference because the class does not exist until MakeFactory
	// returns; by the time the lambda runs, the variable holds it.
	Recursive = MakeFactory([&]() {
		++Builds;
		EXPECT_EQ(Runtime->FindDefinition(Recursive, InnerError), nullptr);
		return nullptr;
	});
	struct FCase
	{
		const TCHAR* Name;
		UClass* Factory;
		/** Null: the returned definition's own message. */
		const TCHAR* Message;
	};
	// In these lambdas the comma operator counts the run first and then yields the value to
	// return, so even a null result leaves a trace in Builds.
	const FCase Cases[] = {
		{TEXT("null class"), nullptr, ConcreteRequired},
		{TEXT("abstract base"), UBtDefinitionFactory::StaticClass(), ConcreteRequired},
		{TEXT("not a factory"), UBtContextFactory::StaticClass(), ConcreteRequired},
		{TEXT("abstract"), MakeFactory([&] { return ++Builds, nullptr; }, CLASS_Abstract), ConcreteRequired},
		{TEXT("deprecated"), MakeFactory([&] { return ++Builds, nullptr; }, CLASS_Deprecated), ConcreteRequired},
		{TEXT("superseded"), MakeFactory([&] { return ++Builds, nullptr; }, CLASS_NewerVersionExists), ConcreteRequired},
		{TEXT("returns null"), MakeFactory([&] { return ++Builds, nullptr; }), TEXT("Definition factory returned null.")},
		{TEXT("never compiled"), MakeFactory([&] { return ++Builds, Returned = NewObject<UBtDefinition>(); }), nullptr},
		{TEXT("failed compile"), MakeFactory([&] {
			 ++Builds;
			 Returned = NewObject<UBtDefinition>();
			 Returned->Compile(nullptr);
			 return Returned;
		 }),
			nullptr},
		{TEXT("garbage"), MakeFactory([&] {
			 ++Builds;
			 Returned = NewObject<UBtDefinition>();
			 // The compile succeeds first, so the refusal comes from the garbage mark and not from
			 // a bad tree.
			 EXPECT_TRUE(Returned->Compile(BtTest::TaskNode(TEXT("A"))));
			 Returned->MarkAsGarbage();
			 return Returned;
		 }),
			nullptr},
		{TEXT("asks for itself"), Recursive, TEXT("Definition factory returned null.")},
	};
	for (const FCase& Case : Cases)
	{
		// This compares pointers, not text, so a case that expects no build must use the
		// ConcreteRequired constant itself. "abstract" therefore expects 0 runs and "returns null"
		// expects 1.
		const bool bBuilds = Case.Message != ConcreteRequired;
		for (int32 Attempt = 0; Attempt < 2; ++Attempt)
		{
			// The seeded text shows that a failed lookup overwrites whatever the caller's string
			// held.
			FString Error = TEXT("stale");
			Returned = nullptr;
			Builds = 0;
			EXPECT_EQ(Runtime->FindDefinition(Case.Factory, Error), nullptr) << FString(Case.Name);
			// Returned is read just for cases with a null Message, whose factories set it during
			// the lookup above.
			EXPECT_EQ(Error, Case.Message != nullptr ? FString(Case.Message) : Returned->GetLastError()) << FString(Case.Name);
			if (FString(Case.Name) == TEXT("failed compile"))
			{
				EXPECT_FALSE(Error.IsEmpty());
			}
			// A failure is not kept: every request runs the factory again.
			EXPECT_EQ(Builds, bBuilds ? 1 : 0) << FString(Case.Name);
		}
	}
	EXPECT_EQ(InnerError, TEXT("Recursive definition factory invocation."));
}

TEST_F(FHostingTest, OneFactoryBuildsOnceAndEveryCallerSharesTheDefinitionUntilInvalidated)
{
	int32 Builds = 0;
	UClass* Factory = MakeWorkFactory(false, &Builds);
	FString Error;
	// This lookup accounts for the single build; both brains started below get the cached
	// definition.
	UBtDefinition* First = Runtime->FindDefinition(Factory, Error);
	ASSERT_NE(First, nullptr) << Error;
	EXPECT_TRUE(First->IsCompiled());

	UKX_BtComponent* A = StartBrain(Factory);
	UKX_BtComponent* B = StartBrain(Factory);
	EXPECT_EQ(A->GetInstance()->GetDefinition(), First);
	EXPECT_EQ(B->GetInstance()->GetDefinition(), First);
	EXPECT_EQ(Builds, 1);

	// A recursive factory gets null on the inner call and goes on with what its Build returns.
	UClass* Recursive = nullptr;
	FString InnerError;
	Recursive = MakeTreeFactory([&]() {
		EXPECT_EQ(Runtime->FindDefinition(Recursive, InnerError), nullptr);
		return BtTest::TaskNode(TEXT("A"));
	});
	// The refused inner call does not spoil the outer one: its definition is returned and cached,
	// as the repeated lookup shows.
	UBtDefinition* Outer = Runtime->FindDefinition(Recursive, Error);
	EXPECT_NE(Outer, nullptr);
	EXPECT_EQ(InnerError, TEXT("Recursive definition factory invocation."));
	EXPECT_EQ(Runtime->FindDefinition(Recursive, Error), Outer);

	A->StopLogic(TEXT("test"));
	B->StopLogic(TEXT("test"));
	Runtime->InvalidateDefinitions();
	UBtDefinition* Rebuilt = Runtime->FindDefinition(Factory, Error);
	EXPECT_NE(Rebuilt, First);
	EXPECT_EQ(Builds, 2);
}

TEST_F(FHostingTest, RetireResetsIdleInstancesAtOnceAndKeepsWorkUntilItIsAcknowledged)
{
	AActor* Owner = World->SpawnActor<AActor>();
	// The task is running here, but its cancellation releases at once, so Retire can reset the
	// instance without ever counting it as pending.
	const FLooseInstance Idle(Owner, false);
	Runtime->Retire(Idle.Instance.Get());
	EXPECT_FALSE(Idle.Instance->IsInitialized());
	EXPECT_EQ(Runtime->GetPendingCleanupCount(), PendingBefore);
	EXPECT_FALSE(Runtime->IsTickable());
	Runtime->Retire(nullptr);

	const FLooseInstance Busy(Owner, true);
	// Thirty frames of 1/60 s make 0.5 s, well past this limit of 0.05 s.
	Busy.Instance->CancellationTimeout = 0.05;
	Runtime->Retire(Busy.Instance.Get());
	// Retiring the same instance twice adds one entry, not two.
	Runtime->Retire(Busy.Instance.Get());
	EXPECT_EQ(Runtime->GetPendingCleanupCount(), PendingBefore + 1);
	EXPECT_TRUE(Runtime->HasPendingCleanup(Owner));
	EXPECT_FALSE(Runtime->HasPendingCleanup(World->SpawnActor<AActor>()));
	EXPECT_TRUE(Runtime->IsTickable());

	// The time-out faults the retired instance; its work stays owned and the subsystem keeps it.
	Frames(30);
	EXPECT_EQ(Busy.Instance->GetState(), EBtInstanceState::Faulted);
	EXPECT_TRUE(Runtime->HasPendingCleanup(Owner));

	// A faulted instance still accepts the acknowledgement; the reset itself waits for the next
	// subsystem tick.
	Busy.Acknowledge();
	Frames(1);
	EXPECT_FALSE(Busy.Instance->IsInitialized());
	EXPECT_FALSE(Runtime->HasPendingCleanup(Owner));
	EXPECT_EQ(Runtime->GetPendingCleanupCount(), PendingBefore);
	EXPECT_FALSE(Runtime->IsTickable());
}

TEST_F(FHostingTest, RetiredInstancesAreTickedWithTheWorldDeltaZeroWhilePausedOrTheFrameDeltaWithoutAWorld)
{
	const FLooseInstance InWorld(World->SpawnActor<AActor>(), true);
	const FLooseInstance NoWorld(nullptr, true);
	Runtime->Retire(InWorld.Instance.Get());
	Runtime->Retire(NoWorld.Instance.Get());
	const double InWorldStart = InWorld.Instance->GetGameTime();
	const double NoWorldStart = NoWorld.Instance->GetGameTime();

	// The world is ticked directly to control the delta; 0.25 is exact in binary, so the sums
	// below carry no rounding error.
	World->Tick(0.25f);
	EXPECT_DOUBLE_EQ(InWorld.Instance->GetGameTime() - InWorldStart, 0.25);
	EXPECT_DOUBLE_EQ(NoWorld.Instance->GetGameTime() - NoWorldStart, 0.25);

	// A paused game does not tick tickables at all; the subsystem's own rule gives 0 for a paused world.
	World->SetPaused(true);
	World->Tick(0.25f);
	// Called by hand, this adds 0 to the instance in the paused world and 0.5 to the one without a
	// world: 0.25 + 0.5 = 0.75.
	Runtime->Tick(0.5f);
	EXPECT_DOUBLE_EQ(InWorld.Instance->GetGameTime() - InWorldStart, 0.25);
	EXPECT_DOUBLE_EQ(NoWorld.Instance->GetGameTime() - NoWorldStart, 0.75);
	// A negative delta counts as zero, so time does not run backwards.
	Runtime->Tick(-1.0f);
	EXPECT_DOUBLE_EQ(NoWorld.Instance->GetGameTime() - NoWorldStart, 0.75);
	// Must come before Frames, since a paused game would not tick the subsystem and the
	// acknowledged instances would stay pending.
	World->SetPaused(false);

	InWorld.Acknowledge();
	NoWorld.Acknowledge();
	Frames(1);
	EXPECT_EQ(Runtime->GetPendingCleanupCount(), PendingBefore);
}

TEST_F(FHostingTest, ARetiredInstanceThatIsExecutingIsSkippedThatFrameNotRemoved)
{
	FLooseInstance Busy(World->SpawnActor<AActor>(), false);
	// Stays -1 if the callback never runs, which the check below would catch.
	int32 PendingInside = -1;
	Busy.Task()->OnTick = [&](UBtTestTask&) {
		// Retired from its own callback: the stop is only recorded, so it is kept; the cleanup tick skips it.
		Runtime->Retire(Busy.Instance.Get());
		Runtime->Tick(0.1f);
		PendingInside = Runtime->GetPendingCleanupCount();
		Busy.Task()->OnTick = nullptr;
	};
	Busy.Instance->Tick(0.1);
	EXPECT_EQ(PendingInside, PendingBefore + 1);
	EXPECT_EQ(Runtime->GetPendingCleanupCount(), PendingBefore + 1);
	// The instance is no longer executing, so this frame's cleanup can finish the stop and reset
	// it.
	Frames(1);
	EXPECT_EQ(Runtime->GetPendingCleanupCount(), PendingBefore);
	EXPECT_FALSE(Busy.Instance->IsInitialized());
}

TEST_F(FHostingTest, InvalidateDefinitionsRebuildsRegisteredBrainsOnceTheirOldWorkIsReleased)
{
	int32 Builds = 0;
	UClass* Factory = MakeWorkFactory(true, &Builds);
	UKX_BtComponent* A = StartBrain(Factory);
	UKX_BtComponent* B = StartBrain(Factory);
	Decide(A);
	Decide(B);
	UBtInstance* OldA = A->GetInstance();
	const UBtDefinition* OldDefinition = OldA->GetDefinition();

	Runtime->InvalidateDefinitions();
	EXPECT_EQ(A->GetState(), EBtComponentState::Stopping);
	// Further decisions do not replace the old instance while its work is unacknowledged.
	Decide(A, 3);
	EXPECT_EQ(A->GetInstance(), OldA);

	RootTask(A)->AcknowledgeCancellation(RootTask(A)->EnteredToken);
	RootTask(B)->AcknowledgeCancellation(RootTask(B)->EnteredToken);
	A->Advance(0.0);
	B->Advance(0.0);
	ASSERT_NE(A->GetInstance(), nullptr);
	EXPECT_NE(A->GetInstance(), OldA);
	EXPECT_NE(A->GetInstance()->GetDefinition(), OldDefinition);
	EXPECT_EQ(A->GetInstance()->GetDefinition(), B->GetInstance()->GetDefinition());
	EXPECT_EQ(A->GetState(), EBtComponentState::Running);
	// One build at the start and one after invalidation: whichever brain advances first builds,
	// and the other shares the result.
	EXPECT_EQ(Builds, 2);

	// Without registered brains it only empties the cache.
	A->GetOwner()->Destroy();
	B->GetOwner()->Destroy();
	Frames(1);
	FString Error;
	Runtime->InvalidateDefinitions();
	EXPECT_EQ(Builds, 2);
	EXPECT_NE(Runtime->FindDefinition(Factory, Error), nullptr);
	EXPECT_EQ(Builds, 3);
}

TEST_F(FHostingTest, TheDefaultContextFactoryNeedsALiveOwnerAndNamesIt)
{
	const UBtContextFactory* Factory = GetDefault<UBtContextFactory>();
	AActor* Owner = World->SpawnActor<AActor>();
	FString Error;
	UBtContext* Context = Factory->CreateContext(Owner, Error);
	ASSERT_NE(Context, nullptr);
	EXPECT_EQ(Context->Owner, Owner);
	// The context lives in the transient package rather than inside the actor, and refers to it
	// through Owner.
	EXPECT_EQ(Context->GetOuter(), GetTransientPackage());
	EXPECT_TRUE(Error.IsEmpty());

	AActor* Gone = World->SpawnActor<AActor>();
	Gone->Destroy();
	// The cast gives both list elements the same type; a null owner and a destroyed one must fail
	// with the same message.
	for (AActor* Invalid : {static_cast<AActor*>(nullptr), Gone})
	{
		FString Reason;
		EXPECT_EQ(Factory->CreateContext(Invalid, Reason), nullptr);
		EXPECT_EQ(Reason, TEXT("Context requires a valid owner."));
	}
	EXPECT_EQ(Runtime->GetStatId(), TStatId(TEXT("UBtRuntimeSubsystem"), TEXT("STATGROUP_Tickables")));
	EXPECT_FALSE(GetDefault<UBtRuntimeSubsystem>()->IsTickable());
}

TEST_F(FHostingTest, DeinitializeDropsDefinitionsRegistryAndRetiredInstancesAsTheyAre)
{
	int32 Builds = 0;
	UClass* Factory = MakeWorkFactory(true, &Builds);
	UKX_BtComponent* Brain = StartBrain(Factory);
	Decide(Brain);
	const FLooseInstance Busy(World->SpawnActor<AActor>(), true);
	Runtime->Retire(Busy.Instance.Get());

	Runtime->Deinitialize();
	EXPECT_EQ(Runtime->GetPendingCleanupCount(), 0);
	// Still Stopping: the instance was let go without being reset or having its work released.
	EXPECT_EQ(Busy.Instance->GetState(), EBtInstanceState::Stopping);
	// No longer registered: a reload does not reach the brain.
	Runtime->InvalidateDefinitions();
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Running);
	FString Error;
	EXPECT_NE(Runtime->FindDefinition(Factory, Error), nullptr);
	// StartBrain made the first build and this lookup the second; the unregistered brain added
	// none.
	EXPECT_EQ(Builds, 2);
	// Deinitialize also dropped anything pending before the test, so teardown must now compare
	// with zero.
	PendingBefore = 0;

	// The brain still holds its own work, so it is stopped, acknowledged and advanced here rather
	// than left with unreleased work when the world is destroyed.
	Brain->StopLogic(TEXT("test"));
	RootTask(Brain)->AcknowledgeCancellation(RootTask(Brain)->EnteredToken);
	Brain->Advance(0.0);
}

TEST_F(FHostingTest, OffTheGameThreadTheSubsystemAndFactoriesAnswerNeutrally)
{
	UClass* Factory = MakeWorkFactory(false);
	AActor* Owner = World->SpawnActor<AActor>();
	const FLooseInstance Busy(Owner, true);
	Runtime->Retire(Busy.Instance.Get());

	// Each result starts at the opposite of its expected value, so a call that never assigned it
	// would fail the checks.
	bool bGot = true;
	bool bFound = true;
	bool bPending = true;
	int32 Count = -1;
	bool bContext = true;
	bool bBuilt = true;
	FString Error;
	std::thread([&] {
		bGot = UBtRuntimeSubsystem::Get() != nullptr;
		bFound = Runtime->FindDefinition(Factory, Error) != nullptr;
		bPending = Runtime->HasPendingCleanup(Owner);
		Count = Runtime->GetPendingCleanupCount();
		FString ContextError;
		bContext = GetDefault<UBtContextFactory>()->CreateContext(Owner, ContextError) != nullptr;
		bBuilt = Factory->GetDefaultObject<UBtDefinitionFactory>()->Build() != nullptr;
		// These three return nothing; the retired instance still being pending after the join
		// shows that they had no effect.
		Runtime->Tick(1.0f);
		Runtime->InvalidateDefinitions();
		Runtime->Deinitialize();
	}).join();
	EXPECT_FALSE(bGot);
	EXPECT_FALSE(bFound);
	// Off the game thread a lookup returns null without writing a message, unlike the failures on
	// the game thread.
	EXPECT_TRUE(Error.IsEmpty());
	EXPECT_FALSE(bPending);
	EXPECT_EQ(Count, 0);
	EXPECT_FALSE(bContext);
	EXPECT_FALSE(bBuilt);
	// Nothing changed on the game thread's side.
	EXPECT_TRUE(Runtime->HasPendingCleanup(Owner));
	Busy.Acknowledge();
	Frames(1);
}
