// The subtree class base; its body runs as its one child.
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

bool UBtSubtree::ProbeChildren_Implementation() const
{
	return ProbeChild(0);
}

EBtResult UBtSubtree::EvaluateChildren_Implementation(bool bAllowWork)
{
	return EvaluateChild(0, bAllowWork);
}
