/*
 * Checks the Resource control, which claims a name on entry, runs its one child while holding it,
 * and releases it when it ends. The claim, conflict and release trace lines carry the evidence:
 * their order shows who owned a name and when it became free. Trees are ticked and stopped through
 * an FTraceLog, because the closing check that no claim is left over works from that log alone. A
 * tick that goes around the log would be missing from it.
 */
#include "BtTestNodes.h"
#include "BtTraceLog.h"

#include "Controls/BtBuiltinControls.h"
#include "Providers/BtValueProviders.h"

using namespace BtTest;

namespace
{
	// One message covers an absent, a null and a wrongly typed input.
	const TCHAR* const ResourceError = TEXT("Missing or wrong-type Resource input.");

	/** A Resource control over Child claiming the name that Resource produces. */
	UBtNodeDefinition* Resource(const TCHAR* Label, UBtProvider* Name, UBtNodeDefinition* Child)
	{
		// The provider is attached without any check, so the callers can also pass one whose read
		// fails.
		return UBtNodeDefinition::MakeCollection(EBtNodeKind::Resource, FName(Label))->AddChild(Child)->With(FName(TEXT("Resource")), Name);
	}

	UBtNodeDefinition* Resource(const TCHAR* Label, const TCHAR* Name, UBtNodeDefinition* Child)
	{
		return Resource(Label, UBtNameProvider::Constant(FName(Name)), Child);
	}

	/** A Name provider whose reads fail. */
	class UResourceTestFailingName : public UBtNameProvider
	{
		DECLARE_CLASS(UResourceTestFailingName, UBtNameProvider, CLASS_None)

	public:
		UResourceTestFailingName() = default;

		bool Evaluate_Implementation(const FBtProviderContext& Inputs, FName& OutValue) const override
		{
			(void)Inputs;
			// A usable name is written although the read fails, so a control that ignored the
			// return value would claim Door and the test would notice.
			OutValue = FName(TEXT("Door"));
			return false;
		}
	};

	// The filter covers the whole life of a claim, so comparing against it also shows that no
	// unexpected conflict or release took place.
	const std::initializer_list<EBtTraceKind> ResourceKinds = {EBtTraceKind::ResourceClaim, EBtTraceKind::ResourceConflict, EBtTraceKind::ResourceRelease};

	/** Stops the tree; nothing may stay owned or claimed. */
	void ExpectNothingHeldAfterStop(FTree& Tree, FTraceLog& Log)
	{
		// Stopping through the log records the releases caused by the stop itself; they are needed
		// to match claims still held by running branches.
		Log.Stop(Tree);
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Stopped) << Tree->GetLastError();
		EXPECT_FALSE(Tree->HasActiveWork());
		ExpectEveryClaimReleased(Log);
	}
}

TEST(ResourceControl, ValidationChecksArityThenTheResourceInput)
{
	struct FCase
	{
		const char* Name;
		int32 Children;
		// Separates an input that is never attached from one attached with a null provider. Both
		// have to be rejected.
		bool bWithResource;
		UBtProvider* Resource;
		const TCHAR* Expected;
	};
	// The case with two children also lacks the resource, and the arity message it expects shows
	// that the number of children is checked first.
	const FCase Cases[] = {
		{"a Name constant", 1, true, UBtNameProvider::Constant(FName(TEXT("Door"))), nullptr},
		{"a Name slot", 1, true, NewObject<UBtNameSlot>(), nullptr},
		{"no resource", 1, false, nullptr, ResourceError},
		{"a null resource", 1, true, nullptr, ResourceError},
		{"an Int resource", 1, true, UBtIntProvider::Constant(3), ResourceError},
		{"no child", 0, true, UBtNameProvider::Constant(FName(TEXT("Door"))), TEXT("Control requires 1..1 children.")},
		{"two children", 2, false, nullptr, TEXT("Control requires 1..1 children.")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UBtNodeDefinition* Declaration = UBtNodeDefinition::MakeCollection(EBtNodeKind::Resource, FName(TEXT("Root")));
		for (int32 Child = 0; Child < Case.Children; ++Child)
		{
			Declaration->AddChild(TaskNode(TEXT("T")));
		}
		if (Case.bWithResource)
		{
			Declaration = Declaration->With(FName(TEXT("Resource")), Case.Resource);
		}
		FString Error;
		// Calls the control's own validation on its class default object, without compiling. The
		// message therefore comes without the node label in front.
		EXPECT_EQ(UBtControl_Resource::StaticClass()->GetDefaultObject<UBtRuntimeNode>()->ValidateDeclaration(Declaration, Error), Case.Expected == nullptr);
		EXPECT_EQ(Error, Case.Expected != nullptr ? FString(Case.Expected) : FString());
	}

	// One full compile shows that the control's check is reached from there and that the label is
	// added to its message.
	TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>());
	EXPECT_FALSE(Definition->Compile(UBtNodeDefinition::MakeCollection(EBtNodeKind::Resource, FName(TEXT("Root")))->AddChild(TaskNode(TEXT("T")))));
	EXPECT_EQ(Definition->GetLastError(), FString(TEXT("Root: ")) + ResourceError);
}

