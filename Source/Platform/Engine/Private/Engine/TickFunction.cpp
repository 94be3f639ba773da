/*
 * Switches a tick on or off, within what bCanEverTick allows.
 */
#include "Engine/EngineBaseTypes.h"

void FTickFunction::SetTickFunctionEnable(bool bInEnabled)
{
	const bool bEnabled = bInEnabled && bCanEverTick;
	// Enabling a tick that already runs keeps its accumulated time.
	if (bEnabled && !bTickEnabled)
	{
		TimeSinceLastTick = 0.0f;
	}
	bTickEnabled = bEnabled;
}

void FTickFunction::RegisterTickFunction()
{
	if (!bRegistered)
	{
		bRegistered = true;
		SetTickFunctionEnable(bStartWithTickEnabled || bTickEnabled);
	}
}
