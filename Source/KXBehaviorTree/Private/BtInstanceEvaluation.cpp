#include "BtInstance.h"

#include "BtContext.h"
#include "BtControl.h"
#include "BtDefinition.h"
#include "BtGuard.h"
#include "BtInstanceProviderCalls.h"
#include "BtNodeDefinition.h"
#include "BtRuntimeNode.h"

namespace
{
	const TCHAR* const ReentrantEvaluationError = TEXT("Reentrant child evaluation is forbidden.");

	EBtResult Verdict(bool bPassed)
	{
		return bPassed ? EBtResult::Success : EBtResult::Failure;
	}

	/** Marks an occurrence as being evaluated and restores the previous mark on every way out. */
	class FEvaluatingScope
	{
	public:
		explicit FEvaluatingScope(FBtOccurrenceRuntime& InRecord) : Record(InRecord), bPrevious(InRecord.bEvaluating) { Record.bEvaluating = true; }
		~FEvaluatingScope() { Record.bEvaluating = bPrevious; }
		FEvaluatingScope(const FEvaluatingScope&) = delete;
		FEvaluatingScope& operator=(const FEvaluatingScope&) = delete;

	private:
		FBtOccurrenceRuntime& Record;
		bool bPrevious;
	};
}

EBtResult UBtInstance::Evaluate(int32 OccurrenceId, bool bAllowWork)
{
	// Debug capture: time this evaluation and add it to the occurrence's debug record.
	if (!SpendWork(OccurrenceId))
	{
		return EBtResult::Running;
	}
	// The table never changes while the instance updates, so the reference stays valid across callbacks.
	FBtOccurrenceRuntime& Record = Runtime[OccurrenceId];
	if (Record.Phase == EBtPhase::Complete)
	{
		return Record.Result;
	}
	if (Record.Phase == EBtPhase::Stopping)
	{
		return EBtResult::Running;
	}
	if (Record.bEvaluating)
	{
		Fault(OccurrenceId, ReentrantEvaluationError);
		return EBtResult::Running;
	}
	if (Record.EvaluateTick == TickNumber)
	{
		return EBtResult::Running;
	}

	bool bAdmitted = false;
	if (Record.Phase == EBtPhase::Inactive)
	{
		if (!bAllowWork)
		{
			return EBtResult::Running;
		}
		if (!CheckEntry(OccurrenceId))
		{
			// Refused at entry: no Enter, no Exit, no activation.
			Record.Phase = EBtPhase::Complete;
			Record.Result = EBtResult::Failure;
			return EBtResult::Failure;
		}
		if (State != EBtInstanceState::Running)
		{
			return EBtResult::Running;
		}
		// Running before Enter, so that the node's token is already current inside Enter.
		Record.Phase = EBtPhase::Running;
		Record.Activation = ++LastActivation;
		LiveActivations[OccurrenceId] = Record.Activation;
		bAdmitted = true;
	}

	const FEvaluatingScope EvaluatingScope(Record);
	Record.EvaluateTick = TickNumber;

	UBtRuntimeNode* const Node = Nodes[OccurrenceId];
	EBtResult Result = EBtResult::Running;
	if (bAllowWork)
	{
		const EBtTraceKind Kind = bAdmitted ? EBtTraceKind::Enter : EBtTraceKind::Tick;
		{
			const FBtProviderCallScope Call(*this, OccurrenceId, true, Kind);
			Result = bAdmitted ? Node->Enter() : Node->Tick(Record.PendingDeltaTime);
		}
		Record.PendingDeltaTime = 0.0;
		Trace(OccurrenceId, Kind, Result, EBtExitReason::Succeeded);
	}
	if (State != EBtInstanceState::Running || bStopPending)
	{
		// A stop or fault was requested meanwhile: whatever the node answered is not applied.
		return EBtResult::Running;
	}

	if (Result == EBtResult::Running)
	{
		CheckControlStatus(OccurrenceId);
		if (Record.Phase == EBtPhase::Running && State == EBtInstanceState::Running && !bStopPending && ControlDefaults[OccurrenceId] != nullptr)
		{
			UBtControl* const Control = static_cast<UBtControl*>(Node);
			const bool bOuterChildWorkAllowed = bChildWorkAllowed;
			bChildWorkAllowed = bAllowWork;
			{
				const FBtProviderCallScope Call(*this, OccurrenceId, bAllowWork, EBtTraceKind::ControlEvaluate);
				Result = Control->EvaluateChildren(bAllowWork);
			}
			Trace(OccurrenceId, EBtTraceKind::ControlEvaluate, Result, EBtExitReason::Succeeded);
			bChildWorkAllowed = bOuterChildWorkAllowed;
		}
	}
	if (Record.Phase == EBtPhase::Running && Result != EBtResult::Running && State == EBtInstanceState::Running && !bStopPending)
	{
		Finish(OccurrenceId, Result);
	}
	if (Record.Phase == EBtPhase::Stopping)
	{
		// A finished occurrence whose children are already inactive exits at once.
		PumpStops(OccurrenceId);
	}
	return Record.Phase == EBtPhase::Complete ? Record.Result : EBtResult::Running;
}

