/*
 * Carries an actor and its components through play and destruction, using PlayState and
 * bActorIsBeingDestroyed as shared state. DispatchBeginPlay wraps the virtual BeginPlay, which
 * forwards to the components; DestroyForReason ends play, notifies the components and takes the
 * actor out of its world. Component callbacks may call back into the actor, so the state is
 * updated before they run.
 */
#include "GameFramework/Actor.h"

#include "Engine/World.h"

void AActor::BeginPlay()
{
	// Components registered while this runs begin play at registration, so they are skipped here.
	for (int32 Index = 0; Index < OwnedComponents.Num(); ++Index)
	{
		// Indexed with a fresh Num() on each pass, because a component's BeginPlay may register
		// another one and reallocate the array.
		UActorComponent* Component = OwnedComponents[Index];
		// If one component's BeginPlay destroys the actor, DestroyForReason flags the others, so
		// they do not begin play afterwards.
		if (Component != nullptr && !Component->HasBegunPlay() && !Component->IsBeingDestroyed())
		{
			Component->BeginPlay();
		}
	}
}

void AActor::EndPlay(EEndPlayReason::Type EndPlayReason)
{
	for (int32 Index = 0; Index < OwnedComponents.Num(); ++Index)
	{
		UActorComponent* Component = OwnedComponents[Index];
		if (Component != nullptr && Component->HasBegunPlay())
		{
			Component->EndPlay(EndPlayReason);
		}
	}
}

void AActor::DispatchBeginPlay()
{
	if (PlayState != EPlayState::HasNotBegunPlay || bActorIsBeingDestroyed)
	{
		return;
	}
	// Set before the call so that a component added during BeginPlay starts at once, and a Destroy
	// during it still runs EndPlay.
	PlayState = EPlayState::BeginningPlay;
	BeginPlay();
	// BeginPlay may have destroyed the actor, which already ended play.
	if (PlayState == EPlayState::BeginningPlay)
	{
		PlayState = EPlayState::HasBegunPlay;
	}
}

bool AActor::Destroy()
{
	DestroyForReason(EEndPlayReason::Destroyed);
	return true;
}

void AActor::DestroyForReason(EEndPlayReason::Type EndPlayReason)
{
	if (bActorIsBeingDestroyed)
	{
		return;
	}
	// Set first, so a Destroy called from EndPlay or OnComponentDestroyed returns at the check
	// above.
	bActorIsBeingDestroyed = true;
	if (PlayState != EPlayState::HasNotBegunPlay)
	{
		// Reset before EndPlay; DispatchBeginPlay relies on this to notice that its BeginPlay
		// destroyed the actor.
		PlayState = EPlayState::HasNotBegunPlay;
		EndPlay(EndPlayReason);
	}
	// No component registers from here on (see RegisterComponent), so the list is stable.
	for (UActorComponent* Component : OwnedComponents)
	{
		if (Component != nullptr && !Component->bIsBeingDestroyed)
		{
			Component->bIsBeingDestroyed = true;
			Component->OnComponentDestroyed(true);
		}
	}
	// A separate pass, so weak references between sibling components still resolve during every
	// OnComponentDestroyed call.
	for (UActorComponent* Component : OwnedComponents)
	{
		if (Component != nullptr)
		{
			Component->MarkAsGarbage();
		}
	}
	MarkAsGarbage();
	if (UWorld* World = Cast<UWorld>(GetOuter()))
	{
		World->RemoveActor(this);
	}
}

ENetMode AActor::GetNetMode() const
{
	const UWorld* World = GetWorld();
	return World != nullptr ? World->GetNetMode() : NM_Standalone;
}

bool AActor::SetRootComponent(USceneComponent* NewRootComponent)
{
	if (NewRootComponent != nullptr && NewRootComponent->GetOwner() != this)
	{
		return false;
	}
	// Null clears the root; the next scene component to register then takes its place.
	RootComponent = NewRootComponent;
	return true;
}

FVector AActor::GetActorLocation() const
{
	return RootComponent != nullptr ? RootComponent->GetComponentLocation() : FVector::ZeroVector;
}

bool AActor::SetActorLocation(const FVector& NewLocation)
{
	if (RootComponent == nullptr)
	{
		return false;
	}
	RootComponent->SetWorldLocation(NewLocation);
	return true;
}

UActorComponent* AActor::CreateComponent(UClass* Class, FName Name)
{
	if (Class == nullptr || !Class->IsChildOf(UActorComponent::StaticClass()) || bActorIsBeingDestroyed)
	{
		return nullptr;
	}
	UActorComponent* Component = NewObject<UActorComponent>(this, Class, Name);
	if (Component != nullptr)
	{
		Component->RegisterComponent();
	}
	return Component;
}

UActorComponent* AActor::FindComponentByClass(const UClass* Class) const
{
	for (UActorComponent* Component : OwnedComponents)
	{
		if (Component != nullptr && Component->IsA(Class))
		{
			return Component;
		}
	}
	return nullptr;
}

void AActor::AddOwnedComponent(UActorComponent* Component)
{
	// Listed, and made root if needed, before its BeginPlay, so the component can already be found
	// through the actor there.
	OwnedComponents.Add(Component);
	if (RootComponent == nullptr)
	{
		if (USceneComponent* SceneComponent = Cast<USceneComponent>(Component))
		{
			RootComponent = SceneComponent;
		}
	}
	// BeginningPlay counts too; the loop in BeginPlay then skips this component because it has
	// already begun.
	if (PlayState != EPlayState::HasNotBegunPlay)
	{
		Component->BeginPlay();
	}
}

void AActor::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObjects(OwnedComponents);
	Collector.AddReferencedObject(RootComponent);
}
