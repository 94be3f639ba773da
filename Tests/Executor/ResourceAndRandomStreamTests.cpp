/*
 * Tests two operations that a control may perform in its callbacks: drawing from the instance's
 * random stream and claiming a named resource. Many cases build a Root over a control C with
 * FCallbackTree, let Hook place the operation in one of C's callbacks, and drive the tree with
 * RunTwoTicks; hooks have to be set before the first tick, because C is entered in it. The tests
 * then compare the operation's answers, the instance's state, its last error and its trace with
 * fixed expectations. The remaining cases build their own trees, to show claims that meet a rival,
 * a stop, a fault or a second instance.
 */
#include "BtTestNodes.h"
#include "BtTraceLog.h"

#include "Providers/BtValueProviders.h"

#include <cmath>
#include <vector>

using namespace BtTest;

namespace
{
	// The fault cases compare the whole error text, so a fault has to read "Root/0:C: " followed
	// by exactly one of these two messages.
	const TCHAR* const MisuseMessage = TEXT("Control operation outside its callback, during a pure read, or in the wrong phase.");
	const TCHAR* const ClaimMessage = TEXT("A resource claim is only allowed once, during Enter.");

	/** The stream computed here from its definition: Seed := Seed * 196314165 + 907633515, the draw is the top 23 bits as a fraction. */
	TArray<double> ExpectedDraws(uint32 Seed, int32 Count)
	{
		TArray<double> Draws;
		for (int32 Draw = 0; Draw < Count; ++Draw)
		{
			// The stream relies on unsigned 32-bit wraparound; a signed or wider type would give
			// other draws once the product exceeds 32 bits.
			Seed = Seed * 196314165u + 907633515u;
			// Dropping 9 of 32 bits leaves a value below 2^23, so the draw stays below 1. A double
			// holds it exactly, which lets the tests compare draws for equality.
			Draws.Add(std::ldexp(double(Seed >> 9), -23));
		}
		return Draws;
	}

	/** A test control that can also act from its Tick callback. */
	class UStreamTestTickingControl : public UBtTestControl
	{
		DECLARE_CLASS(UStreamTestTickingControl, UBtTestControl, CLASS_None)

	public:
		UStreamTestTickingControl() = default;

		std::function<void(UStreamTestTickingControl&)> OnTick;

		// Answers Running with or without a hooked action, so this callback never reports a finish
		// of its own.
		EBtResult Tick_Implementation(double DeltaTime) override
		{
			(void)DeltaTime;
			if (OnTick)
			{
				OnTick(*this);
			}
			return EBtResult::Running;
		}
	};

	/** A Name provider that runs a test action while it is being read (a pure read). */
	class UStreamTestReadingName : public UBtNameProvider
	{
		DECLARE_CLASS(UStreamTestReadingName, UBtNameProvider, CLASS_None)

	public:
		UStreamTestReadingName() = default;

		std::function<void()> DuringRead;

		// Succeeds with the same name whatever the action does, so a fault seen by a case comes
		// from the action and not from a failing provider.
		bool Evaluate_Implementation(const FBtProviderContext& Inputs, FName& OutValue) const override
		{
			(void)Inputs;
			if (DuringRead)
			{
				DuringRead();
			}
			OutValue = FName(TEXT("Door"));
			return true;
		}
	};

	/** A control C under a root that probes it, then evaluates it with work; C acts in the callbacks a case hooks. */
	struct FCallbackTree
	{
		FTree Tree;
		// Stays null when the tree did not start, so a test has to check it before hooking
		// anything.
		UStreamTestTickingControl* C = nullptr;

