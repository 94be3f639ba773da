// Driving instances whose owner let them go: one elapsed-time rule for every holder, and nothing is dropped while it owns work.
#pragma once

#include "CoreMinimal.h"

class UBtInstance;

namespace BtRetiredWork
{
	/**
	 * The elapsed time a released instance is ticked with this frame: 0 while its world is paused,
	 * the world's frame delta otherwise, and max(DeltaTime, 0) without a context or a world.
	 */
	double GetDeltaTime(const UBtInstance& Instance, float DeltaTime);

	/**
	 * Keeps an instance that still owns work when no runtime subsystem can take it: it is held and
	 * ticked every frame, by the same rule as retired instances, until its work is released, then
	 * reset and let go. Owner-less work is thereby never dropped while the engine runs without the
	 * subsystem (before it exists, or after it shut down).
	 */
	void KeepWithoutSubsystem(UBtInstance* Instance);
	/** Number of instances KeepWithoutSubsystem holds. */
	int32 GetKeptWithoutSubsystemCount();
}
