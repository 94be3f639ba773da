#pragma once

// Objects ticked once per frame by every game world's frame, after the world's components.

#include "CoreMinimal.h"
#include "Stats/Stats.h"

class UWorld;

/**
 * Registers itself in the global tickable list on construction and leaves it on destruction.
 * A frame ticks each registered object while IsTickable(), skips it while the game is paused
 * unless IsTickableWhenPaused(), and in an editor world ticks only IsTickableInEditor()
 * objects. Objects made during a frame are first ticked in the next one; objects destroyed
 * during a frame are not ticked again.
 */
class FTickableGameObject
{
public:
	FTickableGameObject();
	virtual ~FTickableGameObject();

	FTickableGameObject(const FTickableGameObject&) = delete;
	FTickableGameObject& operator=(const FTickableGameObject&) = delete;

	virtual void Tick(float DeltaTime) = 0;
	virtual bool IsTickable() const { return true; }
	/** The profiler's name for this object; an invalid id by default. */
	virtual TStatId GetStatId() const { return TStatId(); }
	virtual bool IsTickableWhenPaused() const { return false; }
	virtual bool IsTickableInEditor() const { return false; }

	/** One frame of tickables for World with the frame's real DeltaSeconds. */
	static void TickObjects(const UWorld& World, float DeltaSeconds);
};
