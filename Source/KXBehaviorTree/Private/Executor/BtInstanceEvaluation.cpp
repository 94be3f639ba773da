// Evaluation, admission and the per-tick checks; every check and evaluation spends one unit of work.
#include "BtInstance.h"

#include "BtContext.h"
#include "BtControl.h"
#include "BtDefinition.h"
#include "BtGuard.h"
#include "Executor/BtChildWalk.h"
#include "Executor/BtEntryCheck.h"
#include "Executor/BtOccurrenceExit.h"
#include "Executor/BtProviderCallScope.h"
#include "BtNodeDefinition.h"
#include "BtRuntimeNode.h"
#include "Text/BtScratchText.h"

namespace
{
	const TCHAR* const ReentrantEvaluationError = TEXT("Reentrant child evaluation is forbidden.");

	/** Marks the record as evaluating for as long as it lives; the mark is a bit, so no guard value can hold it. */
	struct FEvaluatingScope
	{
		explicit FEvaluatingScope(FBtOccurrenceRuntime& InRecord) : Record(InRecord) { Record.bEvaluating = true; }
		~FEvaluatingScope() { Record.bEvaluating = false; }
		FEvaluatingScope(const FEvaluatingScope&) = delete;
		FEvaluatingScope& operator=(const FEvaluatingScope&) = delete;

		FBtOccurrenceRuntime& Record;
	};
}

// Inline: every running control's evaluation and every branch status check asks it, and most
// find the check made already in this tick or not due at all. Both pass indices they have checked
// or taken from the compiled table.
inline void UBtInstance::CheckControlStatus(int32 OccurrenceId, FBtProviderCallChain& Calls)
{
	FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	if (Record.Traits.bControl && Record.Phase == EBtPhase::Running && !Record.HasStep(FBtOccurrenceRuntime::EStep::StatusChecked, TickNumber))
	{
		RunStatusCheck(OccurrenceId, Record, Calls);
	}
}

// Inline: every evaluation of a running control passes here. Its caller has checked the index.
inline EBtResult UBtInstance::RunControl(int32 OccurrenceId, FBtOccurrenceRuntime& Record, bool bAllowWork, FBtProviderCallChain& Calls)
{
	CheckControlStatus(OccurrenceId, Calls);
	if (Record.Phase != EBtPhase::Running || State != EBtInstanceState::Running || bStopPending)
	{
		return EBtResult::Running;
	}
	UBtControl* const Control = static_cast<UBtControl*>(UncheckedNode(OccurrenceId));
	EBtResult Result = EBtResult::Running;
	{
		// Children are entered only when this control's own work is allowed.
		const TGuardValue<bool> ChildWork(bChildWorkAllowed, bAllowWork);
		Calls.Begin(OccurrenceId, bAllowWork, EBtTraceKind::ControlEvaluate);
		Result = Control->EvaluateChildren(bAllowWork);
	}
	Trace(Record, OccurrenceId, EBtTraceKind::ControlEvaluate, Result, EBtExitReason::Succeeded);
	return Result;
}

// Inline: every evaluation that finishes with no active child ends here.
inline void UBtInstance::ExitFinished(int32 OccurrenceId, FBtOccurrenceRuntime& Record, EBtResult Result, bool bCounted, FBtProviderCallChain& Calls)
{
	// Nothing to cancel or wait for: the occurrence exits here, as the pump would exit it.
	Record.ExitReason = Result == EBtResult::Success ? EBtExitReason::Succeeded : EBtExitReason::Failed;
	Record.Result = Result;
	ExitOccurrence(OccurrenceId, Record, bCounted, Calls);
}

