/*
 * Spawns a world's actors, starts their play, ticks their components and tears them down. Loops
 * over Actors raise ActorWalkDepth, which makes RemoveActor leave the array unchanged; when the
 * outermost loop ends, RemovePendingActors drops the actors being destroyed. Play must have begun
 * before components tick, and once TearDown starts the world accepts no new spawn, play or tick.
 */
#include "Engine/World.h"

#include "GameFramework/Actor.h"
#include "Tickable.h"

AActor* UWorld::SpawnActor(UClass* Class, FName Name)
{
	if (Class == nullptr || !Class->IsChildOf(AActor::StaticClass()) || bTornDown || IsGarbage())
	{
		return nullptr;
	}
	AActor* Actor = NewObject<AActor>(this, Class, Name);
	if (Actor == nullptr)
	{
		return nullptr;
	}
	Actors.Add(Actor);
	if (bBegunPlay)
	{
		Actor->DispatchBeginPlay();
	}
	return Actor;
}

void UWorld::BeginPlay()
{
	if (bBegunPlay || !IsGameWorld() || bTornDown)
	{
		return;
	}
	bBegunPlay = true;
	// Actors spawned from here on begin play at spawn, so a second dispatch is a no-op.
	++ActorWalkDepth;
	// Num is read again on each pass, so actors spawned during a BeginPlay are visited too.
	for (int32 Index = 0; Index < Actors.Num(); ++Index)
	{
		if (AActor* Actor = Actors[Index])
		{
			Actor->DispatchBeginPlay();
		}
	}
	--ActorWalkDepth;
	RemovePendingActors();
}

void UWorld::Tick(float DeltaSeconds)
{
	if (bTicking || bTornDown)
	{
		return;
	}
	bTicking = true;
	DeltaTimeSeconds = bPaused ? 0.0f : DeltaSeconds;
	TimeSeconds += DeltaTimeSeconds;
	if (!bPaused && bBegunPlay)
	{
		TickActorComponents();
	}
	// Gets the raw DeltaSeconds, not the zeroed DeltaTimeSeconds, and runs even while the world is
	// paused or has not begun play.
	FTickableGameObject::TickObjects(*this, DeltaSeconds);
	bTicking = false;
}

void UWorld::TickActorComponents()
{
	// Actors and components only grow during the walk (removals wait), so indices stay valid;
	// those added during this frame are ticked from the next one.
	++ActorWalkDepth;
	const int32 NumActors = Actors.Num();
	for (int32 ActorIndex = 0; ActorIndex < NumActors; ++ActorIndex)
	{
		AActor* Actor = Actors[ActorIndex];
		if (Actor == nullptr || !Actor->HasActorBegunPlay() || Actor->IsActorBeingDestroyed())
		{
			continue;
		}
		const int32 NumComponents = Actor->OwnedComponents.Num();
		for (int32 ComponentIndex = 0; ComponentIndex < NumComponents && !Actor->IsActorBeingDestroyed(); ++ComponentIndex)
		{
			UActorComponent* Component = Actor->OwnedComponents[ComponentIndex];
			if (Component == nullptr || !Component->HasBegunPlay() || Component->IsBeingDestroyed() || Component->IsGarbage())
			{
				continue;
			}
			FActorComponentTickFunction& TickFunction = Component->PrimaryComponentTick;
			float ComponentDeltaTime = 0.0f;
			// The enabled test comes first, so a disabled function gathers no time.
			if (TickFunction.IsTickFunctionEnabled() && TickFunction.ConsumeFrame(DeltaTimeSeconds, ComponentDeltaTime))
			{
				Component->TickComponent(ComponentDeltaTime, LEVELTICK_All, &TickFunction);
			}
		}
	}
	--ActorWalkDepth;
	RemovePendingActors();
}

void UWorld::RemoveActor(AActor* Actor)
{
	if (ActorWalkDepth > 0)
	{
		// The actor itself is not recorded: the later sweep finds it by IsActorBeingDestroyed.
		bHasPendingRemovals = true;
		return;
	}
	Actors.RemoveSingle(Actor);
}

void UWorld::RemovePendingActors()
{
	if (ActorWalkDepth == 0 && bHasPendingRemovals)
	{
		Actors.RemoveAll([](const AActor* Actor) { return Actor == nullptr || Actor->IsActorBeingDestroyed(); });
		bHasPendingRemovals = false;
	}
}

void UWorld::TearDown(EEndPlayReason::Type EndPlayReason)
{
	// Set before the loop so that SpawnActor refuses actors requested while others are being
	// destroyed.
	bTornDown = true;
	++ActorWalkDepth;
	for (int32 Index = 0; Index < Actors.Num(); ++Index)
	{
		if (AActor* Actor = Actors[Index])
		{
			Actor->DestroyForReason(EndPlayReason);
		}
	}
	--ActorWalkDepth;
	RemovePendingActors();
	bBegunPlay = false;
}

void UWorld::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObjects(Actors);
	// Removing entries during a walk would shift the indices, so cleared ones stay as nulls, which
	// the loops skip.
	if (ActorWalkDepth == 0)
	{
		// References to reclaimed actors were cleared by the collector.
		Actors.Remove(nullptr);
	}
}
