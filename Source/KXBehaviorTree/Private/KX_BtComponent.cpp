// The brain component's public surface: configuration, stop sources, rate, pause, debug step and release; an instance that owns work is only ever stopped, never dropped.
#include "KX_BtComponent.h"

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtInstance.h"
#include "Hosting/BtHostingMessages.h"
#include "Hosting/BtRetiredWork.h"
#include "Templates/GuardValue.h"
#include "UObject/StrongObjectPtr.h"

#include <cmath>

namespace
{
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

void UKX_BtComponent::RequestStop()
{
	// An instance that has left Running can still own work, so it is told to stop as well.
	if (Instance != nullptr && (Instance->GetState() == EBtInstanceState::Running || Instance->HasActiveWork()))
	{
		Instance->Stop(EBtExitReason::Shutdown);
	}
	// Cleared even without an instance, so time gathered before the stop does not count towards a
	// later decision.
	Clock.TickAccumulator = 0.0;
}

void UKX_BtComponent::Fault(const FString& Message)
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
