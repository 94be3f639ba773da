/*
 * These tests cover the four controls that read a Duration input: Wait, Timeout, Every and
 * Cooldown. The helpers build a declaration, FTree runs it, and each Tick advances the game time
 * by the elapsed seconds passed in, so a test sets the clock by the sum of its ticks. Results, the
 * journal of task callbacks and the trace then show whether a control worked, skipped or refused.
 * Journals are drained by reading them, so a test takes the journal just before the step it wants
 * to look at.
 */
#include "BtTestNodes.h"

#include "Controls/BtBuiltinControls.h"
#include "Providers/BtValueProviders.h"

#include <cfloat>
#include <limits>
#include <utility>
#include <vector>

using namespace BtTest;

// Game times below are sums of binary fractions, so that they are exact and the deadlines can be
// met with equality.

namespace
{
	const TCHAR* const DurationError = TEXT("Missing or wrong-type Duration input.");

	UBtDurationProvider* Seconds(double Value)
	{
		return UBtDurationProvider::Constant(FBtDuration{Value});
	}

	/** A time control of Kind over Children, with "Duration" when one is given. */
	UBtNodeDefinition* Timed(EBtNodeKind Kind, UBtProvider* Duration, std::initializer_list<UBtNodeDefinition*> Children = {}, const TCHAR* Label = TEXT("Root"))
	{
		UBtNodeDefinition* Node = UBtNodeDefinition::MakeCollection(Kind, FName(Label));
		for (UBtNodeDefinition* Child : Children)
		{
			Node->AddChild(Child);
		}
		return Duration != nullptr ? Node->With(FName(TEXT("Duration")), Duration) : Node;
	}

	/** The kinds with a child, and Wait without one. */
	UBtNodeDefinition* TimedOverTask(EBtNodeKind Kind, UBtProvider* Duration)
	{
		// Wait accepts no children, so giving it the task would fail the arity check before the
		// duration is looked at.
		return Kind == EBtNodeKind::Wait ? Timed(Kind, Duration) : Timed(Kind, Duration, {TaskNode(TEXT("T"))});
	}

	/** Makes the task at Path succeed in the first Tick at or after game time At. */
	void SucceedAt(const FTree& Tree, const TCHAR* Path, double At)
	{
		// At is captured by value because the handler runs in later ticks, after this function has
		// returned. The comparison is inclusive, so with At 3.0 a tick that lands exactly on 3.0
		// already succeeds.
		Tree.Task(Path)->OnTick = [At](UBtTestTask& Task) {
			Task.TickResult = Task.GetOwningInstance()->GetGameTime() >= At ? EBtResult::Success : EBtResult::Running;
		};
	}
}

TEST(TimeControls, ValidationChecksArityThenTheDurationInput)
{
	struct FCase
	{
		const char* Name;
		UClass* Class;
		int32 Children;
		// Separates an input that is not declared from one declared with a null provider. Both
		// must give the same error.
		bool bWithDuration;
		UBtProvider* Duration;
		// Null stands for a valid declaration, which must also leave the error text empty.
		const TCHAR* Expected;
	};
	// The third group of rows matters for its order: two children and no duration break both
	// rules, and the arity message must win. A Float or Int constant is refused as well, so
	// numbers are not converted to a duration.
	const FCase Cases[] = {
		{"wait without children", UBtControl_Wait::StaticClass(), 0, true, Seconds(1.0), nullptr},
		{"every over a duration slot", UBtControl_Every::StaticClass(), 1, true, NewObject<UBtDurationSlot>(), nullptr},
		{"wait with a child", UBtControl_Wait::StaticClass(), 1, true, Seconds(1.0), TEXT("Control requires 0..0 children.")},
		{"timeout without a child", UBtControl_Timeout::StaticClass(), 0, true, Seconds(1.0), TEXT("Control requires 1..1 children.")},
		{"arity is checked before the duration", UBtControl_CooldownAfterCompletion::StaticClass(), 2, false, nullptr, TEXT("Control requires 1..1 children.")},
		{"timeout without a duration", UBtControl_Timeout::StaticClass(), 1, false, nullptr, DurationError},
		{"every with a null duration", UBtControl_Every::StaticClass(), 1, true, nullptr, DurationError},
		{"cooldown with a Float duration", UBtControl_CooldownAfterCompletion::StaticClass(), 1, true, UBtFloatProvider::Constant(1.0), DurationError},
		{"wait with an Int duration", UBtControl_Wait::StaticClass(), 0, true, UBtIntProvider::Constant(1), DurationError},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UBtNodeDefinition* Declaration = UBtNodeDefinition::MakeNode(Case.Class, FName(TEXT("N")));
		for (int32 Child = 0; Child < Case.Children; ++Child)
		{
			Declaration->AddChild(TaskNode(TEXT("T")));
		}
		if (Case.bWithDuration)
		{
			Declaration = Declaration->With(FName(TEXT("Duration")), Case.Duration);
		}
		FString Error;
		// The class default object answers here, so the check must depend on the declaration alone
		// and needs no running tree.
		const bool bValid = Case.Class->GetDefaultObject<UBtRuntimeNode>()->ValidateDeclaration(Declaration, Error);
		EXPECT_EQ(bValid, Case.Expected == nullptr);
		EXPECT_EQ(Error, Case.Expected != nullptr ? FString(Case.Expected) : FString());
	}
}

