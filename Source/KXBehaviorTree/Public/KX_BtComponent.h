// The brain component: runs one behavior tree per actor where the game has authority, and never lets go of an instance that still owns work.
#pragma once

#include "CoreUObject.h"
#include "BrainComponent.h"
#include "BtContextFactory.h"
#include "BtRuntimeSubsystem.h"
#include "BtTypes.h"
#include "GameFramework/Actor.h"

#include <bit>

class UBtContext;
class UBtDefinition;
class UBtInstance;

/** What a brain component is doing; derived from its instance and its flags by GetState. */
enum class EBtComponentState : uint8
{
	Uninitialized = 0,
	Stopped = 1,
	Running = 2,
	Stopping = 3,
	Paused = 4,
	Faulted = 5,
};

DECLARE_ENUM_NAMES(EBtComponentState, TEXT("Uninitialized"), TEXT("Stopped"), TEXT("Running"), TEXT("Stopping"), TEXT("Paused"), TEXT("Faulted"))

/**
 * "Authority-only lifetime owner. No controller, pawn, blackboard or gameplay-specific data required."
 *
 * Owns at most one running instance and at most one validated replacement. Builds instances from
 * a definition factory (through the runtime subsystem's cache) and a context factory, advances the
 * instance with elapsed game time at its tick rate, and stops it for pause, stop sources, faults,
 * loss of authority and end of play. A replacement, restart or rebuild takes over only once the old
 * instance owns no work; at end of play an instance that still owns work goes to the runtime
 * subsystem. Decisions are taken only where the game has authority over the owner; elsewhere, and
 * off the game thread, the component stays inert.
 */
class UKX_BtComponent : public UBrainComponent
{
	DECLARE_CLASS(UKX_BtComponent, UBrainComponent, CLASS_None)

public:
	UKX_BtComponent();

	/** "Class defaults are definition configuration. Runtime changes use ConfigureFactories." */
	TSubclassOf<UBtDefinitionFactory> DefinitionFactory;
	TSubclassOf<UBtContextFactory> ContextFactory = UBtContextFactory::StaticClass();
	/** Begin play requests the logic to start. */
	bool bStartAutomatically = false;
	/** "Disable only when an external scheduler calls Advance with elapsed game time." */
	bool bAutomaticTick = true;

	static inline const TNativeEvent<bool(const UKX_BtComponent&)> IsContextReadyEvent{TEXT("IsContextReady")};

	/** "Validates a replacement before stopping the old instance. Failure preserves the old brain." */
	bool Configure(UBtDefinition* Definition, UBtContext* Context);
	/** Builds definition and context through the given factory classes, then Configure; on success stores both classes. */
	bool ConfigureFactories(TSubclassOf<UBtDefinitionFactory> InDefinitionFactory, TSubclassOf<UBtContextFactory> InContextFactory);
	/** "Accepted reload stops old work first. Failed reconstruction remains faulted." */
	void RebuildDefinition();

	/** "Each source supplies its full count. Clearing one source cannot clear another source's stop." */
	void SetStopCount(FName Source, int32 Count);
	/** True while a stop source holds a count or the brain's resource lock is held. */
	bool HasStopReasons() const
	{
		return IsInGameThread() && (!StopSources.IsEmpty() || IsResourceLocked());
	}

	/** Accepts a finite rate above 0 and up to 1000 Hz whose period is finite; otherwise false and the rate is kept. */
	bool SetTickRate(double Hertz);
	double GetTickRate() const { return IsInGameThread() ? Clock.TickRate : 0.0; }

	void PauseBrain(const FString& Reason);
	void ResumeBrain(const FString& Reason);

	/**
	 * Advances with elapsed game time: drives stopping work every call, applies pending
	 * transitions, and takes a decision tick with the time gathered once a period has passed.
	 */
	virtual void Advance(double DeltaTime);

	/** "From a quiescent pause, execute one fresh decision then cancel/pause using the normal lifecycle." */
	bool DebugStep();

	UBtInstance* GetInstance() const { return IsInGameThread() ? Instance : nullptr; }
	FString GetLastError() const;
	EBtComponentState GetState() const;

	/** Game thread, play not ended, a live owner not being destroyed, authority role, and not a client. */
	bool IsAuthorityOwner() const { return IsInGameThread() && IsAuthorityOnGameThread(); }

	// UActorComponent.
	void BeginPlay() override;
	void EndPlay(EEndPlayReason::Type EndPlayReason) override;
	void OnComponentDestroyed(bool bDestroyingHierarchy) override;
	void TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction) override;

	// UBrainComponent.
	void StartLogic() override;
	void RestartLogic() override;
	void StopLogic(const FString& Reason) override;
	void PauseLogic(const FString& Reason) override;
	EAILogicResuming::Type ResumeLogic(const FString& Reason) override;
	void Cleanup() override;
	bool IsRunning() const override { return IsAuthorityOwner() && IsInstanceRunning(); }
	bool IsPaused() const override { return IsInGameThread() && Requests.bPaused; }
	FString GetDebugInfoString() const override;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

