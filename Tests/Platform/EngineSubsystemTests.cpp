/*
 * Checks the lifetime of engine subsystems and of the engine itself. The test subsystems and the
 * component append a line to one shared log as they start, stop or end play, so a single
 * comparison of the log proves both which calls ran and in what order. Tests that compare the log
 * must reset it first, because it outlives them. Weak pointers combined with forced garbage
 * collection show who keeps an object alive and when it is let go.
 */
#include "Engine/Engine.h"
#include "EngineTestWorld.h"
#include "UObject/GarbageCollection.h"
#include "UObject/StrongObjectPtr.h"
#include "UObject/WeakObjectPtr.h"

#include <thread>

namespace
{
	TArray<FString>& SubsystemLog()
	{
		// The array is never freed, so entries can be added however late in the process a
		// subsystem shuts down.
		static TArray<FString>* const Log = new TArray<FString>;
		return *Log;
	}

	class UEngineTestDependencySubsystem : public UEngineSubsystem
	{
		DECLARE_CLASS(UEngineTestDependencySubsystem, UEngineSubsystem, CLASS_None)

	public:
		UEngineTestDependencySubsystem() = default;
		void Initialize(FSubsystemCollectionBase&) override { SubsystemLog().Add(TEXT("Dependency up")); }
		void Deinitialize() override { SubsystemLog().Add(TEXT("Dependency down")); }
	};

	class UEngineTestUserSubsystem : public UEngineSubsystem
	{
		DECLARE_CLASS(UEngineTestUserSubsystem, UEngineSubsystem, CLASS_None)

	public:
		UEngineTestUserSubsystem() = default;
		UEngineTestDependencySubsystem* Dependency = nullptr;

		void Initialize(FSubsystemCollectionBase& Collection) override
		{
			// Brings the dependency up before this class logs its own line, which is what puts
			// "Dependency up" ahead of "User up".
			Dependency = Collection.InitializeDependency<UEngineTestDependencySubsystem>();
			SubsystemLog().Add(TEXT("User up"));
		}
		void Deinitialize() override { SubsystemLog().Add(TEXT("User down")); }
	};

	class UEngineTestQuitComponent : public UActorComponent
	{
		DECLARE_CLASS(UEngineTestQuitComponent, UActorComponent, CLASS_None)

	public:
		UEngineTestQuitComponent() = default;
		void EndPlay(EEndPlayReason::Type Reason) override
		{
			// Logs the numeric reason, so the expected text depends on the enum's values: Quit
			// appears as "EndPlay 4".
			SubsystemLog().Add(FString::Printf(TEXT("EndPlay %d"), int32(Reason)));
			Super::EndPlay(Reason);
		}
	};
}

TEST(EngineSubsystems, EachClassGetsOneInstanceInitializedAfterItsDependenciesAndShutDownBeforeThem)
{
	SubsystemLog().Reset();
	const TStrongObjectPtr<UEngine> Engine(NewObject<UEngine>());

	// Asking for the user alone is enough to create both subsystems; the dependency is fetched
	// below only to compare it with the pointer stored during Initialize.
	UEngineTestUserSubsystem* User = Engine->GetEngineSubsystem<UEngineTestUserSubsystem>();
	ASSERT_NE(User, nullptr);
	EXPECT_EQ(Engine->GetEngineSubsystem<UEngineTestUserSubsystem>(), User);
	EXPECT_EQ(Engine->GetEngineSubsystem<UEngineTestDependencySubsystem>(), User->Dependency);
	EXPECT_EQ(User->GetOuter(), Engine.Get());
	EXPECT_EQ(SubsystemLog(), (TArray<FString>{TEXT("Dependency up"), TEXT("User up")}));

	EXPECT_EQ(Engine->GetEngineSubsystem<UEngineSubsystem>(), nullptr) << "abstract";
	EXPECT_EQ(Engine->GetEngineSubsystemBase(AActor::StaticClass()), nullptr) << "not a subsystem";
	EXPECT_EQ(Engine->GetEngineSubsystemBase(nullptr), nullptr);

	const FWeakObjectPtr WeakUser(User);
	CollectGarbage();
	EXPECT_TRUE(WeakUser.IsValid()) << "the engine keeps its subsystems alive";

	Engine->ShutdownSubsystems();
	// The second call must add no log lines, so each Deinitialize runs once, in the reverse of the
	// start order.
	Engine->ShutdownSubsystems();
	EXPECT_EQ(SubsystemLog(), (TArray<FString>{TEXT("Dependency up"), TEXT("User up"), TEXT("User down"), TEXT("Dependency down")}));
	EXPECT_EQ(Engine->GetEngineSubsystem<UEngineTestUserSubsystem>(), nullptr) << "none are made after shutdown";
	CollectGarbage();
	// The engine is still strongly held here, so it is the shutdown that lets go of the subsystem,
	// not the end of the engine.
	EXPECT_FALSE(WeakUser.IsValid());
}

