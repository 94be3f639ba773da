/*
 * Checks what a control may do to its children and what it is told when a call breaks the rules.
 * Test controls get their behaviour from lambdas such as OnEvaluateChildren, which run inside
 * Tick, so operations are tried from real callbacks. Captured variables such as Step change that
 * behaviour between ticks and carry the answers out. A broken rule faults the instance and is
 * identified by the exact last error, while stopping trees and unbound controls answer neutrally
 * without a fault. Later tests follow when a sibling may enter, with the journal showing callbacks
 * and the trace giving the reason for a wait.
 */
#include "BtTestNodes.h"

#include <thread>

using namespace BtTest;

namespace
{
	const TCHAR* const MisuseMessage = TEXT("Control operation outside its callback, during a pure read, or in the wrong phase.");

	/** A user control labelled Root over tasks A, B, ... */
	UBtNodeDefinition* RootOver(std::initializer_list<UBtNodeDefinition*> Children, UClass* ControlClass = UBtTestControl::StaticClass())
	{
		return ControlNode(ControlClass, TEXT("Root"), Children);
	}

	// Errors begin with the path of the node that raised them; this form suits a control that is
	// itself the root.
	FString RootError(const TCHAR* Message)
	{
		return FString(TEXT("Root: ")) + Message;
	}
}

TEST(ControlChildren, TreeChangingOperationsAreAcceptedOnlyInsideEvaluateChildren)
{
	// Between stands for no callback at all: the operation is called after Tick has returned.
	enum class ECallback { Enter, CheckStatus, ProbeChildren, Between };
	struct FOperation
	{
		const char* Name;
		// Says whether the operation is allowed from Enter, CheckStatus and ProbeChildren; between
		// ticks every entry is refused. The entries marked false also check the neutral value that
		// is returned along with the fault.
		bool bAccepted;
		std::function<void(UBtTestControl&)> Run;
	};
	const FOperation Operations[] = {
		{"ProbeChild", true, [](UBtTestControl& C) { C.ProbeChild(0); }},
		{"TraceDecision", true, [](UBtTestControl& C) { C.TraceDecision(EBtTraceKind::RandomChoice, TEXT("note")); }},
		{"EvaluateChild", false, [](UBtTestControl& C) { EXPECT_EQ(C.EvaluateChild(0), EBtResult::Failure); }},
		{"ResetChild", false, [](UBtTestControl& C) { EXPECT_FALSE(C.ResetChild(0)); }},
		{"TryCancelChild", false, [](UBtTestControl& C) { EXPECT_FALSE(C.TryCancelChild(0)); }},
	};
	for (const ECallback Callback : {ECallback::Enter, ECallback::CheckStatus, ECallback::ProbeChildren, ECallback::Between})
	{
		for (const FOperation& Operation : Operations)
		{
			SCOPED_TRACE(testing::Message() << Operation.Name << " from callback " << int(Callback));
			// Parent P probes and evaluates R, whose callbacks try the operation on R's child A.
			FTree Tree;
			ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {RootOver({TaskNode(TEXT("A"))})})));
			// Calling both makes the inner control's probe callback run in the same tick as its
			// Enter and CheckStatus.
			Tree.Control(TEXT("Root"))->OnEvaluateChildren = [](UBtTestControl& Self, bool) {
				Self.ProbeChild(0);
				return Self.EvaluateChild(0);
			};
			UBtTestControl* Control = Tree.Control(TEXT("Root/0:Root"));
			auto Try = [&Operation](UBtTestControl& Self) { Operation.Run(Self); };
			switch (Callback)
			{
			case ECallback::Enter:
				Control->OnEnter = [Try](UBtTestControl& Self) { Try(Self); return EBtResult::Running; };
				break;
			case ECallback::CheckStatus:
				Control->OnCheckStatus = [Try](UBtTestControl& Self) { Try(Self); return EBtResult::Running; };
				break;
			case ECallback::ProbeChildren:
				Control->OnProbeChildren = [Try](UBtTestControl& Self) { Try(Self); return true; };
				break;
			case ECallback::Between:
				break;
			}
			Tree->Tick(0.1);
			if (Callback == ECallback::Between)
			{
				Try(*Control);
			}

			if (Operation.bAccepted && Callback != ECallback::Between)
			{
				EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running);
				EXPECT_EQ(Tree->GetLastError(), FString());
			}
			else
			{
				EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
				EXPECT_EQ(Tree->GetLastError(), FString(TEXT("Root/0:Root: ")) + MisuseMessage);
			}
		}
	}
}

