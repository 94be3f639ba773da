// The brain component: configuration, Advance and its transitions, stop sources, pause, debug step and release; old work is released before new work starts, and work is only ever stopped, never dropped.
#include "KX_BtComponent.h"

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtInstance.h"
#include "Hosting/BtHostingMessages.h"
#include "Hosting/BtRetiredWork.h"
#include "Templates/GuardValue.h"
#include "UObject/StrongObjectPtr.h"

#include <algorithm>
#include <cmath>

namespace
{
	/** Decisions come within this much of a full period, so that a step of exactly one period always decides. */
	constexpr double DecisionTolerance = 1e-8;

	// A detailed error left by a failed call wins over the general message Second, which is used
	// only when First is empty.
	FString FirstNonEmpty(const FString& First, const TCHAR* Second)
	{
		return First.IsEmpty() ? FString(Second) : First;
	}
}

UKX_BtComponent::UKX_BtComponent()
{
	PrimaryComponentTick.bCanEverTick = true;
	PrimaryComponentTick.bStartWithTickEnabled = true;
}

// --- Configuration -----------------------------------------------------------------------------

bool UKX_BtComponent::Configure(UBtDefinition* Definition, UBtContext* Context)
{
	if (!IsInGameThread())
	{
		return false;
	}
	// Refused during an Advance or another transition, since the instances may be in use further
	// up the call stack. The context must also belong to this component's owner.
	if (!IsAuthorityOwner() || Lifetime.bInAdvance || Lifetime.bInTransition || !IsValid(Context) || Context->Owner != GetOwner())
	{
		LastError = BtHostingMessages::ConfigurationRefused;
		return false;
	}
	// Held until return, so a Configure or DebugStep call made from inside Initialize or Reset is
	// refused.
	const TGuardValue<bool> InTransition(Lifetime.bInTransition, true);
	// Nothing else references the new instance while it initializes; the strong pointer holds it
	// until Replacement, which AddReferencedObjects reports, takes over.
	TStrongObjectPtr<UBtInstance> NewInstance(NewObject<UBtInstance>(GetTransientPackage()));
	// A failed Initialize changes only LastError: the current instance, a waiting replacement and
	// all requests stay as they were.
	if (!NewInstance->Initialize(Definition, Context))
	{
		LastError = NewInstance->GetLastError();
		return false;
	}
	if (Replacement != nullptr)
	{
		ResetAndDrop(Replacement);
	}
	Replacement = NewInstance.Get();
	Replacement->SetDebugComponent(this);
	// The new configuration supersedes a pending restart or rebuild and clears an earlier fault.
	Requests.bRestartRequested = false;
	Requests.bRebuildPending = false;
	bFaulted = false;
	LastError.Empty();
	// The swap waits in ProcessTransition until the old instance owns no work.
	RequestStop();
	return true;
}

// Builds a definition and a context from the two factory classes and passes them to Configure. The
// classes are stored only after Configure accepts, so a failed call leaves the pair that
// RebuildDefinition relies on untouched.
bool UKX_BtComponent::ConfigureFactories(TSubclassOf<UBtDefinitionFactory> InDefinitionFactory, TSubclassOf<UBtContextFactory> InContextFactory)
{
	if (!IsAuthorityOwner() || Lifetime.bInTransition || Lifetime.bInAdvance)
	{
		return false;
	}
	FString Error;
	UBtDefinition* Definition = nullptr;
	TStrongObjectPtr<UBtContext> Context;
	{
		// This guard covers only the factory calls. It has to end with the block, because
		// Configure refuses while bInTransition is set.
		const TGuardValue<bool> InTransition(Lifetime.bInTransition, true);
		UBtRuntimeSubsystem* Runtime = UBtRuntimeSubsystem::Get();
		Definition = Runtime != nullptr ? Runtime->FindDefinition(InDefinitionFactory, Error) : nullptr;
		if (Definition != nullptr && IsConcreteContextFactory(InContextFactory))
		{
			Context.Reset(InContextFactory.GetDefaultObject()->CreateContext(GetOwner(), Error));
		}
		else
		{
			// An unusable context factory is reported like a missing definition; a usable one that
			// returns no context gets its own message below.
			Definition = nullptr;
		}
	}
	if (Definition == nullptr)
	{
		LastError = FirstNonEmpty(Error, BtHostingMessages::FactoriesRequired);
		return false;
	}
	if (!Context)
	{
		LastError = FirstNonEmpty(Error, BtHostingMessages::ContextFactoryRejected);
		return false;
	}
	if (!Configure(Definition, Context.Get()))
	{
		return false;
	}
	DefinitionFactory = InDefinitionFactory;
	ContextFactory = InContextFactory;
	return true;
}

