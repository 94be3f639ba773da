// The control base's native events and arity check; arity is checked on the class default before any instance exists.
#include "BtControl.h"

#include "BtNodeDefinition.h"

namespace
{
	/** The most children any control accepts; a larger MaxChildren invalidates every declaration. */
	constexpr int32 MaxControlChildren = 4096;
}

bool UBtControl::ProbeChildren_Implementation() const
{
	return true;
}

EBtResult UBtControl::CheckStatus_Implementation() const
{
	return EBtResult::Running;
}

EBtResult UBtControl::EvaluateChildren_Implementation(bool bAllowWork)
{
	(void)bAllowWork;
	return EBtResult::Running;
}

bool UBtControl::ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const
{
	const bool bBoundsValid = MinChildren >= 0 && MaxChildren >= MinChildren && MaxChildren <= MaxControlChildren;
	if (Declaration != nullptr && bBoundsValid)
	{
		const int32 ChildCount = Declaration->GetChildren().Num();
		if (ChildCount >= MinChildren && ChildCount <= MaxChildren)
		{
			return true;
		}
	}
	Error = FString::Printf(TEXT("Control requires %d..%d children."), MinChildren, MaxChildren);
	return false;
}