TEST(ControlChildren, OperationsOfAStoppingTreeAnswerNeutrallyWithoutFault)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(RootOver({TaskNode(TEXT("A"))})));
	// Both start with the opposite of the expected answer, so the checks also fail if the callback
	// never ran.
	EBtResult Answer = EBtResult::Running;
	bool bProbed = true;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		// The stop is only requested at this point, as a callback is running. The calls that
		// follow therefore meet a tree that is stopping but still inside its tick.
		Self.GetOwningInstance()->Stop();
		Answer = Self.EvaluateChild(0);
		bProbed = Self.ProbeChild(0);
		return EBtResult::Running;
	};

	Tree->Tick(0.1);

	EXPECT_EQ(Answer, EBtResult::Failure);
	EXPECT_FALSE(bProbed);
	EXPECT_EQ(Tree->GetLastError(), FString());
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:A")), EBtPhase::Inactive);
}

TEST(ControlChildren, ChildPositionOutsideTheChildrenFaultsEvenFromAQuery)
{
	struct FCase
	{
		const char* Name;
		std::function<void(UBtTestControl&)> Query;
	};
	// Two children make 0 and 1 the valid positions, so -1, 2 and 7 are outside. Each entry checks
	// the neutral answer given alongside the fault.
	const FCase Cases[] = {
		{"phase", [](UBtTestControl& C) { EXPECT_EQ(C.GetChildPhase(-1), EBtPhase::Inactive); }},
		{"result", [](UBtTestControl& C) { EXPECT_EQ(C.GetChildResult(2), EBtResult::Failure); }},
		{"active", [](UBtTestControl& C) { EXPECT_FALSE(C.IsChildActive(2)); }},
		{"protected", [](UBtTestControl& C) { EXPECT_FALSE(C.IsChildProtected(-1)); }},
		{"declaration", [](UBtTestControl& C) { EXPECT_EQ(C.GetChildDeclaration(7), nullptr); }},
		{"inputs", [](UBtTestControl& C) { EXPECT_EQ(C.GetChildInputs(-1).Occurrence, -1); }},
		{"evaluate", [](UBtTestControl& C) { EXPECT_EQ(C.EvaluateChild(2), EBtResult::Failure); }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(RootOver({TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
		Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&Case](UBtTestControl& Self, bool) {
			EXPECT_EQ(Self.GetChildCount(), 2);
			Case.Query(Self);
			return EBtResult::Running;
		};
		Tree->Tick(0.1);
		EXPECT_EQ(Tree->GetLastError(), RootError(TEXT("Control child index is outside this occurrence's children.")));
	}

	// The count never faults, and an unbound control answers neutrally.
	FTree Tree;
	ASSERT_TRUE(Tree.Start(RootOver({TaskNode(TEXT("A"))})));
	UBtTestControl* Control = Tree.Control(TEXT("Root"));
	EXPECT_EQ(Control->GetChildCount(), 1);
	Tree->Stop();
	// Reset unbinds the control from the instance. From here on EvaluateChild outside a callback,
	// which faults on a bound control, just answers Failure.
	Tree->Reset();
	EXPECT_EQ(Control->GetChildCount(), 0);
	EXPECT_EQ(Control->GetChildPhase(0), EBtPhase::Inactive);
	EXPECT_EQ(Control->EvaluateChild(0), EBtResult::Failure);
	EXPECT_EQ(Tree->GetLastError(), FString());
}

TEST(ControlChildren, TheCallbackRuleIsCheckedBeforeTheChildPosition)
{
	const FString IndexError = RootError(TEXT("Control child index is outside this occurrence's children."));
	const FString Misuse = RootError(MisuseMessage);
	struct FCase
	{
		const char* Name;
		std::function<void(UBtTestControl&)> Run;
		bool bFromEnter;
		// Position 5 is wrong in every case, as Root has one child. The message therefore tells
		// which check came first: Misuse means that the callback rule failed before the position
		// counted.
		FString Expected;
	};
	// From Enter only the operations whose rule admits it reach the position check.
	const FCase Cases[] = {
		{"evaluate from Enter", [](UBtTestControl& C) { C.EvaluateChild(5); }, true, Misuse},
		{"reset from Enter", [](UBtTestControl& C) { C.ResetChild(5); }, true, Misuse},
		{"cancel from Enter", [](UBtTestControl& C) { C.TryCancelChild(5); }, true, Misuse},
		{"probe from Enter", [](UBtTestControl& C) { C.ProbeChild(5); }, true, IndexError},
		{"query from Enter", [](UBtTestControl& C) { C.GetChildResult(5); }, true, IndexError},
		{"probe between ticks", [](UBtTestControl& C) { C.ProbeChild(5); }, false, Misuse},
		{"query between ticks", [](UBtTestControl& C) { C.IsChildActive(5); }, false, IndexError},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(RootOver({TaskNode(TEXT("A"))})));
		UBtTestControl* Root = Tree.Control(TEXT("Root"));
		if (Case.bFromEnter)
		{
			Root->OnEnter = [&Case](UBtTestControl& Self) { Case.Run(Self); return EBtResult::Running; };
		}
		Tree->Tick(0.1);
		if (!Case.bFromEnter)
		{
			// Outside a tick a query is still admitted, so it fails on the position, whereas
			// ProbeChild already fails on the callback rule.
			Case.Run(*Root);
		}
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Faulted);
		EXPECT_EQ(Tree->GetLastError(), Case.Expected);
	}
}

TEST(ControlChildren, ResetChildResetsOnlyInactiveChildrenAndOnlyWithWork)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {RootOver({TaskNode(TEXT("A"))})})));
	bool bParentAllowsWork = true;
	// The outer control passes the work allowance down; the inner one runs whatever Step holds at
	// that tick.
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) { return Self.EvaluateChild(0, bParentAllowsWork); };
	// Must be set before the first tick, because calling an empty std::function is an error.
	std::function<bool(UBtTestControl&)> Step;
	bool bAnswer = false;
	Tree.Control(TEXT("Root/0:Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		bAnswer = Step(Self);
		return EBtResult::Running;
	};
	UBtTestTask* A = Tree.Task(TEXT("Root/0:Root/0:A"));
	// A finishes inside its Enter, so it is complete and owns nothing after the first tick.
	A->EnterResult = EBtResult::Success;

	Step = [](UBtTestControl& Self) { return Self.EvaluateChild(0) == EBtResult::Success; };
	Tree->Tick(0.1);
	ASSERT_TRUE(bAnswer);
	ASSERT_EQ(Tree.Phase(TEXT("Root/0:Root/0:A")), EBtPhase::Complete);
	// Saved before the reset, to show later that a token of the earlier activation is refused.
	const FBtActivationToken OldToken = A->EnteredToken;

	// Without work the completed child stays as it is.
	bParentAllowsWork = false;
	Step = [](UBtTestControl& Self) { return Self.ResetChild(0); };
	Tree->Tick(0.1);
	EXPECT_FALSE(bAnswer);
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:Root/0:A")), EBtPhase::Complete);

	bParentAllowsWork = true;
	Tree->Tick(0.1);
	EXPECT_TRUE(bAnswer);
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:Root/0:A")), EBtPhase::Inactive);
	EXPECT_FALSE(Tree->Complete(OldToken, EBtResult::Success)) << "the old activation is gone";

	// A child that owns work cannot be reset.
	A->EnterResult = EBtResult::Running;
	// The short circuit lets ResetChild run only if A is Running. A false answer could come from
	// either half, so the error text below is what proves that the reset was tried and refused.
	Step = [](UBtTestControl& Self) { return Self.EvaluateChild(0) == EBtResult::Running && Self.ResetChild(0); };
	Tree->Tick(0.1);
	EXPECT_FALSE(bAnswer);
	EXPECT_EQ(Tree->GetLastError(), FString(TEXT("Root/0:Root: Cannot reset a child while it owns work.")));
}