protected:
	/** "Game adapters can wait for restoration/components without creating or executing a tree." */
	bool IsContextReady() const { return IsContextReadyEvent.Dispatch(*this, &UKX_BtComponent::IsContextReady_Implementation); }
	/** True: a plain component's context is always ready. */
	virtual bool IsContextReady_Implementation() const;

private:
	/** What the logic has been asked to do. */
	struct FRequests
	{
		/** StartLogic or RestartLogic asked for the logic to run. */
		bool bRunRequested = false;
		/** PauseLogic or PauseBrain. */
		bool bPaused = false;
		/** RestartLogic asked for a restart of the current instance. */
		bool bRestartRequested = false;
		/** Drop the instance and build a new one from the factory. */
		bool bRebuildPending = false;
	};

	/** The decision rate and the game time gathered toward the next decision. */
	struct FClock
	{
		/** Decision ticks per second. */
		double TickRate = 20.0;
		/** Seconds gathered toward the next decision tick. */
		double TickAccumulator = 0.0;
	};

	/** The instance whose clock the stopping tick of one Advance moved by the call's time. */
	struct FCountedFrame
	{
		/** Null when the stopping tick did not run or moved no clock. */
		const UBtInstance* Instance = nullptr;
		/** Its game time right after that tick. */
		double GameTime = 0.0;
	};

	/** Play and re-entrancy. */
	struct FLifetime
	{
		/** Set at end of play or destruction, cleared at begin play. */
		bool bEndedPlay = false;
		/** ProcessTransition, Configure or ConfigureFactories is running. */
		bool bInTransition = false;
		/** Advance is running. */
		bool bInAdvance = false;
	};

	bool IsInstanceRunning() const;
	/** IsAuthorityOwner for a caller that is on the game thread. */
	bool IsAuthorityOnGameThread() const
	{
		if (Lifetime.bEndedPlay)
		{
			return false;
		}
		const AActor* Owner = GetOwner();
		return Owner != nullptr && !Owner->IsGarbage() && !Owner->IsActorBeingDestroyed() && Owner->GetLocalRole() == ROLE_Authority &&
			GetNetMode() != NM_Client;
	}
	/** Only a run is asked for: no pause, restart or rebuild. */
	bool IsOnlyRunRequested() const
	{
		constexpr FRequests OnlyRun{true, false, false, false};
		return std::bit_cast<uint32>(Requests) == std::bit_cast<uint32>(OnlyRun);
	}

	// Advance stages, in the order Advance runs them.
	/** Authority, an accepted time, an instance, nothing that stops, swaps or restarts the tree, and no script hook. */
	bool IsUndisturbed(double DeltaTime) const;
	/** Finite, not negative, and finite once gathered. */
	bool IsAcceptedElapsedTime(double DeltaTime) const;
	/** Without authority: decisions stop, owned work keeps being driven. */
	void AdvanceWithoutAuthority(double DeltaTime);
	/** Stops the instance while it must not run; true when that, or a script hook, may have run callbacks. */
	bool StopWhileHeld();
	/** The rest of Advance once the holds were asked; bUndisturbed: no hold stopped the tree and no script hook ran. */
	void AdvanceAfterHolds(double DeltaTime, bool bUndisturbed);
	/** Ticks an instance that is not running but still owns work with the full elapsed time, then runs the rest of Advance. */
	void AdvanceStoppingWork(double DeltaTime);
	/** After the stopping tick: takes over a fault of the instance unless a restart, rebuild or replacement will replace it. */
	void NoteInstanceFault();
	/** ProcessTransition, asked only once the instance owns no work; true when it may have run callbacks. */
	bool TransitionOnceReleased();
	/** Swaps, drops, restarts, builds and starts once old work is released; false when it left everything as it was. */
	bool ProcessTransition();
	/** Gathers the elapsed time of a running brain; true once a decision is due. */
	bool GatherDecisionTime(double DeltaTime);
	/** After a callback, a hook or a transition ran: asks afresh whether the brain runs, and decides when due. */
	void DecideAfterChanges(double DeltaTime, const FCountedFrame& Counted);
	/** One decision tick with the gathered time; the accumulator restarts from 0, and a fault of that tick is the brain's. */
	void TakeDecision();

	// Transitions.
	void SwapInReplacement();
	void DropForRebuild();
	void RestartFaultedInstance();
	void StartWhenAllowed();
	bool BuildConfiguredInstance();

	void RequestStop();
	void Fault(const FString& Message);
	void ReleaseInstance();
	/** Set, a context factory class, and neither abstract, deprecated nor superseded. */
	static bool IsConcreteContextFactory(const TSubclassOf<UBtContextFactory>& Factory);
	/** Resets an instance that owns no work and forgets it. */
	static void ResetAndDrop(UBtInstance*& Slot);

	// What every Advance of a running brain reads comes first, right after the engine's part, so
	// that it spans three cache lines rather than five; the last error, read only on failures,
	// comes last.
	UBtInstance* Instance = nullptr;
	UBtInstance* Replacement = nullptr;
	FClock Clock;
	FRequests Requests;
	/** The component is faulted; LastError says why. */
	bool bFaulted = false;
	FLifetime Lifetime;
	/** Stop reasons by source; every count is positive. */
	TMap<FName, int32> StopSources;
	FString LastError;
};
