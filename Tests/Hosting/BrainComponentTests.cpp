/*
 * Drives a UKX_BtComponent, the brain that hosts a behavior tree instance for an actor, and checks
 * its state, its instance and its last error. Requests such as start, stop, pause and configure
 * are recorded or begin a stop at once, while building, finishing a stop and starting again happen
 * in a later Advance. Time comes from direct Advance calls or, with automatic ticking, from the
 * world's frames. Tasks made with true as the first argument stay active after cancellation until
 * their token is acknowledged, which holds the brain in Stopping. The FHostingTest fixture
 * supplies the world, the runtime subsystem and the pending count from before the test.
 */
#include "HostingTestSupport.h"

#include "Engine/Engine.h"
#include "Hosting/BtRetiredWork.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <thread>

using namespace BtHostingTest;

namespace
{
	// GetLastError is compared with these texts in full, so a reworded message has to be changed
	// here as well.
	const TCHAR* const ConfigurationRefused = TEXT("Configuration requires authority, this owner and a non-reentrant call.");
	const TCHAR* const BuildMissing = TEXT("Missing definition/context factory or runtime subsystem.");
	const TCHAR* const ForeignContext = TEXT("Context factory returned null or a foreign owner.");
	const TCHAR* const ElapsedTime = TEXT("Advance requires finite nonnegative elapsed game time.");

	// Answers the cancellation of the brain's root task with the token it got on entry. The brain
	// leaves Stopping at its next Advance, not here. A failed ASSERT ends this helper alone, and
	// the calling test goes on.
	void Acknowledge(const UKX_BtComponent* Brain)
	{
		UBtTestTask* Task = RootTask(Brain);
		ASSERT_NE(Task, nullptr);
		EXPECT_TRUE(Task->AcknowledgeCancellation(Task->EnteredToken));
	}

	/** A context for Owner, held by the caller. */
	TStrongObjectPtr<UBtContext> ContextFor(UObject* Owner)
	{
		// The strong pointer protects the context from garbage collection until an instance or the
		// test takes it over.
		TStrongObjectPtr<UBtContext> Context(NewObject<UBtContext>());
		Context->Owner = Owner;
		return Context;
	}
}

// A decision is due once the gathered time reaches the period of 0.05 s: 0.02 and 0.04 are short
// of it, 0.06 is enough. The decision takes the whole 0.06. If the surplus 0.01 were carried over,
// the second round would reach 0.05 at its second step and fail the unchanged tick check.
TEST_F(FHostingTest, AtTwentyHertzEveryThirdAdvanceOfTwoHundredthsDecidesWithTheGatheredTimeAndNoRemainder)
{
	UKX_BtComponent* Brain = StartBrain(MakeWorkFactory(false));
	UBtInstance* Instance = Brain->GetInstance();
	EXPECT_EQ(Instance->GetDebugComponent(), Brain);
	EXPECT_DOUBLE_EQ(Brain->GetTickRate(), 20.0);
	for (int32 Round = 0; Round < 2; ++Round)
	{
		const int64 Ticks = Instance->GetTickNumber();
		const double Time = Instance->GetGameTime();
		Brain->Advance(0.02);
		Brain->Advance(0.02);
		EXPECT_EQ(Instance->GetTickNumber(), Ticks);
		Brain->Advance(0.02);
		EXPECT_EQ(Instance->GetTickNumber(), Ticks + 1);
		EXPECT_NEAR(Instance->GetGameTime() - Time, 0.06, 1e-12);
	}

	// With automatic ticking the world's frames drive it: 60 frames of a 60 Hz loop are 20 decisions.
	Brain->bAutomaticTick = true;
	const int64 Ticks = Instance->GetTickNumber();
	// Three frames of 1/60 s gather one period of 0.05 s, so 60 frames make 20 decisions.
	Frames(60);
	EXPECT_EQ(Instance->GetTickNumber(), Ticks + 20);
	Brain->bAutomaticTick = false;
	Frames(60);
	EXPECT_EQ(Instance->GetTickNumber(), Ticks + 20);
}

TEST_F(FHostingTest, SetTickRateTakesFiniteRatesUpToOneThousandWithAFinitePeriodAndKeepsTheOldRateOtherwise)
{
	UKX_BtComponent* Brain = SpawnBrain(MakeWorkFactory(false));
	// The limit of 1000 is inclusive, so 1000.0001 is just outside. The smallest denormal is
	// positive and finite, but its period, one divided by it, overflows to infinity.
	const double Refused[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1000.0001,
		std::numeric_limits<double>::denorm_min()};
	for (const double Rate : Refused)
	{
		EXPECT_FALSE(Brain->SetTickRate(Rate)) << Rate;
		EXPECT_DOUBLE_EQ(Brain->GetTickRate(), 20.0);
	}
	// DBL_MIN is accepted because its period of about 4.5e307 s is still finite. No decision would
	// come for that long, but the arithmetic stays valid.
	for (const double Rate : {1000.0, DBL_MIN, 0.5})
	{
		EXPECT_TRUE(Brain->SetTickRate(Rate)) << Rate;
		EXPECT_DOUBLE_EQ(Brain->GetTickRate(), Rate);
	}
}

