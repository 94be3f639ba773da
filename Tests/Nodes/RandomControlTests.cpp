/*
 * Checks how the Random and WeightedRandom controls validate their children, read weights, draw,
 * and fall back when a child is refused. The expected draws are computed here a second time from
 * the seeded stream, and the stream's step is also inverted, so a test can name the first draw it
 * wants and get a seed for it. A tree test builds a declaration, starts an FTree on it, adjusts
 * the task instances, ticks, and compares trace lines (what the control decided) with the journal
 * (what the tasks went through). The adjustments have to come between Start and the first tick,
 * because that tick already makes the choice.
 */
#include "BtTestNodes.h"

#include "Controls/BtBuiltinControls.h"
#include "Providers/BtValueProviders.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace BtTest;

namespace
{
	// Compile puts the failing node's label in front of this text, so the validation test compares
	// against "Root: " plus this string.
	const TCHAR* const WeightError = TEXT("Each weighted choice requires a Float Weight input.");

	// The stream's step is Seed * Multiplier + Increment modulo 2^32. The multiplier is odd, so it
	// has an inverse modulo 2^32, and SeedForFirstDraw depends on that.
	constexpr uint32 Multiplier = 196314165u;
	constexpr uint32 Increment = 907633515u;

	/** The draws of a stream seeded with Seed, computed from the stream's definition. */
	std::vector<double> StreamDraws(uint32 Seed, int32 Count)
	{
		std::vector<double> Draws;
		for (int32 Draw = 0; Draw < Count; ++Draw)
		{
			// Unsigned arithmetic wraps modulo 2^32 by definition; a signed Seed would overflow
			// here, which is undefined behaviour.
			Seed = Seed * Multiplier + Increment;
			// The upper 23 bits become a fraction, so a draw runs from 0 to 1 - 2^-23 and never
			// reaches 1. A double holds each such value exactly, which lets the tests compare
			// draws with equality.
			Draws.push_back(std::ldexp(double(Seed >> 9), -23));
		}
		return Draws;
	}

	/** The seed whose first draw is Draw (a multiple of 2^-23 in [0, 1)): the step inverted. */
	int32 SeedForFirstDraw(double Draw)
	{
		// An odd number is its own inverse modulo 8, so this starting value is already right in
		// its lowest 3 bits.
		uint32 Inverse = Multiplier;
		for (int32 Round = 0; Round < 5; ++Round)
		{
			// Each round doubles the number of correct low bits: 3, 6, 12, 24, 48. The 32 bits
			// needed are reached after the fourth round, and a further round leaves the value
			// unchanged.
			Inverse *= 2u - Multiplier * Inverse;
		}
		// Puts the draw back into the upper 23 bits. The low 9 bits do not influence a draw, so
		// zero serves: a draw of 0.25 becomes 2^21, shifted to 2^30.
		const uint32 Next = uint32(std::ldexp(Draw, 23)) << 9;
		// Undoes the step in reverse order, first the increment, then the multiplication, again
		// with wrapping unsigned arithmetic.
		const int32 Seed = int32((Next - Increment) * Inverse);
		EXPECT_NE(Seed, 0) << "seed 0 would choose an instance-specific seed";
		// Runs the stream forward from the result, so a mistake in the inversion shows up here and
		// not as a puzzling wrong choice in the calling test.
		EXPECT_EQ(StreamDraws(uint32(Seed), 1)[0], Draw);
		return Seed;
	}

	/** Child task "C<i>", with a Float weight when one is given. */
	UBtNodeDefinition* Choice(int32 Index, const double* Weight)
	{
		UBtNodeDefinition* Task = TaskNode(*FString::Printf(TEXT("C%d"), Index));
		// A null Weight leaves the input off altogether, which is how the children of an
		// unweighted Random are made.
		return Weight != nullptr ? Task->With(FName(TEXT("Weight")), UBtFloatProvider::Constant(*Weight)) : Task;
	}

