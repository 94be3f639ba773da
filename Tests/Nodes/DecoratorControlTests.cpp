/*
 * Checks the controls that wrap a child: Decorator, ForceSuccess, ForceFailure, Repeat and Retry,
 * and Recover with its two children. Validation is tested on declarations alone; the behaviour
 * tests start a tree, script the child through its results or callbacks, and compare tick results,
 * phases and journal lines. Recurring themes are when a child may start again, when Count is read,
 * and that a branch must have released its work before the next one starts.
 */
#include "BtTestNodes.h"

#include "Controls/BtBuiltinControls.h"
#include "Providers/BtValueProviders.h"

#include <vector>

using namespace BtTest;

namespace
{
	// The text as validation returns it. Compile puts the node's label in front, as in "Root:
	// Missing or wrong-type Count input."
	const TCHAR* const CountError = TEXT("Missing or wrong-type Count input.");

	/** A collection of Kind labelled Root over Children, with "Count" when one is given. */
	UBtNodeDefinition* Collection(EBtNodeKind Kind, std::initializer_list<UBtNodeDefinition*> Children, UBtProvider* Count = nullptr)
	{
		UBtNodeDefinition* Node = CollectionNode(Kind, TEXT("Root"), Children);
		// A null Count leaves the input out altogether. An input that is present but null has to
		// be declared through With, as the validation test does.
		return Count != nullptr ? Node->With(FName(TEXT("Count")), Count) : Node;
	}

	/** An Int provider whose value can change between reads; counts its evaluations. */
	class UDecoratorTestCount : public UBtIntProvider
	{
		DECLARE_CLASS(UDecoratorTestCount, UBtIntProvider, CLASS_None)

	public:
		UDecoratorTestCount() = default;

		int32 Value = 0;
		// Mutable because Evaluate_Implementation is const; it lets a test tell a kept count from
		// one that was read again.
		mutable int32 Evaluations = 0;

		bool Evaluate_Implementation(const FBtProviderContext& Inputs, int32& OutValue) const override
		{
			(void)Inputs;
			++Evaluations;
			OutValue = Value;
			return true;
		}
	};
}