// Elapsed time has to be finite and not negative, and so does the gathered sum. A violation faults
// the brain and stops its instance, and ordinary time afterwards does not clear the fault; a
// restart does.
TEST_F(FHostingTest, BadElapsedTimeFaultsTheBrainUntilRestart)
{
	struct FCase
	{
		const TCHAR* Name;
		double First;
		double Second;
	};
	const FCase Cases[] = {
		{TEXT("NaN"), 0.0, std::numeric_limits<double>::quiet_NaN()},
		{TEXT("infinity"), 0.0, std::numeric_limits<double>::infinity()},
		{TEXT("negative"), 0.0, -1.0},
		{TEXT("accumulator overflow"), 1e308, 1e308},
	};
	for (const FCase& Case : Cases)
	{
		UKX_BtComponent* Brain = StartBrain(MakeWorkFactory(false));
		// A period of about 1.5e308 seconds: the first step gathers, the second overflows.
		ASSERT_TRUE(Brain->SetTickRate(1.0 / 1.5e308));
		// In the overflow case 1e308 is below the long period, so it is gathered without a
		// decision. The second 1e308 is finite by itself, but the sum of 2e308 exceeds the largest
		// double of about 1.8e308. At 20 Hz the first step would already have been used up by a
		// decision.
		Brain->Advance(Case.First);
		EXPECT_EQ(Brain->GetState(), EBtComponentState::Running) << FString(Case.Name);
		Brain->Advance(Case.Second);
		EXPECT_EQ(Brain->GetState(), EBtComponentState::Faulted) << FString(Case.Name);
		EXPECT_EQ(Brain->GetLastError(), ElapsedTime) << FString(Case.Name);
		// The instance did nothing wrong, so it is Stopped while the brain is Faulted.
		EXPECT_EQ(Brain->GetInstance()->GetState(), EBtInstanceState::Stopped);
		Brain->Advance(0.1);
		EXPECT_EQ(Brain->GetState(), EBtComponentState::Faulted);

		Brain->RestartLogic();
		// A step of zero is enough: starting does not wait for a period to be gathered.
		Brain->Advance(0.0);
		EXPECT_EQ(Brain->GetState(), EBtComponentState::Running) << FString(Case.Name);
		EXPECT_TRUE(Brain->GetLastError().IsEmpty());
	}
}

TEST_F(FHostingTest, BuildFailuresFaultTheBrainWithTheFirstMessageThatExplainsThem)
{
	UClass* Work = MakeWorkClass(false);
	UClass* Good = MakeWorkFactory(false);
	// A task whose initialization refuses the context, so the build gets past both factories and
	// fails inside the tree.
	UClass* Rejecting = FScriptClassBuilder(*UniqueName(TEXT("Rejecting")), UBtTestTask::StaticClass())
							.Override(UBtRuntimeNode::InitializeEvent, [](UBtRuntimeNode&, UBtContext*) { return false; })
							.Build();
	TStrongObjectPtr<UBtContext> Shared(NewObject<UBtContext>());
	// Holder is an unrelated instance that claims Shared, to produce a context that has the right
	// owner but already belongs to someone.
	TStrongObjectPtr<UBtInstance> Holder(NewObject<UBtInstance>());
	const TStrongObjectPtr<UBtDefinition> HolderDefinition = CompileTask(Work);
	struct FCase
	{
		const TCHAR* Name;
		UClass* Definitions;
		UClass* Contexts;
		FString Message;
	};
	// A specific text wins over a general one: the context factory's own error replaces the
	// foreign-owner message, and BuildMissing is left for failures that brought no text of their
	// own. Abstract, deprecated and superseded classes count as missing factories.
	const FCase Cases[] = {
		{TEXT("no definition factory"), nullptr, UBtContextFactory::StaticClass(), TEXT("A concrete definition factory is required.")},
		{TEXT("abstract definition factory"), UBtDefinitionFactory::StaticClass(), UBtContextFactory::StaticClass(), TEXT("A concrete definition factory is required.")},
		{TEXT("deprecated definition factory"), MakeFactory([] { return nullptr; }, CLASS_Deprecated), UBtContextFactory::StaticClass(),
			TEXT("A concrete definition factory is required.")},
		{TEXT("factory returns null"), MakeFactory([] { return nullptr; }), UBtContextFactory::StaticClass(), TEXT("Definition factory returned null.")},
		{TEXT("uncompiled definition, no text"), MakeFactory([] { return NewObject<UBtDefinition>(); }), UBtContextFactory::StaticClass(), BuildMissing},
		{TEXT("no context factory"), Good, nullptr, BuildMissing},
		{TEXT("abstract context factory"), Good, MakeContextFactory([](AActor*, FString&) { return nullptr; }, CLASS_Abstract), BuildMissing},
		{TEXT("superseded context factory"), Good, MakeContextFactory([](AActor*, FString&) { return nullptr; }, CLASS_NewerVersionExists), BuildMissing},
		{TEXT("not a context factory"), Good, UBtDefinitionFactory::StaticClass(), BuildMissing},
		{TEXT("null context without text"), Good, MakeContextFactory([](AActor*, FString&) { return nullptr; }), ForeignContext},
		{TEXT("null context with text"), Good, MakeContextFactory([](AActor*, FString& Error) {
			 Error = TEXT("Door not restored.");
			 return nullptr;
		 }),
			TEXT("Door not restored.")},
		{TEXT("context of another actor"), Good, MakeContextFactory([this](AActor*, FString&) { return ContextFor(World->SpawnActor<AActor>()).Get(); }),
			ForeignContext},
		{TEXT("context owned by another instance"), Good, MakeContextFactory([&](AActor* Owner, FString&) {
			 // Shared gets the asking actor as its owner, so the owner check passes and the claim
			 // by Holder is the one reason left to fail. Holder is reset first so that a repeated
			 // call can initialize it again.
			 Shared->Owner = Owner;
			 Holder->Reset();
			 EXPECT_TRUE(Holder->Initialize(HolderDefinition.Get(), Shared.Get()));
			 return Shared.Get();
		 }),
			TEXT("Context already belongs to another instance; share definitions, not mutable context.")},
		{TEXT("node rejects the context"), MakeTreeFactory([Rejecting] { return BtTest::TaskNode(TEXT("Door"), Rejecting); }), UBtContextFactory::StaticClass(),
			TEXT("Door: node rejected the context.")},
	};
	for (const FCase& Case : Cases)
	{
		UKX_BtComponent* Brain = SpawnBrain(Case.Definitions);
		// StartLogic below merely requests the run and the factories are used by the first
		// Advance, so the context factory can still be replaced here.
		Brain->ContextFactory = Case.Contexts;
		Brain->StartLogic();
		Brain->Advance(0.0);
		EXPECT_EQ(Brain->GetState(), EBtComponentState::Faulted) << FString(Case.Name);
		EXPECT_EQ(Brain->GetLastError(), Case.Message) << FString(Case.Name);
		// A failed build leaves no half-initialized instance behind.
		EXPECT_EQ(Brain->GetInstance(), nullptr) << FString(Case.Name);
		// Nothing is retried until a restart clears the fault.
		Brain->Advance(1.0);
		EXPECT_EQ(Brain->GetState(), EBtComponentState::Faulted) << FString(Case.Name);
	}
	// The context factory above left Holder initialized with Shared, so the claim is given up
	// before the test ends.
	Holder->Reset();
}

