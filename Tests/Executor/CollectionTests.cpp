// Objects an instance uses that a host marks as garbage and the collector takes away meanwhile.

#include "BtTestNodes.h"
#include "BtSubtreeDefinition.h"
#include "Providers/BtValueProviders.h"
#include "UObject/GarbageCollection.h"

#include <functional>

using namespace BtTest;

namespace
{
	/**
	 * Root (a Sequence) runs A, whose cancellation needs an acknowledgement, then a call of the
	 * shared subtree Sub. The test's own strong references are the tree's; Discard drops one.
	 */
	struct FUsedObjects
	{
		// Raw pointers do not keep objects alive, so no collection may run between the
		// construction of this struct and StartAndEnterA.
		FTree Tree;
		TStrongObjectPtr<UObject> Owner{NewObject<UBtContext>()};
		UBtNodeDefinition* ADeclaration = TaskNode(TEXT("A"))->With(FName(TEXT("Value")), UBtIntProvider::Constant(3));
		UBtSubtreeDefinition* Sub = UBtSubtreeDefinition::Create(FName(TEXT("Sub")));
		UBtTestTask* A = nullptr;
		FBtActivationToken AToken;

		bool StartAndEnterA()
		{
			// Sub gets a root before the tree is started, because the call node added below refers
			// to it.
			Sub->SetRoot(TaskNode(TEXT("S")));
			UBtNodeDefinition* Root = UBtNodeDefinition::MakeCollection(EBtNodeKind::Sequence, FName(TEXT("Root")));
			Root->AddChild(ADeclaration);
			Root->AddChild(UBtNodeDefinition::MakeCall(Sub));
			Tree.Context->Owner = Owner.Get();
			if (!Tree.Start(Root))
			{
				return false;
			}
			A = Tree.Task(TEXT("Root/0:A"));
			// Set before the tick so that a later stop leaves A waiting. That is what lets the
			// tests tell Stopping from Stopped.
			A->bCancelReleases = false;
			Tree->Tick(0.1);
			// Kept apart from A because the tests still present the token after A itself has been
			// collected and may no longer be read.
			AToken = A->EnteredToken;
			// Occurrence 1 is Root/0:A, the first child after the root at 0. A false answer means
			// that A was not running, and the callers then give up.
			return Tree->GetPhase(1) == EBtPhase::Running;
		}
	};

	template <typename T>
	void Discard(TStrongObjectPtr<T>& Held)
	{
		// Reset empties Held, so the pointer is taken out first. Dropping the reference alone
		// would not do, as others may still refer to the object; the mark is what lets the
		// collector take it.
		T* Object = Held.Get();
		Held.Reset();
		Object->MarkAsGarbage();
	}
}

TEST(Collection, ObjectsCollectedWhileTheInstanceRunsFaultItOrAreAnsweredAsDesignedAndTheWorkIsStillReleased)
{
	struct FCase
	{
		const char* Name;
		std::function<void(FUsedObjects&)> Discard;
		/** LastError right after the collection; empty when the instance runs on. */
		const TCHAR* Error;
		/** State after the next tick. */
		EBtInstanceState StateAfterTick;
	};
	// The rows show three outcomes. Losing the definition, the context, a node object or a
	// declaration faults the instance during the collection. Losing the owner makes the next tick
	// begin a stop, which stays at Stopping because A withholds its release. Losing a provider or
	// the subtree definition changes nothing for work already running.
	const FCase Cases[] = {
		{"Definition", [](FUsedObjects& Used) { Discard(Used.Tree.Definition); }, TEXT("Root: Definition was collected while the instance used it."),
			EBtInstanceState::Faulted},
		{"Context", [](FUsedObjects& Used) { Discard(Used.Tree.Context); }, TEXT("Root: Context was collected while the instance used it."),
			EBtInstanceState::Faulted},
		{"NodeObject", [](FUsedObjects& Used) { Used.A->MarkAsGarbage(); }, TEXT("Root/0:A: Node object was collected while the instance used it."),
			EBtInstanceState::Faulted},
		{"Declaration", [](FUsedObjects& Used) { Used.ADeclaration->MarkAsGarbage(); },
			TEXT("Root/0:A: Declaration was collected while the instance used it."), EBtInstanceState::Faulted},
		{"Owner", [](FUsedObjects& Used) { Discard(Used.Owner); }, TEXT(""), EBtInstanceState::Stopping},
		{"Provider", [](FUsedObjects& Used) { Used.ADeclaration->GetProvider(FName(TEXT("Value")))->MarkAsGarbage(); }, TEXT(""),
			EBtInstanceState::Running},
		{"SubtreeDefinition", [](FUsedObjects& Used) { Used.Sub->MarkAsGarbage(); }, TEXT(""), EBtInstanceState::Running},
	};
	{
		// Class defaults are made on first use and stay: make them before counting objects.
		FUsedObjects Warm;
		// Runs the same setup once for its side effects. Warm leaves its scope before the loop, so
		// the first collection there removes what it made.
		ASSERT_TRUE(Warm.StartAndEnterA());
	}
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Clears leftovers of the previous row, which would otherwise raise the count taken next
		// and hide a leak.
		CollectGarbage();
		const int32 LiveBefore = GetNumLiveObjects();
		{
			FUsedObjects Used;
			ASSERT_TRUE(Used.StartAndEnterA());

			Case.Discard(Used);
			CollectGarbage();
			// Checked before any tick, so the error has to come from the collection itself.
			EXPECT_EQ(Used.Tree->GetLastError(), Case.Error);

			Used.Tree->Tick(0.1);
			EXPECT_EQ(Used.Tree->GetState(), Case.StateAfterTick);

			// Whatever went, the work that is left can still be released.
			Used.Tree->Stop();
			// The answer is left unchecked because it can differ between rows: once A is collected
			// there may be nothing left to acknowledge. What counts is that no work remains after
			// the tick.
			Used.Tree->AcknowledgeCancellation(Used.AToken);
			Used.Tree->Tick(0.1);
			EXPECT_FALSE(Used.Tree->HasActiveWork());
			Used.Tree->Reset();
			EXPECT_FALSE(Used.Tree->IsInitialized());
		}
		CollectGarbage();
		// Used has gone out of scope, and with it the test's strong references, so an object still
		// alive here is held by something else.
		EXPECT_EQ(GetNumLiveObjects(), LiveBefore) << "everything the tree made is collected once it is dropped";
	}
}

