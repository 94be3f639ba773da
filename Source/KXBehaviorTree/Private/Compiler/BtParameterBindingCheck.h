// The call-binding and provider-use checks of the compiler; they read the table built so far and change nothing.
#pragma once

#include "CoreUObject.h"
#include "BtDefinition.h"

class UBtNodeDefinition;
class UBtParameters;
class UBtProvider;

namespace BtParameterBindingCheck
{
	/** Longest accepted forwarding chain: each hop moves one call outwards. */
	constexpr int32 MaxForwardingHops = 127;

	/**
	 * Checks that Provider, used in Scope, ends in a real value source of its family: a parameter
	 * is followed to the binding of the nearest enclosing call of its schema, hop by hop, and
	 * every provider on the way must be writable when bRequireWritable is set. Table is the
	 * occurrence table built so far; every call on the current ancestor path is complete in it.
	 * On failure OutError holds the message without path or name.
	 */
	bool ValidateProviderUse(const TArray<FBtNodeOccurrence>& Table, const UBtProvider* Provider, int32 Scope, bool bRequireWritable, FString& OutError);
}

/**
 * Turns the bindings of a call declaration plus the schema defaults into the call occurrence's
 * bindings: one per schema entry, in schema order, each argument checked in the caller's scope.
 * Keeps its look-up tables between calls so that a compile allocates them once.
 */
class FBtCallBindingResolver
{
public:
	/**
	 * Fills OutBindings (emptied first) for a call declared by Call, running in CallerScope, whose
	 * definition has Schema. On failure returns false with OutError holding the message to put
	 * after the call's path and ": ".
	 */
	bool Resolve(const TArray<FBtNodeOccurrence>& Table, const UBtNodeDefinition& Call, const UBtParameters& Schema, int32 CallerScope,
		TArray<FBtParameterBinding>& OutBindings, FString& OutError);

private:
	TSet<const UBtProvider*> SchemaParameters;
	/** Parameter -> argument of its binding on the call; a null argument is kept as given. */
	TMap<const UBtProvider*, UBtProvider*> BoundArguments;
};
