// The Resource control: its child runs only while its activation holds the named resource, which the executor releases once the control has exited.

#include "Controls/BtBuiltinControls.h"

#include "BtNodeDefinition.h"
#include "Providers/BtValueProviders.h"

namespace
{
	/** Interned once: the resource is read at every entry. */
	const TBtRequiredInput<UBtNameProvider>& ResourceInput()
	{
		static const TBtRequiredInput<UBtNameProvider> Input{FName(TEXT("Resource")), TEXT("Missing or wrong-type Resource input.")};
		return Input;
	}
}

bool UBtControl_Resource::ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const
{
	return Super::ValidateDeclaration_Implementation(Declaration, Error) && ResourceInput().Require(Declaration, Error);
}

EBtResult UBtControl_Resource::Enter_Implementation()
{
	// The compiler admits no declaration without a Name "Resource"; without one nothing is claimed.
	FName Resource;
	if (!ReadInput(ResourceInput(), Resource))
	{
		return EBtResult::Failure;
	}
	// None, or a name another activation holds, is not claimed.
	return ClaimResource(Resource) ? EBtResult::Running : EBtResult::Failure;
}
