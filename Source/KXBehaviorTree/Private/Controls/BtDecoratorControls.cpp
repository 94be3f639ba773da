// The result decorators: pass-through, forced results, recovery, repetition and retries.

#include "Controls/BtBuiltinControls.h"

#include "Executor/BtOwnChildCall.h"
#include "BtNodeDefinition.h"
#include "Providers/BtValueProviders.h"

namespace
{
	constexpr int32 MainChild = 0;
	constexpr int32 RecoveryChild = 1;
	/** RestartTick when no restart is pending. */
	constexpr int64 NoRestart = -1;
	/** A count of -1 repeats without limit. */
	constexpr int32 Unlimited = -1;

	/** Interned once: the count is read at every entry. */
	const TBtRequiredInput<UBtIntProvider>& CountInput()
	{
		static const TBtRequiredInput<UBtIntProvider> Input{FName(TEXT("Count")), TEXT("Missing or wrong-type Count input.")};
		return Input;
	}

	/** A running child keeps the decorator running; a finished one finishes it with Forced. */
	EBtResult ForceFinished(EBtResult ChildResult, EBtResult Forced)
	{
		return ChildResult == EBtResult::Running ? EBtResult::Running : Forced;
	}
}

UBtControl_Decorator::UBtControl_Decorator()
{
	MinChildren = 1;
	MaxChildren = 1;
}

EBtResult UBtControl_Decorator::EvaluateChildren_Implementation(bool bAllowWork)
{
	return FBtOwnChildCalls(*this).Evaluate(0, bAllowWork);
}

EBtResult UBtControl_ForceSuccess::EvaluateChildren_Implementation(bool bAllowWork)
{
	return ForceFinished(FBtOwnChildCalls(*this).Evaluate(0, bAllowWork), EBtResult::Success);
}

EBtResult UBtControl_ForceFailure::EvaluateChildren_Implementation(bool bAllowWork)
{
	return ForceFinished(FBtOwnChildCalls(*this).Evaluate(0, bAllowWork), EBtResult::Failure);
}

UBtControl_Recover::UBtControl_Recover()
{
	MinChildren = 2;
	MaxChildren = 2;
}

EBtResult UBtControl_Recover::Enter_Implementation()
{
	RecoverChild = MainChild;
	return EBtResult::Running;
}

EBtResult UBtControl_Recover::EvaluateChildren_Implementation(bool bAllowWork)
{
	FBtOwnChildCalls Children(*this);
	const EBtResult Result = Children.Evaluate(RecoverChild, bAllowWork);
	if (RecoverChild == RecoveryChild || Result != EBtResult::Failure)
	{
		return Result;
	}
	// The main child failed: the recovery child enters once the main branch has released its work.
	RecoverChild = RecoveryChild;
	return Children.Evaluate(RecoveryChild, bAllowWork);
}

bool UBtControl_Repeat::ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const
{
	return Super::ValidateDeclaration_Implementation(Declaration, Error) && CountInput().Require(Declaration, Error);
}

EBtResult UBtControl_Repeat::Enter_Implementation()
{
	CompletedRuns = 0;
	RestartTick = NoRestart;
	// The compiler admits no declaration without an Int "Count"; an unbound node has none to read.
	// A failed read leaves Count at 0.
	if (!ReadInput(CountInput(), Count))
	{
		return EBtResult::Failure;
	}
	// A retry needs at least one run; a repeat accepts no run at all (0) and no limit (-1).
	const int32 LowestCount = bRetry ? 1 : Unlimited;
	return Count < LowestCount ? EBtResult::Failure : EBtResult::Running;
}

EBtResult UBtControl_Repeat::EvaluateChildren_Implementation(bool bAllowWork)
{
	if (Count == 0)
	{
		return EBtResult::Success;
	}
	FBtOwnChildCalls Children(*this);
	if (RestartTick != NoRestart)
	{
		// A finished child starts again no earlier than the next tick, and only with work allowed.
		if (GetTickNumber() <= RestartTick || !bAllowWork)
		{
			return EBtResult::Running;
		}
		if (!Children.Reset(0))
		{
			return EBtResult::Running;
		}
		RestartTick = NoRestart;
	}

	const EBtResult Result = Children.Evaluate(0, bAllowWork);
	if (Result == EBtResult::Running)
	{
		return EBtResult::Running;
	}
	// Runs are counted only against a limit.
	if (Count > 0)
	{
		++CompletedRuns;
	}
	// A repeat stops at the first failure, a retry at the first success.
	const EBtResult FinalResult = bRetry ? EBtResult::Success : EBtResult::Failure;
	if (Result == FinalResult)
	{
		return Result;
	}
	if (Count > 0 && CompletedRuns >= Count)
	{
		return Result;
	}
	RestartTick = GetTickNumber();
	return EBtResult::Running;
}

UBtControl_Retry::UBtControl_Retry()
{
	bRetry = true;
}