TEST(ControlChildren, EvaluateChildCannotWidenTheAllowanceItWasGiven)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {RootOver({TaskNode(TEXT("A"))})})));
	bool bParentAllowsWork = true;
	bool bEvaluateA = false;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) { return Self.EvaluateChild(0, bParentAllowsWork); };
	Tree.Control(TEXT("Root/0:Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		// Asks for work with true even when its own parent gave false; the narrower of the two has
		// to win.
		return bEvaluateA ? Self.EvaluateChild(0, true) : EBtResult::Running;
	};
	Tree->Tick(0.1);
	Tree.TakeJournal();

	bParentAllowsWork = false;
	bEvaluateA = true;
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:Root/0:A")), EBtPhase::Inactive) << "not entered without work";

	bParentAllowsWork = true;
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanEnter Root/0:Root/0:A"), TEXT("Enter Root/0:Root/0:A")}));

	// A is running now. Its continuation is still checked without work, but its tick is held back.
	bParentAllowsWork = false;
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/0:Root/0:A")})) << "a running child is not ticked without work";
}

TEST(ControlChildren, ANonConcurrentControlEntersAChildOnlyAfterItsSiblingExited)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(RootOver({TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
	UBtTestTask* A = Tree.Task(TEXT("Root/0:A"));
	A->bCancelReleases = false;
	int32 Step = 0;
	TArray<uint8> Cancels;
	TArray<EBtResult> Answers;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		// Step 0 gets A running. Afterwards each tick tries to cancel A and then to enter B, in
		// that order.
		if (Step == 0)
		{
			return Self.EvaluateChild(0);
		}
		Cancels.Add(Self.TryCancelChild(0));
		Answers.Add(Self.EvaluateChild(1));
		return EBtResult::Running;
	};
	Tree->Tick(0.1);
	Tree.TakeJournal();

	Step = 1;
	Tree->Tick(0.1);
	// No CanEnter for B appears: the wait is decided before B is asked.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/0:A"), TEXT("Cancel Root/0:A Cancelled")}));
	// The wait is traced on B and names A. Its kind is ControlEvaluate because A is not protected;
	// the next test has the protected case.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ControlEvaluate, EBtTraceKind::BlockedByProtection}), (FLines{
		TEXT("ControlEvaluate Root/1:B Running: Waiting for sibling ownership: Root/0:A"),
		TEXT("ControlEvaluate Root Running"),
	}));

	ASSERT_TRUE(Tree->AcknowledgeCancellation(A->EnteredToken));
	Tree->Tick(0.1);
	// The acknowledgement is applied ahead of the control's evaluation, so A's exit comes first,
	// TryCancelChild answers true and B enters in the same tick.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("Exit Root/0:A Cancelled"), TEXT("CanEnter Root/1:B"), TEXT("Enter Root/1:B")}));
	EXPECT_EQ(Cancels, (TArray<uint8>{0, 1}));
	// The same answer has two reasons: in the first of these ticks B waits for A, in the second B
	// has entered and runs.
	EXPECT_EQ(Answers, (TArray<EBtResult>{EBtResult::Running, EBtResult::Running}));
}

