// The guard base's default checks; guards run on their class defaults and never change state.
#include "BtGuard.h"

#include "BtContext.h"

bool UBtGuard::CanEnter(UBtContext* Context) const
{
	return CanEnterEvent.Dispatch(*this, &ThisClass::CanEnter_Implementation, Context);
}

bool UBtGuard::CanContinue(UBtContext* Context) const
{
	return CanContinueEvent.Dispatch(*this, &ThisClass::CanContinue_Implementation, Context);
}

bool UBtGuard::CanEnter_Implementation(UBtContext* Context) const
{
	(void)Context;
	return true;
}

bool UBtGuard::CanContinue_Implementation(UBtContext* Context) const
{
	(void)Context;
	return true;
}
