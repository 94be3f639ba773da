// Collections run from inside node callbacks and a node's Initialize while an object the instance uses is marked as garbage.

#include "BtTestNodes.h"
#include "UObject/GarbageCollection.h"

using namespace BtTest;

namespace
{
	enum class ECollectIn : uint8
	{
		Initialize,
		CanContinue,
		CheckStatus,
		Cancel,
		Exit,
	};

	/** What the next matching callback marks as garbage before it collects; each plan runs once. */
	struct FCollectPlan
	{
		ECollectIn When = ECollectIn::Initialize;
		/** The occurrence whose callback collects. */
		int32 Occurrence = -1;
		/** Marked instead of the node itself when set. */
		UObject* Marked = nullptr;
		bool bDone = false;
	};

	FCollectPlan& Plan()
	{
		static FCollectPlan Current;
		return Current;
	}

	/** Whether the node's callback collected; afterwards the node may be gone. */
	bool CollectIn(UBtRuntimeNode& Node, ECollectIn Callback)
	{
		FCollectPlan& Current = Plan();
		if (Current.bDone || Current.When != Callback || Current.Occurrence != Node.GetOccurrenceId())
		{
			return false;
		}
		Current.bDone = true;
		(Current.Marked != nullptr ? Current.Marked : &Node)->MarkAsGarbage();
		CollectGarbage();
		return true;
	}
}

/**
 * A control that runs all its children, none or several, until it is cancelled and, in the
 * planned callback, marks the planned object (or itself) and collects. It reads none of its
 * members afterwards: it may have been collected.
 */
class UCollectingNode : public UBtTestConcurrentControl
{
	DECLARE_CLASS(UCollectingNode, UBtTestConcurrentControl, CLASS_None)

public:
	UCollectingNode() = default;

	bool Initialize_Implementation(UBtContext* InContext) override { return CollectIn(*this, ECollectIn::Initialize) || IsValid(InContext); }
	bool CanContinue_Implementation() const override { return CollectIn(Mutable(), ECollectIn::CanContinue) || true; }
	EBtResult CheckStatus_Implementation() const override
	{
		CollectIn(Mutable(), ECollectIn::CheckStatus);
		return EBtResult::Running;
	}
	bool Cancel_Implementation(EBtExitReason Reason) override
	{
		(void)Reason;
		return CollectIn(*this, ECollectIn::Cancel) || true;
	}
	void Exit_Implementation(EBtExitReason Reason) override
	{
		(void)Reason;
		CollectIn(*this, ECollectIn::Exit);
	}

private:
	UCollectingNode& Mutable() const { return const_cast<UCollectingNode&>(*this); }
};

namespace
{
	UBtNodeDefinition* Collecting(const TCHAR* Label, std::initializer_list<UBtNodeDefinition*> Children = {})
	{
		return ControlNode(UCollectingNode::StaticClass(), Label, Children);
	}
}