TEST(ControlChildren, WaitingForAProtectedSiblingIsReportedAsBlocked)
{
	FTree Tree;
	// The protection of A turns the trace kind into BlockedByProtection; the text of the wait
	// stays the same.
	ASSERT_TRUE(Tree.Start(RootOver({TaskNode(TEXT("A"))->Uninterruptible(TEXT("busy")), TaskNode(TEXT("B"))})));
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [](UBtTestControl& Self, bool) {
		Self.EvaluateChild(0);
		return Self.EvaluateChild(1);
	};
	Tree->Tick(0.1);

	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::BlockedByProtection}), (FLines{TEXT("BlockedByProtection Root/1:B Running: Waiting for sibling ownership: Root/0:A")}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:B")), EBtPhase::Inactive);
}

TEST(ControlChildren, AConcurrentControlRunsChildrenSideBySide)
{
	// This derived class changes just one default, bConcurrentChildren = true. That lifts the
	// sibling wait, so the lambda below, which would leave B waiting under the plain control, gets
	// both children running in one tick.
	UClass* Concurrent = FScriptClassBuilder(TEXT("ConcurrentTestControl"), UBtTestControl::StaticClass())
		.Defaults<UBtControl>([](UBtControl& C) { C.bConcurrentChildren = true; })
		.Build();
	ASSERT_NE(Concurrent, nullptr);
	FTree Tree;
	ASSERT_TRUE(Tree.Start(RootOver({TaskNode(TEXT("A")), TaskNode(TEXT("B"))}, Concurrent)));
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [](UBtTestControl& Self, bool) {
		Self.EvaluateChild(0);
		return Self.EvaluateChild(1);
	};
	Tree->Tick(0.1);

	EXPECT_EQ(Tree.Phase(TEXT("Root/0:A")), EBtPhase::Running);
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:B")), EBtPhase::Running);
}

