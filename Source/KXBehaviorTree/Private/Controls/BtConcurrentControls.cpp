// The controls whose children run side by side: ParallelAll, Services and MainWithCompanions.

#include "Controls/BtBuiltinControls.h"

#include "Executor/BtOwnChildCall.h"
namespace
{
	/** The main child of Services and MainWithCompanions is their first declared child. */
	constexpr int32 MainChild = 0;

	/**
	 * The child produced Failure and is still cleaning up. Evaluating such a child only answers
	 * Running, so the controls look at its phase to react to the failure before its exit.
	 */
	bool HasFailed(const FBtOwnChildCalls& Children, int32 Child)
	{
		return Children.Phase(Child) == EBtPhase::Stopping && Children.Result(Child) == EBtResult::Failure;
	}
}

UBtControl_ParallelAll::UBtControl_ParallelAll()
{
	bConcurrentChildren = true;
}

EBtResult UBtControl_ParallelAll::EvaluateChildren_Implementation(bool bAllowWork)
{
	// Every child is evaluated in the same pass, so they all run at once; the first failure ends
	// the pass, and finishing the control cancels the children still running.
	FBtOwnChildCalls Children(*this);
	const int32 ChildCount = Children.Num();
	EBtResult Aggregate = EBtResult::Success;
	for (int32 Child = 0; Child < ChildCount; ++Child)
	{
		if (HasFailed(Children, Child))
		{
			return EBtResult::Failure;
		}
		const EBtResult Result = Children.Evaluate(Child, bAllowWork);
		if (Result == EBtResult::Failure)
		{
			return EBtResult::Failure;
		}
		if (Result == EBtResult::Running)
		{
			Aggregate = EBtResult::Running;
		}
	}
	return Aggregate;
}

UBtControl_Services::UBtControl_Services()
{
	MinChildren = 1;
	bConcurrentChildren = true;
}

EBtResult UBtControl_Services::EvaluateChildren_Implementation(bool bAllowWork)
{
	// Services run before the main child in every pass, so the main child sees what they did this
	// tick. A finished service stays finished and never decides anything.
	FBtOwnChildCalls Children(*this);
	const int32 ChildCount = Children.Num();
	for (int32 Service = 1; Service < ChildCount; ++Service)
	{
		Children.Evaluate(Service, bAllowWork);
	}
	return Children.Evaluate(MainChild, bAllowWork);
}

UBtControl_MainWithCompanions::UBtControl_MainWithCompanions()
{
	MinChildren = 1;
	bConcurrentChildren = true;
}

EBtResult UBtControl_MainWithCompanions::EvaluateChildren_Implementation(bool bAllowWork)
{
	FBtOwnChildCalls Children(*this);
	const EBtResult MainResult = Children.Evaluate(MainChild, bAllowWork);
	if (MainResult == EBtResult::Failure || HasFailed(Children, MainChild))
	{
		return EBtResult::Failure;
	}
	// Companions start only beside a running main child. Once it has finished, those already
	// started are still evaluated in this pass, so a companion failing now still fails the control.
	const bool bMainRunning = Children.Phase(MainChild) == EBtPhase::Running;
	const int32 ChildCount = Children.Num();
	for (int32 Companion = 1; Companion < ChildCount; ++Companion)
	{
		if (!bMainRunning && Children.Phase(Companion) == EBtPhase::Inactive)
		{
			continue;
		}
		if (HasFailed(Children, Companion) || Children.Evaluate(Companion, bAllowWork) == EBtResult::Failure)
		{
			return EBtResult::Failure;
		}
	}
	return MainResult;
}