	/** A Random (unweighted) or WeightedRandom labelled Root over one child per weight. */
	UBtNodeDefinition* RandomOver(bool bWeighted, const std::vector<double>& Weights)
	{
		// With bWeighted false only the number of entries in Weights matters; their values are
		// ignored, so callers pass zeros.
		UBtNodeDefinition* Root = UBtNodeDefinition::MakeCollection(bWeighted ? EBtNodeKind::WeightedRandom : EBtNodeKind::Random, FName(TEXT("Root")));
		for (int32 Child = 0; Child < int32(Weights.size()); ++Child)
		{
			Root->AddChild(Choice(Child, bWeighted ? &Weights[Child] : nullptr));
		}
		return Root;
	}

	/** A Float provider that answers a set value and keeps the context it was read with. */
	class URandomTestWeight : public UBtFloatProvider
	{
		DECLARE_CLASS(URandomTestWeight, UBtFloatProvider, CLASS_None)

	public:
		URandomTestWeight() = default;

		double Value = 1.0;
		bool bSucceeds = true;
		// Mutable because the provider is evaluated through a const method, yet has to record what
		// it was given.
		mutable FBtProviderContext LastInputs;

		bool Evaluate_Implementation(const FBtProviderContext& Inputs, double& OutValue) const override
		{
			LastInputs = Inputs;
			// The value is written even when the read is reported as failed. A failing read
			// therefore leaves a usable number behind, and only the return value tells the control
			// to reject it.
			OutValue = Value;
			return bSucceeds;
		}
	};

	// Ends a tree test: stopping has to reach the Stopped state and leave no active work, whatever
	// the tick before it did.
	void ExpectNothingOwnedAfterStop(FTree& Tree)
	{
		Tree->Stop();
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped) << Tree->GetLastError();
		EXPECT_FALSE(Tree->HasActiveWork());
	}
}