		explicit FCallbackTree(int32 Seed = 1)
		{
			Tree->RandomSeed = Seed;
			if (!Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {ControlNode(UStreamTestTickingControl::StaticClass(), TEXT("C"))})))
			{
				return;
			}
			// The probe's answer is dropped on purpose: it is made so that C's OnProbeChildren is
			// reached, and C is evaluated whatever it says.
			Tree.Control(TEXT("Root"))->OnEvaluateChildren = [](UBtTestControl& Self, bool) {
				Self.ProbeChild(0);
				return Self.EvaluateChild(0);
			};
			C = Tree.Node<UStreamTestTickingControl>(TEXT("Root/0:C"));
		}
	};

	/** Where a case calls the operation under test. */
	enum class ECallback { Enter, EnterTwice, EvaluateChildren, Tick, CheckStatus, ProbeChildren, BetweenTicks, PureReadInEnter };

	/** Hooks Operation into C's callback; it runs once. */
	void Hook(FCallbackTree& Run, ECallback Callback, std::function<void(UStreamTestTickingControl&)> Operation, TStrongObjectPtr<UStreamTestReadingName>& Reader)
	{
		UStreamTestTickingControl* const C = Run.C;
		// The done flag lives inside the lambda, so each copy counts for itself. A case hooks a
		// single copy, which makes the operation run once even though the callback may run in both
		// ticks.
		auto Once = [Operation, bDone = false](UStreamTestTickingControl& Self) mutable {
			if (!bDone)
			{
				bDone = true;
				Operation(Self);
			}
		};
		switch (Callback)
		{
		case ECallback::Enter:
			// The downcast holds because FCallbackTree creates C as a UStreamTestTickingControl.
			C->OnEnter = [Once](UBtTestControl& Self) mutable { Once(static_cast<UStreamTestTickingControl&>(Self)); return EBtResult::Running; };
			break;
		case ECallback::EnterTwice:
			// Calls Operation directly, since Once would swallow the second call that this case is
			// about.
			C->OnEnter = [Operation](UBtTestControl& Self) {
				Operation(static_cast<UStreamTestTickingControl&>(Self));
				Operation(static_cast<UStreamTestTickingControl&>(Self));
				return EBtResult::Running;
			};
			break;
		case ECallback::EvaluateChildren:
			C->OnEvaluateChildren = [Once](UBtTestControl& Self, bool) mutable { Once(static_cast<UStreamTestTickingControl&>(Self)); return EBtResult::Running; };
			break;
		case ECallback::Tick:
			C->OnTick = Once;
			break;
		case ECallback::CheckStatus:
			C->OnCheckStatus = [Once](UBtTestControl& Self) mutable { Once(static_cast<UStreamTestTickingControl&>(Self)); return EBtResult::Running; };
			break;
		case ECallback::ProbeChildren:
			C->OnProbeChildren = [Once](UBtTestControl& Self) mutable { Once(static_cast<UStreamTestTickingControl&>(Self)); return true; };
			break;
		case ECallback::BetweenTicks:
			// Nothing to hook: RunTwoTicks makes this call itself, while no callback is running.
			break;
		case ECallback::PureReadInEnter:
			// The Enter hook below keeps a raw pointer, so the caller's Reader must hold the
			// provider for as long as the tree ticks.
			Reader.Reset(NewObject<UStreamTestReadingName>());
			// The operation acts on C while C's own Enter is still running, so a refusal here is
			// due to the read and not to the callback.
			Reader->DuringRead = [C, Once]() mutable { Once(*C); };
			C->OnEnter = [Provider = Reader.Get()](UBtTestControl& Self) {
				FName Name;
				Provider->Read(Self.GetInputs(), Name);
				return EBtResult::Running;
			};
			break;
		}
	}

	/** Two ticks (C is entered in the first and ticked in the second), with the between-ticks call after the first. */
	void RunTwoTicks(FCallbackTree& Run, ECallback Callback, const std::function<void(UStreamTestTickingControl&)>& Operation, FTraceLog& Log)
	{
		Log.Tick(Run.Tree);
		if (Callback == ECallback::BetweenTicks)
		{
			Operation(*Run.C);
		}
		// Where the first tick already faulted the tree, this tick runs on a faulted instance, and
		// the expectations also show that it leaves the first error in place.
		Log.Tick(Run.Tree);
	}
}

TEST(RandomStream, SeedOneDrawsTheKnownSequence)
{
	FCallbackTree Run(1);
	ASSERT_NE(Run.C, nullptr);
	TArray<double> Draws;
	Run.C->OnEvaluateChildren = [&Draws](UBtTestControl& Self, bool) {
		for (int32 Draw = 0; Draw < 6; ++Draw)
		{
			Draws.Add(Self.DrawRandom());
		}
		return EBtResult::Running;
	};

	Run.Tree->Tick(0.1);

	ASSERT_EQ(Draws.Num(), 6);
	// Seed 1 steps to 1103947680; shifted right by 9 that is 2156147, and 2156147 / 8388608 is
	// this value.
	EXPECT_EQ(Draws[0], 0.25703275203704834);
	static_assert(1u * 196314165u + 907633515u == 1103947680u);
	EXPECT_EQ(Draws, ExpectedDraws(1, 6));
	for (const double Draw : Draws)
	{
		EXPECT_GE(Draw, 0.0);
		EXPECT_LT(Draw, 1.0);
	}
	EXPECT_EQ(Run.Tree->GetState(), EBtInstanceState::Running) << Run.Tree->GetLastError();
}

