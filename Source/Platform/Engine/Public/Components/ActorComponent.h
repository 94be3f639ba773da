#pragma once

// The base of every component an actor owns.

#include "CoreUObject.h"
#include "Engine/EngineTypes.h"
#include "Engine/World.h"

class AActor;
class UWorld;

/**
 * A piece of behaviour owned by an actor (its first actor outer). Components are created
 * through AActor::CreateComponent / AddComponent, or made with NewObject inside an actor and
 * then registered with RegisterComponent. A registered component begins play with its actor
 * (at once when the actor already has), is ticked by the world while its tick is enabled,
 * and ends play when the actor does.
 */
class UActorComponent : public UObject
{
	DECLARE_CLASS(UActorComponent, UObject, CLASS_Abstract)

public:
	UActorComponent();

	/** Tick settings; set bCanEverTick and friends in the constructor. */
	FActorComponentTickFunction PrimaryComponentTick;

	AActor* GetOwner() const { return OwnerPrivate; }
	template <typename T>
	T* GetOwner() const
	{
		return Cast<T>(GetOwner());
	}

	/** The owner's world; kept from registration on, since an actor never changes worlds. */
	UWorld* GetWorld() const override { return WorldPrivate != nullptr ? WorldPrivate : GetWorldUncached(); }
	/** The world's net mode; standalone outside a world. */
	ENetMode GetNetMode() const
	{
		const UWorld* World = UActorComponent::GetWorld();
		return World != nullptr ? World->GetNetMode() : NM_Standalone;
	}
	bool IsNetMode(ENetMode Mode) const { return GetNetMode() == Mode; }

	/**
	 * Adds the component to its owner's components and sets up its tick; begins play at once
	 * when the owner has begun play. Without an owner, on an owner being destroyed, or a second
	 * time, nothing happens.
	 */
	void RegisterComponent();
	bool IsRegistered() const { return bRegistered; }

	bool HasBegunPlay() const { return bHasBegunPlay; }
	/** Set once its actor started tearing it down. */
	bool IsBeingDestroyed() const { return bIsBeingDestroyed; }

	/** Overrides must call Super. */
	virtual void BeginPlay();
	/** Overrides must call Super. */
	virtual void EndPlay(EEndPlayReason::Type EndPlayReason);
	/** Called once when the owning actor is destroyed, after EndPlay. */
	virtual void OnComponentDestroyed(bool bDestroyingHierarchy);
	/** Called by the world's frame while the tick is enabled; DeltaTime is game seconds. The base does nothing, inline, since every override calls it. */
	virtual void TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction)
	{
		(void)DeltaTime;
		(void)TickType;
		(void)ThisTickFunction;
	}

	/** Has no effect unless PrimaryComponentTick.bCanEverTick. */
	void SetComponentTickEnabled(bool bEnabled);
	bool IsComponentTickEnabled() const { return PrimaryComponentTick.IsTickFunctionEnabled(); }
	void SetComponentTickInterval(float TickInterval) { PrimaryComponentTick.TickInterval = TickInterval; }

private:
	friend class AActor;

	UWorld* GetWorldUncached() const;

	AActor* OwnerPrivate = nullptr;
	/** The owner's world, set at registration; the outer chain keeps it alive as long as this component. */
	UWorld* WorldPrivate = nullptr;
	bool bRegistered = false;
	bool bHasBegunPlay = false;
	bool bIsBeingDestroyed = false;
};
