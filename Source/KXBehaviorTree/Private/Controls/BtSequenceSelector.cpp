// Sequence and Selector; each owns its work through at most one child at a time.
#include "Controls/BtBuiltinControls.h"

#include "Executor/BtOwnChildCall.h"
#include "Text/BtScratchText.h"

EBtResult UBtControl_Sequence::Enter_Implementation()
{
	Current = 0;
	return EBtResult::Running;
}

bool UBtControl_Sequence::ProbeChildren_Implementation() const
{
	return GetChildCount() == 0 || ProbeChild(0);
}

EBtResult UBtControl_Sequence::EvaluateChildren_Implementation(bool bAllowWork)
{
	// A child that succeeds during its evaluation lets the next one enter in the same tick.
	FBtOwnChildCalls Children(*this);
	const int32 ChildCount = Children.Num();
	while (Current < ChildCount)
	{
		const EBtResult Result = Children.Evaluate(Current, bAllowWork);
		if (Result != EBtResult::Success)
		{
			return Result;
		}
		++Current;
	}
	return EBtResult::Success;
}

EBtResult UBtControl_Selector::Enter_Implementation()
{
	Current = -1;
	return EBtResult::Running;
}

bool UBtControl_Selector::ProbeChildren_Implementation() const
{
	const int32 ChildCount = GetChildCount();
	for (int32 Child = 0; Child < ChildCount; ++Child)
	{
		if (ProbeChild(Child))
		{
			return true;
		}
	}
	return false;
}

EBtResult UBtControl_Selector::EvaluateChildren_Implementation(bool bAllowWork)
{
	// Read once: nothing below changes the current child's phase before this loop cancels or
	// evaluates it (resets touch other children, probes are pure).
	FBtOwnChildCalls Children(*this);
	const EBtPhase CurrentPhase = Current != -1 ? Children.Phase(Current) : EBtPhase::Inactive;
	if (CurrentPhase == EBtPhase::Stopping)
	{
		// The preempted or finished child is still cleaning up.
		return EBtResult::Running;
	}
	const int32 ChildCount = Children.Num();
	if (!bAllowWork)
	{
		return EvaluateThrottled(ChildCount);
	}

	// Past the check above, the current child is active exactly when it runs.
	bool bCurrentRunning = CurrentPhase == EBtPhase::Running;
	const bool bProtected = bCurrentRunning && Children.IsProtected(Current);
	if (ChildCount == 0)
	{
		return EBtResult::Failure;
	}
	for (int32 Child = 0; Child < ChildCount; ++Child)
	{
		if (bProtected && Child < Current)
		{
			TraceProtectedChild(Child);
			continue;
		}
		if (Child != Current)
		{
			if (!Children.Reset(Child))
			{
				return EBtResult::Running;
			}
			if (bCurrentRunning)
			{
				// A lower-priority child runs: preempt it only for a child that could enter now.
				if (!Children.Probe(Child))
				{
					continue;
				}
				if (!TryCancelChild(Current))
				{
					return EBtResult::Running;
				}
				Current = -1;
				bCurrentRunning = false;
			}
		}
		const EBtResult Result = Children.Evaluate(Child, true);
		if (Result != EBtResult::Failure)
		{
			Current = Child;
			return Result;
		}
		if (Current == Child)
		{
			// The current child failed in this pass: the children after it are simply entered.
			Current = -1;
			bCurrentRunning = false;
		}
	}
	return EBtResult::Failure;
}

EBtResult UBtControl_Selector::EvaluateThrottled(int32 ChildCount)
{
	if (ChildCount == 0)
	{
		return EBtResult::Failure;
	}
	if (Current == -1)
	{
		return EBtResult::Running;
	}
	const EBtResult Result = EvaluateChild(Current, false);
	if (Result != EBtResult::Failure)
	{
		return Result;
	}
	// Another child may still be tried once work is allowed.
	return ChildCount < 2 ? EBtResult::Failure : EBtResult::Running;
}

void UBtControl_Selector::TraceProtectedChild(int32 Child) const
{
	// "child %d protected by child %d", repeated every tick while the current child is protected.
	const FBtScratchText Detail;
	Detail->Append(TEXT("child "));
	Detail->Append(FString::FromInt(Child));
	Detail->Append(TEXT(" protected by child "));
	Detail->Append(FString::FromInt(Current));
	TraceDecision(EBtTraceKind::BlockedByProtection, *Detail, EBtResult::Running);
}
