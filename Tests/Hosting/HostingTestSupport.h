// Hosting fixtures: a playing world, brains on fresh actors, and factory classes made per test so that no cached definition leaks between tests.
#pragma once

#include "BtTestNodes.h"
#include "BtRuntimeSubsystem.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "KX_BtComponent.h"
#include "Launch/EngineLoop.h"

#include <functional>

namespace BtHostingTest
{
	/** A class name no other test of this run uses. */
	inline FString UniqueName(const TCHAR* Stem)
	{
		static int32 Counter = 0;
		return FString::Printf(TEXT("Hosting%s_%d"), Stem, ++Counter);
	}

	/** A definition factory class whose Build runs Build. */
	inline UClass* MakeFactory(std::function<UBtDefinition*()> Build, EClassFlags Flags = CLASS_None)
	{
		const FString Name = UniqueName(TEXT("Factory"));
		return FScriptClassBuilder(*Name, UBtDefinitionFactory::StaticClass())
			.Flags(Flags)
			.Override(UBtDefinitionFactory::BuildEvent, [Build = std::move(Build)](const UBtDefinitionFactory&) { return Build(); })
			.Build();
	}

	/** A factory that compiles the tree Declare returns; Builds counts its runs when given. */
	inline UClass* MakeTreeFactory(std::function<UBtNodeDefinition*()> Declare, int32* Builds = nullptr)
	{
		return MakeFactory([Declare = std::move(Declare), Builds]() {
			if (Builds != nullptr)
			{
				++*Builds;
			}
			UBtDefinition* Definition = NewObject<UBtDefinition>();
			Definition->Compile(Declare());
			return Definition;
		});
	}

	/** A context factory class whose CreateContext runs Create. */
	inline UClass* MakeContextFactory(std::function<UBtContext*(AActor*, FString&)> Create, EClassFlags Flags = CLASS_None)
	{
		const FString Name = UniqueName(TEXT("ContextFactory"));
		return FScriptClassBuilder(*Name, UBtContextFactory::StaticClass())
			.Flags(Flags)
			.Override(UBtContextFactory::CreateContextEvent, [Create = std::move(Create)](const UBtContextFactory&, AActor* Owner, FString& Error) { return Create(Owner, Error); })
			.Build();
	}

	/** A task class (one per call) that runs until cancelled; it asks for an acknowledgement when bAcknowledge. */
	inline UClass* MakeWorkClass(bool bAcknowledge)
	{
		const FString Name = UniqueName(TEXT("Work"));
		return BtTest::MakeTaskClass(*Name, [bAcknowledge](UBtTestTask& Task) { Task.bCancelReleases = !bAcknowledge; });
	}

	inline UClass* MakeWorkFactory(bool bAcknowledge, int32* Builds = nullptr)
	{
		UClass* Work = MakeWorkClass(bAcknowledge);
		return MakeTreeFactory([Work]() { return BtTest::TaskNode(TEXT("Work"), Work); }, Builds);
	}

	/** The task at the root of a brain's single-task tree. */
	inline UBtTestTask* RootTask(const UKX_BtComponent* Brain)
	{
		UBtInstance* Instance = Brain->GetInstance();
		return Instance != nullptr ? Cast<UBtTestTask>(Instance->GetNode(0)) : nullptr;
	}

	/** A compiled definition of one task of Class, held by the caller. */
	inline TStrongObjectPtr<UBtDefinition> CompileTask(UClass* Class)
	{
		TStrongObjectPtr<UBtDefinition> Definition(NewObject<UBtDefinition>());
		EXPECT_TRUE(Definition->Compile(BtTest::TaskNode(TEXT("Work"), Class))) << Definition->GetLastError();
		return Definition;
	}
}

/** A playing game world; brains are advanced by hand unless a test lets the frame loop do it. */
class FHostingTest : public testing::Test
{
protected:
	void SetUp() override
	{
		BtTest::Journal().Reset();
		World = FEngineLoop::CreateWorld();
		ASSERT_NE(World, nullptr);
		World->BeginPlay();
		Runtime = UBtRuntimeSubsystem::Get();
		ASSERT_NE(Runtime, nullptr);
		PendingBefore = Runtime->GetPendingCleanupCount();
	}

	void TearDown() override
	{
		FEngineLoop::DestroyWorld(World);
		// Every test releases the work it retired.
		if (UBtRuntimeSubsystem* Current = UBtRuntimeSubsystem::Get())
		{
			EXPECT_EQ(Current->GetPendingCleanupCount(), PendingBefore);
		}
	}

	/** A brain on a new actor, set to Factory, advanced by hand. */
	UKX_BtComponent* SpawnBrain(UClass* Factory, UClass* BrainClass = UKX_BtComponent::StaticClass())
	{
		AActor* Actor = World->SpawnActor<AActor>();
		UKX_BtComponent* Brain = Cast<UKX_BtComponent>(Actor->CreateComponent(BrainClass));
		EXPECT_NE(Brain, nullptr);
		Brain->DefinitionFactory = Factory;
		Brain->bAutomaticTick = false;
		return Brain;
	}

	/** A brain whose tree was built and started by StartLogic and one Advance. */
	UKX_BtComponent* StartBrain(UClass* Factory)
	{
		UKX_BtComponent* Brain = SpawnBrain(Factory);
		Brain->StartLogic();
		Brain->Advance(0.0);
		EXPECT_EQ(Brain->GetState(), EBtComponentState::Running) << Brain->GetLastError();
		return Brain;
	}

	/** Enough Advances of one period each for Count decisions. */
	static void Decide(UKX_BtComponent* Brain, int32 Count = 1)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Brain->Advance(1.0 / Brain->GetTickRate());
		}
	}

	void Frames(int32 Count, float DeltaSeconds = 1.0f / 60.0f) { FEngineLoop::RunFrames(*World, Count, DeltaSeconds); }

	UWorld* World = nullptr;
	UBtRuntimeSubsystem* Runtime = nullptr;
	int32 PendingBefore = 0;
};
