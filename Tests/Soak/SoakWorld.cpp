// The hosting soak's world: its brains, their factories, the random frames and the hosting checks.

#include "SoakWorld.h"

#include "BtContext.h"
#include "BtContextFactory.h"
#include "BtDefinition.h"
#include "BtInstance.h"
#include "BtRuntimeSubsystem.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "KX_BtComponent.h"
#include "Launch/EngineLoop.h"
#include "Misc/Guid.h"
#include "SoakNodes.h"
#include "UObject/GarbageCollection.h"
#include "UObject/WeakObjectPtr.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class FSoakWorld;

namespace
{
	/** The world being run; factories are class defaults and find their world here. */
	FSoakWorld* CurrentWorld = nullptr;
	constexpr int32_t FactoryCount = 3;
	/** Frames the cleanup may take once every acknowledgement is given. */
	constexpr int32_t CleanupFrameLimit = 600;
	/** Brains playing at once; new actors come as others end play. */
	constexpr int32_t PlayingLimit = 24;
}

/** Definition factories of random trees: one class each, so that the runtime subsystem caches one definition per class. */
#define SOAK_DECLARE_TREE_FACTORY(TClass, Which)                                  \
	class TClass : public UBtDefinitionFactory                                    \
	{                                                                             \
		DECLARE_CLASS(TClass, UBtDefinitionFactory, CLASS_None)                   \
                                                                                  \
	public:                                                                       \
		TClass() = default;                                                       \
		UBtDefinition* Build_Implementation() const override;                     \
		static constexpr int32_t Index = Which;                                   \
	};

SOAK_DECLARE_TREE_FACTORY(USoakTreeFactory0, 0)
SOAK_DECLARE_TREE_FACTORY(USoakTreeFactory1, 1)
SOAK_DECLARE_TREE_FACTORY(USoakTreeFactory2, 2)

#undef SOAK_DECLARE_TREE_FACTORY

/** Makes a USoakContext for the owner and hands it to the owner's brain host, so that its nodes find it before the instance exists. */
class USoakContextFactory : public UBtContextFactory
{
	DECLARE_CLASS(USoakContextFactory, UBtContextFactory, CLASS_None)

public:
	USoakContextFactory() = default;
	UBtContext* CreateContext_Implementation(AActor* Owner, FString& Error) const override;
};

namespace
{
	UClass* FactoryClass(int32_t Which)
	{
		switch (Which % FactoryCount)
		{
		case 0: return USoakTreeFactory0::StaticClass();
		case 1: return USoakTreeFactory1::StaticClass();
		default: return USoakTreeFactory2::StaticClass();
		}
	}

	const char* ComponentStateName(EBtComponentState State)
	{
		static const char* const Names[] = {"Uninitialized", "Stopped", "Running", "Stopping", "Paused", "Faulted"};
		const int32_t Index = static_cast<int32_t>(State);
		return Index >= 0 && Index < 6 ? Names[Index] : "?";
	}

	/** Callbacks that start or do work, as opposed to checks, cancellations and exits. */
	bool StartsWork(ESoakCallback Kind)
	{
		return Kind == ESoakCallback::Enter || Kind == ESoakCallback::Tick;
	}

	/** Node objects are made inside their instance. */
	UBtInstance* InstanceOf(const UBtRuntimeNode& Node)
	{
		return Cast<UBtInstance>(Node.GetOuter());
	}
}

/**
 * One actor's brain, as the driver asked it to be: the requests it made (which the component
 * only takes with authority), and the answers of its nodes. It outlives its actor while a retired
 * instance of it may still call its nodes.
 */
class FSoakBrain final : public ISoakNodeHost
{
public:
	FSoakBrain(FSoakWorld& InWorld, int32_t InId, uint64_t Seed) : World(InWorld), Id(InId), Random(FSoakRandom::ForInstance(Seed ^ 0xB2A1Full, static_cast<uint64_t>(InId))) {}
	~FSoakBrain() override { SoakHosts::Unregister(this); }
	FSoakBrain(const FSoakBrain&) = delete;
	FSoakBrain& operator=(const FSoakBrain&) = delete;

	// ISoakNodeHost
	void Begin(const UBtRuntimeNode& Node, ESoakCallback Kind, const FSoakCallbackArgs& Args) override;
	void End(const UBtRuntimeNode& Node, ESoakCallback Kind, EBtResult Result, bool bAnswer) override { (void)Node, (void)Kind, (void)Result, (void)bAnswer; }
	EBtResult DecideResult(UBtRuntimeNode& Node, ESoakCallback Kind) override;
	bool DecideCheck(const UBtRuntimeNode& Node, ESoakCallback Kind) override
	{
		(void)Node, (void)Kind;
		return !Random.Chance(0.04);
	}
	bool DecideCancel(UBtRuntimeNode& Node, EBtExitReason Reason) override;
	void Act(UBtRuntimeNode& Node, ESoakCallback Kind) override { (void)Node, (void)Kind; }
	bool DecideGuard(int32 GuardIndex, bool bEntry) override
	{
		(void)GuardIndex;
		return !Random.Chance(bEntry ? 0.1 : 0.03);
	}
	bool DecideStore() override { return !Random.Chance(0.05); }

