/*
 * Checks what a node bound to a tree instance may ask and do, and that its requests count only for
 * its own current activation. The tests start a small tree, tick it so that a node becomes active,
 * and keep that node's activation token. They then use the token from the wrong place: another
 * node, another thread, a later run, or after Reset. Accepted completions, acknowledgements and
 * events are queued and applied by a later Tick, so the tests tick before they look at phases,
 * results or trace lines.
 */
#include "BtTestNodes.h"

#include "Engine/World.h"
#include "GameFramework/Actor.h"

#include <thread>

namespace
{
	/** Root control running its first child A; its second child B stays inactive. */
	bool StartTwoChildren(BtTest::FTree& Tree)
	{
		if (!Tree.Start(BtTest::ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {BtTest::TaskNode(TEXT("A")), BtTest::TaskNode(TEXT("B"))})))
		{
			return false;
		}
		// Set after Start, which creates the node, and before the first Tick, which needs it. Only
		// child 0 is ever evaluated.
		Tree.Control(TEXT("Root"))->OnEvaluateChildren = [](UBtTestControl& Self, bool) { return Self.EvaluateChild(0); };
		return true;
	}
}

TEST(RuntimeNodeBound, QueriesAnswerForTheNodesOwnOccurrence)
{
	BtTest::FTree Tree;
	UWorld* World = NewObject<UWorld>(GetTransientPackage());
	// The actor is created inside World, which is how GetWorld can get from the context's owner to
	// that world.
	Tree.Context->Owner = NewObject<AActor>(World);
	ASSERT_TRUE(StartTwoChildren(Tree));
	UBtTestTask* A = Tree.Task(TEXT("Root/0:A"));
	UBtTestTask* B = Tree.Task(TEXT("Root/1:B"));
	const int32 AId = Tree.Find(TEXT("Root/0:A"));
	const int32 BId = Tree.Find(TEXT("Root/1:B"));

	FBtProviderContext InputsInEnter;
	// Keeps a copy from inside the callback, because GetInputs is empty again by the time Tick
	// returns.
	A->OnEnter = [&](UBtTestTask& Self) { InputsInEnter = Self.GetInputs(); };
	Tree->Tick(0.1);

	EXPECT_EQ(A->GetDeclaration(), Tree.Definition->GetOccurrenceDefinition(AId));
	EXPECT_EQ(B->GetDeclaration(), Tree.Definition->GetOccurrenceDefinition(BId));
	EXPECT_NE(A->GetDeclaration(), B->GetDeclaration());
	EXPECT_EQ(A->GetWorld(), World);

	// The inputs are the context of the node's own running callback, and empty outside it.
	EXPECT_EQ(InputsInEnter.Occurrence, AId);
	EXPECT_EQ(InputsInEnter.Instance.Get(), Tree.Instance.Get());
	EXPECT_EQ(InputsInEnter.Context, Tree.Context.Get());
	EXPECT_NE(InputsInEnter.CallSerial, 0u);
	EXPECT_EQ(A->GetInputs().Occurrence, -1);
	EXPECT_EQ(A->GetInputs().CallSerial, 0u);

	const FBtActivationToken Token = A->GetActivationToken();
	EXPECT_EQ(Token, A->EnteredToken);
	EXPECT_NE(Token.Activation, 0);
	EXPECT_EQ(B->GetActivationToken(), Tree->GetActivationToken(BId));

	// Off the game thread a bound node answers neutrally and queues nothing.
	std::thread([&] {
		// The thread is joined at once, so nothing runs in parallel with the tree; the only
		// difference under test is which thread asks.
		EXPECT_EQ(A->GetDeclaration(), nullptr);
		EXPECT_EQ(A->GetInputs().Occurrence, -1);
		EXPECT_EQ(A->GetActivationToken(), FBtActivationToken());
		EXPECT_FALSE(A->Complete(Token, EBtResult::Success));
		EXPECT_FALSE(A->SendEvent(BtTest::TagEvent(TEXT("Test.NodeApi.Bound"))));
		EXPECT_EQ(A->GetWorld(), nullptr);
	}).join();
	// A tick would apply anything queued by the thread, so the empty trace after it shows that the
	// refused calls left nothing behind.
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:A")), EBtPhase::Running);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Completion, EBtTraceKind::EventDelivered}), FLines());

	// A running node's event is queued and delivered at the next tick.
	EXPECT_TRUE(A->SendEvent(BtTest::TagEvent(TEXT("Test.NodeApi.Bound"))));
	Tree->Tick(0.1);
	// The event reaches the active nodes from the root down. B is inactive and gets no line.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::EventDelivered}), (FLines{TEXT("EventDelivered Root Running: Test.NodeApi.Bound"),
		TEXT("EventDelivered Root/0:A Running: Test.NodeApi.Bound")}));
}