TEST(TimeControls, AMissingDurationFailsTheCompileAtTheControl)
{
	TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>());
	// The same message as above reaches the compiler's last error with the label of the control in
	// front of it.
	EXPECT_FALSE(Definition->Compile(Timed(EBtNodeKind::Timeout, nullptr, {TaskNode(TEXT("T"))})));
	EXPECT_EQ(Definition->GetLastError(), "Root: Missing or wrong-type Duration input.");
}

TEST(TimeControls, AnUnusableDurationFailsEveryTimeControlAtEntry)
{
	struct FValue
	{
		const char* Name;
		UBtProvider* Duration;
		/** Game time at entry. */
		double EntryTime;
		double ExpectedSampled;
	};
	// The first four values fail when the duration is read, so the sampled duration stays 0.0. The
	// last one is read successfully and fails on the sum. It needs the entry time 1e300 because
	// DBL_MAX + 0.5 rounds back to DBL_MAX, whereas DBL_MAX + 1e300 overflows to infinity.
	const FValue Values[] = {
		{"negative", Seconds(-1.0), 0.5, 0.0},
		{"NaN", Seconds(std::numeric_limits<double>::quiet_NaN()), 0.5, 0.0},
		{"infinite", Seconds(std::numeric_limits<double>::infinity()), 0.5, 0.0},
		{"unreadable", NewObject<UBtDurationProvider>(), 0.5, 0.0},
		{"readable, but the deadline is past the largest time", Seconds(DBL_MAX), 1e300, DBL_MAX},
	};
	for (const EBtNodeKind Kind : {EBtNodeKind::Wait, EBtNodeKind::Timeout, EBtNodeKind::Every, EBtNodeKind::Cooldown})
	{
		for (const FValue& Value : Values)
		{
			SCOPED_TRACE(UEnum::GetValueName(Kind) + TEXT(", ") + FString(Value.Name));
			FTree Tree;
			ASSERT_TRUE(Tree.Start(TimedOverTask(Kind, Value.Duration)));
			// One tick both advances the clock to EntryTime and enters the control, so the failure
			// is the answer of the entry itself.
			EXPECT_EQ(Tree->Tick(Value.EntryTime), EBtResult::Failure);
			EXPECT_EQ(Tree.TakeJournal(), FLines()) << "no child is entered";
			EXPECT_EQ(Tree.Node<UBtControl_Duration>(TEXT("Root"))->SampledDuration, Value.ExpectedSampled);
			EXPECT_FALSE(Tree->HasActiveWork());
		}
	}
}

