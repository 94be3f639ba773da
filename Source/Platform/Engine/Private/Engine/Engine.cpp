/*
 * Creates engine subsystems on first request, one per class, and shuts them down together; it also
 * creates and destroys worlds. Subsystems finds an instance by its class, while
 * InitializedSubsystems records the order in which initialization finished, which shutdown walks
 * backwards. Reporting both, and the worlds, to the collector keeps them alive.
 */
#include "Engine/Engine.h"

#include "Engine/World.h"

UEngine* GEngine = nullptr;

UEngineSubsystem* UEngine::GetEngineSubsystemBase(UClass* SubsystemClass)
{
	if (!IsInGameThread() || SubsystemClass == nullptr)
	{
		return nullptr;
	}
	if (UEngineSubsystem* const* Existing = Subsystems.Find(SubsystemClass))
	{
		return *Existing;
	}
	// Tested after the lookup, so during shutdown existing subsystems still resolve but no new one
	// is made.
	if (bSubsystemsShutDown || !SubsystemClass->IsChildOf(UEngineSubsystem::StaticClass()) || !SubsystemClass->IsConcrete())
	{
		return nullptr;
	}
	UEngineSubsystem* Subsystem = NewObject<UEngineSubsystem>(this, SubsystemClass);
	if (Subsystem == nullptr)
	{
		return nullptr;
	}
	// Registered before Initialize, so a subsystem that asks for itself gets itself back.
	Subsystems.Add(SubsystemClass, Subsystem);
	FSubsystemCollectionBase Collection(*this);
	Subsystem->Initialize(Collection);
	// Added only after Initialize returns: if A first requests B while initializing, the list
	// reads B, A, and shutdown deinitializes A before B.
	InitializedSubsystems.Add(Subsystem);
	return Subsystem;
}

void UEngine::ShutdownSubsystems()
{
	if (bSubsystemsShutDown)
	{
		return;
	}
	bSubsystemsShutDown = true;
	for (int32 Index = InitializedSubsystems.Num() - 1; Index >= 0; --Index)
	{
		if (UEngineSubsystem* Subsystem = InitializedSubsystems[Index])
		{
			Subsystem->Deinitialize();
		}
	}
	InitializedSubsystems.Empty();
	Subsystems.Empty();
}

UWorld* UEngine::CreateWorld(FName Name, EWorldType::Type WorldType)
{
	UWorld* World = NewObject<UWorld>(GetTransientPackage(), UWorld::StaticClass(), Name);
	World->WorldType = WorldType;
	Worlds.Add(World);
	return World;
}

bool UEngine::DestroyWorld(UWorld* World, EEndPlayReason::Type EndPlayReason)
{
	if (World == nullptr || World->IsTicking() || !Worlds.Contains(World))
	{
		return false;
	}
	// Teardown runs before the garbage mark, so the mark does not yet hide the world while its
	// actors are destroyed.
	World->TearDown(EndPlayReason);
	Worlds.RemoveSingle(World);
	World->MarkAsGarbage();
	return true;
}

void UEngine::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObjects(Subsystems);
	Collector.AddReferencedObjects(InitializedSubsystems);
	Collector.AddReferencedObjects(Worlds);
}
