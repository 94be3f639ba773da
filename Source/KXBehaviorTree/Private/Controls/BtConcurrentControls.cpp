// The controls whose children run side by side: ParallelAll, Services and MainWithCompanions.

#include "Controls/BtBuiltinControls.h"

namespace
{
	/** The main child of Services and MainWithCompanions is their first declared child. */
	constexpr int32 MainChild = 0;

	/**
	 * The child produced Failure and is still cleaning up. Evaluating such a child only answers
	 * Running, so the controls look at its phase to react to the failure before its exit.
	 */
	bool HasFailed(const UBtControl& Control, int32 Child)
	{
		return Control.GetChildPhase(Child) == EBtPhase::Stopping && Control.GetChildResult(Child) == EBtResult::Failure;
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
	const int32 ChildCount = GetChildCount();
	EBtResult Aggregate = EBtResult::Success;
	for (int32 Child = 0; Child < ChildCount; ++Child)
	{
		if (HasFailed(*this, Child))
		{
			return EBtResult::Failure;
		}
		const EBtResult Result = EvaluateChild(Child, bAllowWork);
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
	const int32 ChildCount = GetChildCount();
	for (int32 Service = 1; Service < ChildCount; ++Service)
	{
		EvaluateChild(Service, bAllowWork);
	}
	return EvaluateChild(MainChild, bAllowWork);
}

UBtControl_MainWithCompanions::UBtControl_MainWithCompanions()
{
	MinChildren = 1;
	bConcurrentChildren = true;
}

EBtResult UBtControl_MainWithCompanions::EvaluateChildren_Implementation(bool bAllowWork)
{
	const EBtResult MainResult = EvaluateChild(MainChild, bAllowWork);
	if (MainResult == EBtResult::Failure || HasFailed(*this, MainChild))
	{
		return EBtResult::Failure;
	}
	// Companions start only beside a running main child. Once it has finished, those already
	// started are still evaluated in this pass, so a companion failing now still fails the control.
	const bool bMainRunning = GetChildPhase(MainChild) == EBtPhase::Running;
	const int32 ChildCount = GetChildCount();
	for (int32 Companion = 1; Companion < ChildCount; ++Companion)
	{
		if (!bMainRunning && GetChildPhase(Companion) == EBtPhase::Inactive)
		{
			continue;
		}
		if (HasFailed(*this, Companion) || EvaluateChild(Companion, bAllowWork) == EBtResult::Failure)
		{
			return EBtResult::Failure;
		}
	}
	return MainResult;
}