TEST(CallbackCollection, ACollectionInsideACallbackOrInitializeNeverReadsFreedTablesAndATakenObjectMakesInitializeRefuse)
{
	const TCHAR* const DefinitionError = TEXT("Root: Definition was collected while the instance used it.");
	const TCHAR* const ANodeError = TEXT("Root/0:A: Node object was collected while the instance used it.");
	enum class EMarked : uint8
	{
		Definition,
		OwnNode,
		OwnDeclaration,
	};
	struct FCase
	{
		const char* Name;
		ECollectIn When;
		/** Root/0:A (guarded) is occurrence 1, Root/1:B occurrence 2. */
		int32 Occurrence;
		EMarked Marked;
		const TCHAR* Error;
	};
	const FCase Cases[] = {
		{"Cancel, definition", ECollectIn::Cancel, 1, EMarked::Definition, DefinitionError},
		{"Exit, definition", ECollectIn::Exit, 1, EMarked::Definition, DefinitionError},
		{"CanContinue, definition", ECollectIn::CanContinue, 1, EMarked::Definition, DefinitionError},
		{"CheckStatus, definition", ECollectIn::CheckStatus, 1, EMarked::Definition, DefinitionError},
		{"Initialize, definition", ECollectIn::Initialize, 2, EMarked::Definition, DefinitionError},
		{"Cancel, own node", ECollectIn::Cancel, 1, EMarked::OwnNode, ANodeError},
		{"Exit, own node", ECollectIn::Exit, 1, EMarked::OwnNode, ANodeError},
		{"CanContinue, own node", ECollectIn::CanContinue, 1, EMarked::OwnNode, ANodeError},
		{"Initialize, own node", ECollectIn::Initialize, 2, EMarked::OwnNode, TEXT("Root/1:B: Node object was collected while the instance used it.")},
		{"CanContinue, own declaration", ECollectIn::CanContinue, 1, EMarked::OwnDeclaration, TEXT("Root/0:A: Declaration was collected while the instance used it.")},
		{"Initialize, own declaration", ECollectIn::Initialize, 2, EMarked::OwnDeclaration, TEXT("Root/1:B: Declaration was collected while the instance used it.")},
	};
	static UClass* const GuardClass = MakeGuardClass(TEXT("CallbackCollectionGuard"));
	{
		// Class defaults are made on first use and stay: make them before counting objects.
		FTree Warm;
		ASSERT_TRUE(Warm.Start(Collecting(TEXT("Root"), {Collecting(TEXT("A"))->Guard(GuardClass)})));
		Warm->Tick(0.1);
	}
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		CollectGarbage();
		const int32 LiveBefore = GetNumLiveObjects();
		{
			TStrongObjectPtr<UBtContext> Context(NewObject<UBtContext>());
			TStrongObjectPtr<UBtInstance> Instance(NewObject<UBtInstance>());
			UBtDefinition* Definition = nullptr;
			{
				// After compiling only the instance holds the definition.
				TStrongObjectPtr<UBtDefinition> Compiled(NewObject<UBtDefinition>());
				ASSERT_TRUE(Compiled->Compile(Collecting(TEXT("Root"), {Collecting(TEXT("A"))->Guard(GuardClass), Collecting(TEXT("B")), Collecting(TEXT("C"))})));
				Definition = Compiled.Get();
			}
			UObject* const Marked = Case.Marked == EMarked::Definition ? static_cast<UObject*>(Definition)
				: Case.Marked == EMarked::OwnDeclaration ? Definition->GetOccurrenceDefinition(Case.Occurrence)
														  : nullptr;
			const FCollectPlan Planned{Case.When, Case.Occurrence, Marked, false};
			if (Case.When == ECollectIn::Initialize)
			{
				Plan() = Planned;
			}

			const bool bInitialized = Instance->Initialize(Definition, Context.Get());
			if (Case.When == ECollectIn::Initialize)
			{
				EXPECT_FALSE(bInitialized) << "no node may run while a node or the definition is missing";
				EXPECT_EQ(Instance->GetLastError(), Case.Error);
				EXPECT_FALSE(Instance->IsInitialized());
				EXPECT_EQ(Instance->GetState(), EBtInstanceState::Uninitialized);
				EXPECT_EQ(Instance->GetNodeCount(), 0);
				// Refused as any refused Initialize: the context is free for the next one.
				TStrongObjectPtr<UBtDefinition> Again(NewObject<UBtDefinition>());
				ASSERT_TRUE(Again->Compile(Collecting(TEXT("Again"))));
				EXPECT_TRUE(Instance->Initialize(Again.Get(), Context.Get())) << Instance->GetLastError();
				Instance->Reset();
			}
			else
			{
				ASSERT_TRUE(bInitialized);
				ASSERT_TRUE(Instance->Start());
				// Armed once the tree runs, so that the checks of the next tick collect.
				Instance->Tick(0.1);
				Plan() = Planned;
				Instance->Tick(0.1);
				Instance->Stop();
				Instance->Tick(0.1);
				EXPECT_TRUE(Plan().bDone);
				EXPECT_EQ(Instance->GetLastError(), Case.Error);
				EXPECT_EQ(Instance->GetState(), EBtInstanceState::Faulted);
				EXPECT_FALSE(Instance->HasActiveWork()) << "every occurrence still exits";
				Instance->Reset();
				EXPECT_FALSE(Instance->IsInitialized());
			}
		}
		Plan() = FCollectPlan();
		CollectGarbage();
		EXPECT_EQ(GetNumLiveObjects(), LiveBefore) << "everything the instance made is collected once it is dropped";
	}
}

TEST(CallbackCollection, ACollectionInsideAGlobalsCallbackLetsTheLoopOverTheGlobalsGoOnInTheRetainedList)
{
	struct FCase
	{
		const char* Name;
		ECollectIn When;
	};
	const FCase Cases[] = {{"CanContinue", ECollectIn::CanContinue}, {"CheckStatus", ECollectIn::CheckStatus}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TStrongObjectPtr<UBtContext> Context(NewObject<UBtContext>());
		TStrongObjectPtr<UBtInstance> Instance(NewObject<UBtInstance>());
		UBtDefinition* Definition = nullptr;
		{
			// After compiling only the instance holds the definition. Root is 0, Root/0:A 1, the globals 2 and 3.
			TStrongObjectPtr<UBtDefinition> Compiled(NewObject<UBtDefinition>());
			ASSERT_TRUE(Compiled->CompileWithGlobals(Collecting(TEXT("Root"), {Collecting(TEXT("A"))}), {Collecting(TEXT("First")), Collecting(TEXT("Second"))}));
			Definition = Compiled.Get();
		}
		ASSERT_TRUE(Instance->Initialize(Definition, Context.Get()));
		ASSERT_TRUE(Instance->Start());
		Instance->Tick(0.1);
		// The first global's check collects the definition; the second global is still visited after it.
		Plan() = FCollectPlan{Case.When, 2, Definition, false};
		Instance->Tick(0.1);
		Instance->Stop();
		Instance->Tick(0.1);
		EXPECT_TRUE(Plan().bDone);
		EXPECT_EQ(Instance->GetLastError(), TEXT("Root: Definition was collected while the instance used it."));
		EXPECT_EQ(Instance->GetState(), EBtInstanceState::Faulted);
		EXPECT_FALSE(Instance->HasActiveWork()) << "every occurrence still exits";
		Instance->Reset();
		Plan() = FCollectPlan();
		CollectGarbage();
	}
}
