#pragma once

// Engine subsystems: one instance of each subsystem class per engine.

#include "CoreUObject.h"
#include "Subsystems/SubsystemCollection.h"

/**
 * Derive from this for a service that lives as long as the engine. The engine creates one
 * instance per concrete class on first request (UEngine::GetEngineSubsystem), calls Initialize
 * once, and calls Deinitialize once when it shuts its subsystems down.
 */
class UEngineSubsystem : public UObject
{
	DECLARE_CLASS(UEngineSubsystem, UObject, CLASS_Abstract)

public:
	UEngineSubsystem() = default;

	/** Set up the service; the base has nothing to set up. */
	virtual void Initialize(FSubsystemCollectionBase& Collection);
	/** Release what Initialize set up; the base has nothing to release. */
	virtual void Deinitialize();
};
