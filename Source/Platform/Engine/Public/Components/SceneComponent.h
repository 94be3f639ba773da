#pragma once

// A component with a place in the world.

#include "Components/ActorComponent.h"

/**
 * A component with a world location. Components are not attached to one another here, so the
 * world location is the component's own.
 */
class USceneComponent : public UActorComponent
{
	DECLARE_CLASS(USceneComponent, UActorComponent, CLASS_None)

public:
	USceneComponent() = default;

	const FVector& GetComponentLocation() const { return WorldLocation; }
	void SetWorldLocation(const FVector& NewLocation) { WorldLocation = NewLocation; }

private:
	FVector WorldLocation = FVector::ZeroVector;
};
