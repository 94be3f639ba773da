/*
 * Keeps a tick function's enabled state and gathers frame time until its interval has passed.
 */
#include "Engine/EngineBaseTypes.h"

void FTickFunction::SetTickFunctionEnable(bool bInEnabled)
{
	const bool bEnabled = bInEnabled && bCanEverTick;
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

bool FTickFunction::ConsumeFrame(float FrameDeltaTime, float& OutDeltaTime)
{
	TimeSinceLastTick += FrameDeltaTime;
	// With an interval of 0.5 and frames of 0.2, the third call passes on 0.6 and starts again
	// from zero.
	if (TickInterval > 0.0f && TimeSinceLastTick < TickInterval)
	{
		return false;
	}
	OutDeltaTime = TimeSinceLastTick;
	TimeSinceLastTick = 0.0f;
	return true;
}
