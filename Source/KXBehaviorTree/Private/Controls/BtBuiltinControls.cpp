// Class defaults of the built-in controls that have no file of their own; arity and concurrency are fixed per class.
#include "Controls/BtBuiltinControls.h"

UBtControl_Decorator::UBtControl_Decorator()
{
	MinChildren = 1;
	MaxChildren = 1;
}

UBtControl_Recover::UBtControl_Recover()
{
	MinChildren = 2;
	MaxChildren = 2;
}

UBtControl_Wait::UBtControl_Wait()
{
	MinChildren = 0;
	MaxChildren = 0;
}

UBtControl_Random::UBtControl_Random()
{
	MinChildren = 1;
	MaxChildren = 64;
}
