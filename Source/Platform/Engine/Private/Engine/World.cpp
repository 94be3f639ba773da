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
	if (bHasDestroyedTickingComponents)
	{
		RemoveDestroyedTickingComponents();
	}
	// The list only grows during the walk (removals wait), so indices stay valid; components
	// registered during this frame are ticked from the next one.
	++ActorWalkDepth;
	const int32 NumComponents = TickingComponents.Num();
	for (int32 Index = 0; Index < NumComponents; ++Index)
	{
		// Read through the data each time: a tick that registers a component may move the list.
		UActorComponent* Component = TickingComponents.GetData()[Index];
		if (Component == nullptr || !Component->HasBegunPlay() || Component->IsBeingDestroyed() || Component->IsGarbage())
		{
			continue;
		}
		// The rest of an actor destroyed earlier in this frame is not ticked.
		const AActor* Owner = Component->GetOwner();
		if (!Owner->HasActorBegunPlay() || Owner->IsActorBeingDestroyed())
		{
			continue;
		}
		FActorComponentTickFunction& TickFunction = Component->PrimaryComponentTick;
		float ComponentDeltaTime = 0.0f;
		if (TickFunction.IsTickFunctionEnabled() && TickFunction.ConsumeFrame(DeltaTimeSeconds, ComponentDeltaTime))
		{
			Component->TickComponent(ComponentDeltaTime, LEVELTICK_All, &TickFunction);
		}
	}
	--ActorWalkDepth;
	RemovePendingActors();
}

void UWorld::AddTickingComponent(UActorComponent* Component)
{
	TickingComponents.Add(Component);
}

void UWorld::RemoveDestroyedTickingComponents()
{
	check(ActorWalkDepth == 0);
	// Components leave only with their actor, whose destruction marks them as being destroyed.
	TickingComponents.RemoveAll([](const UActorComponent* Component) { return Component == nullptr || Component->IsBeingDestroyed(); });
	bHasDestroyedTickingComponents = false;
}

void UWorld::RemoveActor(AActor* Actor)
{
	// Its components leave the frame's list before the next walk, all such at once.
	bHasDestroyedTickingComponents = true;
	if (ActorWalkDepth > 0)
	{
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
	// The collector clears references to components it reclaims, so the list never dangles.
	Collector.AddReferencedObjects(TickingComponents);
	if (ActorWalkDepth == 0)
	{
		// References to reclaimed actors and components were cleared by the collector.
		Actors.Remove(nullptr);
		TickingComponents.Remove(nullptr);
	}
}
