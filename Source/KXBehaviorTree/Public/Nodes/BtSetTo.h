#pragma once

#include "Providers/BtValueProviders.h"

// ---------------------------------------------------------------------------------------------
// The current location provider

/**
 * The location of the actor that owns the reading instance's context: its root component's world
 * location, or the zero vector when it has no root component. The read fails when the owner is
 * not an actor, or is garbage or being destroyed.
 */
class UBtCurrentLocationProvider : public UBtVectorProvider
{
	DECLARE_CLASS(UBtCurrentLocationProvider, UBtVectorProvider, CLASS_None)

public:
	UBtCurrentLocationProvider() = default;

	bool Evaluate_Implementation(const FBtProviderContext& Inputs, FVector& OutValue) const override;
};
