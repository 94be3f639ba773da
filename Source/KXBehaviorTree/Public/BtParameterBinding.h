// One binding of a subtree call: the parameter, the provider supplied for it and the scope it is resolved in.
#pragma once

#include "CoreMinimal.h"
#include "UObject/GarbageCollection.h"

class UBtProvider;

/**
 * Pairs a parameter with a value. It serves as schema entry (value = default), as call-site
 * binding (as authored) and as compiled occurrence binding (value = resolved argument, evaluated
 * in CallerScope).
 */
struct FBtParameterBinding
{
	UBtProvider* Parameter = nullptr;
	UBtProvider* Value = nullptr;
	/** Occurrence index of the scope in which Value is evaluated; -1 when not applicable or top level. */
	int32 CallerScope = -1;
};

/** Reports the providers of a list of bindings to the collector. */
void AddBindingReferences(FReferenceCollector& Collector, TArray<FBtParameterBinding>& Bindings);