TEST(RuntimeNodeBound, CompletionsAndAcknowledgementsNameTheNodesOwnOccurrence)
{
	BtTest::FTree Tree;
	ASSERT_TRUE(StartTwoChildren(Tree));
	UBtTestTask* A = Tree.Task(TEXT("Root/0:A"));
	UBtTestTask* B = Tree.Task(TEXT("Root/1:B"));
	// Makes A stay in Stopping after a stop until it acknowledges, instead of being released at
	// once.
	A->bCancelReleases = false;
	Tree->Tick(0.1);
	const FBtActivationToken Token = A->GetActivationToken();

	// Another node cannot answer for A, and the refusal records nothing.
	const int32 TraceCount = Tree->GetNumTraceEvents();
	// The token is current and would be accepted from A; it is refused because B presents it.
	EXPECT_FALSE(B->Complete(Token, EBtResult::Success));
	EXPECT_EQ(Tree->GetNumTraceEvents(), TraceCount);
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:A")), EBtPhase::Running);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Completion, EBtTraceKind::RejectedCallback}), FLines());

	// A's cancellation waits for an acknowledgement that only A can give.
	Tree->Stop();
	ASSERT_EQ(Tree.Phase(TEXT("Root/0:A")), EBtPhase::Stopping);
	const int32 StopTraceCount = Tree->GetNumTraceEvents();
	EXPECT_FALSE(B->AcknowledgeCancellation(Token));
	EXPECT_EQ(Tree->GetNumTraceEvents(), StopTraceCount);
	EXPECT_TRUE(A->AcknowledgeCancellation(Token));
	// The acknowledgement was only queued, so it takes this tick to bring the instance to Stopped.
	Tree->Tick(0.1);
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Acknowledged}), (FLines{TEXT("Acknowledged Root/0:A Running")}));
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped);

	// A new run: A's own completion is queued and applied at the next tick.
	ASSERT_TRUE(Tree->Start());
	Tree->Tick(0.1);
	const FBtActivationToken Second = A->GetActivationToken();
	EXPECT_NE(Second, Token);
	// It is the same node, but the token comes from the first run, so a late answer cannot
	// complete the new activation.
	EXPECT_FALSE(A->Complete(Token, EBtResult::Success));
	EXPECT_TRUE(A->Complete(Second, EBtResult::Success));
	Tree->Tick(0.1);
	EXPECT_EQ(Tree->GetResult(Tree.Find(TEXT("Root/0:A"))), EBtResult::Success);
}

TEST(RuntimeNodeBound, AfterResetEveryOperationIsHarmless)
{
	BtTest::FTree Tree;
	UWorld* World = NewObject<UWorld>(GetTransientPackage());
	Tree.Context->Owner = NewObject<AActor>(World);
	ASSERT_TRUE(Tree.Start(BtTest::TaskNode(TEXT("Root"))));
	Tree->Tick(0.1);
	// The strong pointer keeps the node alive after Reset, so that the calls below still have an
	// object to work on.
	const TStrongObjectPtr<UBtTestTask> Node(Tree.Task(TEXT("Root")));
	const FBtActivationToken Token = Node->GetActivationToken();
	// Shows that the world was reachable before, so the null after Reset is the effect of Reset.
	ASSERT_NE(Node->GetWorld(), nullptr);

	Tree->Stop();
	Tree->Reset();
	ASSERT_FALSE(Tree->IsInitialized());

	EXPECT_EQ(Node->GetOccurrenceId(), -1);
	EXPECT_EQ(Node->GetContext(), nullptr);
	EXPECT_EQ(Node->GetDeclaration(), nullptr);
	EXPECT_EQ(Node->GetWorld(), nullptr);
	EXPECT_EQ(Node->GetInputs().Occurrence, -1);
	EXPECT_FALSE(Node->GetInputs().Instance.IsValid());
	EXPECT_EQ(Node->GetActivationToken(), FBtActivationToken());
	EXPECT_FALSE(Node->Complete(Token, EBtResult::Success));
	EXPECT_FALSE(Node->AcknowledgeCancellation(Token));
	EXPECT_FALSE(Node->SendEvent(BtTest::TagEvent(TEXT("Test.NodeApi.Bound"))));
	// These two return nothing, so only the trace count below can show that they recorded nothing.
	Node->RecordDebugTimer(FName(TEXT("Timer")), 1.0, 2.0);
	Node->RecordDebugValue(FName(TEXT("Value")), TEXT("text"));
	EXPECT_EQ(Tree->GetNumTraceEvents(), 0);

	// The instance itself is untouched: it initializes and runs again with new nodes.
	ASSERT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
	ASSERT_TRUE(Tree->Start());
	EXPECT_NE(Tree->GetNode(0), Node.Get());
	// The instance runs again, but the old node stays unbound and its old token opens nothing in
	// the new run.
	EXPECT_FALSE(Node->Complete(Token, EBtResult::Success));
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
}