TEST(RandomStream, TheSameSeedDrawsTheSameAcrossInstancesAndARestartDoesNotReseed)
{
	// Three ticks with one draw each, a stop, a new start and three more.
	const auto DrawsOf = [](int32 Seed) {
		FCallbackTree Run(Seed);
		TArray<double> Draws;
		if (Run.C == nullptr)
		{
			// An ASSERT cannot be used in a lambda that returns a value; the empty array makes the
			// comparison with six expected draws fail instead.
			return Draws;
		}
		Run.C->OnEvaluateChildren = [&Draws](UBtTestControl& Self, bool) {
			Draws.Add(Self.DrawRandom());
			return EBtResult::Running;
		};
		for (int32 Tick = 0; Tick < 3; ++Tick)
		{
			Run.Tree->Tick(0.1);
		}
		// The six draws are compared with one unbroken stream, so the first draw after the restart
		// has to be the stream's fourth.
		Run.Tree->Stop();
		EXPECT_TRUE(Run.Tree->Start());
		for (int32 Tick = 0; Tick < 3; ++Tick)
		{
			Run.Tree->Tick(0.1);
		}
		return Draws;
	};

	EXPECT_EQ(DrawsOf(7), ExpectedDraws(7, 6));
	EXPECT_EQ(DrawsOf(7), DrawsOf(7));
	EXPECT_NE(DrawsOf(7), DrawsOf(8));
	// Seed 0 chooses a seed from each instance's identifier.
	EXPECT_NE(DrawsOf(0), DrawsOf(0));
}

TEST(RandomStream, ADrawWithoutWorkIsZeroAndLeavesTheStreamWhereItWas)
{
	FCallbackTree Run(1);
	ASSERT_NE(Run.C, nullptr);
	// Shared by reference with Root's hook, and the loop below counts with this same variable, so
	// the hook knows which tick is running.
	int32 Tick = 0;
	// Replaces the hook set by FCallbackTree: C is evaluated in every tick, but without work in
	// the second.
	Run.Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&Tick](UBtTestControl& Self, bool) { return Self.EvaluateChild(0, Tick != 2); };
	TArray<double> Draws;
	Run.C->OnEvaluateChildren = [&Draws](UBtTestControl& Self, bool) {
		Draws.Add(Self.DrawRandom());
		return EBtResult::Running;
	};

	for (Tick = 1; Tick <= 3; ++Tick)
	{
		Run.Tree->Tick(0.1);
	}

	const TArray<double> Stream = ExpectedDraws(1, 2);
	// The third tick gets the stream's second value, which shows that the zero of the second tick
	// consumed nothing.
	EXPECT_EQ(Draws, (TArray<double>{Stream[0], 0.0, Stream[1]}));
	EXPECT_EQ(Run.Tree->GetState(), EBtInstanceState::Running) << Run.Tree->GetLastError();
}

TEST(RandomStream, DrawingOutsideEvaluateChildrenOrInsideAReadFaults)
{
	// EvaluateChildren is absent because drawing is allowed there.
	for (const ECallback Callback : {ECallback::Enter, ECallback::Tick, ECallback::CheckStatus, ECallback::ProbeChildren, ECallback::BetweenTicks, ECallback::PureReadInEnter})
	{
		SCOPED_TRACE(int(Callback));
		FCallbackTree Run;
		ASSERT_NE(Run.C, nullptr);
		TStrongObjectPtr<UStreamTestReadingName> Reader;
		// Starts at a value no draw can give, so the 0.0 expected below also proves that the
		// operation ran.
		double Draw = -1.0;
		const auto Operation = [&Draw](UStreamTestTickingControl& Self) { Draw = Self.DrawRandom(); };
		Hook(Run, Callback, Operation, Reader);
		FTraceLog Log;
		RunTwoTicks(Run, Callback, Operation, Log);

		EXPECT_EQ(Draw, 0.0);
		EXPECT_EQ(Run.Tree->GetState(), EBtInstanceState::Faulted);
		EXPECT_EQ(Run.Tree->GetLastError(), FString(TEXT("Root/0:C: ")) + MisuseMessage);
		EXPECT_FALSE(Run.Tree->HasActiveWork());
	}
}

