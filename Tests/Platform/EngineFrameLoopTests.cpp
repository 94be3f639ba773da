/*
 * Drives a world frame by frame through FEngineLoop and checks who is ticked, when and with which
 * delta. Two recorders collect the evidence: a component that stores each delta it gets, and a
 * tickable outside the world that counts its ticks. Both can run an action in mid-tick, which
 * changes the set of ticked things while the loop is walking it. Components follow game time and
 * wait for play to begin, whereas tickables get the real frame time. The deltas are binary
 * fractions, so sums and comparisons are exact.
 */
#include "EngineTestWorld.h"
#include "Tickable.h"
#include "UObject/GarbageCollection.h"

#include <functional>
#include <memory>

namespace
{
	class UEngineTestTickingComponent : public UActorComponent
	{
		DECLARE_CLASS(UEngineTestTickingComponent, UActorComponent, CLASS_None)

	public:
		// Set in the constructor so that it is in place before the component is registered.
		UEngineTestTickingComponent() { PrimaryComponentTick.bCanEverTick = true; }

		TArray<float> Deltas;
		/** Run once, from the next tick, then cleared. */
		std::function<void(UEngineTestTickingComponent&)> OnNextTick;

		void TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction) override
		{
			EXPECT_EQ(TickType, LEVELTICK_All);
			// Compared by address: the component has to be ticked through its own tick function.
			EXPECT_EQ(ThisTickFunction, &PrimaryComponentTick);
			// Recorded before the action runs, so a component that destroys its actor still counts
			// this tick.
			Deltas.Add(DeltaTime);
			// Moving the action out first makes it run once, and lets it assign a new OnNextTick
			// without replacing the function being executed.
			if (auto Action = std::exchange(OnNextTick, nullptr))
			{
				Action(*this);
			}
		}
	};

	// The tests make no registration call: constructing one is enough for the loop to tick it, and
	// destroying it ends that. The flags are plain fields, so a test can change the answers
	// between frames.
	class FTestTickable : public FTickableGameObject
	{
	public:
		int32 Ticks = 0;
		// No frame here passes a negative delta, so this value means not ticked yet.
		float LastDelta = -1.0f;
		bool bTickable = true;
		bool bWhenPaused = false;
		bool bInEditor = false;
		std::function<void()> OnTick;

		void Tick(float DeltaTime) override
		{
			++Ticks;
			LastDelta = DeltaTime;
			// Calling an empty std::function would throw.
			if (OnTick)
			{
				OnTick();
			}
		}
		bool IsTickable() const override { return bTickable; }
		bool IsTickableWhenPaused() const override { return bWhenPaused; }
		bool IsTickableInEditor() const override { return bInEditor; }
		TStatId GetStatId() const override { RETURN_QUICK_DECLARE_CYCLE_STAT(FTestTickable, STATGROUP_Tickables); }
	};

	// Gives each component an actor of its own, so destroying its owner takes out no other test
	// component unless one was added to that actor. An interval of 0 ticks it on each frame.
	UEngineTestTickingComponent* SpawnTicking(UWorld& World, float TickInterval = 0.0f)
	{
		AActor* Actor = World.SpawnActor<AActor>();
		auto* Component = Actor->AddComponent<UEngineTestTickingComponent>();
		Component->SetComponentTickInterval(TickInterval);
		return Component;
	}
}

using FEngineFrameLoop = FEngineTestWorld;

TEST_F(FEngineFrameLoop, ComponentsTickWithTheGameDeltaOnlyAfterPlayBeganAndNotWhilePaused)
{
	UEngineTestTickingComponent* Component = SpawnTicking(*World);
	FEngineLoop::Tick(*World, 0.25f);
	EXPECT_TRUE(Component->Deltas.IsEmpty()) << "no ticks before the world begins play";

	World->BeginPlay();
	EXPECT_TRUE(Component->HasBegunPlay());
	FEngineLoop::RunFrames(*World, 2, 0.25f);
	EXPECT_EQ(Component->Deltas, (TArray<float>{0.25f, 0.25f}));
	EXPECT_EQ(World->GetDeltaSeconds(), 0.25f);

	World->SetPaused(true);
	FEngineLoop::RunFrames(*World, 3, 0.5f);
	EXPECT_EQ(Component->Deltas.Num(), 2);
	EXPECT_EQ(World->GetDeltaSeconds(), 0.0f);
	// The sum of three frames of 0.25, including the one before play began; the 1.5 seconds of
	// paused frames are left out.
	EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), 0.75) << "game time stands still while paused";

	World->SetPaused(false);
	FEngineLoop::Tick(*World, 0.125f);
	EXPECT_EQ(Component->Deltas.Last(), 0.125f);
	EXPECT_DOUBLE_EQ(World->GetTimeSeconds(), 0.875);
}