TEST(Collection, AStoppedInstanceWhoseDefinitionWasCollectedRefusesToStartUntilItIsInitializedAgain)
{
	FTree Tree;
	// Compiles and initializes by hand instead of calling Tree.Start, since the instance must be
	// ready but not yet started when its definition disappears.
	ASSERT_TRUE(Tree.Definition->Compile(TaskNode(TEXT("Root"))));
	ASSERT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));

	Discard(Tree.Definition);
	CollectGarbage();

	EXPECT_FALSE(Tree->Start());
	EXPECT_EQ(Tree->GetLastError(), TEXT("Root: Definition was collected while the instance used it."));
	EXPECT_EQ(Tree->GetDefinition(), nullptr);
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Failure);

	// The context survived and is used again; only the definition has to be replaced before the
	// instance can be initialized once more.
	Tree->Reset();
	Tree.Definition.Reset(NewObject<UBtDefinition>());
	ASSERT_TRUE(Tree.Definition->Compile(TaskNode(TEXT("Again"))));
	ASSERT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
	ASSERT_TRUE(Tree->Start());
	EXPECT_EQ(Tree->Tick(0.1), EBtResult::Running);
}

TEST(Collection, ADefinitionThatLostADeclarationIsRefusedAtInitialize)
{
	UBtNodeDefinition* Child = TaskNode(TEXT("A"));
	FTree Tree;
	ASSERT_TRUE(Tree.Definition->Compile(ControlNode(UBtTestConcurrentControl::StaticClass(), TEXT("Root"), {Child})));
	// The definition object itself stays alive and was compiled, but with one declaration gone it
	// no longer counts as compiled.
	Child->MarkAsGarbage();
	CollectGarbage();

	EXPECT_FALSE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()));
	EXPECT_EQ(Tree->GetLastError(), TEXT("Initialization requires a compiled definition and a valid context."));
	EXPECT_FALSE(Tree->IsInitialized());
}

TEST(Collection, ANodeCollectedWhileItsCancellationAwaitsAcknowledgementIsReleasedWithoutIt)
{
	FUsedObjects Used;
	ASSERT_TRUE(Used.StartAndEnterA());
	Used.Tree->Stop();
	ASSERT_EQ(Used.Tree->GetPhase(1), EBtPhase::Stopping);

	// Unlike the table above, A is collected after its Cancel, while the instance is waiting for
	// the token.
	Used.A->MarkAsGarbage();
	CollectGarbage();
	EXPECT_EQ(Used.Tree->GetLastError(), TEXT("Root/0:A: Node object was collected while the instance used it."));

	Used.Tree->Tick(0.1);
	EXPECT_FALSE(Used.Tree->HasActiveWork()) << "nothing is left to acknowledge the work";
	// The tick has already released that activation, so its token no longer matches anything.
	EXPECT_FALSE(Used.Tree->AcknowledgeCancellation(Used.AToken));
	Used.Tree->Reset();
	EXPECT_FALSE(Used.Tree->IsInitialized());
}