TEST(EngineSubsystems, AreNotHandedOutOffTheGameThread)
{
	const TStrongObjectPtr<UEngine> Engine(NewObject<UEngine>());
	bool bRefusedOffThread = false;
	// The join comes before the flag is read, so the two threads never touch it at the same time.
	std::thread([&] { bRefusedOffThread = Engine->GetEngineSubsystem<UEngineTestDependencySubsystem>() == nullptr; }).join();
	EXPECT_TRUE(bRefusedOffThread);
	Engine->ShutdownSubsystems();
}

TEST(EngineLoop, StartupAndShutdownCanRepeatAndShutdownReleasesEverythingTheEngineHeld)
{
	FEngineLoop::Startup();
	UEngine* const FirstEngine = GEngine;
	// The world fixture relies on this: its SetUp starts the engine for each test and its TearDown
	// does not stop it.
	FEngineLoop::Startup();
	ASSERT_EQ(GEngine, FirstEngine) << "a second start-up keeps the running engine";

	SubsystemLog().Reset();
	UWorld* World = FEngineLoop::CreateWorld();
	World->BeginPlay();
	// Spawned after BeginPlay, so the actor is in play and has an EndPlay to receive at shutdown.
	AActor* Actor = World->SpawnActor<AActor>();
	Actor->AddComponent<UEngineTestQuitComponent>();
	const FWeakObjectPtr WeakEngine(GEngine);
	const FWeakObjectPtr WeakActor(Actor);
	const FWeakObjectPtr WeakSubsystem(GEngine->GetEngineSubsystem<UEngineTestDependencySubsystem>());
	CollectGarbage();
	EXPECT_TRUE(WeakActor.IsValid());

	FEngineLoop::Shutdown();
	EXPECT_FALSE(FEngineLoop::IsRunning());
	EXPECT_EQ(GEngine, nullptr);
	// Actors end play while the subsystems are still up, so EndPlay code can use them.
	EXPECT_EQ(SubsystemLog(), (TArray<FString>{TEXT("Dependency up"), TEXT("EndPlay 4"), TEXT("Dependency down")})) << "actors end play with Quit";
	EXPECT_FALSE(WeakEngine.IsValid());
	EXPECT_FALSE(WeakActor.IsValid());
	EXPECT_FALSE(WeakSubsystem.IsValid());
	// Without a running engine no world is made and the caller gets null. The repeated Shutdown
	// below has to be harmless too.
	EXPECT_EQ(FEngineLoop::CreateWorld(), nullptr);
	FEngineLoop::Shutdown();

	FEngineLoop::Startup();
	ASSERT_TRUE(FEngineLoop::IsRunning());
	UEngineTestDependencySubsystem* Fresh = GEngine->GetEngineSubsystem<UEngineTestDependencySubsystem>();
	ASSERT_NE(Fresh, nullptr);
	// Only the last entry is compared because the log still holds the three lines from the first
	// engine.
	EXPECT_EQ(SubsystemLog().Last(), FString(TEXT("Dependency up"))) << "a fresh engine makes fresh subsystems";
	EXPECT_TRUE(IsInGameThread());
}
