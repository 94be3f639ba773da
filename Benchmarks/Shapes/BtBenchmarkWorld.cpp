// The hosted benchmark world: every actor has one brain, and all brains share one definition.
#include "BtBenchmarkWorld.h"

#include "BtBenchmarkShapes.h"
#include "BtInstance.h"
#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Launch/EngineLoop.h"
#include "UObject/GarbageCollection.h"

UBtDefinition* UBtBenchmarkRowFactory::Build_Implementation() const
{
	return CompileSelectorRow();
}

FBtBenchmarkWorld::FBtBenchmarkWorld(int32 InActorCount) : ActorCount(InActorCount)
{
	FEngineLoop::Startup();
	World = FEngineLoop::CreateWorld(FName(TEXT("BenchmarkWorld")));
	Actors.Reserve(ActorCount);
	Brains.Reserve(ActorCount);
}

FBtBenchmarkWorld::~FBtBenchmarkWorld()
{
	FEngineLoop::DestroyWorld(World);
	// Shape D's tasks release their work when cancelled, so nothing is left to retire.
	CollectGarbage();
}

bool FBtBenchmarkWorld::SpawnActors()
{
	for (int32 Index = 0; Index < ActorCount; ++Index)
	{
		AActor* Actor = World != nullptr ? World->SpawnActor<AActor>() : nullptr;
		if (Actor == nullptr || Actor->AddComponent<USceneComponent>() == nullptr)
		{
			Error = TEXT("could not spawn the actors");
			return false;
		}
		Actors.Add(Actor);
	}
	return true;
}

bool FBtBenchmarkWorld::AddBrains()
{
	for (AActor* Actor : Actors)
	{
		UKX_BtComponent* Brain = Actor->AddComponent<UKX_BtComponent>();
		if (Brain == nullptr)
		{
			Error = TEXT("could not add the brain components");
			return false;
		}
		Brain->DefinitionFactory = UBtBenchmarkRowFactory::StaticClass();
		Brain->bStartAutomatically = true;
		Brains.Add(Brain);
	}
	return true;
}

bool FBtBenchmarkWorld::Start()
{
	World->BeginPlay();
	// The first frame builds and starts every tree; the next decision periods enter them.
	for (int32 Frame = 0; Frame < 9; ++Frame)
	{
		FEngineLoop::Tick(*World, FrameSeconds);
	}
	// Brain N gathers N mod 3 extra frames of time once, so its decisions come on its own frame of three.
	for (int32 Index = 0; Index < Brains.Num(); ++Index)
	{
		Brains[Index]->Advance(double(Index % 3) * FrameSeconds);
	}
	for (int32 Frame = 0; Frame < 6; ++Frame)
	{
		FEngineLoop::Tick(*World, FrameSeconds);
	}
	return AllRunning();
}

bool FBtBenchmarkWorld::Prepare()
{
	return SpawnActors() && AddBrains() && Start();
}

void FBtBenchmarkWorld::Frame()
{
	FEngineLoop::Tick(*World, FrameSeconds);
}

bool FBtBenchmarkWorld::AllRunning()
{
	for (int32 Index = 0; Index < Brains.Num(); ++Index)
	{
		UKX_BtComponent* Brain = Brains[Index];
		if (Brain->GetState() != EBtComponentState::Running || !Brain->GetInstance()->HasActiveWork())
		{
			Error = FString::Printf(TEXT("brain %d is not running (state %d): %s"), Index, int32(Brain->GetState()), *Brain->GetLastError());
			return false;
		}
	}
	return true;
}