TEST(Resources, AClaimIsAcceptedOnlyOnceAndOnlyFromEnter)
{
	struct FCase
	{
		ECallback Callback;
		/** The answers of the calls made, in order. */
		std::vector<bool> Answers;
		// The expected error without the path of C, which the comparison puts in front.
		const TCHAR* Message;
	};
	// A claim from a wrong callback, or a second one in Enter, gets the claim message; a call
	// outside any callback or during a pure read gets the general misuse message, even when that
	// read happens in Enter.
	const FCase Cases[] = {
		{ECallback::EnterTwice, {true, false}, ClaimMessage},
		{ECallback::EvaluateChildren, {false}, ClaimMessage},
		{ECallback::Tick, {false}, ClaimMessage},
		{ECallback::CheckStatus, {false}, ClaimMessage},
		{ECallback::ProbeChildren, {false}, ClaimMessage},
		{ECallback::BetweenTicks, {false}, MisuseMessage},
		{ECallback::PureReadInEnter, {false}, MisuseMessage},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(int(Case.Callback));
		FCallbackTree Run;
		ASSERT_NE(Run.C, nullptr);
		TStrongObjectPtr<UStreamTestReadingName> Reader;
		std::vector<bool> Answers;
		const auto Operation = [&Answers](UStreamTestTickingControl& Self) { Answers.push_back(Self.ClaimResource(FName(TEXT("Door")))); };
		Hook(Run, Case.Callback, Operation, Reader);
		FTraceLog Log;
		RunTwoTicks(Run, Case.Callback, Operation, Log);

		// Comparing the whole list checks the number of calls as well as their answers.
		EXPECT_EQ(Answers, Case.Answers);
		EXPECT_EQ(Run.Tree->GetState(), EBtInstanceState::Faulted);
		EXPECT_EQ(Run.Tree->GetLastError(), FString(TEXT("Root/0:C: ")) + Case.Message);
		EXPECT_FALSE(Run.Tree->HasActiveWork());
		// Matters most for EnterTwice, where the first claim was granted before the second one
		// faulted the tree.
		ExpectEveryClaimReleased(Log);
	}
}

TEST(Resources, RefusedClaimsAnswerFalseWithoutFaultAndLeaveTheActivationFreeToClaim)
{
	// A holds Door; B tries None, Door twice, then Window, all in one Enter; both run side by side.
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestConcurrentControl::StaticClass(), TEXT("Root"), {
		ControlNode(UBtTestControl::StaticClass(), TEXT("A")),
		ControlNode(UBtTestControl::StaticClass(), TEXT("B")),
	})));
	// A refused claim would end A with Failure, so B finds Door taken only if A's claim was
	// granted first.
	Tree.Control(TEXT("Root/0:A"))->OnEnter = [](UBtTestControl& Self) { return Self.ClaimResource(FName(TEXT("Door"))) ? EBtResult::Running : EBtResult::Failure; };
	std::vector<bool> Answers;
	Tree.Control(TEXT("Root/1:B"))->OnEnter = [&Answers](UBtTestControl& Self) {
		// Names compare without regard to case, so "door" meets A's claim on Door just as "Door"
		// does.
		for (const TCHAR* Name : {TEXT("None"), TEXT("Door"), TEXT("door"), TEXT("Window")})
		{
			Answers.push_back(Self.ClaimResource(FName(Name)));
		}
		return EBtResult::Running;
	};
	FTraceLog Log;

	Log.Tick(Tree);

	EXPECT_EQ(Answers, (std::vector<bool>{false, false, false, true}));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << Tree->GetLastError();
	// Two conflicts for three refusals: the None name is refused without a trace line. The
	// refusals do not use up B's one claim, so Window is still granted.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ResourceClaim, EBtTraceKind::ResourceConflict}), (FLines{
		TEXT("ResourceClaim Root/0:A Success: Door"),
		TEXT("ResourceConflict Root/1:B Failure: Door owned by Root/0:A"),
		TEXT("ResourceConflict Root/1:B Failure: Door owned by Root/0:A"),
		TEXT("ResourceClaim Root/1:B Success: Window"),
	}));

	Log.Stop(Tree);
	EXPECT_EQ(Log.OfKind(TEXT("ResourceRelease")), (FLines{
		TEXT("ResourceRelease Root/0:A Success Shutdown: Door"),
		TEXT("ResourceRelease Root/1:B Success Shutdown: Window"),
	}));
	ExpectEveryClaimReleased(Log);
}