bool UBtInstance::CheckEntry(int32 OccurrenceId)
{
	FBtOccurrenceRuntime& Record = Runtime[OccurrenceId];
	if (Record.EntryCheckTick == TickNumber)
	{
		// One real check per tick: a probe and the evaluation that follows it share the verdict.
		return Record.bEntryAllowed;
	}
	Record.EntryCheckTick = TickNumber;
	Record.bEntryAllowed = false;
	if (!SpendWork(OccurrenceId))
	{
		return false;
	}
	bool bPassed = false;
	{
		const FBtProviderCallScope Call(*this, OccurrenceId, false, EBtTraceKind::CanEnter);
		bPassed = Nodes[OccurrenceId]->CanEnter();
	}
	Trace(OccurrenceId, EBtTraceKind::CanEnter, Verdict(bPassed), EBtExitReason::Succeeded);
	Record.bEntryAllowed = bPassed && CheckGuards(OccurrenceId, true);
	return Record.bEntryAllowed;
}

bool UBtInstance::CheckGuards(int32 OccurrenceId, bool bEntry)
{
	// Declarations are sealed, so the guard list cannot change while guards run.
	const TArray<TSubclassOf<UBtGuard>>& Guards = GetOccurrence(OccurrenceId).Definition->GetGuards();
	for (const TSubclassOf<UBtGuard>& GuardClass : Guards)
	{
		if (State != EBtInstanceState::Running || !SpendWork(OccurrenceId))
		{
			return false;
		}
		// Guards are stateless: the compiler accepted only concrete guard classes, evaluated on their defaults.
		const UBtGuard* const Guard = static_cast<const UBtGuard*>(GuardClass.Get()->GetDefaultObject());
		const bool bPassed = bEntry ? Guard->CanEnter(Context) : Guard->CanContinue(Context);
		GuardClass.Get()->GetFName().ToString(TraceDetailBuffer);
		Trace(OccurrenceId, bEntry ? EBtTraceKind::GuardEnter : EBtTraceKind::GuardContinue, Verdict(bPassed), EBtExitReason::Succeeded,
			TraceDetailBuffer.GetView());
		if (!bPassed)
		{
			return false;
		}
	}
	return true;
}

void UBtInstance::CheckContinuation(int32 OccurrenceId)
{
	if (Runtime[OccurrenceId].Phase != EBtPhase::Running || !SpendWork(OccurrenceId))
	{
		return;
	}
	bool bPassed = false;
	{
		const FBtProviderCallScope Call(*this, OccurrenceId, false, EBtTraceKind::CanContinue);
		bPassed = Nodes[OccurrenceId]->CanContinue();
	}
	Trace(OccurrenceId, EBtTraceKind::CanContinue, Verdict(bPassed), EBtExitReason::Succeeded);
	if (!bPassed || !CheckGuards(OccurrenceId, false))
	{
		// Protection does not hold this back, and the children of a failing branch are not asked.
		CancelBranch(OccurrenceId, EBtExitReason::ContinuationFailed);
		return;
	}
	for (const int32 Child : GetOccurrence(OccurrenceId).Children)
	{
		CheckContinuation(Child);
	}
}

