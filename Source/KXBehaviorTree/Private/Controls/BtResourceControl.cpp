// The Resource control: its child runs only while its activation holds the named resource, which the executor releases once the control has exited.

#include "Controls/BtBuiltinControls.h"

#include "BtNodeDefinition.h"
#include "Providers/BtValueProviders.h"

namespace
{
	const TCHAR* const ResourceInputError = TEXT("Missing or wrong-type Resource input.");

	FName ResourceInputName()
	{
		static const FName Name(TEXT("Resource"));
		return Name;
	}
}

bool UBtControl_Resource::ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const
{
	if (!Super::ValidateDeclaration_Implementation(Declaration, Error))
	{
		return false;
	}
	if (Cast<UBtNameProvider>(Declaration->GetProvider(ResourceInputName())) == nullptr)
	{
		Error = ResourceInputError;
		return false;
	}
	return true;
}

EBtResult UBtControl_Resource::Enter_Implementation()
{
	// The compiler admits no declaration without a Name "Resource"; without one nothing is claimed.
	FName Resource;
	if (!ReadInput<UBtNameProvider>(ResourceInputName(), Resource))
	{
		return EBtResult::Failure;
	}
	// None, or a name another activation holds, is not claimed.
	return ClaimResource(Resource) ? EBtResult::Running : EBtResult::Failure;
}
