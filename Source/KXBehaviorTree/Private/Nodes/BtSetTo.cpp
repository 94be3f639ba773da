// The built-in value nodes; each reads the owner's world only through the context it was handed.
#include "Nodes/BtSetTo.h"

#include "BtContext.h"
#include "GameFramework/Actor.h"

// ---------------------------------------------------------------------------------------------
// The current location provider

bool UBtCurrentLocationProvider::Evaluate_Implementation(const FBtProviderContext& Inputs, FVector& OutValue) const
{
	const AActor* const Actor = Inputs.Context != nullptr ? Cast<AActor>(Inputs.Context->Owner) : nullptr;
	if (Actor == nullptr || Actor->IsGarbage() || Actor->IsActorBeingDestroyed())
	{
		return false;
	}
	const USceneComponent* const Root = Actor->GetRootComponent();
	OutValue = Root != nullptr ? Root->GetComponentLocation() : FVector::ZeroVector;
	return true;
}