void UKX_BtComponent::RebuildDefinition()
{
	// With no instance, no replacement and no run request there is nothing to rebuild, and this is
	// not an error.
	if (!IsAuthorityOwner() || (Instance == nullptr && Replacement == nullptr && !Requests.bRunRequested))
	{
		return;
	}
	if (!DefinitionFactory)
	{
		// Configure alone stores no factory, so a component set up that way may have nothing to
		// rebuild from. The fault also stops the running instance.
		Fault(BtHostingMessages::CannotRebuildConfigured);
		return;
	}
	Requests.bRestartRequested = false;
	Requests.bRebuildPending = true;
	if (Replacement != nullptr)
	{
		// A waiting replacement was built from the definition that is now being rebuilt, so it
		// must not be swapped in.
		ResetAndDrop(Replacement);
	}
	RequestStop();
}

// --- Stop sources, rate and pause --------------------------------------------------------------

void UKX_BtComponent::SetStopCount(FName Source, int32 Count)
{
	if (!IsInGameThread() || Source.IsNone())
	{
		return;
	}
	if (Count > 0)
	{
		// The count replaces the earlier one and is not added to it: 2 followed by 1 leaves 1, and
		// a following 0 removes the source.
		StopSources.FindOrAdd(Source) = Count;
		RequestStop();
	}
	else
	{
		// Removing the last source starts nothing by itself; the next Advance does.
		StopSources.Remove(Source);
	}
}

// Accepts rates above 0 up to and including 1000. At 1e-310 Hz the period would be 1e310 seconds,
// which a double can hold only as infinity, so that rate is refused and the old one stays.
bool UKX_BtComponent::SetTickRate(double Hertz)
{
	// A rate so small that its period overflows would never take another decision.
	if (!IsInGameThread() || !std::isfinite(Hertz) || Hertz <= 0.0 || Hertz > 1000.0 || !std::isfinite(1.0 / Hertz))
	{
		return false;
	}
	Clock.TickRate = Hertz;
	return true;
}

void UKX_BtComponent::PauseBrain(const FString& Reason)
{
	PauseLogic(Reason);
}

void UKX_BtComponent::ResumeBrain(const FString& Reason)
{
	ResumeLogic(Reason);
}

// Lifts the pause for a single Advance and then pauses again. Returns true only if that Advance
// ticked the instance or put another one in its place.
bool UKX_BtComponent::DebugStep()
{
	if (!IsAuthorityOwner() || !Requests.bPaused || !Requests.bRunRequested || bFaulted || Lifetime.bInAdvance || Lifetime.bInTransition)
	{
		return false;
	}
	// Only a quiescent pause can step.
	if (HasStopReasons() || !IsContextReady() || (Instance != nullptr && Instance->HasActiveWork()))
	{
		return false;
	}
	// Advance may swap the instance, so afterwards Before serves only as an address to compare.
	// Tick numbers count only for the same instance: 7 before and 8 after is a step.
	const UBtInstance* Before = Instance;
	const int64 TickBefore = Before != nullptr ? Before->GetTickNumber() : 0;
	// Cleared directly and not through ResumeLogic, so the base class's resume handling does not
	// run for a single step.
	Requests.bPaused = false;
	// Hands over one whole decision period, for example 0.1 seconds at 10 Hz.
	Advance(1.0 / Clock.TickRate);
	const bool bStepped = Instance != nullptr && (Instance != Before || Instance->GetTickNumber() > TickBefore);
	// Pauses again and stops the fresh work through the normal stop path.
	PauseLogic(BtHostingMessages::DebugStepComplete);
	return bStepped;
}