TEST(DecoratorControls, ValidationChecksArityThenTheCountInput)
{
	// bWithCount separates a missing input from one that is declared with a null provider. A null
	// Expected marks a declaration that must be accepted.
	struct FCase
	{
		const char* Name;
		UClass* Class;
		int32 Children;
		bool bWithCount;
		UBtProvider* Count;
		const TCHAR* Expected;
	};
	// The type of the provider decides and not its value: a Float 2.0 is refused although it is a
	// whole number. The row without child and count has two faults and expects the arity message,
	// which fixes the order of the checks.
	const FCase Cases[] = {
		{"repeat with an Int count", UBtControl_Repeat::StaticClass(), 1, true, UBtIntProvider::Constant(2), nullptr},
		{"retry with an Int slot", UBtControl_Retry::StaticClass(), 1, true, NewObject<UBtIntSlot>(), nullptr},
		{"repeat without a count", UBtControl_Repeat::StaticClass(), 1, false, nullptr, CountError},
		{"retry with a null count", UBtControl_Retry::StaticClass(), 1, true, nullptr, CountError},
		{"repeat with a Float count", UBtControl_Repeat::StaticClass(), 1, true, UBtFloatProvider::Constant(2.0), CountError},
		{"retry with a Duration count", UBtControl_Retry::StaticClass(), 1, true, UBtDurationProvider::Constant(FBtDuration{2.0}), CountError},
		{"arity is checked before the count", UBtControl_Retry::StaticClass(), 0, false, nullptr, TEXT("Control requires 1..1 children.")},
		{"repeat with two children", UBtControl_Repeat::StaticClass(), 2, true, UBtIntProvider::Constant(2), TEXT("Control requires 1..1 children.")},
		{"pass-through decorator", UBtControl_Decorator::StaticClass(), 1, false, nullptr, nullptr},
		{"force success without a child", UBtControl_ForceSuccess::StaticClass(), 0, false, nullptr, TEXT("Control requires 1..1 children.")},
		{"force failure with two children", UBtControl_ForceFailure::StaticClass(), 2, false, nullptr, TEXT("Control requires 1..1 children.")},
		{"recover with its two children", UBtControl_Recover::StaticClass(), 2, false, nullptr, nullptr},
		{"recover without a recovery child", UBtControl_Recover::StaticClass(), 1, false, nullptr, TEXT("Control requires 2..2 children.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UBtNodeDefinition* Declaration = UBtNodeDefinition::MakeNode(Case.Class, FName(TEXT("N")));
		for (int32 Child = 0; Child < Case.Children; ++Child)
		{
			Declaration->AddChild(TaskNode(TEXT("T")));
		}
		if (Case.bWithCount)
		{
			Declaration = Declaration->With(FName(TEXT("Count")), Case.Count);
		}
		FString Error;
		// Asked on the class's default object, so neither a definition nor a running tree is
		// needed.
		const bool bValid = Case.Class->GetDefaultObject<UBtRuntimeNode>()->ValidateDeclaration(Declaration, Error);
		EXPECT_EQ(bValid, Case.Expected == nullptr);
		EXPECT_EQ(Error, Case.Expected != nullptr ? FString(Case.Expected) : FString());
	}
}

TEST(DecoratorControls, AMissingCountFailsTheCompileAtTheDecorator)
{
	TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>());
	EXPECT_FALSE(Definition->Compile(Collection(EBtNodeKind::Repeat, {TaskNode(TEXT("T"))})));
	EXPECT_EQ(Definition->GetLastError(), "Root: Missing or wrong-type Count input.");
}

TEST(DecoratorControls, ResultShapersMapAFinishedChildAndKeepARunningOneRunning)
{
	struct FCase
	{
		const char* Name;
		UBtNodeDefinition* Root;
		EBtResult Child;
		EBtResult Expected;
	};
	// Each call builds a new declaration, so no two rows share nodes.
	const auto Decorator = [] { return ControlNode(UBtControl_Decorator::StaticClass(), TEXT("Root"), {TaskNode(TEXT("T"))}); };
	const auto ForceSuccess = [] { return Collection(EBtNodeKind::ForceSuccess, {TaskNode(TEXT("T"))}); };
	const auto ForceFailure = [] { return Collection(EBtNodeKind::ForceFailure, {TaskNode(TEXT("T"))}); };
	const FCase Cases[] = {
		{"pass-through success", Decorator(), EBtResult::Success, EBtResult::Success},
		{"pass-through failure", Decorator(), EBtResult::Failure, EBtResult::Failure},
		{"pass-through running", Decorator(), EBtResult::Running, EBtResult::Running},
		{"force success over success", ForceSuccess(), EBtResult::Success, EBtResult::Success},
		{"force success over failure", ForceSuccess(), EBtResult::Failure, EBtResult::Success},
		{"force success over running", ForceSuccess(), EBtResult::Running, EBtResult::Running},
		{"force failure over success", ForceFailure(), EBtResult::Success, EBtResult::Failure},
		{"force failure over failure", ForceFailure(), EBtResult::Failure, EBtResult::Failure},
		{"force failure over running", ForceFailure(), EBtResult::Running, EBtResult::Running},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(Case.Root));
		// The child answers in its Enter, so the mapped result is visible after a single tick.
		// Running must pass through unchanged, even with the forcing controls.
		Tree.Task(TEXT("Root/0:T"))->EnterResult = Case.Child;
		EXPECT_EQ(Tree->Tick(0.1), Case.Expected);
		EXPECT_EQ(Tree.Phase(TEXT("Root")), Case.Expected == EBtResult::Running ? EBtPhase::Running : EBtPhase::Complete);

		Tree->Stop();
		EXPECT_FALSE(Tree->HasActiveWork());
	}
}

