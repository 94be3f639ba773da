// The context's world look-up and its referenced objects; the world is always the owner's, never the context's own, and a look-up that comes back to the context ends.
#include "BtContext.h"

#include "Templates/GuardValue.h"

UWorld* UBtContext::GetWorld() const
{
	// The owner may ask the context back, directly or through any chain of outers and owners
	// (the owner is the context, or lives inside it); the repeated question answers null, which
	// the owner then passes back as its own answer.
	if (!IsInGameThread() || !IsValid(Owner) || bFindingWorld)
	{
		return nullptr;
	}
	const TGuardValue<bool> Finding(bFindingWorld, true);
	return Owner->GetWorld();
}

void UBtContext::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Owner);
}