// --- Advance -----------------------------------------------------------------------------------

void UKX_BtComponent::Advance(double DeltaTime)
{
	if (!IsInGameThread() || Lifetime.bInAdvance || Lifetime.bInTransition)
	{
		return;
	}
	const TGuardValue<bool> Advancing(Lifetime.bInAdvance, true);
	// A running brain's every call: the checks below in the same order, with the context-ready hook
	// asked once.
	if (KX_LIKELY(IsUndisturbed(DeltaTime)))
	{
		if (KX_UNLIKELY(!IsContextReady()))
		{
			RequestStop();
			AdvanceAfterHolds(DeltaTime, false);
			return;
		}
		if (KX_UNLIKELY(Instance->GetState() != EBtInstanceState::Running))
		{
			AdvanceAfterHolds(DeltaTime, true);
			return;
		}
		if (GatherDecisionTime(DeltaTime))
		{
			TakeDecision();
		}
		return;
	}
	if (KX_UNLIKELY(!IsAuthorityOwner()))
	{
		AdvanceWithoutAuthority(DeltaTime);
		return;
	}
	if (KX_UNLIKELY(!IsAcceptedElapsedTime(DeltaTime)))
	{
		Fault(BtHostingMessages::BadElapsedTime);
		return;
	}
	// What was asked so far holds until a node callback or a script hook runs: those may change the
	// instance, the owner or this component.
	AdvanceAfterHolds(DeltaTime, Instance == nullptr || !StopWhileHeld());
}

inline bool UKX_BtComponent::IsAcceptedElapsedTime(double DeltaTime) const
{
	// The accumulator is finite and never negative, so a finite sum with a time that is not
	// negative (nor NaN) means a finite time as well.
	return DeltaTime >= 0.0 && std::isfinite(DeltaTime + Clock.TickAccumulator);
}

inline bool UKX_BtComponent::IsUndisturbed(double DeltaTime) const
{
	// Everything that would stop the tree, start a transition or fault the brain is off and the
	// class has no script hook (which may do anything): the context-ready hook and the instance's
	// state are all that is left to ask. Advance has checked the thread.
	return IsAuthorityOnGameThread() && IsAcceptedElapsedTime(DeltaTime) && Instance != nullptr && Replacement == nullptr && IsOnlyRunRequested() &&
		   StopSources.IsEmpty() && !IsResourceLocked() && !GetClass()->HasScriptOverrides();
}

FORCENOINLINE void UKX_BtComponent::AdvanceAfterHolds(double DeltaTime, bool bUndisturbed)
{
	// A running brain between decisions runs no callback, so it keeps what was asked so far.
	EBtInstanceState State = EBtInstanceState::Uninitialized;
	if (Instance != nullptr)
	{
		State = Instance->GetState();
		// Stopping work is driven every call with the full elapsed time, not at the decision rate.
		if (State != EBtInstanceState::Running && Instance->HasActiveWork())
		{
			AdvanceStoppingWork(DeltaTime);
			return;
		}
		if (!bUndisturbed || State == EBtInstanceState::Faulted)
		{
			NoteInstanceFault();
		}
	}
	// An undisturbed running instance with no swap, rebuild or restart pending has no transition to
	// wait for (the start would find it past Stopped), so its work, a scan of its nodes' records, is
	// not asked for.
	const bool bNoTransitionDue = bUndisturbed && State == EBtInstanceState::Running && Replacement == nullptr && !Requests.bRebuildPending &&
								  !Requests.bRestartRequested;
	if (!bNoTransitionDue && TransitionOnceReleased())
	{
		bUndisturbed = false;
	}
	if (bUndisturbed)
	{
		if (State == EBtInstanceState::Running && GatherDecisionTime(DeltaTime))
		{
			TakeDecision();
		}
		return;
	}
	DecideAfterChanges(DeltaTime, FCountedFrame());
}