TEST(TimeControls, WaitAndTimeoutFinishAtTheFirstStatusCheckThatReachesTheDeadline)
{
	struct FCase
	{
		const char* Name;
		EBtNodeKind Kind;
		double Duration;
		/** Game time at which the child succeeds in its Tick; negative for never. */
		double ChildSucceedsAt;
		/** Elapsed times ticked in order, each with the answer of that tick; the first enters the control. */
		std::vector<std::pair<double, EBtResult>> Ticks;
		FLines LastJournal;
	};
	const EBtResult R = EBtResult::Running;
	// The first row enters at 10.0, so the deadline is 12.0: 11.75 is still running and 12.0
	// succeeds. In the fifth row the child would succeed at 1.25, the very time of the deadline
	// 0.25 + 1.0, yet the control checks the deadline first and cancels it.
	const FCase Cases[] = {
		{"wait 2 entered at 10", EBtNodeKind::Wait, 2.0, -1.0, {{10.0, R}, {1.75, R}, {0.25, EBtResult::Success}}, {}},
		{"wait 0 succeeds on entry", EBtNodeKind::Wait, 0.0, -1.0, {{0.5, EBtResult::Success}}, {}},
		{"timeout passes an early success through", EBtNodeKind::Timeout, 1.0, 0.5, {{0.25, R}, {0.25, EBtResult::Success}},
			{TEXT("CanContinue Root/0:T"), TEXT("Tick Root/0:T"), TEXT("Exit Root/0:T Succeeded")}},
		{"timeout cancels a child still running at the deadline", EBtNodeKind::Timeout, 1.0, -1.0, {{0.25, R}, {0.75, R}, {0.25, EBtResult::Failure}},
			{TEXT("CanContinue Root/0:T"), TEXT("Cancel Root/0:T Cancelled"), TEXT("Exit Root/0:T Cancelled")}},
		{"the deadline comes before the child's tick", EBtNodeKind::Timeout, 1.0, 1.25, {{0.25, R}, {1.0, EBtResult::Failure}},
			{TEXT("CanContinue Root/0:T"), TEXT("Cancel Root/0:T Cancelled"), TEXT("Exit Root/0:T Cancelled")}},
		{"timeout 0 fails on entry before the child runs", EBtNodeKind::Timeout, 0.0, -1.0, {{0.5, EBtResult::Failure}}, {}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(TimedOverTask(Case.Kind, Seconds(Case.Duration))));
		// Wait has no child at this path, so the lookup is made only for rows that ask for a
		// success.
		if (Case.ChildSucceedsAt >= 0.0)
		{
			SucceedAt(Tree, TEXT("Root/0:T"), Case.ChildSucceedsAt);
		}
		for (const auto& [Elapsed, Expected] : Case.Ticks)
		{
			// Draining before each tick leaves only the lines of the final tick for the comparison
			// after the loop.
			Tree.TakeJournal();
			EXPECT_EQ(Tree->Tick(Elapsed), Expected) << "at game time " << Tree->GetGameTime();
		}
		EXPECT_EQ(Tree.TakeJournal(), Case.LastJournal);
		const UBtControl_Duration* Control = Tree.Node<UBtControl_Duration>(TEXT("Root"));
		// The first tick is the entry, so the deadline is that tick's time plus the duration.
		// Exact equality works because the times and durations are binary fractions.
		EXPECT_EQ(Control->Deadline, Case.Ticks.front().first + Case.Duration);
		EXPECT_FALSE(Tree->HasActiveWork());
	}
}

TEST(TimeControls, EveryGivesItsChildOneWorkingEvaluationPerInterval)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Timed(EBtNodeKind::Every, Seconds(1.0), {TaskNode(TEXT("T"))})));
	// Both entering and ticking add a time. The entry at 0.25 must therefore count as the first
	// work without a Tick in the same evaluation, or 0.25 would appear twice.
	TArray<double> WorkTimes;
	UBtTestTask* Task = Tree.Task(TEXT("Root/0:T"));
	Task->OnEnter = [&WorkTimes](UBtTestTask& Self) { WorkTimes.Add(Self.GetOwningInstance()->GetGameTime()); };
	Task->OnTick = [&WorkTimes](UBtTestTask& Self) {
		const double Now = Self.GetOwningInstance()->GetGameTime();
		WorkTimes.Add(Now);
		Self.TickResult = Now >= 2.25 ? EBtResult::Success : EBtResult::Running;
	};

	EXPECT_EQ(Tree->Tick(0.25), EBtResult::Running);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::IntervalSkipped}), FLines()) << "the first interval starts with work at entry";
	// The entry at 0.25 sets the next work to 1.25. The first round skips at 0.5, 0.75 and 1.0 and
	// works at 1.25; the second skips at 1.5, 1.75 and 2.0 and works at 2.25, where the child
	// succeeds.
	for (const double Until : {1.0, 2.0})
	{
		while (Tree->GetGameTime() < Until)
		{
			EXPECT_EQ(Tree->Tick(0.25), EBtResult::Running);
			// Until + 0.25 is the due time of the round. Each tick must show exactly one skip
			// line, so the lines compared here do not pile up over the ticks.
			EXPECT_EQ(Tree.TraceLines({EBtTraceKind::IntervalSkipped}), (FLines{FString::Printf(TEXT("IntervalSkipped Root Running: next work at %.9g"), Until + 0.25)}));
		}
		// The work is due exactly now: the comparison is inclusive.
		EXPECT_EQ(Tree->Tick(0.25), Until < 2.0 ? EBtResult::Running : EBtResult::Success);
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::IntervalSkipped}), FLines());
	}
	EXPECT_EQ(WorkTimes, (TArray<double>{0.25, 1.25, 2.25})) << "the child is never restarted; its success finishes the control";
	EXPECT_FALSE(Tree->HasActiveWork());
}

