/*
 * Checks that the current-location provider yields the location of the context's owner if that is
 * a live actor, and nothing for other owners. The first test calls Evaluate directly on a
 * hand-made context. The second runs a tree of one task that reads the provider through its
 * "Where" input, so a failed read shows up as the task's result, in the trace and in the value
 * read.
 */
#include "BtTestNodes.h"

#include "Components/SceneComponent.h"
#include "GameFramework/Actor.h"
#include "Nodes/BtSetTo.h"

using namespace BtTest;

namespace
{
	/** Reads its "Where" input in Enter and succeeds when the read does. */
	class ULocationTestReader : public UBtTask
	{
		DECLARE_CLASS(ULocationTestReader, UBtTask, CLASS_None)

	public:
		ULocationTestReader() = default;

		// Starts at a value that no case expects, so the zero vector after a failed read proves
		// that the read wrote to it.
		FVector Read = FVector(-1.0, -1.0, -1.0);

		EBtResult Enter_Implementation() override
		{
			return ReadInput<UBtVectorProvider>(FName(TEXT("Where")), Read) ? EBtResult::Success : EBtResult::Failure;
		}
	};

	enum class EOwner { ActorWithRoot, ActorWithoutRoot, DestroyedActor, NotAnActor, None };

	/** An owner of that kind, kept alive by Keep; its root component (if any) is at (1, 2, 3). */
	UObject* MakeOwner(EOwner Kind, TArray<TStrongObjectPtr<UObject>>& Keep)
	{
		if (Kind == EOwner::None)
		{
			return nullptr;
		}
		if (Kind == EOwner::NotAnActor)
		{
			Keep.Emplace(NewObject<UBtContext>());
			return Keep.Last().Get();
		}
		AActor* Actor = NewObject<AActor>();
		// The caller gets a raw pointer, so Keep has to outlive its use.
		Keep.Emplace(Actor);
		// The destroyed actor gets a root component too, so that its destruction is the one
		// difference from the first case.
		if (Kind != EOwner::ActorWithoutRoot)
		{
			Actor->AddComponent<USceneComponent>()->SetWorldLocation(FVector(1.0, 2.0, 3.0));
		}
		if (Kind == EOwner::DestroyedActor)
		{
			Actor->Destroy();
		}
		return Actor;
	}
}

TEST(CurrentLocationProvider, ProducesTheOwningActorsLocationOnlyForALiveActor)
{
	struct FCase
	{
		const char* Name;
		EOwner Owner;
		bool bProduces;
		FVector Expected;
	};
	// An actor without a root component still produces a value, the zero vector. The return value
	// is therefore what separates it from a failure, and Value is compared just for the cases that
	// produce one.
	const FCase Cases[] = {
		{"an actor with a root component", EOwner::ActorWithRoot, true, FVector(1.0, 2.0, 3.0)},
		{"an actor without a root component", EOwner::ActorWithoutRoot, true, FVector::ZeroVector},
		{"a destroyed actor", EOwner::DestroyedActor, false, FVector::ZeroVector},
		{"an owner that is not an actor", EOwner::NotAnActor, false, FVector::ZeroVector},
		{"no owner", EOwner::None, false, FVector::ZeroVector},
	};
	TStrongObjectPtr<UBtCurrentLocationProvider> Provider(NewObject<UBtCurrentLocationProvider>());
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		TArray<TStrongObjectPtr<UObject>> Keep;
		TStrongObjectPtr<UBtContext> Context(NewObject<UBtContext>());
		Context->Owner = MakeOwner(Case.Owner, Keep);
		FBtProviderContext Inputs;
		Inputs.Context = Context.Get();
		FVector Value = FVector::ZeroVector;
		EXPECT_EQ(Provider->Evaluate(Inputs, Value), Case.bProduces);
		if (Case.bProduces)
		{
			EXPECT_EQ(Value, Case.Expected);
		}
	}

	FVector Value;
	EXPECT_FALSE(Provider->Evaluate(FBtProviderContext(), Value)) << "a context without data object";
}

TEST(CurrentLocationProvider, ANodeReadsItsOwnersLocationAndFailsForAnOwnerThatIsNoActor)
{
	for (const EOwner Owner : {EOwner::ActorWithRoot, EOwner::NotAnActor})
	{
		SCOPED_TRACE(int(Owner));
		// Declared before Tree and so destroyed after it, which keeps the owner alive as long as
		// the tree.
		TArray<TStrongObjectPtr<UObject>> Keep;
		FTree Tree;
		Tree.Context->Owner = MakeOwner(Owner, Keep);
		ASSERT_TRUE(Tree.Start(UBtNodeDefinition::MakeNode(ULocationTestReader::StaticClass(), FName(TEXT("Root")))->With(FName(TEXT("Where")), NewObject<UBtCurrentLocationProvider>())));

		const bool bActor = Owner == EOwner::ActorWithRoot;
		EXPECT_EQ(Tree->Tick(0.1), bActor ? EBtResult::Success : EBtResult::Failure);

		const FLines Reads = Tree.TraceLines({EBtTraceKind::ProviderRead});
		// An ASSERT, because the next line indexes the first entry.
		ASSERT_EQ(Reads.Num(), 1);
		EXPECT_TRUE(Reads[0].EndsWith(bActor ? TEXT(" = X=1.000 Y=2.000 Z=3.000") : TEXT(" = Read failed"))) << Reads[0];
		EXPECT_EQ(Tree.Node<ULocationTestReader>(TEXT("Root"))->Read, bActor ? FVector(1.0, 2.0, 3.0) : FVector::ZeroVector);
	}
}