// Unlike a failed build, a refused configuration leaves the brain as it was: the error text is
// set, but the state stays Running and the instance is the same object.
TEST_F(FHostingTest, ConfigureFailuresKeepTheRunningBrainAndDoNotFaultIt)
{
	UKX_BtComponent* Brain = StartBrain(MakeWorkFactory(false));
	Decide(Brain);
	UBtInstance* Running = Brain->GetInstance();
	const TStrongObjectPtr<UBtDefinition> Definition = CompileTask(MakeWorkClass(false));
	const TStrongObjectPtr<UBtDefinition> Uncompiled(NewObject<UBtDefinition>());
	TStrongObjectPtr<UBtContext> Garbage = ContextFor(Brain->GetOwner());
	// The owner is right and the pointer is not null, so being marked as garbage is the one reason
	// for the refusal.
	Garbage->MarkAsGarbage();
	struct FCase
	{
		const TCHAR* Name;
		UBtDefinition* Definition;
		UBtContext* Context;
		FString Message;
	};
	const FCase Cases[] = {
		{TEXT("null context"), Definition.Get(), nullptr, ConfigurationRefused},
		{TEXT("garbage context"), Definition.Get(), Garbage.Get(), ConfigurationRefused},
		{TEXT("another owner"), Definition.Get(), ContextFor(World->SpawnActor<AActor>()).Get(), ConfigurationRefused},
		{TEXT("uncompiled definition"), Uncompiled.Get(), ContextFor(Brain->GetOwner()).Get(), TEXT("Initialization requires a compiled definition and a valid context.")},
	};
	// The cases share one brain, so a refused call that stopped or replaced the instance would
	// also upset the cases after it.
	for (const FCase& Case : Cases)
	{
		EXPECT_FALSE(Brain->Configure(Case.Definition, Case.Context)) << FString(Case.Name);
		EXPECT_EQ(Brain->GetLastError(), Case.Message) << FString(Case.Name);
		EXPECT_EQ(Brain->GetState(), EBtComponentState::Running) << FString(Case.Name);
		EXPECT_EQ(Brain->GetInstance(), Running);
	}

	UClass* Good = MakeWorkFactory(false);
	struct FFactoryCase
	{
		const TCHAR* Name;
		UClass* Definitions;
		UClass* Contexts;
		FString Message;
	};
	// These are causes known from the build test, but a direct call reports them with its own
	// texts: a missing context factory names the valid factories it requires. The context of
	// another actor ends in the same refusal as in Configure.
	const FFactoryCase FactoryCases[] = {
		{TEXT("no definition factory"), nullptr, UBtContextFactory::StaticClass(), TEXT("A concrete definition factory is required.")},
		{TEXT("factory returns null"), MakeFactory([] { return nullptr; }), UBtContextFactory::StaticClass(), TEXT("Definition factory returned null.")},
		{TEXT("no context factory"), Good, nullptr, TEXT("Valid definition/context factories and runtime subsystem are required.")},
		{TEXT("deprecated context factory"), Good, MakeContextFactory([](AActor*, FString&) { return nullptr; }, CLASS_Deprecated),
			TEXT("Valid definition/context factories and runtime subsystem are required.")},
		{TEXT("null context without text"), Good, MakeContextFactory([](AActor*, FString&) { return nullptr; }), TEXT("Context factory rejected the owner.")},
		{TEXT("null context with text"), Good, MakeContextFactory([](AActor*, FString& Error) {
			 Error = TEXT("Door not restored.");
			 return nullptr;
		 }),
			TEXT("Door not restored.")},
		{TEXT("context of another actor"), Good, MakeContextFactory([this](AActor*, FString&) { return ContextFor(World->SpawnActor<AActor>()).Get(); }),
			ConfigurationRefused},
	};
	for (const FFactoryCase& Case : FactoryCases)
	{
		EXPECT_FALSE(Brain->ConfigureFactories(Case.Definitions, Case.Contexts)) << FString(Case.Name);
		EXPECT_EQ(Brain->GetLastError(), Case.Message) << FString(Case.Name);
		EXPECT_EQ(Brain->GetState(), EBtComponentState::Running) << FString(Case.Name);
		EXPECT_EQ(Brain->GetInstance(), Running);
	}
}

// The old instance stays in place until its work is acknowledged, even after its cancellation
// timed out. Starting the replacement earlier would let two trees act on one actor.
TEST_F(FHostingTest, AReplacementWaitsForTheOldWorkToBeAcknowledgedThenStartsOnTheSameAdvance)
{
	UClass* OldFactory = MakeWorkFactory(true);
	UKX_BtComponent* Brain = StartBrain(OldFactory);
	Decide(Brain);
	UBtInstance* Old = Brain->GetInstance();
	// Short enough to run out during the six decisions below, while the task still waits for its
	// acknowledgement.
	Old->CancellationTimeout = 0.1;
	UClass* NextFactory = MakeWorkFactory(false);

	ASSERT_TRUE(Brain->ConfigureFactories(NextFactory, UBtContextFactory::StaticClass())) << Brain->GetLastError();
	// The new factory is stored at once, although the instance still belongs to the old one.
	EXPECT_EQ(Brain->DefinitionFactory.Get(), NextFactory);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopping);
	// The time-out faults the old instance without releasing its work; the brain itself is not faulted.
	Decide(Brain, 6);
	EXPECT_EQ(Old->GetState(), EBtInstanceState::Faulted);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopping);
	EXPECT_EQ(Brain->GetInstance(), Old);

	Acknowledge(Brain);
	// One Advance without elapsed time finishes the old work, resets the old instance and starts
	// the new one. An acknowledgement is still accepted after the time-out.
	Brain->Advance(0.0);
	ASSERT_NE(Brain->GetInstance(), Old);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Running);
	EXPECT_EQ(Brain->GetInstance()->GetDebugComponent(), Brain);
	EXPECT_FALSE(Old->IsInitialized());
	// The time-out fault belonged to the old instance and does not pass to the brain or to the
	// replacement.
	EXPECT_TRUE(Brain->GetLastError().IsEmpty());
}