TEST(TimeControls, EveryFormatsTheNextWorkTimeWithNineSignificantDigits)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Timed(EBtNodeKind::Every, Seconds(1.0 / 3.0), {TaskNode(TEXT("T"))})));
	Tree->Tick(0.25);
	// A tick of zero seconds evaluates the tree again at 0.25, before the work is due, which
	// forces the skip line. The due time is 0.25 + 1/3 = 0.58333..., cut to nine significant
	// digits.
	Tree->Tick(0.0);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::IntervalSkipped}), (FLines{TEXT("IntervalSkipped Root Running: next work at 0.583333333")}));
}

TEST(TimeControls, EveryDoesNoWorkWhenItsParentAllowsNoneAndWorksOnEveryWorkingEvaluationWithAZeroDuration)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {Timed(EBtNodeKind::Every, Seconds(0.0), {TaskNode(TEXT("T"))}, TEXT("Every"))})));
	bool bAllowWork = true;
	// The flag is captured by reference so that the loop below can change the parent's permission
	// between ticks without replacing the callback.
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&bAllowWork](UBtTestControl& Self, bool) {
		Self.EvaluateChild(0, bAllowWork);
		return EBtResult::Running;
	};
	Tree->Tick(0.25);
	Tree.TakeJournal();
	struct FStep
	{
		bool bAllowWork;
		FLines Journal;
		FLines Skipped;
	};
	// The steps run at 0.5, 0.75 and 1.0. The work at 0.5 makes the next work due at 0.5 again,
	// since the duration is zero. At 0.75 the parent forbids it, so the due time stays 0.5 and the
	// child is checked for continuation but not ticked. At 1.0 the overdue work is done.
	const FStep Steps[] = {
		{true, {TEXT("CanContinue Root/0:Every/0:T"), TEXT("Tick Root/0:Every/0:T")}, {}},
		{false, {TEXT("CanContinue Root/0:Every/0:T")}, {TEXT("IntervalSkipped Root/0:Every Running: next work at 0.5")}},
		{true, {TEXT("CanContinue Root/0:Every/0:T"), TEXT("Tick Root/0:Every/0:T")}, {}},
	};
	for (const FStep& Step : Steps)
	{
		bAllowWork = Step.bAllowWork;
		Tree->Tick(0.25);
		EXPECT_EQ(Tree.TakeJournal(), Step.Journal);
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::IntervalSkipped}), Step.Skipped);
	}
	Tree->Stop();
	EXPECT_FALSE(Tree->HasActiveWork());
}