void UKX_BtComponent::AdvanceWithoutAuthority(double DeltaTime)
{
	// Decisions stop; cleanup of owned work goes on.
	RequestStop();
	if (Instance != nullptr && Instance->HasActiveWork())
	{
		Instance->Tick(std::isfinite(DeltaTime) ? std::max(DeltaTime, 0.0) : 0.0);
	}
}

// Every call of a running brain asks, so it is inlined into Advance.
inline bool UKX_BtComponent::StopWhileHeld()
{
	// A script override of the context-ready hook may do anything.
	const bool bScripted = GetClass()->HasScriptOverrides();
	// The context-ready hook is asked only when nothing else already stops the tree.
	if (Requests.bPaused || !StopSources.IsEmpty() || IsResourceLocked() || !Requests.bRunRequested || !IsContextReady())
	{
		RequestStop();
		return true;
	}
	return bScripted;
}

FORCENOINLINE void UKX_BtComponent::AdvanceStoppingWork(double DeltaTime)
{
	// The stopping tick; its callbacks may change anything, so the rest of Advance asks afresh.
	FCountedFrame Counted;
	const double Before = Instance->GetGameTime();
	Instance->Tick(DeltaTime);
	// A refused tick, or a callback that let the instance go, left no frame in a clock.
	if (Instance != nullptr && Instance->GetGameTime() != Before)
	{
		Counted = FCountedFrame{Instance, Instance->GetGameTime()};
	}
	NoteInstanceFault();
	TransitionOnceReleased();
	DecideAfterChanges(DeltaTime, Counted);
}

void UKX_BtComponent::NoteInstanceFault()
{
	// The fault left after the stopping tick belongs to an instance that the transition may be about
	// to replace: a restart re-initializes it, a rebuild drops it, a replacement takes its place. So
	// it is the brain's only when none of those is pending; the swap to a replacement would otherwise
	// start the new tree under the old fault, and a restart or rebuild would clear it at once anyway.
	// The first fault's message stays: a faulted brain copies nothing per frame.
	if (Instance != nullptr && !bFaulted && Instance->GetState() == EBtInstanceState::Faulted && !Requests.bRestartRequested &&
		!Requests.bRebuildPending && Replacement == nullptr)
	{
		bFaulted = true;
		LastError = Instance->GetLastError();
	}
}

inline bool UKX_BtComponent::TransitionOnceReleased()
{
	// While the instance owns work no transition can happen; asked here, since that is a running
	// brain's every call.
	return (Instance == nullptr || !Instance->HasActiveWork()) && ProcessTransition();
}

bool UKX_BtComponent::GatherDecisionTime(double DeltaTime)
{
	Clock.TickAccumulator += DeltaTime;
	return !(Clock.TickAccumulator + DecisionTolerance < 1.0 / Clock.TickRate);
}

FORCENOINLINE void UKX_BtComponent::DecideAfterChanges(double DeltaTime, const FCountedFrame& Counted)
{
	// A departure from feeding every running brain's accumulator: when the stopping tick already
	// moved this very instance's clock by this call's time and the transition started it again
	// without a reset, the frame is not gathered a second time. The accumulator stays at the 0 of
	// the start, so the restarted tree's first decision comes with the next full period. A
	// replacement, a rebuilt instance or a re-initialized one has a fresh clock and takes the frame.
	// A reset sets the clock back to 0, so an unchanged reading means the same run of the same
	// object; a new object at a reused address starts from 0 as well.
	if (!IsRunning())
	{
		return;
	}
	const bool bFrameCounted = Counted.Instance != nullptr && Counted.Instance == Instance && Instance->GetGameTime() == Counted.GameTime;
	if (GatherDecisionTime(bFrameCounted ? 0.0 : DeltaTime))
	{
		TakeDecision();
	}
}