	FSoakWorld& World;
	const int32_t Id;
	FSoakRandom Random;
	TWeakObjectPtr<AActor> Actor;
	TWeakObjectPtr<UKX_BtComponent> Brain;
	bool bPlaying = false;
	/** What the component was asked, as it should have taken it. */
	bool bRunRequested = false;
	bool bPaused = false;
	std::set<std::string> StopSources;
	/** Inside DebugStep: the pause is lifted for one decision. */
	bool bStepping = false;
	/** Seen Faulted while nothing asked for the fault to be cleared. */
	bool bFaultHeld = false;
	/** A restart, configuration or rebuild was asked for and may clear a fault once old work is released, until the brain runs again. */
	bool bFaultMayClear = false;
	/** Game time this brain was given: every frame's while the world is not paused, and what the driver gave it by hand. */
	double FedTime = 0.0;
	/** The component's instance as last seen, against the time fed since that instance's run began. */
	struct FClockWatch
	{
		TWeakObjectPtr<UBtInstance> Instance;
		double LastGameTime = 0.0;
		/** FedTime at the last look before the run began: its Initialize came after. */
		double RunStart = 0.0;
		/** FedTime at the last look. */
		double LastLook = 0.0;
		/** This run was reported already: one report per run. */
		bool bReported = false;
	} Clock;
};

/** The world of one hosting run. */
class FSoakWorld final : public ISoakReporter
{
public:
	FSoakWorld(const FSoakWorldOptions& InOptions, FSoakOutput& InOutput)
		: Options(InOptions), Output(InOutput), Random(FSoakRandom::ForInstance(InOptions.Seed ^ 0x4057ull, 0))
	{
	}

	void Run();

	// ISoakReporter
	void Report(const char* Family, const std::string& Message) override
	{
		++Output.Stats.Violations;
		if (Printed++ < Output.PrintLimit)
		{
			std::printf("VIOLATION seed=%" PRIu64 " hosting frame=%d brain=%d [%s] %s\n", Options.Seed, Frame, CurrentBrain, Family, Message.c_str());
			std::fflush(stdout);
		}
	}

	UBtDefinition* BuildTree(int32_t Which);
	FSoakBrain* FindBrain(const AActor* Owner) const;
	/** Remembers an instance, so that the collector is watched for it. */
	void Track(const UBtInstance* Instance);
	void AwaitAcknowledgement(UBtRuntimeNode& Node);
	void ScheduleCompletion(UBtRuntimeNode& Node, EBtResult Result);

	FSoakOutput& GetOutput() { return Output; }
	int32_t GetFrame() const { return Frame; }

private:
	/** An answer the driver gives a few frames after it was asked for. */
	struct FAnswer
	{
		TWeakObjectPtr<UBtInstance> Instance;
		FBtActivationToken Token;
		bool bAcknowledge = true;
		EBtResult Result = EBtResult::Success;
		int32_t DueFrame = 0;
		/** Held back until the cleanup: work that waits across ends of play, pauses and reloads. */
		bool bHeld = false;
	};
	struct FTracked
	{
		TWeakObjectPtr<UBtInstance> Instance;
		bool bOwnedWork = false;
	};

	void Spawn();
	void Act(FSoakBrain& Brain);
	void Configure(FSoakBrain& Brain, UKX_BtComponent& Component);
	void EndPlay(FSoakBrain& Brain);
	/** Pause, every acknowledgement the pause waits for, and resume, all before the next frame. */
	void PauseAcknowledgeResume(FSoakBrain& Brain, UKX_BtComponent& Component);
	void GiveAnswers(bool bAll);
	/** Gives every cancellation of Instance that waits for an acknowledgement its acknowledgement now. */
	void AcknowledgeAll(const UBtInstance& Instance);
	/** Takes the answers IsDue picks out of the list, then gives them. */
	void GiveAnswersWhere(const std::function<bool(const FAnswer&)>& IsDue);
	void Collect();
	void CheckBrain(FSoakBrain& Brain);
	/** No instance's game time exceeds the time fed to its brain since the instance's last Initialize. */
	void CheckClock(FSoakBrain& Brain);
	/** Adds one frame's time to every brain. */
	void FeedFrame(float Delta);
	bool HasAuthority(const FSoakBrain& Brain) const;
	int32_t PlayingBrains() const
	{
		return static_cast<int32_t>(std::count_if(Brains.begin(), Brains.end(), [](const std::unique_ptr<FSoakBrain>& Brain) { return Brain->bPlaying; }));
	}
	/** Frames until nothing owns work and the subsystem holds nothing, giving every answer. */
	void CleanUp();

