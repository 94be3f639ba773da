// Subtree nodes: a class whose class default builds the body in code, run as a pass-through of that body.
#pragma once

#include "BtControl.h"

class UBtNodeDefinition;

/**
 * A node whose body is declared in code by its class default object. The compiler asks Build
 * once per class per compile and compiles the result as the node's only child.
 */
class UBtSubtree : public UBtControl
{
	DECLARE_CLASS(UBtSubtree, UBtControl, CLASS_Abstract)

public:
	UBtSubtree() = default;

	static inline const TNativeEvent<UBtNodeDefinition*(const UBtSubtree&)> BuildEvent{TEXT("Build")};

	/** "Declaration only: do not read a world/actor or store mutable data on the CDO." */
	UBtNodeDefinition* Build() const;
	virtual UBtNodeDefinition* Build_Implementation() const;

	// The compiled body is this node's only child and runs in its place.
	bool ProbeChildren_Implementation() const override;
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};