TEST(Resources, AStoppingTreeRefusesAClaimSilently)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"))));
	// Starts true, so a false afterwards can only come from the claim's answer.
	bool bClaimed = true;
	Tree.Control(TEXT("Root"))->OnEnter = [&bClaimed](UBtTestControl& Self) {
		// The stop has to come first: the claim is then made inside Enter, where it would
		// otherwise be legal, on a tree that is already stopping.
		Self.GetOwningInstance()->Stop();
		bClaimed = Self.ClaimResource(FName(TEXT("Door")));
		return EBtResult::Running;
	};

	Tree->Tick(0.1);

	EXPECT_FALSE(bClaimed);
	EXPECT_EQ(Tree->GetLastError(), FString());
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ResourceClaim, EBtTraceKind::ResourceConflict, EBtTraceKind::ResourceRelease}), FLines());
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
}

TEST(Resources, AClaimOfAnActivationLeftStoppingByAFaultIsHeldUntilItExits)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {TaskNode(TEXT("T"))})));
	UBtTestControl* Root = Tree.Control(TEXT("Root"));
	Root->OnEnter = [](UBtTestControl& Self) { return Self.ClaimResource(FName(TEXT("Door"))) ? EBtResult::Running : EBtResult::Failure; };
	Root->OnEvaluateChildren = [](UBtTestControl& Self, bool bAllowWork) { return Self.EvaluateChild(0, bAllowWork); };
	UBtTestTask* T = Tree.Task(TEXT("Root/0:T"));
	// T holds on to its work when it is cancelled, until the acknowledgement below; this is what
	// keeps Root in Stopping.
	T->bCancelReleases = false;
	FTraceLog Log;
	Log.Tick(Tree);

	// A bad elapsed time faults the tree; T keeps its work, so Root cannot exit yet.
	Log.Tick(Tree, std::nan(""));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
	EXPECT_EQ(Tree.Phase(TEXT("Root")), EBtPhase::Stopping);
	EXPECT_EQ(Log.OfKind(TEXT("ResourceRelease")), FLines());

	// A further tick alone must not free Door, since T's cancellation is still unacknowledged.
	Log.Tick(Tree);
	EXPECT_EQ(Log.OfKind(TEXT("ResourceRelease")), FLines());

	// The token T received on entering identifies the work to let go; the next tick can then exit
	// T, then Root, and release the claim last.
	ASSERT_TRUE(Tree->AcknowledgeCancellation(T->EnteredToken));
	Log.Tick(Tree);
	// Released after Root's own Exit, with the reason it exited for.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Exit, EBtTraceKind::ResourceRelease}), (FLines{
		TEXT("Exit Root/0:T Failure Faulted"),
		TEXT("Exit Root Failure Faulted"),
		TEXT("ResourceRelease Root Success Faulted: Door"),
	}));
	EXPECT_FALSE(Tree->HasActiveWork());
	ExpectEveryClaimReleased(Log);
}

TEST(Resources, InstancesNeverContendForAName)
{
	// Both trees live to the end of the test, so First still holds Door when Second claims the
	// same name.
	FTree First;
	FTree Second;
	for (FTree* Tree : {&First, &Second})
	{
		ASSERT_TRUE(Tree->Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"))));
		Tree->Control(TEXT("Root"))->OnEnter = [](UBtTestControl& Self) { return Self.ClaimResource(FName(TEXT("Door"))) ? EBtResult::Running : EBtResult::Failure; };
		// Running proves the claim was granted, because a refusal would have made Enter answer
		// Failure.
		EXPECT_EQ(Tree->Instance->Tick(0.1), EBtResult::Running);
		EXPECT_EQ(Tree->TraceLines({EBtTraceKind::ResourceClaim}), (FLines{TEXT("ResourceClaim Root Success: Door")}));
	}
}
