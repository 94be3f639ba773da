#pragma once

// The engine object: owner of the worlds and of the engine subsystems.

#include "CoreUObject.h"
#include "Engine/EngineTypes.h"
#include "Subsystems/EngineSubsystem.h"

class UWorld;

class UEngine : public UObject
{
	DECLARE_CLASS(UEngine, UObject, CLASS_None)

public:
	UEngine() = default;

	/**
	 * The engine's one instance of SubsystemClass, created and initialized on first request.
	 * Null for a class that is not a concrete engine subsystem, after ShutdownSubsystems, and
	 * off the game thread.
	 */
	UEngineSubsystem* GetEngineSubsystemBase(UClass* SubsystemClass);
	template <typename T>
	T* GetEngineSubsystem()
	{
		return Cast<T>(GetEngineSubsystemBase(T::StaticClass()));
	}

	/** Deinitializes every subsystem, last initialized first, and lets them go. */
	void ShutdownSubsystems();

	/** A new world kept alive by the engine until DestroyWorld. */
	UWorld* CreateWorld(FName Name = NAME_None, EWorldType::Type WorldType = EWorldType::Game);
	/**
	 * Destroys every actor of the world with EndPlayReason, drops the world and marks it as
	 * garbage. Refused (false) for a world that is not this engine's or is in its frame.
	 */
	bool DestroyWorld(UWorld* World, EEndPlayReason::Type EndPlayReason = EEndPlayReason::LevelTransition);
	const TArray<UWorld*>& GetWorlds() const { return Worlds; }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	TMap<UClass*, UEngineSubsystem*> Subsystems;
	/** In the order their Initialize returned, so dependencies come before their users. */
	TArray<UEngineSubsystem*> InitializedSubsystems;
	TArray<UWorld*> Worlds;
	bool bSubsystemsShutDown = false;
};

/** The running engine; null until the engine starts (FEngineLoop::Startup) and after it stops. */
extern UEngine* GEngine;
