/*
 * Follows actors and components through spawning, registration, play and destruction, and checks
 * net roles and root components. A logging component appends each lifecycle call to an array owned
 * by the fixture, and the tests compare the array as a whole, so order and repetition matter as
 * much as presence. Registration starts play at once in a running world and otherwise waits for
 * the world to begin. Destruction marks objects as garbage immediately, but their memory stays
 * until the next collection, which is why tests still query destroyed actors.
 */
#include "EngineTestWorld.h"
#include "UObject/GarbageCollection.h"
#include "UObject/WeakObjectPtr.h"

namespace
{
	/** Writes its lifecycle calls into a log that outlives it. */
	class UEngineTestLifecycleComponent : public UActorComponent
	{
		DECLARE_CLASS(UEngineTestLifecycleComponent, UActorComponent, CLASS_None)

	public:
		UEngineTestLifecycleComponent() = default;

		// Not owned, and must outlive the component. It stays null for components created without
		// AddLogged, and those write nothing.
		TArray<FString>* Log = nullptr;

		void BeginPlay() override
		{
			Super::BeginPlay();
			Write(TEXT("BeginPlay"));
		}
		void EndPlay(EEndPlayReason::Type Reason) override
		{
			// Logged before the base class runs, the reverse of BeginPlay, so entries are written
			// while the component is still in play.
			Write(FString::Printf(TEXT("EndPlay %d"), int32(Reason)));
			Super::EndPlay(Reason);
		}
		void OnComponentDestroyed(bool bDestroyingHierarchy) override
		{
			Write(FString::Printf(TEXT("Destroyed %d"), int32(bDestroyingHierarchy)));
			Super::OnComponentDestroyed(bDestroyingHierarchy);
		}

	private:
		void Write(const FString& Entry)
		{
			if (Log != nullptr)
			{
				Log->Add(GetName() + TEXT(" ") + Entry);
			}
		}
	};

	UEngineTestLifecycleComponent* AddLogged(AActor& Actor, const TCHAR* Name, TArray<FString>& Log)
	{
		auto* Component = NewObject<UEngineTestLifecycleComponent>(&Actor, UEngineTestLifecycleComponent::StaticClass(), FName(Name));
		// Must be set before registration, which in a running world calls BeginPlay right away;
		// that entry would otherwise be lost.
		Component->Log = &Log;
		Component->RegisterComponent();
		return Component;
	}
}

class FEngineActor : public FEngineTestWorld
{
protected:
	/** Outlives the world's teardown, which still logs. */
	TArray<FString> Log;
};

TEST_F(FEngineActor, PlayBeginsWithTheWorldOrAtSpawnAndAtRegistrationOnceStarted)
{
	AActor* Early = World->SpawnActor<AActor>();
	AddLogged(*Early, TEXT("A"), Log);
	EXPECT_TRUE(Log.IsEmpty());

	World->BeginPlay();
	World->BeginPlay();
	EXPECT_TRUE(Early->HasActorBegunPlay());
	EXPECT_EQ(Log, (TArray<FString>{TEXT("A BeginPlay")})) << "once, however often the world is told";

	// Registered after play began, so it starts at once without another call on the world.
	AddLogged(*Early, TEXT("B"), Log);
	AActor* Late = World->SpawnActor<AActor>();
	EXPECT_TRUE(Late->HasActorBegunPlay());
	EXPECT_EQ(Log.Last(), FString(TEXT("B BeginPlay")));
	EXPECT_EQ(World->GetActors(), (TArray<AActor*>{Early, Late}));
	EXPECT_EQ(Early->GetWorld(), World);
	EXPECT_EQ(Early->GetComponents()[0]->GetWorld(), World);
}

TEST_F(FEngineActor, DestroyEndsPlayThenDestroysComponentsThenMarksEverythingAsGarbage)
{
	World->BeginPlay();
	AActor* Actor = World->SpawnActor<AActor>();
	UEngineTestLifecycleComponent* First = AddLogged(*Actor, TEXT("First"), Log);
	AddLogged(*Actor, TEXT("Second"), Log);
	const FWeakObjectPtr WeakActor(Actor);
	const FWeakObjectPtr WeakComponent(First);
	// Drops the BeginPlay entries so that the log below holds only the destruction.
	Log.Reset();
	// Clears leftovers now, so the later count falls by this test's objects alone.
	CollectGarbage();

	EXPECT_TRUE(Actor->Destroy());
	// Every component ends play before the first one is destroyed, so none sees a destroyed
	// sibling during EndPlay.
	EXPECT_EQ(Log, (TArray<FString>{TEXT("First EndPlay 0"), TEXT("Second EndPlay 0"), TEXT("First Destroyed 1"), TEXT("Second Destroyed 1")}));
	EXPECT_TRUE(Actor->IsActorBeingDestroyed());
	EXPECT_FALSE(Actor->HasActorBegunPlay());
	EXPECT_FALSE(First->HasBegunPlay());
	EXPECT_FALSE(WeakActor.IsValid()) << "garbage stops resolving at once";
	EXPECT_FALSE(WeakComponent.IsValid());
	EXPECT_TRUE(World->GetActors().IsEmpty());

	Actor->Destroy();
	EXPECT_EQ(Log.Num(), 4) << "a second Destroy does nothing";

	const int32 LiveBefore = GetNumLiveObjects();
	CollectGarbage();
	// One actor plus two components makes three.
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore - 3) << "the actor and both components are reclaimed";
}