TEST_F(FEngineFrameLoop, TickEnablingFollowsTheComponentSettings)
{
	World->BeginPlay();
	AActor* Actor = World->SpawnActor<AActor>();

	// Configuration set before registration, as a constructor would.
	auto* StartsDisabled = NewObject<UEngineTestTickingComponent>(Actor);
	StartsDisabled->PrimaryComponentTick.bStartWithTickEnabled = false;
	StartsDisabled->RegisterComponent();
	auto* CannotTick = NewObject<UEngineTestTickingComponent>(Actor);
	CannotTick->PrimaryComponentTick.bCanEverTick = false;
	CannotTick->RegisterComponent();

	FEngineLoop::Tick(*World, 0.25f);
	EXPECT_FALSE(StartsDisabled->IsComponentTickEnabled());
	EXPECT_TRUE(StartsDisabled->Deltas.IsEmpty());

	// The two settings differ in strength. bStartWithTickEnabled gives only the initial state,
	// which this call changes, while bCanEverTick = false makes the same call on CannotTick have
	// no effect.
	StartsDisabled->SetComponentTickEnabled(true);
	CannotTick->SetComponentTickEnabled(true);
	FEngineLoop::Tick(*World, 0.25f);
	EXPECT_EQ(StartsDisabled->Deltas.Num(), 1);
	EXPECT_FALSE(CannotTick->IsComponentTickEnabled());
	EXPECT_TRUE(CannotTick->Deltas.IsEmpty());

	StartsDisabled->SetComponentTickEnabled(false);
	FEngineLoop::Tick(*World, 0.25f);
	EXPECT_EQ(StartsDisabled->Deltas.Num(), 1);
}

TEST_F(FEngineFrameLoop, TickIntervalsGatherGameTimeAndHandOverTheTimeSinceTheLastTick)
{
	World->BeginPlay();
	UEngineTestTickingComponent* Component = SpawnTicking(*World, 0.5f);

	// The second frame completes the interval and ticks with 0.25 + 0.25 = 0.5; the third leaves
	// 0.25 pending.
	FEngineLoop::RunFrames(*World, 3, 0.25f);
	EXPECT_EQ(Component->Deltas, (TArray<float>{0.5f}));

	// Paused frames add no game time toward the interval.
	World->SetPaused(true);
	FEngineLoop::RunFrames(*World, 4, 0.25f);
	World->SetPaused(false);
	// The pending 0.25 and this frame make 0.5. Had the paused frames counted, the delta would be
	// larger.
	FEngineLoop::Tick(*World, 0.25f);
	EXPECT_EQ(Component->Deltas, (TArray<float>{0.5f, 0.5f}));

	// A long frame ticks once with all of its time.
	FEngineLoop::Tick(*World, 2.0f);
	// Four intervals of 0.5 fit into this frame, but they are handed over as a single delta.
	EXPECT_EQ(Component->Deltas.Last(), 2.0f);
}

TEST_F(FEngineFrameLoop, ActorsSpawnedOrDestroyedDuringAFrameAreHandledAtTheFrameBoundary)
{
	World->BeginPlay();
	UEngineTestTickingComponent* Spawner = SpawnTicking(*World);
	UEngineTestTickingComponent* Doomed = SpawnTicking(*World);
	// Added after Doomed on the same actor, so its turn comes later and Doomed can destroy the
	// actor before it.
	auto* DoomedSibling = Doomed->GetOwner()->AddComponent<UEngineTestTickingComponent>();
	UEngineTestTickingComponent* Spawned = nullptr;

	Spawner->OnNextTick = [&](UEngineTestTickingComponent&) { Spawned = SpawnTicking(*World); };
	Doomed->OnNextTick = [](UEngineTestTickingComponent& Self) { Self.GetOwner()->Destroy(); };
	FEngineLoop::Tick(*World, 0.25f);

	ASSERT_NE(Spawned, nullptr);
	EXPECT_TRUE(Spawned->HasBegunPlay()) << "spawned into a playing world";
	EXPECT_TRUE(Spawned->Deltas.IsEmpty()) << "first ticked in the next frame";
	EXPECT_TRUE(DoomedSibling->Deltas.IsEmpty()) << "the rest of a destroyed actor is not ticked";
	EXPECT_FALSE(World->GetActors().Contains(Doomed->GetOwner()));
	// The actors of Spawner and Spawned; the destroyed one has left the list by the end of the
	// frame.
	EXPECT_EQ(World->GetActors().Num(), 2);

	FEngineLoop::Tick(*World, 0.25f);
	EXPECT_EQ(Spawned->Deltas.Num(), 1);
	// Its one tick is the frame in which it destroyed its own actor.
	EXPECT_EQ(Doomed->Deltas.Num(), 1);
}