void UKX_BtComponent::TakeDecision()
{
	// The time beyond the period is not carried over.
	const double Elapsed = Clock.TickAccumulator;
	Clock.TickAccumulator = 0.0;
	Instance->Tick(Elapsed);
	// The decision tick ran the instance that is running now, so its fault is the brain's at once: no
	// replacement can be configured during Advance, and a restart or rebuild that a callback asked
	// for clears the fault when it takes over.
	if (Instance != nullptr && !bFaulted && Instance->GetState() == EBtInstanceState::Faulted)
	{
		bFaulted = true;
		LastError = Instance->GetLastError();
	}
}

// --- Transitions -------------------------------------------------------------------------------

bool UKX_BtComponent::ProcessTransition()
{
	// Nothing changes until the old work is released. Asked first, since that is a running brain's
	// every call; the refusals below change nothing either.
	if (Instance != nullptr && Instance->HasActiveWork())
	{
		return false;
	}
	if (Lifetime.bInTransition || !IsAuthorityOwner() || (Instance != nullptr && Instance->IsUpdating()))
	{
		return false;
	}
	const TGuardValue<bool> InTransition(Lifetime.bInTransition, true);
	if (Replacement != nullptr)
	{
		SwapInReplacement();
	}
	if (Requests.bRebuildPending)
	{
		DropForRebuild();
	}
	if (Requests.bRestartRequested)
	{
		RestartFaultedInstance();
	}
	StartWhenAllowed();
	return true;
}

void UKX_BtComponent::SwapInReplacement()
{
	if (Instance != nullptr)
	{
		Instance->Reset();
	}
	Instance = Replacement;
	Replacement = nullptr;
}

void UKX_BtComponent::DropForRebuild()
{
	if (Instance != nullptr)
	{
		ResetAndDrop(Instance);
	}
	Requests.bRebuildPending = false;
	bFaulted = false;
	LastError.Empty();
}

void UKX_BtComponent::RestartFaultedInstance()
{
	Requests.bRestartRequested = false;
	bFaulted = false;
	LastError.Empty();
	if (Instance == nullptr || Instance->GetState() != EBtInstanceState::Faulted)
	{
		return;
	}
	const TStrongObjectPtr<UBtDefinition> Definition(Instance->GetDefinition());
	const TStrongObjectPtr<UBtContext> Context(Instance->GetContext());
	Instance->Reset();
	if (!Instance->Initialize(Definition.Get(), Context.Get()))
	{
		Fault(Instance->GetLastError());
	}
}

void UKX_BtComponent::StartWhenAllowed()
{
	if (!Requests.bRunRequested || Requests.bPaused || HasStopReasons() || bFaulted || !IsContextReady())
	{
		return;
	}
	// An instance that is already past Stopped has nothing to build or start, so the subsystem
	// need not be asked.
	if (Instance != nullptr && Instance->GetState() != EBtInstanceState::Stopped)
	{
		return;
	}
	// A previous instance of this owner is still cleaning up.
	UBtRuntimeSubsystem* Runtime = UBtRuntimeSubsystem::Get();
	if (Runtime != nullptr && Runtime->HasPendingCleanup(GetOwner()))
	{
		return;
	}
	if (Instance == nullptr && !BuildConfiguredInstance())
	{
		return;
	}
	if (Instance->GetState() == EBtInstanceState::Stopped)
	{
		Instance->Start();
		Clock.TickAccumulator = 0.0;
	}
}