TEST(DecoratorControls, RecoverRunsTheRecoveryChildOnlyAfterTheMainChildFailed)
{
	struct FCase
	{
		const char* Name;
		EBtResult Main;
		EBtResult Recovery;
		EBtResult Expected;
		FLines Journal;
	};
	// Each row is decided within one tick: the recovery child is entered in the same tick in which
	// the main child fails. The whole journal is compared, so the first row also proves that
	// Recovery is not even asked for entry.
	const FCase Cases[] = {
		{"main succeeds", EBtResult::Success, EBtResult::Success, EBtResult::Success,
			{TEXT("CanEnter Root/0:Main"), TEXT("Enter Root/0:Main"), TEXT("Exit Root/0:Main Succeeded")}},
		{"recovery succeeds", EBtResult::Failure, EBtResult::Success, EBtResult::Success,
			{TEXT("CanEnter Root/0:Main"), TEXT("Enter Root/0:Main"), TEXT("Exit Root/0:Main Failed"),
				TEXT("CanEnter Root/1:Recovery"), TEXT("Enter Root/1:Recovery"), TEXT("Exit Root/1:Recovery Succeeded")}},
		{"a failed recovery is final", EBtResult::Failure, EBtResult::Failure, EBtResult::Failure,
			{TEXT("CanEnter Root/0:Main"), TEXT("Enter Root/0:Main"), TEXT("Exit Root/0:Main Failed"),
				TEXT("CanEnter Root/1:Recovery"), TEXT("Enter Root/1:Recovery"), TEXT("Exit Root/1:Recovery Failed")}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(Collection(EBtNodeKind::Recover, {TaskNode(TEXT("Main")), TaskNode(TEXT("Recovery"))})));
		Tree.Task(TEXT("Root/0:Main"))->EnterResult = Case.Main;
		Tree.Task(TEXT("Root/1:Recovery"))->EnterResult = Case.Recovery;
		EXPECT_EQ(Tree->Tick(0.1), Case.Expected);
		EXPECT_EQ(Tree.TakeJournal(), Case.Journal);
	}
}

TEST(DecoratorControls, RecoveryWaitsUntilTheFailedMainBranchHasReleasedItsWork)
{
	FTree Tree;
	UBtNodeDefinition* Main = ControlNode(UBtTestControl::StaticClass(), TEXT("Main"), {TaskNode(TEXT("Slow"))});
	ASSERT_TRUE(Tree.Start(Collection(EBtNodeKind::Recover, {Main, TaskNode(TEXT("Recovery"))})));
	bool bMainFails = false;
	// The flag is captured by reference, so the test can switch the outcome between ticks. Slow is
	// evaluated before the flag is read, which is why its CanContinue and Tick lines precede its
	// Cancel line below.
	Tree.Control(TEXT("Root/0:Main"))->OnEvaluateChildren = [&bMainFails](UBtTestControl& Self, bool bAllowWork) {
		Self.EvaluateChild(0, bAllowWork);
		return bMainFails ? EBtResult::Failure : EBtResult::Running;
	};
	UBtTestTask* Slow = Tree.Task(TEXT("Root/0:Main/0:Slow"));
	Slow->bCancelReleases = false;
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	Tree.TakeJournal();

	// The main child fails while its own child still needs to acknowledge its cancellation.
	bMainFails = true;
	// The first of these ticks fails Main and cancels Slow; the second must add nothing, neither
	// another cancellation nor the start of Recovery.
	for (int32 Tick = 0; Tick < 2; ++Tick)
	{
		EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
		EXPECT_EQ(Tree.Phase(TEXT("Root/0:Main")), EBtPhase::Stopping);
		EXPECT_EQ(Tree.Phase(TEXT("Root/1:Recovery")), EBtPhase::Inactive);
	}
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/0:Main/0:Slow"), TEXT("Tick Root/0:Main/0:Slow"), TEXT("Cancel Root/0:Main/0:Slow Cancelled")}));

	ASSERT_TRUE(Tree->AcknowledgeCancellation(Slow->EnteredToken));
	// Running now stems from Recovery, which is entered in the same tick in which Main has finally
	// exited.
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("Exit Root/0:Main/0:Slow Cancelled"),
		TEXT("Exit Root/0:Main Failed"),
		TEXT("CanEnter Root/1:Recovery"),
		TEXT("Enter Root/1:Recovery"),
	}));
	EXPECT_EQ(Tree.Node<UBtControl_Recover>(TEXT("Root"))->RecoverChild, 1);

	Tree->Stop();
	EXPECT_FALSE(Tree->HasActiveWork());
}

