#pragma once

// Frame and tick vocabulary shared by worlds and components.

#include "CoreMinimal.h"

class UActorComponent;

/** How a world is networked; a world's components and actors read it from the world. */
enum ENetMode
{
	NM_Standalone,
	NM_DedicatedServer,
	NM_ListenServer,
	NM_Client,
	NM_MAX,
};

/** What a frame ticks; the headless loop always ticks everything. */
enum ELevelTick
{
	LEVELTICK_TimeOnly = 0,
	LEVELTICK_ViewportsOnly = 1,
	LEVELTICK_All = 2,
	LEVELTICK_PauseTick = 3,
};

namespace EWorldType
{
	/** Game worlds begin play and tick their actors; editor worlds only tick editor tickables. */
	enum Type
	{
		None,
		Game,
		Editor,
		PIE,
	};
}

/**
 * Per-frame tick settings of one ticking thing. bCanEverTick, bStartWithTickEnabled and
 * TickInterval are configuration, normally set in the owner's constructor; the enabled state
 * and the time gathered toward the next interval tick are run-time state.
 */
struct FTickFunction
{
	/** Never ticks when false, whatever the enabled state says. */
	bool bCanEverTick = false;
	/** Enabled at registration when true. */
	bool bStartWithTickEnabled = true;
	/** Seconds of game time between ticks; 0 or less ticks every frame. */
	float TickInterval = 0.0f;

	/** Enables or disables the tick; has no effect unless bCanEverTick. */
	void SetTickFunctionEnable(bool bInEnabled);
	bool IsTickFunctionEnabled() const { return bTickEnabled; }
	bool IsTickFunctionRegistered() const { return bRegistered; }

	/** Applies bStartWithTickEnabled; done once when the owner registers. */
	void RegisterTickFunction();

	/**
	 * Adds one frame's game time and tells whether the tick is due; OutDeltaTime is the time
	 * since the previous tick (the frame delta when there is no interval). Inline: the frame asks
	 * it of every ticking component.
	 */
	bool ConsumeFrame(float FrameDeltaTime, float& OutDeltaTime)
	{
		TimeSinceLastTick += FrameDeltaTime;
		if (TickInterval > 0.0f && TimeSinceLastTick < TickInterval)
		{
			return false;
		}
		OutDeltaTime = TimeSinceLastTick;
		TimeSinceLastTick = 0.0f;
		return true;
	}

private:
	bool bRegistered = false;
	bool bTickEnabled = false;
	float TimeSinceLastTick = 0.0f;
};

/** The primary tick of an actor component. */
struct FActorComponentTickFunction : FTickFunction
{
	UActorComponent* Target = nullptr;
};