TEST(RandomControls, ValidationChecksArityThenEveryWeightOfAWeightedChoice)
{
	const double One = 1.0;
	struct FCase
	{
		const char* Name;
		EBtNodeKind Kind;
		std::function<void(UBtNodeDefinition&)> AddChildren;
		const TCHAR* Expected;
	};
	// Attaches the given provider as it is, including a null or one of the wrong type, which
	// Choice cannot do.
	const auto Weighted = [](UBtProvider* Weight) { return TaskNode(TEXT("W"))->With(FName(TEXT("Weight")), Weight); };
	// A null Expected means the declaration compiles. The last case has 65 children and no weights
	// at all, so it breaks both rules, and the arity message shows which rule is tested first.
	const FCase Cases[] = {
		{"random needs no weights", EBtNodeKind::Random, [](UBtNodeDefinition& N) { N.AddChild(TaskNode(TEXT("A"))); N.AddChild(TaskNode(TEXT("B"))); }, nullptr},
		{"weighted with Float weights", EBtNodeKind::WeightedRandom, [&](UBtNodeDefinition& N) { N.AddChild(Choice(0, &One)); N.AddChild(Weighted(NewObject<UBtFloatSlot>())); }, nullptr},
		{"weighted, second child without weight", EBtNodeKind::WeightedRandom, [&](UBtNodeDefinition& N) { N.AddChild(Choice(0, &One)); N.AddChild(TaskNode(TEXT("B"))); }, WeightError},
		{"weighted with an Int weight", EBtNodeKind::WeightedRandom, [&](UBtNodeDefinition& N) { N.AddChild(Weighted(UBtIntProvider::Constant(1))); }, WeightError},
		{"weighted with a null weight", EBtNodeKind::WeightedRandom, [&](UBtNodeDefinition& N) { N.AddChild(Weighted(nullptr)); }, WeightError},
		{"random without children", EBtNodeKind::Random, [](UBtNodeDefinition&) {}, TEXT("Control requires 1..64 children.")},
		{"arity is checked before the weights", EBtNodeKind::WeightedRandom,
			[](UBtNodeDefinition& N) { for (int32 Child = 0; Child < 65; ++Child) { N.AddChild(TaskNode(TEXT("T"))); } }, TEXT("Control requires 1..64 children.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UBtNodeDefinition* Declaration = UBtNodeDefinition::MakeCollection(Case.Kind, FName(TEXT("Root")));
		Case.AddChildren(*Declaration);
		// The strong pointer keeps the definition from being garbage collected while the case uses
		// it.
		TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>());
		EXPECT_EQ(Definition->Compile(Declaration), Case.Expected == nullptr);
		EXPECT_EQ(Definition->GetLastError(), Case.Expected != nullptr ? FString(TEXT("Root: ")) + Case.Expected : FString());
	}
}

TEST(RandomControls, TheDrawPicksTheChildWhoseShareHoldsItAndABoundaryGoesToTheLaterChild)
{
	struct FCase
	{
		const char* Name;
		bool bWeighted;
		std::vector<double> Weights;
		double Draw;
		int32 Expected;
		const TCHAR* Detail;
	};
	// The traced numbers are scaled by the largest weight, while "weight=" shows the weight as
	// given. For 1:3 the shares are 1/3 and 1, the total is 4/3, and a draw of 0.25 lands on 0.25
	// * 4/3 = 1/3. That is the end of the first share, so the second child gets it. A zero or
	// negative weight has an empty share, which even a draw of 0 passes over.
	const FCase Cases[] = {
		{"1:3, inside the first share", true, {1, 3}, 0.125, 0, TEXT("draw=0.166666667 total=1.33333333 weight=1 child=0:C0")},
		{"1:3, exactly on the boundary", true, {1, 3}, 0.25, 1, TEXT("draw=0.333333333 total=1.33333333 weight=3 child=1:C1")},
		{"1:1:2, exactly on the last boundary", true, {1, 1, 2}, 0.5, 2, TEXT("draw=1 total=2 weight=2 child=2:C2")},
		{"a zero weight is skipped by the lowest draw", true, {0, 2}, 0.0, 1, TEXT("draw=0 total=1 weight=2 child=1:C1")},
		{"a zero weight is skipped by the highest draw", true, {0, 2}, 1.0 - std::ldexp(1.0, -23), 1, TEXT("draw=0.999999881 total=1 weight=2 child=1:C1")},
		{"a negative weight counts as none", true, {-5, 1}, 0.0, 1, TEXT("draw=0 total=1 weight=1 child=1:C1")},
		{"unweighted children share equally", false, {0, 0, 0}, 0.5, 1, TEXT("draw=1.5 total=3 weight=1 child=1:C1")},
		{"unweighted, the lowest draw", false, {0, 0, 0}, 0.0, 0, TEXT("draw=0 total=3 weight=1 child=0:C0")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		Tree->RandomSeed = SeedForFirstDraw(Case.Draw);
		ASSERT_TRUE(Tree.Start(RandomOver(Case.bWeighted, Case.Weights)));

		Tree->Tick(0.1);

		// Comparing the whole list also proves that the control drew only once.
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::RandomChoice}), (FLines{FString(TEXT("RandomChoice Root Success: ")) + Case.Detail}));
		EXPECT_EQ(Starting(Tree.TakeJournal(), TEXT("Enter ")), (FLines{FString::Printf(TEXT("Enter Root/%d:C%d"), Case.Expected, Case.Expected)}));
		ExpectNothingOwnedAfterStop(Tree);
	}
}

TEST(RandomControls, AnUnusableWeightFailsAtEntryAndNoWeightAtAllFailsWithoutEnteringAChild)
{
	const double NaN = std::numeric_limits<double>::quiet_NaN();
	const double Infinity = std::numeric_limits<double>::infinity();
	struct FCase
	{
		const char* Name;
		std::vector<double> Weights;
		/** The second weight's read fails. */
		bool bFailingRead;
		/** The control fails in its Enter (true) or when it would pick (false). */
		bool bFailsAtEntry;
	};
	// A weight that is not finite, or whose read fails, makes the control fail in its Enter.
	// Weights that are merely zero or negative are accepted there and fail later, when there is no
	// share to pick from.
	const FCase Cases[] = {
		{"NaN", {1, NaN, 1}, false, true},
		{"infinite", {1, Infinity, 1}, false, true},
		{"negative infinite", {1, -Infinity, 1}, false, true},
		{"a failed read", {1, 1, 1}, true, true},
		{"all zero", {0, 0, 0}, false, false},
		{"zero and negative", {0, -1, -0.5}, false, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UBtNodeDefinition* Root = UBtNodeDefinition::MakeCollection(EBtNodeKind::WeightedRandom, FName(TEXT("Root")));
		for (int32 Child = 0; Child < int32(Case.Weights.size()); ++Child)
		{
			URandomTestWeight* Weight = NewObject<URandomTestWeight>();
			Weight->Value = Case.Weights[Child];
			// Only the middle child's read fails, so there are good reads both before and after
			// it. Its value stays 1, which makes the failed read the sole reason for rejection.
			Weight->bSucceeds = !(Case.bFailingRead && Child == 1);
			Root->AddChild(TaskNode(*FString::Printf(TEXT("C%d"), Child))->With(FName(TEXT("Weight")), Weight));
		}
		FTree Tree;
		ASSERT_TRUE(Tree.Start(Root));

		// Both kinds of failure end in the same tick with the same result; the Enter trace below
		// is what tells them apart.
		EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);

		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Enter}), (FLines{TEXT("Enter Root ") + FString(Case.bFailsAtEntry ? TEXT("Failure") : TEXT("Running"))}));
		// Every weight is read, even after one has failed.
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}).Num(), int32(Case.Weights.size()));
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::RandomChoice}), FLines());
		// The root's failure is an ordinary result. The instance itself keeps running until it is
		// stopped.
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << Tree->GetLastError();
		ExpectNothingOwnedAfterStop(Tree);
	}
}