TEST(DecoratorControls, RepeatAndRetryRunTheChildOncePerTickUntilTheirStopCondition)
{
	struct FCase
	{
		const char* Name;
		EBtNodeKind Kind;
		UBtProvider* Count;
		/** The results of the child's runs, in order; the last one repeats. */
		std::vector<EBtResult> Runs;
		/** Ticked until the root finishes, at most this many times. */
		int32 MaxTicks;
		EBtResult Expected;
		int32 ExpectedRuns;
	};
	const EBtResult S = EBtResult::Success;
	const EBtResult F = EBtResult::Failure;
	// A run that meets the stop condition ends the control in its own tick: repeat 3 over {S, F}
	// succeeds in run 1, fails in run 2 and ends with F after 2 runs. A count of 0 means success
	// for Repeat but failure for Retry. -1 repeats without limit and is refused by Retry. Counts
	// that are refused or unreadable fail without a run.
	const FCase Cases[] = {
		{"repeat 3 of a succeeding child", EBtNodeKind::Repeat, UBtIntProvider::Constant(3), {S}, 10, S, 3},
		{"repeat 3 stops at a failure", EBtNodeKind::Repeat, UBtIntProvider::Constant(3), {S, F}, 10, F, 2},
		{"repeat 2 of a succeeding child", EBtNodeKind::Repeat, UBtIntProvider::Constant(2), {S}, 10, S, 2},
		{"repeat 0 succeeds without a run", EBtNodeKind::Repeat, UBtIntProvider::Constant(0), {S}, 10, S, 0},
		{"repeat -1 never ends while the child succeeds", EBtNodeKind::Repeat, UBtIntProvider::Constant(-1), {S}, 12, EBtResult::Running, 12},
		{"repeat -1 ends at a failure", EBtNodeKind::Repeat, UBtIntProvider::Constant(-1), {S, S, S, F}, 12, F, 4},
		{"repeat -2 fails at entry", EBtNodeKind::Repeat, UBtIntProvider::Constant(-2), {S}, 10, F, 0},
		{"repeat with an unreadable count fails at entry", EBtNodeKind::Repeat, NewObject<UBtIntProvider>(), {S}, 10, F, 0},
		{"retry 2 of a failing child", EBtNodeKind::Retry, UBtIntProvider::Constant(2), {F}, 10, F, 2},
		{"retry 3 stops at a success", EBtNodeKind::Retry, UBtIntProvider::Constant(3), {F, S}, 10, S, 2},
		{"retry 1 of a succeeding child", EBtNodeKind::Retry, UBtIntProvider::Constant(1), {S}, 10, S, 1},
		{"retry 0 fails at entry", EBtNodeKind::Retry, UBtIntProvider::Constant(0), {S}, 10, F, 0},
		{"retry -1 fails at entry", EBtNodeKind::Retry, UBtIntProvider::Constant(-1), {S}, 10, F, 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(Collection(Case.Kind, {TaskNode(TEXT("T"))}, Case.Count)));
		TArray<int64> RunTicks;
		Tree.Task(TEXT("Root/0:T"))->OnEnter = [&](UBtTestTask& Task) {
			// RunTicks still holds the number of earlier runs here, so it must grow after this
			// line. With {F, S}, run 1 takes index 0 and run 2 index 1, and a third would be held
			// at 1. Runs must not be empty, or size() - 1 would wrap around.
			Task.EnterResult = Case.Runs[std::min<size_t>(size_t(RunTicks.Num()), Case.Runs.size() - 1)];
			RunTicks.Add(Task.GetOwningInstance()->GetTickNumber());
		};
		EBtResult Result = EBtResult::Running;
		// MaxTicks ends the row that repeats without limit: after 12 ticks it has made 12 runs and
		// is still Running.
		for (int32 Tick = 0; Tick < Case.MaxTicks && Result == EBtResult::Running; ++Tick)
		{
			Result = Tree->Tick(0.1);
		}
		EXPECT_EQ(Result, Case.Expected);
		// The number of runs is checked apart from the result, because several rows end in the
		// same result with different numbers of runs.
		ASSERT_EQ(RunTicks.Num(), Case.ExpectedRuns);
		for (int32 Run = 0; Run < RunTicks.Num(); ++Run)
		{
			EXPECT_EQ(RunTicks[Run], Run + 1) << "one run per tick, each on the tick after the previous one";
		}

		Tree->Stop();
		EXPECT_FALSE(Tree->HasActiveWork());
	}
}

