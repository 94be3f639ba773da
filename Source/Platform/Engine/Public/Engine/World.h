#pragma once

// Worlds: the actors of one game, its clock and its frame.

#include "CoreUObject.h"
#include "Engine/EngineTypes.h"

class AActor;

/**
 * A world holds its actors (their outer), keeps game time and runs frames. Worlds are made and
 * torn down by the engine (UEngine::CreateWorld / DestroyWorld). Objects inside a world find it
 * through GetWorld(); the world's own GetWorld() is itself.
 */
class UWorld : public UObject
{
	DECLARE_CLASS(UWorld, UObject, CLASS_None)

public:
	UWorld() = default;

	UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }

	EWorldType::Type GetWorldType() const { return WorldType; }
	/** Game and play-in-editor worlds play; editor worlds never begin play. */
	bool IsGameWorld() const { return WorldType == EWorldType::Game || WorldType == EWorldType::PIE; }

	/**
	 * Creates an actor of Class in this world; it begins play at once when the world has.
	 * Null for a class that is not a concrete actor class, and in a torn-down world.
	 */
	AActor* SpawnActor(UClass* Class, FName Name = NAME_None);
	template <typename T>
	T* SpawnActor(FName Name = NAME_None)
	{
		return static_cast<T*>(SpawnActor(T::StaticClass(), Name));
	}

	/** The world's actors in spawn order; destroyed actors leave at once, or at the end of the frame that destroyed them. */
	const TArray<AActor*>& GetActors() const { return Actors; }

	bool IsPaused() const { return bPaused; }
	void SetPaused(bool bInPaused) { bPaused = bInPaused; }

	/** Game seconds of the current frame: 0 while paused. */
	float GetDeltaSeconds() const { return DeltaTimeSeconds; }
	/** Game seconds since the world was made; stands still while paused. */
	double GetTimeSeconds() const { return TimeSeconds; }

	ENetMode GetNetMode() const { return NetMode; }
	void SetNetMode(ENetMode InNetMode) { NetMode = InNetMode; }

	/** Begins play on every actor and its components (game worlds only, once). */
	void BeginPlay();
	bool HasBegunPlay() const { return bBegunPlay; }

	/**
	 * One frame: sets the frame's game delta (0 while paused), advances game time, ticks every
	 * tick-enabled component of every playing actor (not while paused), in the order the components
	 * registered, then ticks the tickable objects with the real DeltaSeconds. A frame started from
	 * inside a frame does nothing.
	 */
	void Tick(float DeltaSeconds);
	bool IsTicking() const { return bTicking; }

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	friend class AActor;
	friend class UActorComponent;
	friend class UEngine;

	void TickActorComponents();
	/** A registered component that can ever tick joins the frame's list. */
	void AddTickingComponent(UActorComponent* Component);
	/** Drops the components of destroyed actors from the frame's list; outside walks only. */
	void RemoveDestroyedTickingComponents();
	/** Leaves the actor list now, or after the current walk over it. */
	void RemoveActor(AActor* Actor);
	void RemovePendingActors();
	/** Destroys every actor with the given end-of-play reason; no actor can be spawned after. */
	void TearDown(EEndPlayReason::Type EndPlayReason);

	TArray<AActor*> Actors;
	/**
	 * The components that can ever tick, in registration order: a frame walks this one list rather
	 * than every actor's components, most of which never tick. Those of destroyed actors leave it
	 * before the next frame's walk.
	 */
	TArray<UActorComponent*> TickingComponents;
	EWorldType::Type WorldType = EWorldType::Game;
	ENetMode NetMode = NM_Standalone;
	double TimeSeconds = 0.0;
	float DeltaTimeSeconds = 0.0f;
	/** Walks over Actors in progress; removals wait until it is back to 0. */
	int32 ActorWalkDepth = 0;
	bool bHasPendingRemovals = false;
	/** An actor was destroyed since TickingComponents was last cleaned. */
	bool bHasDestroyedTickingComponents = false;
	bool bPaused = false;
	bool bBegunPlay = false;
	bool bTicking = false;
	bool bTornDown = false;
};