TEST_F(FHostingTest, StopSourcesEachHoldTheBrainUntilTheirOwnCountIsCleared)
{
	UKX_BtComponent* Brain = StartBrain(MakeWorkFactory(false));
	Decide(Brain);
	// A count without a name is ignored, even a positive one, since no source could be told apart
	// to clear it.
	Brain->SetStopCount(NAME_None, 5);
	EXPECT_FALSE(Brain->HasStopReasons());
	const FName A(TEXT("Stun"));
	const FName B(TEXT("Cutscene"));
	Brain->SetStopCount(A, 2);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopped);
	Brain->SetStopCount(B, 1);
	// SetStopCount sets the count and does not add to it: one call with 0 clears a source that
	// stood at 2. Cutscene still holds the brain.
	Brain->SetStopCount(A, 0);
	Decide(Brain, 2);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopped);
	// One source is left, Cutscene, whatever count it has. The state is printed as a number, and 1
	// is Stopped here.
	EXPECT_EQ(Brain->GetDebugInfoString(), TEXT("KXBehaviorTree state=1 rate=20 Hz stop sources=1 error="));
	// A negative count clears the source just as zero does. Clearing does not start the tree by
	// itself; the next Advance does.
	Brain->SetStopCount(B, -3);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopped);
	Brain->Advance(0.0);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Running);

	// The brain's resource lock holds it too, and is not counted as a source.
	Brain->LockResource(EAIRequestPriority::Logic);
	// HasStopReasons covers the resource lock as well, although the printed number of sources
	// stays 0.
	EXPECT_TRUE(Brain->HasStopReasons());
	Brain->Advance(0.0);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopped);
	EXPECT_EQ(Brain->GetDebugInfoString(), TEXT("KXBehaviorTree state=1 rate=20 Hz stop sources=0 error="));
	Brain->ClearResourceLock(EAIRequestPriority::Logic);
	Brain->Advance(0.0);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Running);
}

TEST_F(FHostingTest, PauseStopsThroughStoppingAndResumeStartsTheSameInstanceAgain)
{
	UKX_BtComponent* Brain = StartBrain(MakeWorkFactory(true));
	Decide(Brain);
	UBtInstance* Instance = Brain->GetInstance();
	Brain->PauseBrain(TEXT("menu"));
	EXPECT_TRUE(Brain->IsPaused());
	// The pause is in force as soon as it is requested, but the state becomes Paused only after
	// the cancelled work has ended.
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopping);
	Acknowledge(Brain);
	// 0.01 s is less than a period: the stopping work is finished without waiting for a decision
	// to be due.
	Brain->Advance(0.01);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Paused);
	EXPECT_FALSE(Brain->IsRunning());

	Brain->ResumeBrain(TEXT("menu"));
	EXPECT_FALSE(Brain->IsPaused());
	Brain->Advance(0.0);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Running);
	// Resuming keeps the instance, so its clock and tick number go on from where they were.
	EXPECT_EQ(Brain->GetInstance(), Instance);
	Decide(Brain);
	Brain->StopLogic(TEXT("test"));
	Acknowledge(Brain);
	Brain->Advance(0.0);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopped);
}

// The Advance that ends a stop can also start the tree. Its elapsed time must then go either to
// the stopping tick or to the first decision, since counting it in both would run the clock ahead
// of the game.
TEST_F(FHostingTest, AFrameThatFinishesTheStoppingWorkAndRestartsTheSameInstanceIsCountedOnce)
{
	// Each case stops a brain whose task waits for its acknowledgement, acknowledges, and lets one
	// Advance of a quarter second finish the stopping work and start the tree again.
	struct FCase
	{
		const char* Name;
		std::function<void(FHostingTest&, UKX_BtComponent*)> Stop;
		std::function<void(UKX_BtComponent*)> Resume;
		/** The same instance, not reset, runs again: its clock already holds the frame. */
		bool bSameClock;
	};
	// For cases whose stopping call already asks for the next run, so nothing more is needed to
	// resume.
	const auto Nothing = [](UKX_BtComponent*) {};
	const FCase Cases[] = {
		{"pause and resume", [](FHostingTest&, UKX_BtComponent* Brain) { Brain->PauseBrain(TEXT("menu")); },
			[](UKX_BtComponent* Brain) { Brain->ResumeBrain(TEXT("menu")); }, true},
		{"stop and start", [](FHostingTest&, UKX_BtComponent* Brain) { Brain->StopLogic(TEXT("test")); }, [](UKX_BtComponent* Brain) { Brain->StartLogic(); }, true},
		{"restart of a running instance", [](FHostingTest&, UKX_BtComponent* Brain) { Brain->RestartLogic(); }, Nothing, true},
		{"replacement", [](FHostingTest&, UKX_BtComponent* Brain) { ASSERT_TRUE(Brain->ConfigureFactories(MakeWorkFactory(false), UBtContextFactory::StaticClass())); },
			Nothing, false},
		{"rebuild", [](FHostingTest&, UKX_BtComponent* Brain) { Brain->RebuildDefinition(); }, Nothing, false},
		{"restart of a faulted instance",
			[](FHostingTest&, UKX_BtComponent* Brain) {
				// The 0.2 s passed below exceeds this time-out, so the instance faults while the
				// restart waits. Its task can still be acknowledged, and the brain stays in
				// Stopping.
				Brain->GetInstance()->CancellationTimeout = 0.1;
				Brain->RestartLogic();
				Brain->Advance(0.2);
				ASSERT_EQ(Brain->GetInstance()->GetState(), EBtInstanceState::Faulted);
			},
			Nothing, false},
	};
	// Ends a case with a stopped brain, so no work is left over for the next one.
	const auto Release = [](UKX_BtComponent* Brain) {
		Brain->StopLogic(TEXT("test"));
		// The replacement's task ends without an acknowledgement, while the others may still wait
		// for one, so the active work decides whether to acknowledge.
		if (Brain->GetInstance()->HasActiveWork())
		{
			Acknowledge(Brain);
		}
		Brain->Advance(0.0);
		EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopped);
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UKX_BtComponent* Brain = StartBrain(MakeWorkFactory(true));
		Decide(Brain);
		Case.Stop(*this, Brain);
		ASSERT_EQ(Brain->GetState(), EBtComponentState::Stopping);
		UBtInstance* Before = Brain->GetInstance();
		// Read after the stop was requested and before the frame that finishes it, so the
		// differences below contain that frame and nothing earlier.
		const double Time = Before->GetGameTime();
		const int64 Ticks = Before->GetTickNumber();
		Acknowledge(Brain);
		Case.Resume(Brain);
		// A quarter second is five periods at 20 Hz, long enough that counting it twice would show
		// in the clock and in an early decision.
		Brain->Advance(0.25);
		ASSERT_EQ(Brain->GetState(), EBtComponentState::Running) << Brain->GetLastError();
		UBtInstance* After = Brain->GetInstance();
		// The clock was not carried over, so the frame has to appear once in the new count. A
		// faulted instance is initialized again in place, while replacement and rebuild bring a
		// new object.
		if (!Case.bSameClock)
		{
			// A new or re-initialized clock starts from 0 and takes the frame with its first decision.
			EXPECT_EQ(After != Before, std::string(Case.Name) != "restart of a faulted instance");
			EXPECT_NEAR(After->GetGameTime(), 0.25, 1e-12);
			Release(Brain);
			continue;
		}
		// Only the stopping tick counted the frame; the first decision waits for a full period.
		EXPECT_EQ(After, Before);
		EXPECT_NEAR(After->GetGameTime() - Time, 0.25, 1e-12);
		EXPECT_EQ(After->GetTickNumber(), Ticks + 1);
		// 0.04 s is short of the 0.05 s period. Had the quarter second also been kept for the next
		// decision, the tree would decide here.
		Brain->Advance(0.04);
		EXPECT_EQ(After->GetTickNumber(), Ticks + 1);
		// 0.04 + 0.01 completes the period, and the clock ends at 0.25 + 0.05 = 0.30 s past the
		// start.
		Brain->Advance(0.01);
		EXPECT_EQ(After->GetTickNumber(), Ticks + 2);
		EXPECT_NEAR(After->GetGameTime() - Time, 0.30, 1e-12);
		Release(Brain);
	}
}

