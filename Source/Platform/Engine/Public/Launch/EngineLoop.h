#pragma once

// The headless engine: start-up, shutdown and the frame loop of a game without a window.

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"

class UWorld;

/**
 * Startup and Shutdown may each be called any number of times: a second Startup while running
 * and a Shutdown while stopped do nothing, and a Shutdown followed by a Startup gives a fresh
 * engine.
 */
class FEngineLoop
{
public:
	/**
	 * Makes the calling thread the game thread, applies the trace configuration from the
	 * environment, creates GEngine and starts the registered modules.
	 */
	static void Startup();

	/**
	 * Tears down every world (actors end play with Quit), shuts down the engine subsystems and
	 * the modules, clears GEngine and collects garbage, which reclaims everything the engine
	 * kept alive.
	 */
	static void Shutdown();

	static bool IsRunning();

	/** A new world of the running engine; null when the engine is not running. */
	static UWorld* CreateWorld(FName Name = NAME_None, EWorldType::Type WorldType = EWorldType::Game);
	/** UEngine::DestroyWorld on the running engine; false when it is not running. */
	static bool DestroyWorld(UWorld* World);

	/** One frame of World: its components, then the tickable objects. */
	static void Tick(UWorld& World, float DeltaSeconds);
	/** FrameCount frames of DeltaSeconds each. */
	static void RunFrames(UWorld& World, int32 FrameCount, float DeltaSeconds);
};
