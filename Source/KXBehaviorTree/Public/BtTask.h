// The base of leaf tasks.
#pragma once

#include "BtRuntimeNode.h"

/** "Leaf base for action/query/task implementations. Execution callbacks arrive with the executor." */
class UBtTask : public UBtRuntimeNode
{
	DECLARE_CLASS(UBtTask, UBtRuntimeNode, CLASS_Abstract)

public:
	UBtTask() = default;
};
