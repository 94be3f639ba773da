// The time controls: Wait, Timeout, Every and CooldownAfterCompletion on the instance's game clock.

#include "Controls/BtBuiltinControls.h"

#include "Executor/BtOwnChildCall.h"
#include "BtNodeDefinition.h"
#include "BtInstanceState.h"
#include "Providers/BtValueProviders.h"

#include <cmath>

namespace
{
	const char* const IntervalSkippedFormat = "next work at %.9g";

	// Names are interned once; the duration is read at every entry, the timers are recorded on the tick path.
	const TBtRequiredInput<UBtDurationProvider>& DurationInput()
	{
		static const TBtRequiredInput<UBtDurationProvider> Input{FName(TEXT("Duration")), TEXT("Missing or wrong-type Duration input.")};
		return Input;
	}

	FName EntryIntervalTimer()
	{
		static const FName Name(TEXT("Entry interval"));
		return Name;
	}

	FName NextWorkTimer()
	{
		static const FName Name(TEXT("Next work"));
		return Name;
	}

	FName CooldownTimer()
	{
		static const FName Name(TEXT("Cooldown available"));
		return Name;
	}

	/** Whether a run that exited this way finished on its own rather than being stopped. */
	bool FinishedOnItsOwn(EBtExitReason Reason)
	{
		return Reason == EBtExitReason::Succeeded || Reason == EBtExitReason::Failed;
	}
}

bool UBtControl_Duration::ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const
{
	return Super::ValidateDeclaration_Implementation(Declaration, Error) && DurationInput().Require(Declaration, Error);
}

EBtResult UBtControl_Duration::Enter_Implementation()
{
	// Sampled once per entry; negative and non-finite durations fail the read and leave 0.
	// The compiler admits no declaration without a Duration input; an unbound node has none to read.
	FBtDuration Sampled;
	const bool bRead = ReadInput(DurationInput(), Sampled);
	SampledDuration = Sampled.Seconds;
	Deadline = SampledDuration + GetGameTime();
	// Recorded whatever the outcome, so that a refused entry shows its interval too.
	RecordDebugTimer(EntryIntervalTimer(), Deadline, SampledDuration);
	return bRead && std::isfinite(Deadline) ? EBtResult::Running : EBtResult::Failure;
}

UBtControl_Wait::UBtControl_Wait()
{
	MinChildren = 0;
	MaxChildren = 0;
}

EBtResult UBtControl_Wait::CheckStatus_Implementation() const
{
	return GetGameTime() >= Deadline ? EBtResult::Success : EBtResult::Running;
}

EBtResult UBtControl_Wait::EvaluateChildren_Implementation(bool bAllowWork)
{
	// Nothing to evaluate: only the status check ends a wait.
	(void)bAllowWork;
	return EBtResult::Running;
}

EBtResult UBtControl_Timeout::CheckStatus_Implementation() const
{
	// Finishing here cancels the child that is still running.
	return GetGameTime() >= Deadline ? EBtResult::Failure : EBtResult::Running;
}

EBtResult UBtControl_Every::Enter_Implementation()
{
	// The first working evaluation is due at entry.
	NextWorkTime = GetGameTime();
	return Super::Enter_Implementation();
}

EBtResult UBtControl_Every::EvaluateChildren_Implementation(bool bAllowWork)
{
	const double Now = GetGameTime();
	if (bAllowWork && Now >= NextWorkTime)
	{
		NextWorkTime = Now + SampledDuration;
		RecordDebugTimer(NextWorkTimer(), NextWorkTime, SampledDuration);
		return FBtOwnChildCalls(*this).Evaluate(0, true);
	}
	// Between intervals the child is only evaluated without work: no entry, no tick.
	// The time is kept; its text is made when the trace is read.
	TraceDecision(EBtTraceKind::IntervalSkipped, FBtTraceNumber{NextWorkTime, IntervalSkippedFormat}, EBtResult::Running);
	return FBtOwnChildCalls(*this).Evaluate(0, false);
}

bool UBtControl_CooldownAfterCompletion::CanEnter_Implementation() const
{
	return GetGameTime() >= CooldownEndTime;
}

void UBtControl_CooldownAfterCompletion::Exit_Implementation(EBtExitReason Reason)
{
	// Only a run that finished on its own starts a cooldown: a stop may carry a completion reason.
	if (WasCancelled() || !FinishedOnItsOwn(Reason))
	{
		return;
	}
	CooldownEndTime = GetGameTime() + SampledDuration;
	RecordDebugTimer(CooldownTimer(), CooldownEndTime, SampledDuration);
}