TEST(TimeControls, CooldownRefusesEntryUntilItsDurationHasPassedSinceACompletedRun)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Timed(EBtNodeKind::Cooldown, Seconds(5.0), {TaskNode(TEXT("T"))})));
	SucceedAt(Tree, TEXT("Root/0:T"), 3.0);
	EXPECT_EQ(Tree->Tick(0.5), EBtResult::Running) << "the first entry is always admitted";
	while (Tree->GetGameTime() < 3.0)
	{
		// The expected result is chosen by the time the coming tick will reach: from 2.5 it
		// reaches 3.0, where the task succeeds.
		const EBtResult Expected = Tree->GetGameTime() + 0.5 < 3.0 ? EBtResult::Running : EBtResult::Success;
		EXPECT_EQ(Tree->Tick(0.5), Expected);
	}
	// The cooldown counts from the completion at 3.0 and not from the entry at 0.5: 3.0 + 5.0 =
	// 8.0.
	EXPECT_EQ(Tree.Node<UBtControl_CooldownAfterCompletion>(TEXT("Root"))->CooldownEndTime, 8.0);

	// The finished root is re-entered on every tick; the cooldown refuses it until 8.0 inclusive.
	while (Tree->GetGameTime() < 7.75)
	{
		Tree.TakeJournal();
		EXPECT_EQ(Tree->Tick(0.25), EBtResult::Failure);
		EXPECT_EQ(Tree.TakeJournal(), FLines()) << "refused without being entered";
	}
	EXPECT_EQ(Tree->Tick(0.25), EBtResult::Running);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanEnter Root/0:T"), TEXT("Enter Root/0:T")}));

	Tree->Stop();
	EXPECT_FALSE(Tree->HasActiveWork());
}

TEST(TimeControls, OnlyARunThatFinishedOnItsOwnStartsACooldown)
{
	// A static local has no need to be captured, so the End functions below can use it from
	// lambdas with an empty capture list.
	static UClass* const ContinueGuard = MakeGuardClass(TEXT("TimeControlsCooldownGuard"));
	struct FCase
	{
		const char* Name;
		/** Ends the run that is in progress at game time 1.0. */
		std::function<void(FTree&)> End;
		bool bCooldown;
	};
	// The first two rows let the child finish in a tick at 1.0. The stops end the run from
	// outside, and there the reason passed to Stop must not count as a completion, even when it is
	// Succeeded or Failed.
	const FCase Cases[] = {
		{"the child succeeds", [](FTree& Tree) { Tree.Task(TEXT("Root/0:T"))->TickResult = EBtResult::Success; Tree->Tick(0.5); }, true},
		{"the child fails", [](FTree& Tree) { Tree.Task(TEXT("Root/0:T"))->TickResult = EBtResult::Failure; Tree->Tick(0.5); }, true},
		{"a stop with a completion reason", [](FTree& Tree) { Tree->Stop(EBtExitReason::Succeeded); }, false},
		{"a stop with a failure reason", [](FTree& Tree) { Tree->Stop(EBtExitReason::Failed); }, false},
		{"a shutdown", [](FTree& Tree) { Tree->Stop(EBtExitReason::Shutdown); }, false},
		{"a failed continuation", [](FTree& Tree) {
			GuardSwitch(ContinueGuard)->bPassContinue = false;
			Tree->Tick(0.5);
			// The switch is reached through the guard class and not through the tree, so it is put
			// back to keep the refusal limited to this one tick.
			GuardSwitch(ContinueGuard)->bPassContinue = true;
		}, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		// The guard sits on the cooldown control, so a failed continuation ends the whole run
		// while the child is still running.
		ASSERT_TRUE(Tree.Start(Timed(EBtNodeKind::Cooldown, Seconds(5.0), {TaskNode(TEXT("T"))})->Guard(ContinueGuard)));
		Tree->Tick(0.5);
		ASSERT_EQ(Tree.Phase(TEXT("Root/0:T")), EBtPhase::Running);
		Case.End(Tree);
		EXPECT_FALSE(Tree->HasActiveWork());
		// A stopped instance has to be started again before the next tick can enter the root. The
		// rows that ended within a tick go straight on if their instance was not stopped.
		if (Tree->GetState() == EBtInstanceState::Stopped)
		{
			ASSERT_TRUE(Tree->Start());
		}

		Tree.TakeJournal();
		Tree->Tick(0.5);
		// A cooldown refuses the new entry and leaves the child inactive; otherwise the child is
		// running again within the same tick. The end time 6.0 is the completion at 1.0 plus 5.0,
		// and 0.0 means that no cooldown was started.
		EXPECT_EQ(Tree.Phase(TEXT("Root/0:T")), Case.bCooldown ? EBtPhase::Inactive : EBtPhase::Running);
		EXPECT_EQ(Tree.Node<UBtControl_CooldownAfterCompletion>(TEXT("Root"))->CooldownEndTime, Case.bCooldown ? 6.0 : 0.0);
		Tree->Stop();
		EXPECT_FALSE(Tree->HasActiveWork());
	}
}