	const FSoakWorldOptions& Options;
	FSoakOutput& Output;
	FSoakRandom Random;
	UWorld* World = nullptr;
	UBtRuntimeSubsystem* Runtime = nullptr;
	std::vector<std::unique_ptr<FSoakBrain>> Brains;
	std::vector<FAnswer> Answers;
	/** Every instance seen, by address, to be watched through collections. */
	std::unordered_map<const UBtInstance*, FTracked> Tracked;
	int32_t Frame = 0;
	int32_t CurrentBrain = -1;
	int32_t Printed = 0;
	bool bCleaningUp = false;
};

// ---------------------------------------------------------------------------------------------
// Factories

#define SOAK_IMPLEMENT_TREE_FACTORY(TClass) \
	UBtDefinition* TClass::Build_Implementation() const { return CurrentWorld != nullptr ? CurrentWorld->BuildTree(Index) : nullptr; }

SOAK_IMPLEMENT_TREE_FACTORY(USoakTreeFactory0)
SOAK_IMPLEMENT_TREE_FACTORY(USoakTreeFactory1)
SOAK_IMPLEMENT_TREE_FACTORY(USoakTreeFactory2)

#undef SOAK_IMPLEMENT_TREE_FACTORY

UBtContext* USoakContextFactory::CreateContext_Implementation(AActor* Owner, FString& Error) const
{
	if (!IsValid(Owner))
	{
		Error = TEXT("Soak context needs a live owner.");
		return nullptr;
	}
	USoakContext* Context = NewObject<USoakContext>(GetTransientPackage());
	Context->Owner = Owner;
	if (CurrentWorld != nullptr)
	{
		SoakHosts::AddContext(Context, CurrentWorld->FindBrain(Owner));
	}
	return Context;
}

UBtDefinition* FSoakWorld::BuildTree(int32_t Which)
{
	(void)Which;
	// Now and then a factory builds nothing: the brain faults with the subsystem's message.
	if (Random.Chance(0.03))
	{
		return nullptr;
	}
	FSoakTree Tree = MakeSoakTree(Random);
	UBtDefinition* Definition = NewObject<UBtDefinition>(GetTransientPackage());
	if (!Definition->CompileWithGlobals(Tree.Root, Tree.Globals))
	{
		Report("setup", "a generated tree did not compile: " + Definition->GetLastError().ToUTF8());
	}
	return Definition;
}

