// The built-in SetTo task and the current-location provider.
#pragma once

#include "BtTask.h"
#include "Providers/BtValueProviders.h"

// ---------------------------------------------------------------------------------------------
// SetTo

/**
 * "Samples Source exactly once in Enter, then attempts one explicit Destination write."
 *
 * Copies the value of its "Source" input into its "Destination" slot and finishes at once:
 * Success when the read and the write both succeeded, Failure otherwise. Compiles only when both
 * inputs are set, Destination is writable and both are of the same family.
 */
class UBtSetTo : public UBtTask
{
	DECLARE_CLASS(UBtSetTo, UBtTask, CLASS_None)

public:
	UBtSetTo() = default;

	bool ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const override;
	EBtResult Enter_Implementation() override;
};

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