// Inline: both the entering and the ticking evaluation end with it.
inline EBtResult UBtInstance::ApplyAnswer(int32 OccurrenceId, FBtOccurrenceRuntime& Record, EBtResult Result, bool bAllowWork, FBtProviderCallChain& Calls)
{
	if (Result == EBtResult::Running && Record.Traits.bControl)
	{
		Result = RunControl(OccurrenceId, Record, bAllowWork, Calls);
	}
	if (Record.Phase == EBtPhase::Running && Result != EBtResult::Running && State == EBtInstanceState::Running && !bStopPending)
	{
		if (Record.ActiveChildren == 0)
		{
			ExitFinished(OccurrenceId, Record, Result, true, Calls);
		}
		else
		{
			Finish(OccurrenceId, Result);
		}
	}
	if (Record.Phase == EBtPhase::Stopping)
	{
		// Stopping with active children: those that finish cleaning up now let it exit now.
		Calls.End();
		PumpStops(OccurrenceId);
	}
	return Record.Phase == EBtPhase::Complete ? Record.Result : EBtResult::Running;
}

// Inline: the evaluation of every inactive occurrence.
inline EBtResult UBtInstance::EvaluateInactive(int32 OccurrenceId, FBtOccurrenceRuntime& Record, bool bAllowWork)
{
	// An inactive occurrence is entered only with work allowed and its entry check passed.
	// Evaluating and being evaluated in this tick both come after admission, so an inactive
	// occurrence is neither.
	if (!bAllowWork)
	{
		return EBtResult::Running;
	}
	// CanEnter, Enter, EvaluateChildren and an Exit at once follow one another with only the
	// executor's records between them, so they save the interrupted call once.
	FBtProviderCallChain Calls(*this);
	if (!CheckEntry(OccurrenceId, Calls))
	{
		// Refused at entry: no Enter, no Exit, no activation.
		Record.Phase = EBtPhase::Complete;
		Record.Result = EBtResult::Failure;
		return EBtResult::Failure;
	}
	if (State != EBtInstanceState::Running)
	{
		// The entry check faulted.
		return EBtResult::Running;
	}
	// Running before Enter, so that the node's token is already current inside Enter.
	Record.Phase = EBtPhase::Running;
	Record.Activation = ++LastActivation;
	// Its entry check has marked this tick.
	Record.Steps = uint8(Record.Steps | uint8(FBtOccurrenceRuntime::EStep::Evaluated));
	const FEvaluatingScope Evaluating(Record);

	Calls.Begin(OccurrenceId, true, EBtTraceKind::Enter);
	const EBtResult Result = UncheckedNode(OccurrenceId)->Enter();
	Record.PendingDeltaTime = 0.0;
	Trace(Record, OccurrenceId, EBtTraceKind::Enter, Result, EBtExitReason::Succeeded);
	const bool bApplies = State == EBtInstanceState::Running && !bStopPending;
	// Nothing reads the parent's count of active children while a child's Enter runs, so a
	// child is counted only once its Enter has answered, and one that finished in it not at all.
	if (bApplies && Result != EBtResult::Running && Record.Phase == EBtPhase::Running && Record.ActiveChildren == 0)
	{
		ExitFinished(OccurrenceId, Record, Result, false, Calls);
		return Record.Phase == EBtPhase::Complete ? Record.Result : EBtResult::Running;
	}
	CountActiveChild(OccurrenceId, 1);
	if (!bApplies)
	{
		// A stop or fault was requested meanwhile: whatever the node answered is not applied.
		return EBtResult::Running;
	}
	return ApplyAnswer(OccurrenceId, Record, Result, true, Calls);
}