FSoakBrain* FSoakWorld::FindBrain(const AActor* Owner) const
{
	for (const std::unique_ptr<FSoakBrain>& Brain : Brains)
	{
		if (Brain->Actor.Get() == Owner && Owner != nullptr)
		{
			return Brain.get();
		}
	}
	return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Node answers and the work rule

void FSoakBrain::Begin(const UBtRuntimeNode& Node, ESoakCallback Kind, const FSoakCallbackArgs& Args)
{
	(void)Args;
	++World.GetOutput().Stats.HostedCallbacks;
	const UBtInstance* Instance = InstanceOf(Node);
	World.Track(Instance);
	if (!StartsWork(Kind))
	{
		return;
	}
	const UKX_BtComponent* Component = Brain.Get();
	const char* Why = nullptr;
	if (!bPlaying || Component == nullptr)
	{
		Why = "its actor ended play";
	}
	else if (Component->GetInstance() != Instance)
	{
		Why = "the instance is no longer the component's";
	}
	else if (!bRunRequested)
	{
		Why = "the logic was stopped";
	}
	else if (bPaused && !bStepping)
	{
		Why = "the brain is paused";
	}
	else if (!StopSources.empty())
	{
		Why = "a stop source holds it";
	}
	else if (!Component->IsAuthorityOwner())
	{
		Why = "the component has no authority";
	}
	if (Why != nullptr)
	{
		World.Report("hosting-work", std::string(SoakCallbackName(Kind)) + " of occurrence " + std::to_string(Node.GetOccurrenceId()) + " of brain " + std::to_string(Id)
			+ " although " + Why);
	}
}

EBtResult FSoakBrain::DecideResult(UBtRuntimeNode& Node, ESoakCallback Kind)
{
	if (Kind == ESoakCallback::Enter)
	{
		const double Answers[] = {0.2, 0.1, 0.7};
		switch (Random.Pick(Answers))
		{
		case 0: return EBtResult::Success;
		case 1: return EBtResult::Failure;
		default:
			if (Random.Chance(0.3))
			{
				World.ScheduleCompletion(Node, Random.Chance(0.6) ? EBtResult::Success : EBtResult::Failure);
			}
			return EBtResult::Running;
		}
	}
	if (Random.Chance(0.2))
	{
		return Random.Chance(0.6) ? EBtResult::Success : EBtResult::Failure;
	}
	return EBtResult::Running;
}

bool FSoakBrain::DecideCancel(UBtRuntimeNode& Node, EBtExitReason Reason)
{
	(void)Reason;
	if (Random.Chance(0.55))
	{
		return true;
	}
	World.AwaitAcknowledgement(Node);
	return false;
}

void FSoakWorld::AwaitAcknowledgement(UBtRuntimeNode& Node)
{
	FAnswer Answer;
	Answer.Instance = InstanceOf(Node);
	Answer.Token = Node.GetActivationToken();
	Answer.DueFrame = Frame + Random.Between(0, 40);
	Answer.bHeld = !bCleaningUp && Random.Chance(0.15);
	Answers.push_back(Answer);
}

void FSoakWorld::ScheduleCompletion(UBtRuntimeNode& Node, EBtResult Result)
{
	FAnswer Answer;
	Answer.Instance = InstanceOf(Node);
	Answer.Token = Node.GetActivationToken();
	Answer.bAcknowledge = false;
	Answer.Result = Result;
	Answer.DueFrame = Frame + Random.Between(1, 10);
	Answers.push_back(Answer);
}

void FSoakWorld::GiveAnswers(bool bAll)
{
	GiveAnswersWhere([&](const FAnswer& Answer) { return bAll || (!Answer.bHeld && Answer.DueFrame <= Frame); });
}

void FSoakWorld::AcknowledgeAll(const UBtInstance& Instance)
{
	GiveAnswersWhere([&](const FAnswer& Answer) { return Answer.bAcknowledge && Answer.Instance.Get() == &Instance; });
}

void FSoakWorld::GiveAnswersWhere(const std::function<bool(const FAnswer&)>& IsDue)
{
	// Answers may run callbacks that ask for more: take the due ones out first.
	std::vector<FAnswer> Due;
	std::erase_if(Answers, [&](const FAnswer& Answer) {
		if (!IsDue(Answer))
		{
			return false;
		}
		Due.push_back(Answer);
		return true;
	});
	for (const FAnswer& Answer : Due)
	{
		UBtInstance* Instance = Answer.Instance.Get();
		if (Instance == nullptr)
		{
			continue;
		}
		if (Answer.bAcknowledge)
		{
			Output.Stats.Acknowledgements += Instance->AcknowledgeCancellation(Answer.Token) ? 1 : 0;
		}
		else
		{
			Instance->Complete(Answer.Token, Answer.Result);
		}
	}
}

// ---------------------------------------------------------------------------------------------
// Release: nothing that owns work may be collected

void FSoakWorld::Track(const UBtInstance* Instance)
{
	if (Instance == nullptr)
	{
		return;
	}
	// An entry whose object is gone may share the address of a newer one: the newer one takes it.
	TWeakObjectPtr<UBtInstance>& Entry = Tracked[Instance].Instance;
	if (Entry.Get() != Instance)
	{
		Entry = const_cast<UBtInstance*>(Instance);
	}
}

void FSoakWorld::Collect()
{
	for (const std::unique_ptr<FSoakBrain>& Brain : Brains)
	{
		if (const UKX_BtComponent* Component = Brain->Brain.Get())
		{
			Track(Component->GetInstance());
		}
	}
	for (auto& [Address, Entry] : Tracked)
	{
		const UBtInstance* Instance = Entry.Instance.Get();
		Entry.bOwnedWork = Instance != nullptr && Instance->HasActiveWork();
	}
	++Output.Stats.Collections;
	CollectGarbage();
	std::erase_if(Tracked, [this](const auto& Pair) {
		const FTracked& Entry = Pair.second;
		if (Entry.Instance.Get() != nullptr)
		{
			return false;
		}
		if (Entry.bOwnedWork)
		{
			Report("hosting-release", "an instance was collected while it owned work");
		}
		return true;
	});
}

// ---------------------------------------------------------------------------------------------
// The component's state against what it was asked

bool FSoakWorld::HasAuthority(const FSoakBrain& Brain) const
{
	const UKX_BtComponent* Component = Brain.Brain.Get();
	return Component != nullptr && Component->IsAuthorityOwner();
}

void FSoakWorld::CheckBrain(FSoakBrain& Brain)
{
	const UKX_BtComponent* Component = Brain.Brain.Get();
	if (Component == nullptr)
	{
		return;
	}
	CurrentBrain = Brain.Id;
	const EBtComponentState State = Component->GetState();
	const UBtInstance* Instance = Component->GetInstance();
	const std::string What = std::string("state ") + ComponentStateName(State);
	if (!Brain.bPlaying && Instance != nullptr)
	{
		Report("hosting-state", What + ": the component still holds an instance after its end of play");
	}
	if (State == EBtComponentState::Stopping && (Instance == nullptr || !Instance->HasActiveWork() || Instance->GetState() == EBtInstanceState::Running))
	{
		Report("hosting-state", What + " without a stopped instance that owns work");
	}
	if (State == EBtComponentState::Running && (!Brain.bPlaying || !Brain.bRunRequested || Brain.bPaused || !Brain.StopSources.empty() || !Component->IsAuthorityOwner()))
	{
		Report("hosting-state", What + " although " + (!Brain.bRunRequested ? "the logic was stopped" : Brain.bPaused ? "paused" : !Brain.StopSources.empty() ? "a stop source holds it" : "it may not decide"));
	}
	if (Brain.bPaused && State != EBtComponentState::Paused && State != EBtComponentState::Stopping && State != EBtComponentState::Faulted)
	{
		Report("hosting-state", What + " while paused");
	}
	const bool bFaultLike = State == EBtComponentState::Faulted || State == EBtComponentState::Stopping;
	if (Brain.bFaultHeld && !bFaultLike && !Brain.bFaultMayClear)
	{
		Report("hosting-state", What + ": a fault went away without a restart, a configuration or a rebuild");
	}
	if (!bFaultLike)
	{
		Brain.bFaultHeld = false;
	}
	if (State == EBtComponentState::Running)
	{
		// A running brain went through its transition: no restart, rebuild or replacement is pending any more.
		Brain.bFaultMayClear = false;
	}
	else if (State == EBtComponentState::Faulted && !Brain.bFaultMayClear)
	{
		Brain.bFaultHeld = true;
	}
	Track(Instance);
	CheckClock(Brain);
	CurrentBrain = -1;
}

void FSoakWorld::CheckClock(FSoakBrain& Brain)
{
	const UKX_BtComponent* Component = Brain.Brain.Get();
	const UBtInstance* Instance = Component != nullptr ? Component->GetInstance() : nullptr;
	FSoakBrain::FClockWatch& Clock = Brain.Clock;
	if (Instance != nullptr)
	{
		const double GameTime = Instance->GetGameTime();
		// A clock only goes back by a reset. A new instance, or a reset one, began its run after the last look.
		if (Clock.Instance.Get() != Instance || GameTime < Clock.LastGameTime)
		{
			Clock.Instance = const_cast<UBtInstance*>(Instance);
			Clock.RunStart = Clock.LastLook;
			Clock.bReported = false;
		}
		Clock.LastGameTime = GameTime;
		const double Fed = Brain.FedTime - Clock.RunStart;
		// The instance sums the same frames in other groupings.
		if (GameTime > Fed + 1e-9 * (1.0 + Brain.FedTime) && !Clock.bReported)
		{
			Clock.bReported = true;
			char Text[160];
			std::snprintf(Text, sizeof Text, "the instance's game time %.9g s exceeds the %.9g s its brain was given since its last Initialize", GameTime, Fed);
			Report("hosting-clock", Text);
		}
	}
	else
	{
		Clock.Instance = nullptr;
	}
	Clock.LastLook = Brain.FedTime;
}

void FSoakWorld::FeedFrame(float Delta)
{
	// Components are not ticked and retired instances get nothing while the world is paused.
	const double FrameTime = World->IsPaused() ? 0.0 : double(Delta);
	for (const std::unique_ptr<FSoakBrain>& Brain : Brains)
	{
		Brain->FedTime += FrameTime;
	}
}

// ---------------------------------------------------------------------------------------------
// Driving

void FSoakWorld::Spawn()
{
	const int32_t Id = static_cast<int32_t>(Brains.size());
	Brains.push_back(std::make_unique<FSoakBrain>(*this, Id, Options.Seed));
	FSoakBrain& Brain = *Brains.back();
	AActor* Actor = World->SpawnActor<AActor>();
	if (Actor == nullptr)
	{
		Report("setup", "no actor could be spawned");
		return;
	}
	UKX_BtComponent* Component = NewObject<UKX_BtComponent>(Actor);
	Component->DefinitionFactory = FactoryClass(Random.Below(FactoryCount));
	Component->ContextFactory = USoakContextFactory::StaticClass();
	Component->bStartAutomatically = Random.Chance(0.6);
	Component->bAutomaticTick = Random.Chance(0.85);
	static constexpr double Rates[] = {20.0, 20.0, 10.0, 30.0, 60.0, 7.5, 1000.0};
	Component->SetTickRate(Rates[Random.Below(7)]);
	Brain.Actor = Actor;
	Brain.Brain = Component;
	Brain.bPlaying = true;
	// Begin play at registration asks for the logic to start, where the game has authority.
	Brain.bRunRequested = Component->bStartAutomatically && Actor->HasAuthority() && World->GetNetMode() != NM_Client;
	Component->RegisterComponent();
	++Output.Stats.Brains;
}

void FSoakWorld::EndPlay(FSoakBrain& Brain)
{
	AActor* Actor = Brain.Actor.Get();
	if (Actor == nullptr)
	{
		return;
	}
	const UKX_BtComponent* Component = Brain.Brain.Get();
	const UBtInstance* Instance = Component != nullptr ? Component->GetInstance() : nullptr;
	Track(Instance);
	const int32_t PendingBefore = Runtime->GetPendingCleanupCount();
	Brain.bPlaying = false;
	Brain.bRunRequested = false;
	Actor->Destroy();
	++Output.Stats.EndPlays;
	Output.Stats.Retirements += Runtime->GetPendingCleanupCount() > PendingBefore ? 1 : 0;
	if (Instance != nullptr && Instance->HasActiveWork() && !Runtime->HasPendingCleanup(Actor))
	{
		Report("hosting-cleanup", "the instance of an ended actor owns work, but the runtime subsystem holds nothing of it");
	}
}

void FSoakWorld::PauseAcknowledgeResume(FSoakBrain& Brain, UKX_BtComponent& Component)
{
	// The next Advance then finishes the stopping work and starts the same instance again in one
	// call; that call's time must reach the instance's clock once.
	Component.PauseBrain(TEXT("soak"));
	++Output.Stats.Pauses;
	if (const UBtInstance* Instance = Component.GetInstance())
	{
		AcknowledgeAll(*Instance);
	}
	Component.ResumeBrain(TEXT("soak"));
	Brain.bPaused = false;
	// A long frame by hand, so that a second count would stand out of the periods the stop dropped.
	if (Random.Chance(0.5))
	{
		Component.Advance(0.25);
		Brain.FedTime += 0.25;
	}
}

void FSoakWorld::Configure(FSoakBrain& Brain, UKX_BtComponent& Component)
{
	const bool bAuthority = HasAuthority(Brain);
	if (Random.Chance(0.4))
	{
		if (Component.ConfigureFactories(FactoryClass(Random.Below(FactoryCount)), USoakContextFactory::StaticClass()))
		{
			Brain.bFaultMayClear = true;
			++Output.Stats.Replacements;
		}
		return;
	}
	FString Error;
	UBtDefinition* Definition = Runtime->FindDefinition(FactoryClass(Random.Below(FactoryCount)), Error);
	// Now and then the context belongs to another actor: the configuration must be refused.
	const bool bForeign = Random.Chance(0.2);
	FSoakBrain* Other = bForeign && Brains.size() > 1 ? Brains[static_cast<size_t>(Random.Below(static_cast<int32_t>(Brains.size())))].get() : nullptr;
	AActor* Owner = Other != nullptr && Other != &Brain ? Other->Actor.Get() : Brain.Actor.Get();
	UBtContext* Context = USoakContextFactory::StaticClass()->GetDefaultObject<USoakContextFactory>()->CreateContext(Owner, Error);
	const EBtComponentState Before = Component.GetState();
	const bool bAccepted = Component.Configure(Definition, Context);
	const bool bMayAccept = bAuthority && Definition != nullptr && Context != nullptr && Owner == Brain.Actor.Get();
	if (bAccepted && !bMayAccept)
	{
		Report("hosting-state", "Configure accepted a context of another owner, a missing definition or a call without authority");
	}
	if (!bAccepted && Component.GetState() != Before && Before != EBtComponentState::Stopping)
	{
		Report("hosting-state", std::string("a refused Configure changed the state from ") + ComponentStateName(Before) + " to " + ComponentStateName(Component.GetState()));
	}
	if (bAccepted)
	{
		Brain.bFaultMayClear = true;
		++Output.Stats.Replacements;
	}
}

void FSoakWorld::Act(FSoakBrain& Brain)
{
	UKX_BtComponent* Component = Brain.Brain.Get();
	if (Component == nullptr || !Brain.bPlaying)
	{
		return;
	}
	CurrentBrain = Brain.Id;
	static constexpr double Weights[] = {
		8, // start
		3, // stop
		3, // restart
		3, // pause
		4, // resume
		5, // a stop source
		3, // configure
		2, // rebuild
		0.5, // reload every definition
		2, // the actor's role
		2, // end of play
		2, // debug step
		1, // tick rate
		1, // an odd Advance by hand
		3, // pause, acknowledge and resume before the next frame
	};
	const bool bAuthority = HasAuthority(Brain);
	switch (Random.Pick(Weights))
	{
	case 0:
		Component->StartLogic();
		Brain.bRunRequested |= bAuthority;
		break;
	case 1:
		Component->StopLogic(TEXT("soak"));
		Brain.bRunRequested = false;
		break;
	case 2:
		Component->RestartLogic();
		if (bAuthority)
		{
			Brain.bRunRequested = true;
			Brain.bFaultMayClear = true;
		}
		break;
	case 3:
		Component->PauseBrain(TEXT("soak"));
		Brain.bPaused = true;
		++Output.Stats.Pauses;
		break;
	case 4:
		Component->ResumeBrain(TEXT("soak"));
		Brain.bPaused = false;
		break;
	case 5:
	{
		static const char* const Sources[] = {"SoakA", "SoakB", "None"};
		const char* Source = Sources[Random.Below(3)];
		const int32_t Count = Random.Between(-1, 2);
		Component->SetStopCount(FName(Source), Count);
		if (std::string(Source) != "None")
		{
			if (Count > 0)
			{
				Brain.StopSources.insert(Source);
			}
			else
			{
				Brain.StopSources.erase(Source);
			}
		}
		++Output.Stats.StopSourceChanges;
		break;
	}
	case 6: Configure(Brain, *Component); break;
	case 7:
		Component->RebuildDefinition();
		Brain.bFaultMayClear |= bAuthority;
		++Output.Stats.Rebuilds;
		break;
	case 8:
		Runtime->InvalidateDefinitions();
		for (const std::unique_ptr<FSoakBrain>& Each : Brains)
		{
			Each->bFaultMayClear |= HasAuthority(*Each);
		}
		++Output.Stats.Reloads;
		break;
	case 9:
	{
		static constexpr ENetRole Roles[] = {ROLE_Authority, ROLE_Authority, ROLE_SimulatedProxy, ROLE_AutonomousProxy};
		if (AActor* Actor = Brain.Actor.Get())
		{
			Actor->SetRole(Roles[Random.Below(4)]);
		}
		++Output.Stats.AuthorityChanges;
		break;
	}
	case 10: EndPlay(Brain); break;
	case 11:
	{
		// The step advances by one period of the rate it had.
		Brain.FedTime += 1.0 / Component->GetTickRate();
		Brain.bStepping = true;
		const bool bStepped = Component->DebugStep();
		Brain.bStepping = false;
		if (bStepped && !Brain.bPaused)
		{
			Report("hosting-state", "DebugStep stepped a brain that was not paused");
		}
		break;
	}
	case 12:
	{
		static constexpr double Rates[] = {0.0, -5.0, 1e-310, 1000.0, 1000.5, 15.0, std::numeric_limits<double>::quiet_NaN()};
		const double Rate = Rates[Random.Below(7)];
		const double Before = Component->GetTickRate();
		const bool bAccepted = Component->SetTickRate(Rate);
		if (bAccepted != (Rate == 1000.0 || Rate == 15.0) || Component->GetTickRate() != (bAccepted ? Rate : Before))
		{
			Report("hosting-state", "SetTickRate(" + std::to_string(Rate) + ") answered " + (bAccepted ? "true" : "false"));
		}
		break;
	}
	case 13:
	{
		static constexpr double Odd[] = {0.0, 1e-9, 0.05, 2.5, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
		const double Delta = Odd[Random.Below(7)];
		// Bad time faults the brain; without authority the owned work still gets max(Delta, 0) of finite time.
		Brain.FedTime += std::isfinite(Delta) ? std::max(Delta, 0.0) : 0.0;
		Component->Advance(Delta);
		if (!(std::isfinite(Delta) && Delta >= 0.0) && bAuthority && Component->GetState() != EBtComponentState::Faulted && Component->GetState() != EBtComponentState::Stopping)
		{
			Report("hosting-state", "Advance(" + std::to_string(Delta) + ") left the brain " + ComponentStateName(Component->GetState()) + ", not faulted");
		}
		break;
	}
	default: PauseAcknowledgeResume(Brain, *Component); break;
	}
	CheckClock(Brain);
	CurrentBrain = -1;
}

void FSoakWorld::CleanUp()
{
	bCleaningUp = true;
	World->SetPaused(false);
	for (const std::unique_ptr<FSoakBrain>& Brain : Brains)
	{
		if (UKX_BtComponent* Component = Brain->Brain.Get())
		{
			Component->StopLogic(TEXT("soak cleanup"));
			Brain->bRunRequested = false;
		}
	}
	for (int32_t Attempt = 0; Attempt < CleanupFrameLimit; ++Attempt, ++Frame)
	{
		GiveAnswers(true);
		bool bWorkLeft = Runtime->GetPendingCleanupCount() != 0;
		for (const std::unique_ptr<FSoakBrain>& Brain : Brains)
		{
			UKX_BtComponent* Component = Brain->Brain.Get();
			const UBtInstance* Instance = Component != nullptr ? Component->GetInstance() : nullptr;
			if (Instance != nullptr && Instance->HasActiveWork())
			{
				bWorkLeft = true;
				// Brains advanced by hand are driven here, as their scheduler would.
				if (!Component->bAutomaticTick)
				{
					Component->Advance(1.0 / 60.0);
				}
			}
		}
		if (!bWorkLeft && Answers.empty())
		{
			return;
		}
		FeedFrame(1.0f / 60.0f);
		FEngineLoop::Tick(*World, 1.0f / 60.0f);
		++Output.Stats.Frames;
	}
	Report("hosting-cleanup", std::to_string(Runtime->GetPendingCleanupCount()) + " retired instances and some brains still own work after every acknowledgement was given");
}

void FSoakWorld::Run()
{
	++Output.Stats.Worlds;
	CurrentWorld = this;
	FGuid::SeedNewGuids(Options.Seed);
	Runtime = UBtRuntimeSubsystem::Get();
	World = FEngineLoop::CreateWorld(FName(TEXT("SoakWorld")));
	static constexpr ENetMode Modes[] = {NM_Standalone, NM_Standalone, NM_ListenServer, NM_DedicatedServer};
	World->SetNetMode(Modes[Random.Below(4)]);
	for (int32_t Count = Random.Between(4, 10); Count > 0; --Count)
	{
		Spawn();
	}
	World->BeginPlay();
	for (const std::unique_ptr<FSoakBrain>& Brain : Brains)
	{
		// Begin play came after the spawns: the same rule applies.
		const AActor* Actor = Brain->Actor.Get();
		Brain->bRunRequested = Brain->Brain.Get()->bStartAutomatically && Actor->HasAuthority() && World->GetNetMode() != NM_Client;
	}
	for (Frame = 0; Frame < Options.Frames; ++Frame)
	{
		if (Options.Deadline && (Frame & 63) == 0 && std::chrono::steady_clock::now() > *Options.Deadline)
		{
			break;
		}
		for (int32_t Actions = Random.Between(0, 3); Actions > 0; --Actions)
		{
			if (Random.Chance(0.04) && PlayingBrains() < PlayingLimit)
			{
				Spawn();
				continue;
			}
			Act(*Brains[static_cast<size_t>(Random.Below(static_cast<int32_t>(Brains.size())))]);
		}
		if (Random.Chance(0.005))
		{
			static constexpr ENetMode Modes2[] = {NM_Standalone, NM_ListenServer, NM_DedicatedServer, NM_Client};
			World->SetNetMode(Modes2[Random.Below(4)]);
			++Output.Stats.AuthorityChanges;
		}
		if (Random.Chance(0.01))
		{
			World->SetPaused(!World->IsPaused());
		}
		GiveAnswers(false);
		static constexpr float OddFrames[] = {0.0f, 1e-7f, 1.0f / 30.0f, 0.25f, 2.0f};
		const float Delta = Random.Chance(0.05) ? OddFrames[Random.Below(5)] : 1.0f / 60.0f;
		FeedFrame(Delta);
		FEngineLoop::Tick(*World, Delta);
		++Output.Stats.Frames;
		for (const std::unique_ptr<FSoakBrain>& Brain : Brains)
		{
			UKX_BtComponent* Component = Brain->Brain.Get();
			if (Component != nullptr && Brain->bPlaying && !Component->bAutomaticTick && !World->IsPaused())
			{
				Component->Advance(double(Delta));
			}
			CheckBrain(*Brain);
		}
		if (Random.Chance(0.03))
		{
			Collect();
		}
	}
	World->SetNetMode(NM_Standalone);
	CleanUp();
	Collect();
	FEngineLoop::DestroyWorld(World);
	World = nullptr;
	if (Runtime->GetPendingCleanupCount() != 0)
	{
		Report("hosting-cleanup", std::to_string(Runtime->GetPendingCleanupCount()) + " retired instances remain after the world was torn down");
	}
	Runtime->InvalidateDefinitions();
	Brains.clear();
	Answers.clear();
	Collect();
	CurrentWorld = nullptr;
	FGuid::UnseedNewGuids();
	if (Options.bCheckLeaks && GetNumLiveObjects() != Options.LiveObjectsBefore)
	{
		Report("leaks", std::to_string(GetNumLiveObjects() - Options.LiveObjectsBefore) + " objects outlived the world");
	}
}

void RunSoakWorld(const FSoakWorldOptions& Options, FSoakOutput& Output)
{
	FSoakWorld World(Options, Output);
	World.Run();
}