TEST(ResourceControl, OfTwoSiblingsClaimingOneNameTheFirstEnteredWins)
{
	FTree Tree;
	// The children are entered in declaration order, so A holds Door by the time B asks for it.
	ASSERT_TRUE(Tree.Start(UBtNodeDefinition::MakeCollection(EBtNodeKind::ParallelAll, FName(TEXT("Root")))
		->AddChild(Resource(TEXT("A"), TEXT("Door"), TaskNode(TEXT("TA"))))
		->AddChild(Resource(TEXT("B"), TEXT("Door"), TaskNode(TEXT("TB"))))));
	FTraceLog Log;

	// B fails at entry, which fails the parallel control and cancels A.
	EXPECT_EQ(Log.Tick(Tree), EBtResult::Failure);
	// A's release carries Cancelled because A was still running when the parallel control failed.
	// B never owned the name, so it has a conflict but no release.
	EXPECT_EQ(Tree.TraceLines(ResourceKinds), (FLines{
		TEXT("ResourceClaim Root/0:A Success: Door"),
		TEXT("ResourceConflict Root/1:B Failure: Door owned by Root/0:A"),
		TEXT("ResourceRelease Root/0:A Success Cancelled: Door"),
	}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:B/0:TB")), EBtPhase::Inactive);
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << Tree->GetLastError();
	ExpectNothingHeldAfterStop(Tree, Log);
}

TEST(ResourceControl, ANameReleasedByAnExitCanBeClaimedByAnotherBranchInTheSameTick)
{
	// A holds Door while TA runs; the Retry restarts B each tick until B gets it.
	FTree Tree;
	// A comes before B so that within one tick A can finish and release before B is tried again.
	// The limit of 10 leaves the Retry plenty of attempts after the first conflict.
	ASSERT_TRUE(Tree.Start(ControlNode(UBtTestConcurrentControl::StaticClass(), TEXT("Root"), {
		Resource(TEXT("A"), TEXT("Door"), TaskNode(TEXT("TA"))),
		UBtNodeDefinition::MakeCollection(EBtNodeKind::Retry, FName(TEXT("Retry")))
			->AddChild(Resource(TEXT("B"), TEXT("Door"), TaskNode(TEXT("TB"))))
			->With(FName(TEXT("Count")), UBtIntProvider::Constant(10)),
	})));
	FTraceLog Log;
	Log.Tick(Tree);
	EXPECT_EQ(Tree.TraceLines(ResourceKinds), (FLines{
		TEXT("ResourceClaim Root/0:A Success: Door"),
		TEXT("ResourceConflict Root/1:Retry/0:B Failure: Door owned by Root/0:A"),
	}));

	// Lets TA finish in the coming tick, which ends A as well and frees the name.
	Tree.Task(TEXT("Root/0:A/0:TA"))->TickResult = EBtResult::Success;
	Log.Tick(Tree);

	// The release follows the exit of A itself, not just that of its task, and comes before B's
	// claim. B thus succeeds in the same tick without a conflict line.
	FLines Expected{
		TEXT("Exit Root/0:A/0:TA Success"),
		TEXT("Exit Root/0:A Success"),
		TEXT("ResourceRelease Root/0:A Success: Door"),
		TEXT("ResourceClaim Root/1:Retry/0:B Success: Door"),
	};
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Exit, EBtTraceKind::ResourceClaim, EBtTraceKind::ResourceConflict, EBtTraceKind::ResourceRelease}), Expected);
	EXPECT_EQ(Tree.Phase(TEXT("Root/1:Retry/0:B/0:TB")), EBtPhase::Running);
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << Tree->GetLastError();
	ExpectNothingHeldAfterStop(Tree, Log);
}