// Inline: the evaluation of every running occurrence.
inline EBtResult UBtInstance::EvaluateRunning(int32 OccurrenceId, FBtOccurrenceRuntime& Record, bool bAllowWork)
{
	if (Record.bEvaluating)
	{
		Fault(OccurrenceId, ReentrantEvaluationError);
		return EBtResult::Running;
	}
	if (!Record.MarkStepOnce(FBtOccurrenceRuntime::EStep::Evaluated, TickNumber))
	{
		return EBtResult::Running;
	}
	const FEvaluatingScope Evaluating(Record);

	// Tick, EvaluateChildren and an Exit at once follow one another with only the executor's
	// records between them, so they save the interrupted call once.
	FBtProviderCallChain Calls(*this);
	EBtResult Result = EBtResult::Running;
	if (bAllowWork)
	{
		Calls.Begin(OccurrenceId, true, EBtTraceKind::Tick);
		Result = UncheckedNode(OccurrenceId)->Tick(Record.PendingDeltaTime);
		Record.PendingDeltaTime = 0.0;
		Trace(Record, OccurrenceId, EBtTraceKind::Tick, Result, EBtExitReason::Succeeded);
	}
	if (State != EBtInstanceState::Running || bStopPending)
	{
		// A stop or fault was requested meanwhile: whatever the node answered is not applied.
		return EBtResult::Running;
	}
	return ApplyAnswer(OccurrenceId, Record, Result, bAllowWork, Calls);
}

EBtResult UBtInstance::EvaluateOccurrence(int32 OccurrenceId, bool bAllowWork)
{
	if (!SpendWork(OccurrenceId))
	{
		return EBtResult::Running;
	}
	// Evaluated are roots, globals and children, all taken from the compiled table. The table
	// never changes while the instance updates, so the reference stays valid across callbacks.
	FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	switch (Record.Phase)
	{
	case EBtPhase::Inactive:
		return EvaluateInactive(OccurrenceId, Record, bAllowWork);
	case EBtPhase::Running:
		return EvaluateRunning(OccurrenceId, Record, bAllowWork);
	case EBtPhase::Stopping:
		return EBtResult::Running;
	case EBtPhase::Complete:
		break;
	}
	return Record.Result;
}

bool UBtInstance::CheckGuards(int32 OccurrenceId, bool bEntry)
{
	// A callback's collection may take the declaration, which faults the instance, so the guard
	// list is read again for each guard, once the instance is known to run. Declarations are
	// sealed, so its length does not change; callers ask only for guarded occurrences.
	int32 GuardCount = 1;
	for (int32 Index = 0; Index < GuardCount; ++Index)
	{
		if (State != EBtInstanceState::Running || !SpendWork(OccurrenceId))
		{
			return false;
		}
		const TArray<TSubclassOf<UBtGuard>>& Guards = UncheckedOccurrence(OccurrenceId).Definition->GetGuards();
		GuardCount = Guards.Num();
		// Guards are stateless: the compiler accepted only concrete guard classes, evaluated on their defaults.
		UClass* const GuardClass = Guards[Index].Get();
		const UBtGuard* const Guard = static_cast<const UBtGuard*>(GuardClass->GetDefaultObject());
		bool bPassed = false;
		{
			// Guards run inside whichever callback asks (a parent's EvaluateChildren may allow
			// writes), so they are marked as pure reads: no writes, events or tree changes.
			const FBtProviderReadScope PureGuard(*this);
			bPassed = bEntry ? Guard->CanEnter(Context) : Guard->CanContinue(Context);
		}
		TraceTyped(OccurrenceId, bEntry ? EBtTraceKind::GuardEnter : EBtTraceKind::GuardContinue, BtEntryCheck::Verdict(bPassed), GuardClass->GetFName());
		if (!bPassed)
		{
			return false;
		}
	}
	return true;
}

// The continuation and status walks start at roots and globals and go on to children, all taken
// from the compiled table.
void UBtInstance::CheckContinuation(int32 OccurrenceId, FBtProviderCallChain& Calls)
{
	const FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	if (Record.Phase != EBtPhase::Running || !SpendWork(OccurrenceId))
	{
		return;
	}
	Calls.Begin(OccurrenceId, false, EBtTraceKind::CanContinue);
	const bool bPassed = UncheckedNode(OccurrenceId)->CanContinue();
	Trace(Record, OccurrenceId, EBtTraceKind::CanContinue, BtEntryCheck::Verdict(bPassed), EBtExitReason::Succeeded);
	if (bPassed && Record.Traits.bGuarded)
	{
		// Guards run in the call that asks for the check, not in the node's own.
		Calls.End();
	}
	if (!bPassed || (Record.Traits.bGuarded && !CheckGuards(OccurrenceId, false)))
	{
		// Protection does not hold this back, and the children of a failing branch are not asked.
		CancelBranch(OccurrenceId, EBtExitReason::ContinuationFailed);
		return;
	}
	// Only running children are checked.
	ForEachActiveChild(OccurrenceId, [this, &Calls](int32 Child) {
		if (UncheckedRecord(Child).Phase == EBtPhase::Running)
		{
			CheckContinuation(Child, Calls);
		}
	});
}