void UBtInstance::CheckControlStatus(int32 OccurrenceId)
{
	FBtOccurrenceRuntime& Record = Runtime[OccurrenceId];
	const bool bDue = ControlDefaults[OccurrenceId] != nullptr && Record.Phase == EBtPhase::Running && Record.StatusTick != TickNumber;
	if (!bDue || !SpendWork(OccurrenceId))
	{
		return;
	}
	// Once per tick whatever the parent's allowance: a terminal status must not wait for work.
	Record.StatusTick = TickNumber;
	EBtResult Status = EBtResult::Running;
	{
		const FBtProviderCallScope Call(*this, OccurrenceId, false, EBtTraceKind::ControlStatus);
		Status = static_cast<const UBtControl*>(Nodes[OccurrenceId])->CheckStatus();
	}
	Trace(OccurrenceId, EBtTraceKind::ControlStatus, Status, EBtExitReason::Succeeded);
	if (Status != EBtResult::Running && State == EBtInstanceState::Running && !bStopPending)
	{
		Finish(OccurrenceId, Status);
	}
}

void UBtInstance::CheckBranchStatus(int32 OccurrenceId)
{
	CheckControlStatus(OccurrenceId);
	if (Runtime[OccurrenceId].Phase != EBtPhase::Running)
	{
		return;
	}
	for (const int32 Child : GetOccurrence(OccurrenceId).Children)
	{
		CheckBranchStatus(Child);
	}
}

bool UBtInstance::Probe(int32 OccurrenceId)
{
	if (!CheckEntry(OccurrenceId) || State != EBtInstanceState::Running)
	{
		return false;
	}
	if (ControlDefaults[OccurrenceId] == nullptr)
	{
		return true;
	}
	bool bAccepted = false;
	{
		const FBtProviderCallScope Call(*this, OccurrenceId, false, EBtTraceKind::ControlProbe);
		bAccepted = static_cast<const UBtControl*>(Nodes[OccurrenceId])->ProbeChildren();
	}
	Trace(OccurrenceId, EBtTraceKind::ControlProbe, Verdict(bAccepted), EBtExitReason::Succeeded);
	return bAccepted;
}

bool UBtInstance::HasProtectedDescendant(int32 OccurrenceId) const
{
	if (Runtime[OccurrenceId].Phase != EBtPhase::Running)
	{
		return false;
	}
	const FBtNodeOccurrence& Occurrence = GetOccurrence(OccurrenceId);
	if (Occurrence.Definition->IsUninterruptible())
	{
		return true;
	}
	for (const int32 Child : Occurrence.Children)
	{
		if (HasProtectedDescendant(Child))
		{
			return true;
		}
	}
	return false;
}

bool UBtInstance::IsProtected(int32 OccurrenceId) const
{
	if (HasProtectedDescendant(OccurrenceId))
	{
		return true;
	}
	// Inside a running uninterruptible occurrence everything below it is protected too.
	const TArray<FBtNodeOccurrence>& Occurrences = Definition->GetOccurrences();
	for (int32 Ancestor = Occurrences[OccurrenceId].Parent; Ancestor != -1; Ancestor = Occurrences[Ancestor].Parent)
	{
		if (Runtime[Ancestor].Phase == EBtPhase::Running && Occurrences[Ancestor].Definition->IsUninterruptible())
		{
			return true;
		}
	}
	return false;
}

void UBtInstance::Finish(int32 OccurrenceId, EBtResult Result)
{
	FBtOccurrenceRuntime& Record = Runtime[OccurrenceId];
	Record.ExitReason = Result == EBtResult::Success ? EBtExitReason::Succeeded : EBtExitReason::Failed;
	Record.Phase = EBtPhase::Stopping;
	Record.Result = Result;
	Record.StopStartTime = GameTime;
	// The occurrence exits once these children are inactive.
	for (const int32 Child : GetOccurrence(OccurrenceId).Children)
	{
		CancelBranch(Child, EBtExitReason::Cancelled);
	}
}

bool UBtInstance::IsActive(int32 OccurrenceId) const
{
	const EBtPhase Phase = Runtime[OccurrenceId].Phase;
	return Phase == EBtPhase::Running || Phase == EBtPhase::Stopping;
}