TEST_F(FHostingTest, DebugStepFromAQuiescentPauseTakesOneDecisionAndPausesAgain)
{
	UKX_BtComponent* Brain = StartBrain(MakeWorkFactory(true));
	Brain->PauseLogic(TEXT("debugger"));
	// No decision has entered the task yet, so nothing waits for an acknowledgement and the pause
	// is complete at once.
	Brain->Advance(0.0);
	ASSERT_EQ(Brain->GetState(), EBtComponentState::Paused);
	const int64 Ticks = Brain->GetInstance()->GetTickNumber();
	const double Time = Brain->GetInstance()->GetGameTime();

	// The step is one decision tick of one period, on the same instance.
	EXPECT_TRUE(Brain->DebugStep());
	EXPECT_EQ(Brain->GetInstance()->GetTickNumber(), Ticks + 1);
	EXPECT_NEAR(Brain->GetInstance()->GetGameTime() - Time, 0.05, 1e-12);
	EXPECT_TRUE(Brain->IsPaused());
	// The stepped task waits for its acknowledgement, so the pause is not quiescent yet.
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopping);
	// A step needs the state Paused. While the last step's task is being cancelled, another one
	// would run into unfinished work.
	EXPECT_FALSE(Brain->DebugStep());
	Acknowledge(Brain);
	Brain->Advance(0.0);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Paused);

	// Not paused, or held by a stop source: no step.
	Brain->SetStopCount(FName(TEXT("Hold")), 1);
	// The brain is paused here, so the stop source alone refuses the step.
	EXPECT_FALSE(Brain->DebugStep());
	Brain->SetStopCount(FName(TEXT("Hold")), 0);
	Brain->ResumeLogic(TEXT("debugger"));
	EXPECT_FALSE(Brain->DebugStep());

	// From a pause before anything was built, the step builds the instance.
	UKX_BtComponent* Fresh = SpawnBrain(MakeWorkFactory(false));
	Fresh->StartLogic();
	// No Advance lies between start and pause, so the factory has not been used and there is no
	// instance.
	Fresh->PauseLogic(TEXT("debugger"));
	EXPECT_TRUE(Fresh->DebugStep());
	// This task ends its cancellation at once, so the brain is Paused directly after the step,
	// unlike in the first part.
	EXPECT_EQ(Fresh->GetState(), EBtComponentState::Paused);
}

// Destroying the actor hands the unfinished instance to the runtime subsystem, which keeps ticking
// it. A time-out faults the instance but does not end the waiting: it is dropped after its work is
// acknowledged.
TEST_F(FHostingTest, EndOfPlayWhileAwaitingAcknowledgementRetiresTheInstanceUntilItIsCleanedUp)
{
	UKX_BtComponent* Brain = StartBrain(MakeWorkFactory(true));
	Decide(Brain);
	AActor* Owner = Brain->GetOwner();
	// Held here so that instance and task can still be examined after their actor is destroyed and
	// garbage is collected.
	const TStrongObjectPtr<UBtInstance> Instance(Brain->GetInstance());
	const TStrongObjectPtr<UBtTestTask> Task(RootTask(Brain));
	Instance->CancellationTimeout = 0.05;

	Owner->Destroy();
	// Counted from PendingBefore, so work that was pending before this test does not matter.
	EXPECT_EQ(Runtime->GetPendingCleanupCount(), PendingBefore + 1);
	EXPECT_TRUE(Runtime->HasPendingCleanup(Owner));
	EXPECT_EQ(Instance->GetState(), EBtInstanceState::Stopping);
	CollectGarbage();
	// Ten frames of 1/60 s are about 0.17 s, well past the 0.05 s time-out. The brain is gone, so
	// the fault shows that something else drives the instance.
	Frames(10);
	EXPECT_EQ(Instance->GetState(), EBtInstanceState::Faulted);
	EXPECT_EQ(Runtime->GetPendingCleanupCount(), PendingBefore + 1);

	EXPECT_TRUE(Instance->AcknowledgeCancellation(Task->EnteredToken));
	Frames(1);
	EXPECT_EQ(Runtime->GetPendingCleanupCount(), PendingBefore);
	EXPECT_FALSE(Instance->IsInitialized());
}