TEST(ResourceControl, ANestedClaimOfTheAncestorsNameConflictsWhateverItsCase)
{
	// A name reads as the spelling it was first made with.
	UBtProvider* const Outer = UBtNameProvider::Constant(FName(TEXT("Gate")));
	UBtProvider* const Inner = UBtNameProvider::Constant(FName(TEXT("GATE")));
	FTree Tree;
	ASSERT_TRUE(Tree.Start(Resource(TEXT("Root"), Outer, Resource(TEXT("Inner"), Inner, TaskNode(TEXT("T"))))));
	FTraceLog Log;

	// Being a descendant of the owner gives no right to the name: the inner claim is a conflict
	// like any other.
	EXPECT_EQ(Log.Tick(Tree), EBtResult::Failure);

	// The child's failure passes through the outer control.
	EXPECT_EQ(Tree.TraceLines(ResourceKinds), (FLines{
		TEXT("ResourceClaim Root Success: Gate"),
		TEXT("ResourceConflict Root/0:Inner Failure: Gate owned by Root"),
		TEXT("ResourceRelease Root Success Failed: Gate"),
	}));
	EXPECT_EQ(Tree.Phase(TEXT("Root/0:Inner/0:T")), EBtPhase::Inactive);
	ExpectNothingHeldAfterStop(Tree, Log);
}

TEST(ResourceControl, ANoneNameOrAFailedReadFailsAtEntryWithoutClaiming)
{
	struct FCase
	{
		const char* Name;
		UBtProvider* Resource;
	};
	// A read can succeed and still give no usable name; None is treated like a failed read.
	const FCase Cases[] = {
		{"None", UBtNameProvider::Constant(NAME_None)},
		{"a failed read", NewObject<UResourceTestFailingName>()},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FTree Tree;
		ASSERT_TRUE(Tree.Start(Resource(TEXT("Root"), Case.Resource, TaskNode(TEXT("T")))));
		FTraceLog Log;

		EXPECT_EQ(Log.Tick(Tree), EBtResult::Failure);

		// The control fails in its own Enter, before its child is considered.
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::Enter}), (FLines{TEXT("Enter Root Failure")}));
		// Without a usable name there is nothing to contest, so not even a conflict is traced.
		EXPECT_EQ(Tree.TraceLines(ResourceKinds), FLines());
		EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << Tree->GetLastError();
		ExpectNothingHeldAfterStop(Tree, Log);
	}
}

TEST(ResourceControl, EveryRestartOfTheBranchClaimsAgain)
{
	FTree Tree;
	ASSERT_TRUE(Tree.Start(UBtNodeDefinition::MakeCollection(EBtNodeKind::Repeat, FName(TEXT("Root")))
		->AddChild(Resource(TEXT("R"), TEXT("Door"), TaskNode(TEXT("T"))))
		->With(FName(TEXT("Count")), UBtIntProvider::Constant(3))));
	// The task succeeds on entry, so each activation claims and releases the name within a single
	// tick.
	Tree.Task(TEXT("Root/0:R/0:T"))->EnterResult = EBtResult::Success;
	FTraceLog Log;

	for (int32 Tick = 1; Tick <= 3; ++Tick)
	{
		SCOPED_TRACE(Tick);
		// Each tick completes one activation. The first two leave the Repeat running, and the
		// third reaches its count and succeeds.
		EXPECT_EQ(Log.Tick(Tree), Tick < 3 ? EBtResult::Running : EBtResult::Success);
		// A claim left over from the previous round would turn this round's claim into a conflict.
		EXPECT_EQ(Tree.TraceLines(ResourceKinds), (FLines{TEXT("ResourceClaim Root/0:R Success: Door"), TEXT("ResourceRelease Root/0:R Success: Door")}));
	}
	EXPECT_EQ(Tree->GetState(), EBtInstanceState::Running) << Tree->GetLastError();
	ExpectNothingHeldAfterStop(Tree, Log);
}
