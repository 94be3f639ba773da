#pragma once

// Handed to a subsystem's Initialize so that it can bring up the subsystems it depends on.

#include "CoreMinimal.h"

class UClass;
class UEngine;
class UEngineSubsystem;

class FSubsystemCollectionBase
{
public:
	/** The engine's instance of SubsystemClass, created and initialized first when needed. */
	UEngineSubsystem* InitializeDependency(UClass* SubsystemClass);
	template <typename T>
	T* InitializeDependency()
	{
		return static_cast<T*>(InitializeDependency(T::StaticClass()));
	}

private:
	friend class UEngine;
	explicit FSubsystemCollectionBase(UEngine& InEngine) : Engine(InEngine) {}

	UEngine& Engine;
};