TEST(DecoratorControls, CountIsSampledOncePerActivation)
{
	FTree Tree;
	UDecoratorTestCount* Count = NewObject<UDecoratorTestCount>();
	// With 2 sampled in the first tick, the second run completes the control even though the
	// provider says 5 by then.
	Count->Value = 2;
	ASSERT_TRUE(Tree.Start(Collection(EBtNodeKind::Repeat, {TaskNode(TEXT("T"))}, Count)));
	Tree.Task(TEXT("Root/0:T"))->EnterResult = EBtResult::Success;

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	Count->Value = 5;
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Success) << "the activation keeps the count it sampled";
	EXPECT_EQ(Count->Evaluations, 1);

	// The finished root starts over and samples again.
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	EXPECT_EQ(Count->Evaluations, 2);
	// The new activation took over the changed value.
	EXPECT_EQ(Tree.Node<UBtControl_Repeat>(TEXT("Root"))->Count, 5);
}

TEST(DecoratorControls, AFinishedChildRestartsOnlyInALaterEvaluationWithWork)
{
	FTree Tree;
	UBtNodeDefinition* Repeat = UBtNodeDefinition::MakeCollection(EBtNodeKind::Repeat, FName(TEXT("R")))->AddChild(TaskNode(TEXT("T")));
	// A count of -1 keeps the limit out of play, so what decides about a restart is whether the
	// evaluation allows work.
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {Repeat->With(FName(TEXT("Count")), UBtIntProvider::Constant(-1))})));
	bool bAllowWork = true;
	// The flag the control is given is ignored in favour of the test's own, which lets the test
	// evaluate R without work during a normal tick.
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&bAllowWork](UBtTestControl& Self, bool) {
		Self.EvaluateChild(0, bAllowWork);
		return EBtResult::Running;
	};
	UBtTestTask* Task = Tree.Task(TEXT("Root/0:R/0:T"));
	Tree->Tick(0.1);
	// R has no line of its own: the test tasks and the test control write to the journal, the
	// builtin controls do not.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Enter Root"), TEXT("CanEnter Root/0:R/0:T"), TEXT("Enter Root/0:R/0:T")}));

	// The child completes between ticks and is seen finished by an evaluation without work.
	ASSERT_TRUE(Tree->Complete(Task->EnteredToken, EBtResult::Success));
	bAllowWork = false;
	// Two ticks without work: the child's exit is recorded once and no new entry is attempted, so
	// it stays Complete instead of restarting.
	Tree->Tick(0.1);
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/0:R/0:T"), TEXT("Exit Root/0:R/0:T Succeeded")}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:R/0:T")), EBtPhase::Complete);

	bAllowWork = true;
	// The first evaluation with work restarts the child at once, beginning with a new entry check.
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanEnter Root/0:R/0:T"), TEXT("Enter Root/0:R/0:T")}));
	EXPECT_EQ(Tree.Node<UBtControl_Repeat>(TEXT("Root/0:R"))->RestartTick, -1);

	Tree->Stop();
	// Stopping works from the inside out, the child before the root, and gives Shutdown as the
	// reason, where a parent that finishes gives Cancelled.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{
		TEXT("Cancel Root/0:R/0:T Shutdown"), TEXT("Exit Root/0:R/0:T Shutdown"),
		TEXT("Cancel Root Shutdown"), TEXT("Exit Root Shutdown"),
	}));
	EXPECT_FALSE(Tree->HasActiveWork());
}