TEST(RandomControls, WeightsAreReadThroughTheChildsReadOnlyInputs)
{
	URandomTestWeight* Weight = NewObject<URandomTestWeight>();
	FTree Tree;
	// With a single positive weight the choice is C0 for any draw, so no seed is needed.
	ASSERT_TRUE(Tree.Start(UBtNodeDefinition::MakeCollection(EBtNodeKind::WeightedRandom, FName(TEXT("Root")))->AddChild(TaskNode(TEXT("C0"))->With(FName(TEXT("Weight")), Weight))));

	Tree->Tick(0.1);

	EXPECT_TRUE(Weight->LastInputs.bReadOnly);
	// The context mixes two nodes: the occurrence is that of the reading control, Root at index 0,
	// while the scope is that of the child C0 at index 1.
	EXPECT_EQ(Weight->LastInputs.Occurrence, 0);
	EXPECT_EQ(Weight->LastInputs.Scope, Tree.Definition->GetOccurrences()[1].Scope);
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:C0")), EBtPhase::Running);
	ExpectNothingOwnedAfterStop(Tree);
}

TEST(RandomControls, ACandidateRefusedAtEntryIsExcludedAndTheDrawRepeatedAmongTheRest)
{
	// The first draw is 0, so C0 is the first candidate; C0 is refused.
	const int32 Seed = SeedForFirstDraw(0.0);
	// The refused attempt uses up a draw, so the retry is decided by the second value of the
	// stream.
	const double SecondDraw = StreamDraws(uint32(Seed), 2)[1];
	// Among C1 and C2, weight 1 each: the second draw's target is 2 * draw.
	const int32 Second = 2.0 * SecondDraw < 1.0 ? 1 : 2;

	FTree Tree;
	Tree->RandomSeed = Seed;
	ASSERT_TRUE(Tree.Start(RandomOver(false, {0, 0, 0})));
	// The refusal shows only when the control tries to enter C0; the draw itself still counts C0's
	// share, hence total=3 in the first line.
	Tree.Task(TEXT("Root/0:C0"))->bCanEnter = false;
	Tree->Tick(0.1);

	const FLines Choices = Tree.TraceLines({EBtTraceKind::RandomChoice});
	ASSERT_EQ(Choices.Num(), 2);
	EXPECT_EQ(Choices[0], TEXT("RandomChoice Root Failure: draw=0 total=3 weight=1 child=0:C0"));
	EXPECT_TRUE(Choices[1].StartsWith(TEXT("RandomChoice Root Success: draw="))) << Choices[1];
	// A total of 2 shows that C0's share has been taken out. The printed draw is not compared,
	// only the total, weight and child that follow from it.
	EXPECT_TRUE(Choices[1].EndsWith(FString::Printf(TEXT(" total=2 weight=1 child=%d:C%d"), Second, Second))) << Choices[1];
	EXPECT_EQ(Starting(Tree.TakeJournal(), TEXT("Enter ")), (FLines{FString::Printf(TEXT("Enter Root/%d:C%d"), Second, Second)}));
	ExpectNothingOwnedAfterStop(Tree);

	// With every candidate refused, one attempt per child, then failure.
	FTree Refusing;
	// No seed is set, because the outcome is the same in whatever order the three children are
	// tried.
	ASSERT_TRUE(Refusing.Start(RandomOver(false, {0, 0, 0})));
	for (const TCHAR* Path : {TEXT("Root/0:C0"), TEXT("Root/1:C1"), TEXT("Root/2:C2")})
	{
		Refusing.Task(Path)->bCanEnter = false;
	}
	EXPECT_EQ(Refusing->Tick(0.1), EBtResult::Failure);
	const FLines Attempts = Refusing.TraceLines({EBtTraceKind::RandomChoice});
	EXPECT_EQ(Attempts.Num(), 3);
	for (const FString& Attempt : Attempts)
	{
		EXPECT_TRUE(Attempt.StartsWith(TEXT("RandomChoice Root Failure: "))) << Attempt;
	}
	EXPECT_EQ(Starting(Refusing.TakeJournal(), TEXT("Enter ")), FLines());
	ExpectNothingOwnedAfterStop(Refusing);
}

