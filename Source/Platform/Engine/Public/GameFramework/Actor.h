#pragma once

// Actors: the objects placed in a world, owning components.

#include "CoreUObject.h"
#include "Components/ActorComponent.h"
#include "Components/SceneComponent.h"
#include "Engine/EngineTypes.h"

class UWorld;

/**
 * An object that lives in a world (its outer, see UWorld::SpawnActor) and owns components.
 * Play begins for the actor and its components when its world begins play, or at spawn in a
 * world that already has. Destroy ends play, tells the components, and marks the actor and its
 * components as garbage so that weak references stop resolving at once.
 */
class AActor : public UObject
{
	DECLARE_CLASS(AActor, UObject, CLASS_None)

public:
	AActor() = default;

	/** Begins play on the components that have not yet. Overrides must call Super. */
	virtual void BeginPlay();
	/** Ends play on the components that have begun. Overrides must call Super. */
	virtual void EndPlay(EEndPlayReason::Type EndPlayReason);

	/** Runs BeginPlay once, unless play already began or the actor is being destroyed. */
	void DispatchBeginPlay();
	bool HasActorBegunPlay() const { return PlayState == EPlayState::HasBegunPlay; }
	bool IsActorBeginningPlay() const { return PlayState == EPlayState::BeginningPlay; }

	/**
	 * Ends play (Destroyed) when it began, calls OnComponentDestroyed on every component, then
	 * marks the components and the actor as garbage and leaves the world. Returns true; a second
	 * call does nothing.
	 */
	bool Destroy();
	bool IsActorBeingDestroyed() const { return bActorIsBeingDestroyed; }

	ENetRole GetLocalRole() const { return Role; }
	void SetRole(ENetRole InRole) { Role = InRole; }
	bool HasAuthority() const { return Role == ROLE_Authority; }
	/** The world's net mode; standalone outside a world. */
	ENetMode GetNetMode() const;

	USceneComponent* GetRootComponent() const { return RootComponent; }
	/** Only a component owned by this actor (or null) can become the root. */
	bool SetRootComponent(USceneComponent* NewRootComponent);
	/** The root component's location; the zero vector without a root component. */
	FVector GetActorLocation() const;
	/** Moves the root component; false without a root component. */
	bool SetActorLocation(const FVector& NewLocation);

	/**
	 * Creates a component of Class owned by this actor and registers it. The first scene
	 * component registered on an actor without a root becomes its root. Null for a class that
	 * is not a concrete component class, and on an actor being destroyed.
	 */
	UActorComponent* CreateComponent(UClass* Class, FName Name = NAME_None);
	template <typename T>
	T* CreateComponent(FName Name)
	{
		return static_cast<T*>(CreateComponent(T::StaticClass(), Name));
	}
	template <typename T>
	T* AddComponent()
	{
		return CreateComponent<T>(NAME_None);
	}

	/** Registered components, in registration order. */
	const TArray<UActorComponent*>& GetComponents() const { return OwnedComponents; }
	UActorComponent* FindComponentByClass(const UClass* Class) const;
	template <typename T>
	T* FindComponentByClass() const
	{
		return static_cast<T*>(FindComponentByClass(T::StaticClass()));
	}

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	friend class UActorComponent;
	friend class UWorld;

	enum class EPlayState : uint8
	{
		HasNotBegunPlay,
		BeginningPlay,
		HasBegunPlay,
	};

	void AddOwnedComponent(UActorComponent* Component);
	/** Destroy with the given reason for ending play; the world uses it when it is torn down. */
	void DestroyForReason(EEndPlayReason::Type EndPlayReason);

	TArray<UActorComponent*> OwnedComponents;
	USceneComponent* RootComponent = nullptr;
	ENetRole Role = ROLE_Authority;
	EPlayState PlayState = EPlayState::HasNotBegunPlay;
	bool bActorIsBeingDestroyed = false;
};