TEST_F(FEngineActor, DestroyBeforePlayOnlyDestroysComponents)
{
	AActor* Actor = World->SpawnActor<AActor>();
	AddLogged(*Actor, TEXT("C"), Log);
	Actor->Destroy();
	// Play never began, so no EndPlay is logged.
	EXPECT_EQ(Log, (TArray<FString>{TEXT("C Destroyed 1")}));
	EXPECT_EQ(Actor->CreateComponent<UEngineTestLifecycleComponent>(FName(TEXT("TooLate"))), nullptr);
}

TEST_F(FEngineActor, TheWorldKeepsItsActorsAndTheirComponentsAlive)
{
	AActor* Actor = World->SpawnActor<AActor>();
	USceneComponent* Root = Actor->AddComponent<USceneComponent>();
	const FWeakObjectPtr WeakRoot(Root);
	// Only raw and weak pointers are held here, so the component survives through the world and
	// its actor.
	CollectGarbage();
	EXPECT_TRUE(WeakRoot.IsValid());
	EXPECT_EQ(Actor->GetRootComponent(), Root);
}

TEST_F(FEngineActor, DestroyingTheWorldEndsPlayForEveryActorAndRefusesNewOnes)
{
	World->BeginPlay();
	AddLogged(*World->SpawnActor<AActor>(), TEXT("D"), Log);
	Log.Reset();
	UWorld* Destroyed = World;
	// World belongs to the fixture. Clearing it first leaves the fixture without a pointer to a
	// destroyed world.
	World = nullptr;
	EXPECT_TRUE(FEngineLoop::DestroyWorld(Destroyed));
	EXPECT_EQ(Log, (TArray<FString>{TEXT("D EndPlay 1"), TEXT("D Destroyed 1")})) << "LevelTransition";
	EXPECT_EQ(Destroyed->SpawnActor<AActor>(), nullptr);
	// A second call on the same world reports false and does not tear it down again.
	EXPECT_FALSE(FEngineLoop::DestroyWorld(Destroyed));
}

TEST_F(FEngineActor, AuthorityAndNetModeComeFromTheActorRoleAndTheWorld)
{
	struct FCase
	{
		ENetRole Role;
		ENetMode Mode;
		bool bAuthority;
	};
	// Authority follows the role alone: the last row has a server mode but no role, and so no
	// authority.
	const FCase Cases[] = {
		{ROLE_Authority, NM_Standalone, true},
		{ROLE_Authority, NM_DedicatedServer, true},
		{ROLE_SimulatedProxy, NM_Client, false},
		{ROLE_AutonomousProxy, NM_Client, false},
		{ROLE_None, NM_ListenServer, false},
	};
	AActor* Actor = World->SpawnActor<AActor>();
	auto* Component = Actor->AddComponent<USceneComponent>();
	EXPECT_EQ(Actor->GetLocalRole(), ROLE_Authority) << "actors start with authority";
	for (const FCase& Case : Cases)
	{
		Actor->SetRole(Case.Role);
		World->SetNetMode(Case.Mode);
		EXPECT_EQ(Actor->HasAuthority(), Case.bAuthority) << int32(Case.Role);
		EXPECT_EQ(Actor->GetNetMode(), Case.Mode);
		EXPECT_EQ(Component->GetNetMode(), Case.Mode);
		EXPECT_TRUE(Component->IsNetMode(Case.Mode));
	}

	// This actor was not spawned by a world, so it has none, and its component falls back to
	// standalone.
	AActor* Loose = NewObject<AActor>();
	EXPECT_EQ(Loose->GetWorld(), nullptr);
	EXPECT_EQ(Loose->AddComponent<USceneComponent>()->GetNetMode(), NM_Standalone);
}

TEST_F(FEngineActor, LocationIsTheRootComponentsAndTheFirstSceneComponentBecomesTheRoot)
{
	AActor* Actor = World->SpawnActor<AActor>();
	EXPECT_EQ(Actor->GetActorLocation(), FVector::ZeroVector);
	// Without a root component there is nowhere to store a location, so the call reports failure.
	EXPECT_FALSE(Actor->SetActorLocation(FVector(1, 2, 3)));

	// Added first to show that a component without a transform is passed over when the root is
	// chosen.
	Actor->AddComponent<UEngineTestLifecycleComponent>();
	USceneComponent* Root = Actor->AddComponent<USceneComponent>();
	USceneComponent* Other = Actor->AddComponent<USceneComponent>();
	EXPECT_EQ(Actor->GetRootComponent(), Root);
	EXPECT_EQ(Actor->FindComponentByClass<USceneComponent>(), Root);
	EXPECT_TRUE(Actor->SetActorLocation(FVector(1, 2, 3)));
	EXPECT_EQ(Root->GetComponentLocation(), FVector(1, 2, 3));

	Other->SetWorldLocation(FVector(4, 5, 6));
	// Changing the root moves the actor's reported location from (1, 2, 3) to (4, 5, 6).
	EXPECT_TRUE(Actor->SetRootComponent(Other));
	EXPECT_EQ(Actor->GetActorLocation(), FVector(4, 5, 6));

	USceneComponent* Foreign = World->SpawnActor<AActor>()->AddComponent<USceneComponent>();
	// A component of another actor is refused, and the current root stays in place.
	EXPECT_FALSE(Actor->SetRootComponent(Foreign));
	EXPECT_EQ(Actor->GetRootComponent(), Other);
	EXPECT_EQ(Actor->CreateComponent(UActorComponent::StaticClass()), nullptr) << "abstract";
	EXPECT_EQ(Actor->CreateComponent(AActor::StaticClass()), nullptr) << "not a component";
}