void UBtInstance::RunStatusCheck(int32 OccurrenceId, FBtOccurrenceRuntime& Record, FBtProviderCallChain& Calls)
{
	if (!SpendWork(OccurrenceId))
	{
		return;
	}
	// Once per tick whatever the parent's allowance: a terminal status must not wait for work.
	Record.MarkStep(FBtOccurrenceRuntime::EStep::StatusChecked, TickNumber);
	Calls.Begin(OccurrenceId, false, EBtTraceKind::ControlStatus);
	const EBtResult Status = static_cast<const UBtControl*>(UncheckedNode(OccurrenceId))->CheckStatus();
	Trace(Record, OccurrenceId, EBtTraceKind::ControlStatus, Status, EBtExitReason::Succeeded);
	if (Status != EBtResult::Running && State == EBtInstanceState::Running && !bStopPending)
	{
		FinishByStatus(OccurrenceId, Status);
	}
}

void UBtInstance::CheckBranchStatus(int32 OccurrenceId, FBtProviderCallChain& Calls)
{
	CheckControlStatus(OccurrenceId, Calls);
	const FBtOccurrenceRuntime& Record = UncheckedRecord(OccurrenceId);
	// Only running children are checked.
	if (Record.Phase != EBtPhase::Running)
	{
		return;
	}
	ForEachActiveChild(OccurrenceId, [this, &Calls](int32 Child) {
		// A running leaf has no status check and no active child: nothing to visit.
		const FBtOccurrenceRuntime& ChildRecord = UncheckedRecord(Child);
		if (ChildRecord.Phase == EBtPhase::Running && (ChildRecord.Traits.bControl || ChildRecord.ActiveChildren != 0))
		{
			CheckBranchStatus(Child, Calls);
		}
	});
}

bool UBtInstance::HasProtectedDescendant(int32 OccurrenceId) const
{
	const FBtOccurrenceRuntime& Record = CheckedRecord(OccurrenceId);
	if (Record.Phase != EBtPhase::Running)
	{
		return false;
	}
	if (Record.Traits.bUninterruptible)
	{
		return true;
	}
	if (Record.ActiveChildren == 0)
	{
		// The search descends only through running children.
		return false;
	}
	for (const int32 Child : UncheckedOccurrence(OccurrenceId).Children)
	{
		if (HasProtectedDescendant(Child))
		{
			return true;
		}
	}
	return false;
}

bool UBtInstance::IsProtectedInTree(int32 OccurrenceId) const
{
	if (HasProtectedDescendant(OccurrenceId))
	{
		return true;
	}
	// Inside a running uninterruptible occurrence everything below it is protected too.
	for (int32 Ancestor = UncheckedOccurrence(OccurrenceId).Parent; Ancestor != -1; Ancestor = UncheckedOccurrence(Ancestor).Parent)
	{
		const FBtOccurrenceRuntime& AncestorRecord = UncheckedRecord(Ancestor);
		if (AncestorRecord.Phase == EBtPhase::Running && AncestorRecord.Traits.bUninterruptible)
		{
			return true;
		}
	}
	return false;
}

void UBtInstance::CancelActiveChildren(int32 OccurrenceId)
{
	// The occurrence exits once these children are inactive.
	ForEachActiveChild(OccurrenceId, [this](int32 Child) { CancelBranch(Child, EBtExitReason::Cancelled); });
}