// Cleanup takes the instance from the brain but cannot end its work. Until that work is done the
// actor gets no second instance, so that old and new tasks do not overlap.
TEST_F(FHostingTest, ANewInstanceForAnOwnerWaitsWhileRetiredWorkOfThatOwnerRemains)
{
	UKX_BtComponent* Brain = StartBrain(MakeWorkFactory(true));
	Decide(Brain);
	UBtInstance* Retired = Brain->GetInstance();
	UBtTestTask* Task = RootTask(Brain);
	Brain->Cleanup();
	EXPECT_EQ(Brain->GetInstance(), nullptr);
	EXPECT_TRUE(Runtime->HasPendingCleanup(Brain->GetOwner()));

	Brain->StartLogic();
	// The run request is kept and not refused: the state stays Uninitialized without a fault, and
	// the brain starts by itself later.
	Decide(Brain, 3);
	EXPECT_EQ(Brain->GetInstance(), nullptr);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Uninitialized);

	// The brain no longer has an instance to find the root task through, so the retired instance
	// is acknowledged directly.
	Retired->AcknowledgeCancellation(Task->EnteredToken);
	// The frame lets the subsystem drop the finished instance, and the brain may build on the
	// Advance after it.
	Frames(1);
	Brain->Advance(0.0);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Running);
}

TEST_F(FHostingTest, WithoutAuthorityTheBrainTakesNoDecisionsButFinishesItsOwnedWork)
{
	struct FCase
	{
		const TCHAR* Name;
		ENetRole Role;
		ENetMode Mode;
		bool bDecides;
	};
	// A brain decides when its actor has the authority role and the world is not a client. The
	// last two cases each break one of these conditions.
	const FCase Cases[] = {
		{TEXT("standalone authority"), ROLE_Authority, NM_Standalone, true},
		{TEXT("dedicated server"), ROLE_Authority, NM_DedicatedServer, true},
		{TEXT("listen server"), ROLE_Authority, NM_ListenServer, true},
		{TEXT("simulated proxy"), ROLE_SimulatedProxy, NM_Standalone, false},
		{TEXT("client"), ROLE_Authority, NM_Client, false},
	};
	UClass* Factory = MakeWorkFactory(true);
	for (const FCase& Case : Cases)
	{
		World->SetNetMode(Case.Mode);
		UKX_BtComponent* Brain = SpawnBrain(Factory);
		// Set before StartLogic, so a brain without authority never builds an instance here.
		Brain->GetOwner()->SetRole(Case.Role);
		Brain->StartLogic();
		Brain->Advance(0.0);
		EXPECT_EQ(Brain->IsAuthorityOwner(), Case.bDecides) << FString(Case.Name);
		EXPECT_EQ(Brain->IsRunning(), Case.bDecides) << FString(Case.Name);
		EXPECT_EQ(Brain->GetInstance() != nullptr, Case.bDecides) << FString(Case.Name);
		if (Case.bDecides)
		{
			Brain->StopLogic(TEXT("test"));
		}
	}
	// The last case left the world as a client, where the brain below could not start.
	World->SetNetMode(NM_Standalone);

	// Authority lost while the task runs: the tree is stopped, and the stopping work still runs to its end.
	UKX_BtComponent* Brain = StartBrain(Factory);
	Decide(Brain);
	Brain->GetOwner()->SetRole(ROLE_SimulatedProxy);
	// This step is a full period, but the lost authority turns it into a stop instead of a
	// decision.
	Brain->Advance(0.05);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopping);
	const int64 Ticks = Brain->GetInstance()->GetTickNumber();
	Acknowledge(Brain);
	// Without authority the elapsed time is not held against the brain: a NaN, which would fault
	// it in the time test above, still gives the stopping work its final tick.
	Brain->Advance(std::numeric_limits<double>::quiet_NaN());
	EXPECT_EQ(Brain->GetInstance()->GetTickNumber(), Ticks + 1);
	EXPECT_FALSE(Brain->GetInstance()->HasActiveWork());
	EXPECT_NE(Brain->GetState(), EBtComponentState::Faulted);
	Brain->StartLogic();
	Brain->Advance(0.05);
	EXPECT_FALSE(Brain->IsRunning());
}

TEST_F(FHostingTest, InstanceFaultsAndFailedRestartsFaultTheBrainWithTheInstanceMessage)
{
	UClass* Work = MakeWorkClass(false);
	// Static, so the override can read it without a capture. It has to be false while StartBrain
	// builds the tree and true when the restart initializes the nodes again.
	static bool bRejectNext = false;
	UClass* Fragile = FScriptClassBuilder(*UniqueName(TEXT("Fragile")), UBtTestTask::StaticClass())
						  .Override(UBtRuntimeNode::InitializeEvent, [](UBtRuntimeNode&, UBtContext*) { return !bRejectNext; })
						  .Build();
	UClass* Factory = MakeTreeFactory([Work, Fragile] {
		return BtTest::ControlNode(UBtTestConcurrentControl::StaticClass(), TEXT("Root"), {BtTest::TaskNode(TEXT("A"), Work), BtTest::TaskNode(TEXT("B"), Fragile)});
	});
	UKX_BtComponent* Brain = StartBrain(Factory);
	// Root and its two tasks cost more than two units of work, so the first decision exhausts the
	// budget and faults the instance.
	Brain->GetInstance()->MaxWorkPerTick = 2;
	Decide(Brain);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Faulted);
	EXPECT_EQ(Brain->GetLastError(), Brain->GetInstance()->GetLastError());
	EXPECT_TRUE(Brain->GetLastError().EndsWith(TEXT("Traversal/check work budget exhausted.")));

	bRejectNext = true;
	Brain->RestartLogic();
	// The restart initializes the faulted instance again and asks Fragile once more, which now
	// rejects the context.
	Brain->Advance(0.0);
	// The flag outlives the test, so it is put back as soon as the Advance that reads it is over.
	bRejectNext = false;
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Faulted);
	// The path names the node by its position and name. Positions count from 0, so the second
	// child B is 1.
	EXPECT_EQ(Brain->GetLastError(), TEXT("Root/1:B: node rejected the context."));

	// A directly configured brain cannot be rebuilt from a factory it does not have.
	UKX_BtComponent* Configured = SpawnBrain(nullptr);
	const TStrongObjectPtr<UBtDefinition> Definition = CompileTask(Work);
	ASSERT_TRUE(Configured->Configure(Definition.Get(), ContextFor(Configured->GetOwner()).Get()));
	Configured->StartLogic();
	Configured->Advance(0.0);
	EXPECT_EQ(Configured->GetState(), EBtComponentState::Running);
	// The tree was running well, but a rebuild needs a factory to ask for a new definition, and
	// Configure gave the brain a finished one.
	Configured->RebuildDefinition();
	EXPECT_EQ(Configured->GetState(), EBtComponentState::Faulted);
	EXPECT_EQ(Configured->GetLastError(), TEXT("Cannot rebuild a directly configured definition; configure a new definition or a factory."));

	// Nothing to rebuild: no instance, no replacement and no run request.
	UKX_BtComponent* Idle = SpawnBrain(nullptr);
	// This brain has no factory either, but without anything built or requested the call does
	// nothing and is no fault.
	Idle->RebuildDefinition();
	EXPECT_EQ(Idle->GetState(), EBtComponentState::Uninitialized);
}

