// The brain component's Advance and transitions: old work is always released before new work of the same component starts.
#include "KX_BtComponent.h"

#include "BtContext.h"
#include "BtDefinition.h"
#include "BtInstance.h"
#include "Hosting/BtHostingMessages.h"
#include "Templates/GuardValue.h"
#include "UObject/StrongObjectPtr.h"

#include <algorithm>
#include <cmath>

namespace
{
	/** Decisions come within this much of a full period, so that a step of exactly one period always decides. */
	constexpr double DecisionTolerance = 1e-8;
}

// --- Advance -----------------------------------------------------------------------------------

void UKX_BtComponent::Advance(double DeltaTime)
{
	if (!IsInGameThread() || Lifetime.bInAdvance || Lifetime.bInTransition)
	{
		return;
	}
	const TGuardValue<bool> Advancing(Lifetime.bInAdvance, true);
	if (KX_UNLIKELY(!IsAuthorityOwner()))
	{
		AdvanceWithoutAuthority(DeltaTime);
		return;
	}
	if (KX_UNLIKELY(!std::isfinite(DeltaTime) || DeltaTime < 0.0 || !std::isfinite(DeltaTime + Clock.TickAccumulator)))
	{
		FaultElapsedTime();
		return;
	}
	// What was asked so far holds until a node callback or a script hook runs: those may change the
	// instance, the owner or this component. A running brain between decisions runs none.
	bool bUndisturbed = true;
	EBtInstanceState State = EBtInstanceState::Uninitialized;
	if (Instance != nullptr)
	{
		bUndisturbed = !StopWhileHeld();
		State = Instance->GetState();
		if (DriveStoppingWork(State, DeltaTime))
		{
			bUndisturbed = false;
		}
		if (!bUndisturbed || State == EBtInstanceState::Faulted)
		{
			NoteInstanceFault();
		}
	}
	// While the instance owns work no transition can happen; asked here, since that is a running
	// brain's every call.
	if ((Instance == nullptr || !Instance->HasActiveWork()) && ProcessTransition())
	{
		bUndisturbed = false;
	}
	const bool bRunning = bUndisturbed ? State == EBtInstanceState::Running : IsRunning();
	if (bRunning && GatherDecisionTime(DeltaTime))
	{
		TakeDecision();
	}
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

void UKX_BtComponent::FaultElapsedTime()
{
	LastError = BtHostingMessages::BadElapsedTime;
	bFaulted = true;
	RequestStop();
}

bool UKX_BtComponent::DriveStoppingWork(EBtInstanceState State, double DeltaTime)
{
	// Stopping work is driven every call with the full elapsed time, not at the decision rate.
	if (State != EBtInstanceState::Running && Instance->HasActiveWork())
	{
		Instance->Tick(DeltaTime);
		return true;
	}
	return false;
}

void UKX_BtComponent::NoteInstanceFault()
{
	// The first fault's message stays: a faulted brain copies nothing per frame.
	if (Instance != nullptr && !bFaulted && Instance->GetState() == EBtInstanceState::Faulted && !Requests.bRestartRequested &&
		!Requests.bRebuildPending && Replacement == nullptr)
	{
		bFaulted = true;
		LastError = Instance->GetLastError();
	}
}

bool UKX_BtComponent::GatherDecisionTime(double DeltaTime)
{
	Clock.TickAccumulator += DeltaTime;
	return !(Clock.TickAccumulator + DecisionTolerance < 1.0 / Clock.TickRate);
}

void UKX_BtComponent::TakeDecision()
{
	// The time beyond the period is not carried over.
	const double Elapsed = Clock.TickAccumulator;
	Clock.TickAccumulator = 0.0;
	Instance->Tick(Elapsed);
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