TEST(ControlChildren, TryCancelChildCleansUpAtOnceOrWaitsForTheAcknowledgement)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(RootOver({TaskNode(TEXT("A")), TaskNode(TEXT("B")), TaskNode(TEXT("C"))->Uninterruptible(TEXT("busy"))}, FScriptClassBuilder(TEXT("ConcurrentCancelControl"), UBtTestControl::StaticClass())
		.Defaults<UBtControl>([](UBtControl& C) { C.bConcurrentChildren = true; })
		.Build())));
	Tree.Task(TEXT("Root/1:B"))->bCancelReleases = false;
	bool bCancel = false;
	// Takes the last journal line right after each TryCancelChild, to see what had happened by the
	// time the call returned.
	FLines Inside;
	TArray<uint8> Answers;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		if (!bCancel)
		{
			Self.EvaluateChild(0);
			Self.EvaluateChild(1);
			Self.EvaluateChild(2);
			return EBtResult::Running;
		}
		for (int32 Child = 0; Child < 3; ++Child)
		{
			Answers.Add(Self.TryCancelChild(Child));
			Inside.Add(Journal().IsEmpty() ? FString() : Journal().Last());
		}
		return EBtResult::Running;
	};
	Tree->Tick(0.1);
	Tree.TakeJournal();

	bCancel = true;
	Tree->Tick(0.1);
	// A releases at once and has exited when the call returns; B waits; C is protected.
	EXPECT_EQ(Answers, (TArray<uint8>{1, 0, 0}));
	// The third entry repeats B's line because the refusal for C made no callback.
	EXPECT_EQ(Inside, (FLines{TEXT("Exit Root/0:A Cancelled"), TEXT("Cancel Root/1:B Cancelled"), TEXT("Cancel Root/1:B Cancelled")}));
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::BlockedByProtection, EBtTraceKind::Cancel, EBtTraceKind::Exit}), (FLines{
		TEXT("Cancel Root/0:A Running Cancelled"),
		TEXT("Exit Root/0:A Failure Cancelled"),
		TEXT("Cancel Root/1:B Running Cancelled"),
		TEXT("BlockedByProtection Root/2:C Running"),
	}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:B")), EBtPhase::Stopping);
	EXPECT_EQ(Tree.Phase(TEXT("Root/2:C")), EBtPhase::Running);

	// Asked again, B is not cancelled twice; once acknowledged it exits and the answer is true.
	Tree.TakeJournal();
	Answers.Reset();
	Tree->Tick(0.1);
	// C stays Running and is asked to continue, while B, in Stopping, gets neither a CanContinue
	// nor a second Cancel.
	EXPECT_EQ(Tree.TakeJournal(), (FLines{TEXT("CanContinue Root/2:C")}));
	ASSERT_TRUE(Tree->AcknowledgeCancellation(Tree.Task(TEXT("Root/1:B"))->EnteredToken));
	Answers.Reset();
	Tree->Tick(0.1);
	EXPECT_EQ(Answers, (TArray<uint8>{1, 1, 0}) ) << "inactive children cancel trivially";
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running);
}

TEST(ControlChildren, ChildQueriesReportTheChildren)
{
	FTree Tree;
	UBtNodeDefinition* B = TaskNode(TEXT("B"));
	ASSERT_TRUE(Tree.Start(RootOver({TaskNode(TEXT("A"))->Uninterruptible(TEXT("busy")), B})));
	// B is set to refuse entry, but the Running answer comes from the wait for A, before that
	// refusal can matter.
	Tree.Task(TEXT("Root/1:B"))->bCanEnter = false;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [](UBtTestControl& Self, bool) {
		Self.EvaluateChild(0);
		EXPECT_EQ(Self.EvaluateChild(1), EBtResult::Running) << "waits for A";
		return EBtResult::Running;
	};
	Tree->Tick(0.1);

	UBtTestControl* Root = Tree.Control(TEXT("Root"));
	EXPECT_EQ(Root->GetChildDeclaration(1), B);
	EXPECT_EQ(Root->GetChildPhase(0), EBtPhase::Running);
	EXPECT_TRUE(Root->IsChildActive(0));
	EXPECT_TRUE(Root->IsChildProtected(0));
	EXPECT_FALSE(Root->IsChildActive(1));
	EXPECT_FALSE(Root->IsChildProtected(1)) << "protection covers running branches only";
	EXPECT_FALSE(Root->WasCancelled());
	EXPECT_EQ(Root->GetTickNumber(), Tree->GetTickNumber());
	EXPECT_DOUBLE_EQ(Root->GetGameTime(), 0.1);
	EXPECT_EQ(Root->GetChildInputs(0).Occurrence, -1) << "outside the control's callbacks";

	Tree->Stop();
	EXPECT_TRUE(Root->WasCancelled());
	EXPECT_EQ(Root->GetChildResult(0), EBtResult::Failure);

	// Off the game thread every query answers neutrally.
	int32 Count = -1;
	// Joined at once, so Count is written before it is read. The start value of -1 tells a real
	// answer of 0 from a call that did nothing; on the game thread the count would be 2.
	std::thread([&] { Count = Root->GetChildCount(); }).join();
	EXPECT_EQ(Count, 0);
}

