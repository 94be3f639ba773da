#pragma once

#include "BtTask.h"
#include "Providers/BtValueProviders.h"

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

/** Produces the location of the context's owning actor. */
class UBtCurrentLocationProvider : public UBtVectorProvider
{
	DECLARE_CLASS(UBtCurrentLocationProvider, UBtVectorProvider, CLASS_None)

public:
	UBtCurrentLocationProvider() = default;
};
