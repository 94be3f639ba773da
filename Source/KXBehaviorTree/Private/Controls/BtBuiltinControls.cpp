// Class defaults of the built-in controls that have no file of their own; arity and concurrency are fixed per class.
#include "Controls/BtBuiltinControls.h"

UBtControl_Random::UBtControl_Random()
{
	MinChildren = 1;
	MaxChildren = 64;
}
