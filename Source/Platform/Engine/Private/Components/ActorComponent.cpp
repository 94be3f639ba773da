/*
 * Binds a component to its nearest actor at construction; registration then caches the world,
 * prepares the tick and joins the actor's components.
 */
#include "Components/ActorComponent.h"

#include "Engine/World.h"
#include "GameFramework/Actor.h"

UActorComponent::UActorComponent()
{
	PrimaryComponentTick.Target = this;
	// The outer must already be set here. Without an actor in the chain the owner stays null, and
	// RegisterComponent does nothing.
	for (UObject* Outer = GetOuter(); Outer != nullptr; Outer = Outer->GetOuter())
	{
		if (AActor* Actor = Cast<AActor>(Outer))
		{
			OwnerPrivate = Actor;
			break;
		}
	}
}

UWorld* UActorComponent::GetWorldUncached() const
{
	return OwnerPrivate != nullptr ? OwnerPrivate->GetWorld() : nullptr;
}

void UActorComponent::RegisterComponent()
{
	if (bRegistered || OwnerPrivate == nullptr || OwnerPrivate->IsActorBeingDestroyed() || IsTemplate() || IsGarbage())
	{
		return;
	}
	bRegistered = true;
	WorldPrivate = OwnerPrivate->GetWorld();
	PrimaryComponentTick.RegisterTickFunction();
	// As in the engine, only a tick that can ever run is registered with the world's frame.
	if (PrimaryComponentTick.bCanEverTick && WorldPrivate != nullptr)
	{
		WorldPrivate->AddTickingComponent(this);
	}
	// Comes last because the actor may begin play on the component at once, which needs its world
	// and tick ready.
	OwnerPrivate->AddOwnedComponent(this);
}

void UActorComponent::BeginPlay()
{
	bHasBegunPlay = true;
}

void UActorComponent::EndPlay(EEndPlayReason::Type)
{
	bHasBegunPlay = false;
}

void UActorComponent::OnComponentDestroyed(bool)
{
}

void UActorComponent::SetComponentTickEnabled(bool bEnabled)
{
	if (!IsTemplate())
	{
		PrimaryComponentTick.SetTickFunctionEnable(bEnabled);
	}
}