TEST_F(FHostingTest, CallsFromNodeCallbacksDuringAdvanceAreIgnoredOrRefused)
{
	UClass* Factory = MakeWorkFactory(false);
	UKX_BtComponent* Brain = StartBrain(Factory);
	UBtTestTask* Task = RootTask(Brain);
	const TStrongObjectPtr<UBtDefinition> Definition = CompileTask(MakeWorkClass(false));
	const TStrongObjectPtr<UBtContext> Context = ContextFor(Brain->GetOwner());
	// The flags start as true, so a call that was accepted and a callback that did not run both
	// fail the checks below.
	bool bConfigured = true;
	bool bConfiguredFactories = true;
	bool bStepped = true;
	FString ErrorAfterConfigure;
	FString ErrorAfterFactories;
	int64 TicksInside = -1;
	// Runs inside the brain's Advance, which makes each call here re-entrant. The tree is in the
	// middle of a decision, and replacing or ticking its instance now would pull it away from
	// under the running task.
	Task->OnEnter = [&](UBtTestTask&) {
		Brain->Advance(1.0);
		TicksInside = Brain->GetInstance()->GetTickNumber();
		bConfigured = Brain->Configure(Definition.Get(), Context.Get());
		// Copied at once, because the next call may overwrite the error.
		ErrorAfterConfigure = Brain->GetLastError();
		bConfiguredFactories = Brain->ConfigureFactories(Factory, UBtContextFactory::StaticClass());
		ErrorAfterFactories = Brain->GetLastError();
		bStepped = Brain->DebugStep();
	};
	const int64 Ticks = Brain->GetInstance()->GetTickNumber();
	Decide(Brain);
	// The outer decision had already been counted when the task was entered. If the nested Advance
	// had run, the number would be higher than Ticks + 1.
	EXPECT_EQ(TicksInside, Ticks + 1);
	EXPECT_EQ(Brain->GetInstance()->GetTickNumber(), Ticks + 1);
	EXPECT_FALSE(bConfigured);
	EXPECT_EQ(ErrorAfterConfigure, ConfigurationRefused);
	EXPECT_FALSE(bConfiguredFactories);
	EXPECT_EQ(ErrorAfterFactories, ConfigurationRefused);
	EXPECT_FALSE(bStepped);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Running);

	// Configure from a Cancel callback run by Configure's own stop is refused as re-entrant.
	bool bNested = true;
	Task->OnCancel = [&](UBtTestTask&) { bNested = Brain->Configure(Definition.Get(), ContextFor(Brain->GetOwner()).Get()); };
	// This call comes from outside and succeeds. It stops the running task, whose Cancel callback
	// then tries to configure again while the stop is in progress.
	EXPECT_TRUE(Brain->Configure(Definition.Get(), Context.Get()));
	EXPECT_FALSE(bNested);
	// The nested refusal leaves its text behind, although the outer call returned true.
	EXPECT_EQ(Brain->GetLastError(), ConfigurationRefused);
	EXPECT_NE(Brain->GetState(), EBtComponentState::Faulted);
	// The new definition takes over at this Advance and not inside Configure.
	Brain->Advance(0.0);
	EXPECT_EQ(Brain->GetInstance()->GetDefinition(), Definition.Get());
}

TEST_F(FHostingTest, OffTheGameThreadTheBrainIsInertAndAnswersNeutrally)
{
	UClass* Factory = MakeWorkFactory(false);
	UKX_BtComponent* Brain = StartBrain(Factory);
	Decide(Brain);
	const int64 Ticks = Brain->GetInstance()->GetTickNumber();
	const TStrongObjectPtr<UBtContext> Context = ContextFor(Brain->GetOwner());
	const TStrongObjectPtr<UBtDefinition> Definition = CompileTask(MakeWorkClass(false));
	// The fields start with values that differ from the neutral answers, so an answer that was not
	// written fails its check.
	struct FAnswers
	{
		bool bAuthority = true, bRunning = true, bPaused = true, bStopReasons = true, bConfigured = true, bFactories = true, bRate = true, bStepped = true;
		double Rate = -1.0;
		EBtComponentState State = EBtComponentState::Running;
		bool bInstance = true;
		FString Error = TEXT("x"), Info = TEXT("x");
	} Answers;
	// The thread is joined before the test goes on, so nothing runs at the same time and the
	// captured references stay valid. What is tested is the refusal by thread, not locking.
	std::thread([&] {
		Answers.bAuthority = Brain->IsAuthorityOwner();
		Answers.bRunning = Brain->IsRunning();
		Answers.bPaused = Brain->IsPaused();
		Answers.bStopReasons = Brain->HasStopReasons();
		Answers.bConfigured = Brain->Configure(Definition.Get(), Context.Get());
		Answers.bFactories = Brain->ConfigureFactories(Factory, UBtContextFactory::StaticClass());
		Answers.bRate = Brain->SetTickRate(10.0);
		Answers.Rate = Brain->GetTickRate();
		Answers.bStepped = Brain->DebugStep();
		Answers.State = Brain->GetState();
		Answers.bInstance = Brain->GetInstance() != nullptr;
		Answers.Error = Brain->GetLastError();
		Answers.Info = Brain->GetDebugInfoString();
		// Ten seconds are far more than a period, so this call would decide if it were not
		// ignored. The calls after it would stop, pause, rebuild or tear down the brain.
		Brain->Advance(10.0);
		Brain->SetStopCount(FName(TEXT("Thread")), 1);
		Brain->StopLogic(TEXT("thread"));
		Brain->PauseLogic(TEXT("thread"));
		Brain->RestartLogic();
		Brain->RebuildDefinition();
		Brain->Cleanup();
		Brain->EndPlay(EEndPlayReason::Destroyed);
	}).join();
	// The flags are joined with or, so a single answer of true fails the check.
	EXPECT_FALSE(Answers.bAuthority || Answers.bRunning || Answers.bPaused || Answers.bStopReasons || Answers.bConfigured || Answers.bFactories ||
		Answers.bRate || Answers.bStepped || Answers.bInstance);
	EXPECT_EQ(Answers.Rate, 0.0);
	EXPECT_EQ(Answers.State, EBtComponentState::Uninitialized);
	EXPECT_TRUE(Answers.Error.IsEmpty());
	EXPECT_TRUE(Answers.Info.IsEmpty());
	// The game thread's brain is untouched.
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Running);
	EXPECT_EQ(Brain->GetInstance()->GetTickNumber(), Ticks);
	EXPECT_FALSE(Brain->HasStopReasons());
	EXPECT_DOUBLE_EQ(Brain->GetTickRate(), 20.0);
	EXPECT_TRUE(Brain->GetLastError().IsEmpty());
}

