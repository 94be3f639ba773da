#include "BtSubtree.h"

#include "BtNodeDefinition.h"

UBtNodeDefinition* UBtSubtree::Build() const
{
	return BuildEvent.Dispatch(*this, &ThisClass::Build_Implementation);
}

UBtNodeDefinition* UBtSubtree::Build_Implementation() const
{
	// A subtree class that declares no body makes every compile that places it fail.
	return nullptr;
}
