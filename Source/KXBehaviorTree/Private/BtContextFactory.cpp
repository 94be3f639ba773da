// The default context factory: a context is made only for a live owner, and always names that owner.
#include "BtContextFactory.h"

#include "BtContext.h"
#include "GameFramework/Actor.h"

namespace
{
	const TCHAR* const ValidOwnerRequired = TEXT("Context requires a valid owner.");
}

UBtContext* UBtContextFactory::CreateContext(AActor* Owner, FString& Error) const
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	return CreateContextEvent.Dispatch(*this, &UBtContextFactory::CreateContext_Implementation, Owner, Error);
}

UBtContext* UBtContextFactory::CreateContext_Implementation(AActor* Owner, FString& Error) const
{
	if (!IsValid(Owner))
	{
		Error = ValidOwnerRequired;
		return nullptr;
	}
	UBtContext* Context = NewObject<UBtContext>(GetTransientPackage());
	Context->Owner = Owner;
	return Context;
}