TEST(ControlChildren, ASiblingWaitsExactlyWhileAnotherChildIsActiveAcrossResetsRestartsAndStops)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(RootOver({TaskNode(TEXT("A")), TaskNode(TEXT("B"))})));
	UBtTestTask* A = Tree.Task(TEXT("Root/0:A"));
	UBtTestTask* B = Tree.Task(TEXT("Root/1:B"));
	// A completes inside Enter, so it becomes active and inactive again within one EvaluateChild
	// call. Afterwards it must no longer count as active, or B would wait for it in the next step.
	A->EnterResult = EBtResult::Success;
	int32 Step = 0;
	TArray<EBtResult> Answers;
	Tree.Control(TEXT("Root"))->OnEvaluateChildren = [&](UBtTestControl& Self, bool) {
		if (Step == 0)
		{
			// A enters and exits in the same call, again and again after a reset.
			if (Self.GetChildPhase(0) == EBtPhase::Complete)
			{
				// In the first tick A is still inactive and this is skipped. Later, without the
				// reset, a complete A would keep its result and not enter again.
				Self.ResetChild(0);
			}
			Answers.Add(Self.EvaluateChild(0));
			return EBtResult::Running;
		}
		// B first: A may enter only once B has exited.
		Answers.Add(Self.EvaluateChild(1));
		Answers.Add(Self.EvaluateChild(0));
		// Last(1) is the entry before the last one, here B's answer, so Root succeeds with B
		// whatever A says.
		return Answers.Last(1) == EBtResult::Success ? EBtResult::Success : EBtResult::Running;
	};
	// A wait would add a line for the waiting child, so this lone line for Root means that no
	// child waited.
	const FLines NoWait{TEXT("ControlEvaluate Root Running")};

	for (int32 Tick = 0; Tick < 3; ++Tick)
	{
		Tree->Tick(0.1);
	}
	EXPECT_EQ(Answers, (TArray<EBtResult>{EBtResult::Success, EBtResult::Success, EBtResult::Success}));

	// With A exited, B enters at once; A, complete, is not entered again and does not wait.
	Step = 1;
	Answers.Reset();
	Tree->Tick(0.1);
	EXPECT_EQ(Answers, (TArray<EBtResult>{EBtResult::Running, EBtResult::Success}));
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ControlEvaluate}), NoWait);
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:B")), EBtPhase::Running);

	// B succeeds, the root succeeds with it and restarts: B enters again and A waits for it.
	B->TickResult = EBtResult::Success;
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.Phase(TEXT("Root")), EBtPhase::Complete);
	// Back to Running, so that B stays active after the restart and A has something to wait for.
	B->TickResult = EBtResult::Running;
	Answers.Reset();
	Tree->Tick(0.1);
	EXPECT_EQ(Answers, (TArray<EBtResult>{EBtResult::Running, EBtResult::Running}));
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ControlEvaluate}),
		(FLines{TEXT("ControlEvaluate Root/0:A Running: Waiting for sibling ownership: Root/1:B"), TEXT("ControlEvaluate Root Running")}));

	// B leaves through a cancellation that awaits its acknowledgement; after a new start, B's
	// exit left nothing behind that A could wait for.
	B->bCancelReleases = false;
	Tree->Stop();
	ASSERT_TRUE(Tree->AcknowledgeCancellation(B->EnteredToken));
	Tree->Tick(0.1);
	ASSERT_EQ(Tree->GetState(), EBtInstanceState::Stopped);
	// Starts again without a Reset, so the same nodes and callbacks are in use and a leftover from
	// B's cancelled activation would still show.
	ASSERT_TRUE(Tree->Start());
	B->bCancelReleases = true;
	// Evaluates A alone again. If B still counted as active, the answer would be Running instead
	// of Success and the trace would hold a waiting line.
	Step = 0;
	Answers.Reset();
	Tree->Tick(0.1);
	EXPECT_EQ(Answers, (TArray<EBtResult>{EBtResult::Success}));
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ControlEvaluate}), NoWait);
}