TEST_F(FEngineFrameLoop, ComponentsOfActorsDestroyedAndCollectedBetweenFramesAreNotTickedAgain)
{
	World->BeginPlay();
	UEngineTestTickingComponent* Before = SpawnTicking(*World);
	// Sits between two survivors, so a skipped or repeated entry around the gap would show in
	// their counts.
	UEngineTestTickingComponent* Doomed = SpawnTicking(*World);
	UEngineTestTickingComponent* After = SpawnTicking(*World);
	FEngineLoop::Tick(*World, 0.25f);

	// Destroyed outside a frame and reclaimed before the next one: the frame must not reach it.
	const TWeakObjectPtr<UEngineTestTickingComponent> DoomedRef(Doomed);
	Doomed->GetOwner()->Destroy();
	CollectGarbage();
	EXPECT_FALSE(DoomedRef.IsValid());
	FEngineLoop::RunFrames(*World, 2, 0.25f);
	// One frame before the destruction and two after it.
	EXPECT_EQ(Before->Deltas.Num(), 3);
	EXPECT_EQ(After->Deltas.Num(), 3);

	// Destroyed outside a frame, collected only after the next frame has run.
	After->GetOwner()->Destroy();
	// Runs while After's actor is destroyed but not yet collected; the next frame runs when the
	// collection is done.
	FEngineLoop::Tick(*World, 0.25f);
	CollectGarbage();
	FEngineLoop::Tick(*World, 0.25f);
	// 1 + 2 + 2 frames. After is not read here, as a collection has run since its actor was
	// destroyed.
	EXPECT_EQ(Before->Deltas.Num(), 5);
}

TEST_F(FEngineFrameLoop, TickablesTickOncePerFrameWhileTickableAndHonourPauseAndEditorWorlds)
{
	FTestTickable Plain;
	FTestTickable WhenPaused;
	WhenPaused.bWhenPaused = true;
	FTestTickable InEditor;
	InEditor.bInEditor = true;

	// Play has not begun in this world, yet tickables are ticked.
	FEngineLoop::Tick(*World, 0.25f);
	EXPECT_EQ(Plain.Ticks, 1);
	EXPECT_EQ(Plain.LastDelta, 0.25f);

	Plain.bTickable = false;
	FEngineLoop::Tick(*World, 0.25f);
	EXPECT_EQ(Plain.Ticks, 1);
	Plain.bTickable = true;

	World->SetPaused(true);
	FEngineLoop::Tick(*World, 0.5f);
	EXPECT_EQ(Plain.Ticks, 1);
	// Two unpaused frames and this one.
	EXPECT_EQ(WhenPaused.Ticks, 3);
	EXPECT_EQ(WhenPaused.LastDelta, 0.5f) << "tickables get the real frame time";

	UWorld* EditorWorld = FEngineLoop::CreateWorld(NAME_None, EWorldType::Editor);
	FEngineLoop::Tick(*EditorWorld, 0.25f);
	EXPECT_EQ(Plain.Ticks, 1);
	// The first two frames and this one; the paused frame passed it by, since bWhenPaused is off.
	EXPECT_EQ(InEditor.Ticks, 3);
	// The fixture destroys only its own World, so this one has to go here.
	EXPECT_TRUE(FEngineLoop::DestroyWorld(EditorWorld));

	EXPECT_EQ(Plain.GetStatId().GetName(), FName(TEXT("FTestTickable")));
	EXPECT_EQ(Plain.GetStatId().GetGroup(), FName(TEXT("STATGROUP_Tickables")));
}

TEST_F(FEngineFrameLoop, TickablesMadeOrDestroyedDuringTheLoopAreHandledSafely)
{
	FTestTickable First;
	auto Victim = std::make_unique<FTestTickable>();
	std::unique_ptr<FTestTickable> Newcomer;
	First.OnTick = [&] {
		Victim.reset();
		// The action runs again in the second frame. Without this check it would replace Newcomer
		// and lose the tick count checked below; resetting the empty Victim again does nothing.
		if (!Newcomer)
		{
			Newcomer = std::make_unique<FTestTickable>();
		}
	};

	FEngineLoop::Tick(*World, 0.25f);
	ASSERT_NE(Newcomer, nullptr);
	EXPECT_EQ(Newcomer->Ticks, 0) << "made during the frame, first ticked in the next";

	FEngineLoop::Tick(*World, 0.25f);
	EXPECT_EQ(First.Ticks, 2);
	EXPECT_EQ(Newcomer->Ticks, 1);
}
