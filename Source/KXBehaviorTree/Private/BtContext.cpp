// The context's world look-up and its referenced objects; the world is always the owner's, never the context's own.
#include "BtContext.h"

UWorld* UBtContext::GetWorld() const
{
	// An owner that is the context itself would ask the context back.
	if (!IsInGameThread() || !IsValid(Owner) || Owner == this)
	{
		return nullptr;
	}
	return Owner->GetWorld();
}

void UBtContext::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Owner);
}
