#pragma once

// The hosted world measured by the hosting benchmark and the tick driver: 10,000 actors (or as many
// as asked), each with a brain component running shape D's tree from one shared definition
// factory, at 20 decisions per second in a 60 frames-per-second loop. The brains' phases are spread
// over the three frames of a decision period, so every frame takes about a third of the decisions.

#include "BtRuntimeSubsystem.h"
#include "CoreUObject.h"
#include "KX_BtComponent.h"

class AActor;
class UWorld;

/** Builds shape D's tree (the selector row) as a definition factory. */
class UBtBenchmarkRowFactory : public UBtDefinitionFactory
{
	DECLARE_CLASS(UBtBenchmarkRowFactory, UBtDefinitionFactory, CLASS_None)

public:
	UBtBenchmarkRowFactory() = default;

	UBtDefinition* Build_Implementation() const override;
};

class FBtBenchmarkWorld
{
public:
	static constexpr int32 DefaultActorCount = 10000;
	static constexpr float FrameSeconds = 1.0f / 60.0f;

	/** Starts the engine when it is not running and makes a game world for InActorCount actors. */
	explicit FBtBenchmarkWorld(int32 InActorCount = DefaultActorCount);
	/** Destroys the world; the brains' work is released as they end play. */
	~FBtBenchmarkWorld();
	FBtBenchmarkWorld(const FBtBenchmarkWorld&) = delete;
	FBtBenchmarkWorld& operator=(const FBtBenchmarkWorld&) = delete;

	/** Each step returns false and sets the error when it fails. */
	/** Actors with a root component, no brains yet. */
	bool SpawnActors();
	/** One brain component per actor, set to start automatically. */
	bool AddBrains();
	/** Begins play (every brain builds and starts its tree), runs a few frames, and spreads the phases. */
	bool Start();
	/** SpawnActors, AddBrains and Start. */
	bool Prepare();

	/** One frame of the world: every brain advances, then the tickables (the runtime subsystem among them). */
	void Frame();

	/** False, with the first brain that is not running and its error, unless all run. */
	bool AllRunning();

	UKX_BtComponent* GetBrain(int32 Index) const { return Brains[Index]; }
	int32 GetBrainCount() const { return Brains.Num(); }
	const FString& GetError() const { return Error; }

private:
	int32 ActorCount;
	UWorld* World = nullptr;
	TArray<AActor*> Actors;
	TArray<UKX_BtComponent*> Brains;
	FString Error;
};