bool UKX_BtComponent::BuildConfiguredInstance()
{
	FString Error;
	UBtRuntimeSubsystem* Runtime = UBtRuntimeSubsystem::Get();
	UBtDefinition* Definition = Runtime != nullptr ? Runtime->FindDefinition(DefinitionFactory, Error) : nullptr;
	if (Definition == nullptr || !IsConcreteContextFactory(ContextFactory))
	{
		Fault(Error.IsEmpty() ? FString(BtHostingMessages::BuildPrerequisitesMissing) : Error);
		return false;
	}
	AActor* Owner = GetOwner();
	const TStrongObjectPtr<UBtContext> Context(ContextFactory.GetDefaultObject()->CreateContext(Owner, Error));
	const TStrongObjectPtr<UBtInstance> NewInstance(NewObject<UBtInstance>(GetTransientPackage()));
	if (Context && Context->Owner == Owner && NewInstance->Initialize(Definition, Context.Get()))
	{
		Instance = NewInstance.Get();
		Instance->SetDebugComponent(this);
		return true;
	}
	if (Error.IsEmpty())
	{
		Error = NewInstance->GetLastError();
	}
	Fault(Error.IsEmpty() ? FString(BtHostingMessages::ForeignContext) : Error);
	return false;
}

// --- Queries -----------------------------------------------------------------------------------

FString UKX_BtComponent::GetLastError() const
{
	return IsInGameThread() ? LastError : FString();
}

bool UKX_BtComponent::IsInstanceRunning() const
{
	return Instance != nullptr && Instance->GetState() == EBtInstanceState::Running;
}

EBtComponentState UKX_BtComponent::GetState() const
{
	if (!IsInGameThread())
	{
		return EBtComponentState::Uninitialized;
	}
	const EBtInstanceState InstanceState = Instance != nullptr ? Instance->GetState() : EBtInstanceState::Uninitialized;
	// Tested before the fault, so a faulted instance that still owns work reports Stopping first
	// and Faulted only once that work is gone.
	if (Instance != nullptr && InstanceState != EBtInstanceState::Running && Instance->HasActiveWork())
	{
		return EBtComponentState::Stopping;
	}
	if (bFaulted || InstanceState == EBtInstanceState::Faulted)
	{
		return EBtComponentState::Faulted;
	}
	if (IsRunning())
	{
		return EBtComponentState::Running;
	}
	if (Requests.bPaused)
	{
		return EBtComponentState::Paused;
	}
	// A replacement that still waits for its swap already counts as Stopped, not as Uninitialized.
	if (Instance != nullptr || Replacement != nullptr)
	{
		return EBtComponentState::Stopped;
	}
	return EBtComponentState::Uninitialized;
}

FString UKX_BtComponent::GetDebugInfoString() const
{
	if (!IsInGameThread())
	{
		return FString();
	}
	return FString::Printf(TEXT("KXBehaviorTree state=%d rate=%.3g Hz stop sources=%d error=%s"), int32(GetState()), Clock.TickRate, StopSources.Num(), *LastError);
}

// The default never holds the tree back; an override that returns false makes DebugStep refuse.
bool UKX_BtComponent::IsContextReady_Implementation() const
{
	return true;
}

// --- Engine overrides --------------------------------------------------------------------------

void UKX_BtComponent::BeginPlay()
{
	if (!IsInGameThread())
	{
		return;
	}
	Super::BeginPlay();
	Lifetime.bEndedPlay = false;
	if (UBtRuntimeSubsystem* Runtime = UBtRuntimeSubsystem::Get())
	{
		Runtime->RegisterComponent(this);
	}
	if (bStartAutomatically)
	{
		StartLogic();
	}
}

void UKX_BtComponent::EndPlay(EEndPlayReason::Type EndPlayReason)
{
	if (!IsInGameThread())
	{
		return;
	}
	// Must be set before Cleanup, because ReleaseInstance unregisters the component only when play
	// has ended.
	Lifetime.bEndedPlay = true;
	Cleanup();
	Super::EndPlay(EndPlayReason);
}

void UKX_BtComponent::OnComponentDestroyed(bool bDestroyingHierarchy)
{
	if (!IsInGameThread())
	{
		return;
	}
	Lifetime.bEndedPlay = true;
	Cleanup();
	Super::OnComponentDestroyed(bDestroyingHierarchy);
}

