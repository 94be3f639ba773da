/*
 * Supplies empty default hooks for engine subsystems and forwards dependency requests to the
 * engine's create-on-demand lookup.
 */
#include "Subsystems/EngineSubsystem.h"

#include "Engine/Engine.h"

void UEngineSubsystem::Initialize(FSubsystemCollectionBase&)
{
}

void UEngineSubsystem::Deinitialize()
{
}

UEngineSubsystem* FSubsystemCollectionBase::InitializeDependency(UClass* SubsystemClass)
{
	return Engine.GetEngineSubsystemBase(SubsystemClass);
}