TEST(RandomControls, ThePickedChildDecidesTheResultWithoutAnotherDraw)
{
	FTree Tree;
	// With two equal shares the target is 0.75 * 2 = 1.5, which lies in the second child's share
	// from 1 to 2.
	Tree->RandomSeed = SeedForFirstDraw(0.75);
	ASSERT_TRUE(Tree.Start(RandomOver(false, {0, 0})));
	UBtTestTask* Picked = Tree.Task(TEXT("Root/1:C1"));

	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::RandomChoice}).Num(), 1);
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::RandomChoice}), FLines());
	Picked->TickResult = EBtResult::Failure;
	// The picked child's failure becomes the control's result. Only a refusal at entry leads to
	// another draw, so C0 stays inactive.
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::RandomChoice}), FLines());
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:C0")), EBtPhase::Inactive);
	ExpectNothingOwnedAfterStop(Tree);
}

TEST(RandomControls, AFixedSeedRepeatsTheSameChoicesActivationAfterActivation)
{
	// A Repeat without limit restarts the Random each tick; each activation draws once.
	constexpr int32 Ticks = 24;
	// Runs a fresh tree for the given seed and returns the index of the child entered in each
	// activation. A failed start gives an empty list, which cannot match the expected 24 entries.
	const auto ChoicesOf = [](int32 Seed) {
		FTree Tree;
		Tree->RandomSeed = Seed;
		std::vector<int32> Choices;
		UBtNodeDefinition* Random = RandomOver(false, {0, 0, 0, 0});
		if (!Tree.Start(UBtNodeDefinition::MakeCollection(EBtNodeKind::Repeat, FName(TEXT("Root")))->AddChild(Random)->With(FName(TEXT("Count")), UBtIntProvider::Constant(-1))))
		{
			return Choices;
		}
		for (int32 Child = 0; Child < 4; ++Child)
		{
			// Nodes are numbered depth first: 0 is the Repeat, 1 the Random, and 2 to 5 its
			// children. Succeeding on entry ends the activation within the tick, so the next tick
			// draws again.
			Cast<UBtTestTask>(Tree->GetNode(Child + 2))->EnterResult = EBtResult::Success;
		}
		for (int32 Tick = 0; Tick < Ticks; ++Tick)
		{
			Tree->Tick(0.1);
			// RandomOver labels its control Root as well, so below the Repeat its path is
			// Root/0:Root.
			for (const FString& Line : Starting(Tree.TakeJournal(), TEXT("Enter Root/0:Root/")))
			{
				// The last character of a line such as "Enter Root/0:Root/3:C3" is the child's
				// index, which works as long as the index has one digit.
				Choices.push_back(Line.Right(1)[0] - TEXT('0'));
			}
		}
		ExpectNothingOwnedAfterStop(Tree);
		return Choices;
	};

	// Four equal shares: the child is the whole part of draw * 4.
	std::vector<int32> Expected;
	for (const double Draw : StreamDraws(4242, Ticks))
	{
		Expected.push_back(int32(Draw * 4.0));
	}
	EXPECT_EQ(ChoicesOf(4242), Expected);
	EXPECT_EQ(ChoicesOf(4242), ChoicesOf(4242));
	// Guards against a control that ignores its seed and makes the same choices for each one.
	EXPECT_NE(ChoicesOf(4242), ChoicesOf(4243));
}