void UKX_BtComponent::TickComponent(float DeltaTime, ELevelTick TickType, FActorComponentTickFunction* ThisTickFunction)
{
	Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
	// With bAutomaticTick off, the tick drives nothing and Advance has to be called from
	// elsewhere.
	if (bAutomaticTick)
	{
		Advance(double(DeltaTime));
	}
}

void UKX_BtComponent::StartLogic()
{
	// The next Advance builds and starts the tree.
	if (IsAuthorityOwner())
	{
		Requests.bRunRequested = true;
	}
}

void UKX_BtComponent::RestartLogic()
{
	if (IsAuthorityOwner())
	{
		Requests.bRunRequested = true;
		Requests.bRestartRequested = true;
		RequestStop();
	}
}

void UKX_BtComponent::StopLogic(const FString&)
{
	if (IsInGameThread())
	{
		// Unlike a pause, which keeps the run request, a stop withdraws it together with any
		// pending restart.
		Requests.bRunRequested = false;
		Requests.bRestartRequested = false;
		RequestStop();
	}
}

void UKX_BtComponent::PauseLogic(const FString&)
{
	if (IsInGameThread())
	{
		Requests.bPaused = true;
		RequestStop();
	}
}

EAILogicResuming::Type UKX_BtComponent::ResumeLogic(const FString& Reason)
{
	if (!IsInGameThread())
	{
		return EAILogicResuming::Skip;
	}
	const EAILogicResuming::Type Result = Super::ResumeLogic(Reason);
	// The pause ends whatever the base class answered; its answer is only passed on to the caller.
	Requests.bPaused = false;
	return Result;
}

void UKX_BtComponent::Cleanup()
{
	if (IsInGameThread())
	{
		StopLogic(BtHostingMessages::CleanupReason);
		ReleaseInstance();
	}
}

void UKX_BtComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Instance);
	Collector.AddReferencedObject(Replacement);
	Collector.AddReferencedObject(DefinitionFactory);
	Collector.AddReferencedObject(ContextFactory);
}

// --- Stopping and release ----------------------------------------------------------------------

// Stopping and faulting are rare paths of Advance, kept out of line so that its fast path stays small.
FORCENOINLINE void UKX_BtComponent::RequestStop()
{
	if (Instance != nullptr && (Instance->GetState() == EBtInstanceState::Running || Instance->HasActiveWork()))
	{
		Instance->Stop(EBtExitReason::Shutdown);
	}
	Clock.TickAccumulator = 0.0;
}

FORCENOINLINE void UKX_BtComponent::Fault(const FString& Message)
{
	LastError = Message;
	bFaulted = true;
	RequestStop();
}

bool UKX_BtComponent::IsConcreteContextFactory(const TSubclassOf<UBtContextFactory>& Factory)
{
	return Factory.IsValidSubclass() && Factory->IsConcrete();
}

// Slot is dereferenced unchecked, so callers test it first. It is passed by reference so that the
// member itself becomes null.
void UKX_BtComponent::ResetAndDrop(UBtInstance*& Slot)
{
	Slot->Reset();
	Slot = nullptr;
}

void UKX_BtComponent::ReleaseInstance()
{
	if (UBtRuntimeSubsystem* Runtime = UBtRuntimeSubsystem::Get())
	{
		// A Cleanup during play keeps the registration, so the component can be configured and run
		// again.
		if (Lifetime.bEndedPlay)
		{
			Runtime->UnregisterComponent(this);
		}
		// Stops with OwnerInvalidated; what still owns work stays with the subsystem until released.
		Runtime->Retire(Instance);
	}
	else if (Instance != nullptr)
	{
		Instance->Stop(EBtExitReason::OwnerInvalidated);
		// Nobody else would drive this work to its end, so it is kept and ticked until released.
		if (Instance->HasActiveWork() || Instance->IsUpdating())
		{
			BtRetiredWork::KeepWithoutSubsystem(Instance);
		}
	}
	// The component lets go in both branches; work that is still active has been handed over by
	// now.
	Instance = nullptr;
	if (Replacement != nullptr)
	{
		ResetAndDrop(Replacement);
	}
}