TEST_F(FHostingTest, BeginPlayRegistersAndStartsAutomaticallyAndTheContextReadyHookHoldsTheTree)
{
	// Static, so the hook can read it without a capture. The test switches it while the brain is
	// running.
	static bool bReady = false;
	UClass* Waiting = FScriptClassBuilder(*UniqueName(TEXT("WaitingBrain")), UKX_BtComponent::StaticClass())
						  .Override(UKX_BtComponent::IsContextReadyEvent, [](const UKX_BtComponent&) { return bReady; })
						  .Defaults<UKX_BtComponent>([](UKX_BtComponent& Brain) { Brain.bStartAutomatically = true; })
						  .Build();
	int32 Builds = 0;
	UClass* Factory = MakeWorkFactory(false, &Builds);
	// New components copy their class defaults, so the factory is known from construction on and
	// an automatic start finds it.
	Waiting->GetDefaultObject<UKX_BtComponent>()->DefinitionFactory = Factory;
	AActor* Actor = World->SpawnActor<AActor>();
	UKX_BtComponent* Brain = Cast<UKX_BtComponent>(Actor->CreateComponent(Waiting));
	ASSERT_NE(Brain, nullptr);
	Brain->DefinitionFactory = Factory;
	Frames(3);
	EXPECT_EQ(Brain->GetInstance(), nullptr);
	// The hook is asked before anything is built, so the definition factory has not been called
	// either.
	EXPECT_EQ(Builds, 0);
	bReady = true;
	Frames(1);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Running);
	bReady = false;
	// The hook is asked again while the tree runs: turning it off stops the brain, and turning it
	// on lets it start without a new request.
	Frames(1);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Stopped);
	bReady = true;

	// Registered at begin play: a reload rebuilds it.
	Runtime->InvalidateDefinitions();
	Frames(1);
	// One build for the first start and one for the invalidated definitions. Stopping for the hook
	// and starting again adds none.
	EXPECT_EQ(Builds, 2);
	EXPECT_EQ(Brain->GetState(), EBtComponentState::Running);
}

// With the subsystem gone, the unfinished instance goes to BtRetiredWork, which keeps it alive and
// ticks it with the world's frames until its work is acknowledged.
TEST_F(FHostingTest, WithoutARuntimeSubsystemReleasedWorkIsKeptAndDrivenUntilItIsAcknowledged)
{
	UKX_BtComponent* Brain = SpawnBrain(nullptr);
	Brain->bAutomaticTick = true;
	const TStrongObjectPtr<UBtDefinition> Definition = CompileTask(MakeWorkClass(true));
	ASSERT_TRUE(Brain->Configure(Definition.Get(), ContextFor(Brain->GetOwner()).Get()));
	Brain->StartLogic();
	// Four frames of 1/60 s pass the 0.05 s period, so one decision enters the task and gives it a
	// token.
	Frames(4);
	ASSERT_EQ(Brain->GetState(), EBtComponentState::Running);
	const TStrongObjectPtr<UBtInstance> Instance(Brain->GetInstance());
	// Copied now, because the task is reached through the brain, which goes away with its actor.
	const FBtActivationToken Token = RootTask(Brain)->EnteredToken;

	// The order matters: with the subsystem still there, destroying the actor would hand the
	// instance to it instead.
	GEngine->ShutdownSubsystems();
	ASSERT_EQ(UBtRuntimeSubsystem::Get(), nullptr);
	Brain->GetOwner()->Destroy();
	EXPECT_EQ(Instance->GetState(), EBtInstanceState::Stopping);
	EXPECT_EQ(BtRetiredWork::GetKeptWithoutSubsystemCount(), 1);
	CollectGarbage();
	const double Time = Instance->GetGameTime();
	// Three frames of 0.1 s must add 0.3 s to the instance's clock. The tolerance is wider than
	// elsewhere because the frame time is a float.
	Frames(3, 0.1f);
	EXPECT_NEAR(Instance->GetGameTime() - Time, 0.3, 1e-6);
	EXPECT_TRUE(Instance->HasActiveWork());

	EXPECT_TRUE(Instance->AcknowledgeCancellation(Token));
	// The next frame finds the work finished, resets the instance and drops it from the count.
	Frames(1);
	EXPECT_EQ(BtRetiredWork::GetKeptWithoutSubsystemCount(), 0);
	EXPECT_FALSE(Instance->IsInitialized());

	// A fresh engine for the tests that follow.
	FEngineLoop::DestroyWorld(World);
	// The world was destroyed just above, so the fixture must not keep its pointer.
	World = nullptr;
	FEngineLoop::Shutdown();
	FEngineLoop::Startup();
	// The restarted engine has no retired work, so the count from before the test no longer
	// applies.
	PendingBefore = 0;
}
