/*
 * Starts and stops the engine and forwards world and frame calls to it, with a non-null GEngine
 * meaning that it is running. Shutdown takes things down from the most dependent to the least:
 * worlds, subsystems, modules, then the engine object. Startup and Shutdown return early when
 * there is nothing to do.
 */
#include "Launch/EngineLoop.h"

#include "Engine/Engine.h"
#include "Engine/World.h"
#include "Trace/Trace.h"
#include "UObject/GarbageCollection.h"

void FEngineLoop::Startup()
{
	if (GEngine != nullptr)
	{
		return;
	}
	FGameThread::SetCurrentThreadAsGameThread();
	FTraceChannels::ApplyEnvironment();
	UEngine* Engine = NewObject<UEngine>(GetTransientPackage(), UEngine::StaticClass(), FName(TEXT("Engine")));
	// GEngine is a plain pointer, so the root set is what keeps the engine from being collected.
	Engine->AddToRoot();
	// Published before the modules start, so their start-up code can already reach the engine.
	GEngine = Engine;
	FModuleManager::Get().StartupModules();
}

void FEngineLoop::Shutdown()
{
	if (GEngine == nullptr)
	{
		return;
	}
	check(IsInGameThread());
	UEngine* Engine = GEngine;
	while (!Engine->GetWorlds().IsEmpty())
	{
		// Only a frame in progress refuses; shutting down from inside a frame is a programming error.
		checkf(Engine->DestroyWorld(Engine->GetWorlds().Last(), EEndPlayReason::Quit), TEXT("the engine cannot shut down during a frame"));
	}
	Engine->ShutdownSubsystems();
	FModuleManager::Get().ShutdownModules();
	GEngine = nullptr;
	// Must precede the collection, or the engine and what it references would survive it.
	Engine->RemoveFromRoot();
	CollectGarbage();
}

bool FEngineLoop::IsRunning()
{
	return GEngine != nullptr;
}

UWorld* FEngineLoop::CreateWorld(FName Name, EWorldType::Type WorldType)
{
	return GEngine != nullptr ? GEngine->CreateWorld(Name, WorldType) : nullptr;
}

bool FEngineLoop::DestroyWorld(UWorld* World)
{
	return GEngine != nullptr && GEngine->DestroyWorld(World);
}

void FEngineLoop::Tick(UWorld& World, float DeltaSeconds)
{
	check(IsInGameThread());
	World.Tick(DeltaSeconds);
}

void FEngineLoop::RunFrames(UWorld& World, int32 FrameCount, float DeltaSeconds)
{
	for (int32 Frame = 0; Frame < FrameCount; ++Frame)
	{
		Tick(World, DeltaSeconds);
	}
}
