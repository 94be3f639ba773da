// The built-in control library; each family's implementation has its own file.
#pragma once

#include "BtControl.h"

/** Runs its children one after another; succeeds when all succeed. */
class UBtControl_Sequence : public UBtControl
{
	DECLARE_CLASS(UBtControl_Sequence, UBtControl, CLASS_None)

public:
	UBtControl_Sequence() = default;

	/** Position of the child being run. */
	int32 Current = 0;

	EBtResult Enter_Implementation() override;
	/** Only the first child's admission decides whether the sequence could start. */
	bool ProbeChildren_Implementation() const override;
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/**
 * Reactive priority selector: runs the first child that does not fail and, on every tick,
 * re-probes the higher-priority children and preempts the running child when one of them could
 * enter, unless the running child is protected.
 */
class UBtControl_Selector : public UBtControl
{
	DECLARE_CLASS(UBtControl_Selector, UBtControl, CLASS_None)

public:
	UBtControl_Selector() = default;

	/** Position of the child that owns the selector's work, -1 for none. */
	int32 Current = -1;

	EBtResult Enter_Implementation() override;
	/** True when any child could enter. */
	bool ProbeChildren_Implementation() const override;
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;

private:
	/** EvaluateChildren without work: only the current child is evaluated; nothing is entered, reset or preempted. */
	EBtResult EvaluateThrottled(int32 ChildCount);
	/** Records that a higher-priority child is held back by the protected current child. */
	void TraceProtectedChild(int32 Child) const;
};

/** "Pass-through used by ordinary decorators; arity is validated before execution" */
class UBtControl_Decorator : public UBtControl
{
	DECLARE_CLASS(UBtControl_Decorator, UBtControl, CLASS_None)

public:
	UBtControl_Decorator();

	/** The child's result, unchanged. */
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/** Succeeds whenever its child finishes, whatever the child's result. */
class UBtControl_ForceSuccess : public UBtControl_Decorator
{
	DECLARE_CLASS(UBtControl_ForceSuccess, UBtControl_Decorator, CLASS_None)

public:
	UBtControl_ForceSuccess() = default;

	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/** Fails whenever its child finishes, whatever the child's result. */
class UBtControl_ForceFailure : public UBtControl_Decorator
{
	DECLARE_CLASS(UBtControl_ForceFailure, UBtControl_Decorator, CLASS_None)

public:
	UBtControl_ForceFailure() = default;

	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/**
 * A main child and a recovery child: succeeds when the main child succeeds; otherwise the
 * recovery child runs once the main child has released its work, and its result is final.
 */
class UBtControl_Recover : public UBtControl
{
	DECLARE_CLASS(UBtControl_Recover, UBtControl, CLASS_None)

public:
	UBtControl_Recover();

	/** Position of the child being run: 0 for the main child, 1 for the recovery child. */
	int32 RecoverChild = 0;

	EBtResult Enter_Implementation() override;
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/**
 * Runs its child again and again, each run from a fresh branch on a later tick, until the child
 * fails or has finished "Count" times (-1: without limit, 0: succeeds at once).
 */
class UBtControl_Repeat : public UBtControl_Decorator
{
	DECLARE_CLASS(UBtControl_Repeat, UBtControl_Decorator, CLASS_None)

public:
	UBtControl_Repeat() = default;

	/** True for retries, which stop at the first success instead of the first failure; never changes. */
	bool bRetry = false;
	/** The "Count" input, sampled at entry. */
	int32 Count = 0;
	/** Finished runs of the child in this activation (counted only with a limit). */
	int32 CompletedRuns = 0;
	/** Tick at which the child last finished and awaits its restart; -1 when none is pending. */
	int64 RestartTick = -1;

	/** The arity check, then an Int provider under "Count". */
	bool ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const override;
	EBtResult Enter_Implementation() override;
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/** Runs its child until it succeeds, at most "Count" times (at least once). */
class UBtControl_Retry : public UBtControl_Repeat
{
	DECLARE_CLASS(UBtControl_Retry, UBtControl_Repeat, CLASS_None)

public:
	UBtControl_Retry();
};

/**
 * Base of the controls that measure game time from a "Duration" input, sampled at every entry.
 * Time is the instance's game clock, so a paused or slowed owner pauses or slows them too.
 */
class UBtControl_Duration : public UBtControl_Decorator
{
	DECLARE_CLASS(UBtControl_Duration, UBtControl_Decorator, CLASS_Abstract)

public:
	UBtControl_Duration() = default;

	/** Seconds read from "Duration" at entry; 0 when the read failed. */
	double SampledDuration = 0.0;
	/** Game time at which the sampled duration has passed since entry. */
	double Deadline = 0.0;

	/** The arity check, then a Duration provider under "Duration". */
	bool ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const override;
	/**
	 * "Duration is sampled once per Enter, with the same pure provider rules as other reads"
	 * Fails when it cannot be read or the deadline is not finite.
	 */
	EBtResult Enter_Implementation() override;
};

/** Succeeds once the sampled duration has passed; has no children. */
class UBtControl_Wait : public UBtControl_Duration
{
	DECLARE_CLASS(UBtControl_Wait, UBtControl_Duration, CLASS_None)

public:
	UBtControl_Wait();

	EBtResult CheckStatus_Implementation() const override;
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/** Passes its child's result through, but fails (cancelling the child) once the duration has passed. */
class UBtControl_Timeout : public UBtControl_Duration
{
	DECLARE_CLASS(UBtControl_Timeout, UBtControl_Duration, CLASS_None)

public:
	UBtControl_Timeout() = default;

	EBtResult CheckStatus_Implementation() const override;
};

/** Gives its child at most one working evaluation per interval; in between the child is evaluated without work. */
class UBtControl_Every : public UBtControl_Duration
{
	DECLARE_CLASS(UBtControl_Every, UBtControl_Duration, CLASS_None)

public:
	UBtControl_Every() = default;

	/** Game time from which the next working evaluation is due. */
	double NextWorkTime = 0.0;

	EBtResult Enter_Implementation() override;
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/** Runs its child normally; after a run that finished on its own, refuses entry for the duration. */
class UBtControl_CooldownAfterCompletion : public UBtControl_Duration
{
	DECLARE_CLASS(UBtControl_CooldownAfterCompletion, UBtControl_Duration, CLASS_None)

public:
	UBtControl_CooldownAfterCompletion() = default;

	/** Game time from which entry is admitted again; outlives the activation that set it. */
	double CooldownEndTime = 0.0;

	bool CanEnter_Implementation() const override;
	void Exit_Implementation(EBtExitReason Reason) override;
};

/**
 * All children run side by side and must succeed: succeeds once every child has succeeded, fails
 * as soon as one fails (the others are then cancelled). Without children it succeeds at once.
 */
class UBtControl_ParallelAll : public UBtControl
{
	DECLARE_CLASS(UBtControl_ParallelAll, UBtControl, CLASS_None)

public:
	UBtControl_ParallelAll();

	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/**
 * A main child (child 0) plus background services (children 1 and up) whose results do not matter:
 * services are evaluated before the main child in every pass, a finished service is not restarted,
 * and the control finishes with the main child's result, cancelling the services still running.
 */
class UBtControl_Services : public UBtControl
{
	DECLARE_CLASS(UBtControl_Services, UBtControl, CLASS_None)

public:
	UBtControl_Services();

	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/**
 * A main child (child 0) plus companions (children 1 and up) that may only fail it: companions
 * start only while the main child runs, any failure fails the control, and otherwise the control
 * ends with the main child's result, cancelling the companions still running.
 */
class UBtControl_MainWithCompanions : public UBtControl
{
	DECLARE_CLASS(UBtControl_MainWithCompanions, UBtControl, CLASS_None)

public:
	UBtControl_MainWithCompanions();

	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
};

/**
 * Runs one child picked from the instance's seeded random stream, every child with the same
 * chance. A pick that would not be admitted is excluded and the draw repeated among the rest;
 * once a child is picked its result is the control's, and no other child runs in the activation.
 */
class UBtControl_Random : public UBtControl
{
	DECLARE_CLASS(UBtControl_Random, UBtControl, CLASS_None)

public:
	UBtControl_Random();

	/** Weights come from each child's "Weight" input; set only by the weighted class, never changes. */
	bool bWeighted = false;
	/** The child picked in this activation; -1 until a pick succeeds. */
	int32 ChosenChild = -1;
	/** One weight per child, sampled at entry; a picked or excluded child's weight drops to 0. */
	TArray<double> Weights;

	/** The arity check, then (weighted only) a Float "Weight" input on every child. */
	bool ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const override;
	/** Samples the weights; fails when a weight cannot be read. */
	EBtResult Enter_Implementation() override;
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;

private:
	/** The child whose share of [0, Total) holds Target; weights are counted relative to MaxWeight. */
	int32 FindCandidate(double Target, double MaxWeight) const;
	/** Records one attempt: the target, the total, the candidate's weight and label, and whether it was admitted. */
	void TraceChoice(double Target, double Total, int32 Candidate, bool bAdmissible) const;
};

/** Random with per-child chances: each child's share is its "Weight" input over the sum of the weights. */
class UBtControl_WeightedRandom : public UBtControl_Random
{
	DECLARE_CLASS(UBtControl_WeightedRandom, UBtControl_Random, CLASS_None)

public:
	UBtControl_WeightedRandom();
};

/**
 * Claims the name read from its "Resource" input for its child's whole run, so that no other
 * branch of the instance holds it at the same time; fails at entry when another branch holds it.
 */
class UBtControl_Resource : public UBtControl_Decorator
{
	DECLARE_CLASS(UBtControl_Resource, UBtControl_Decorator, CLASS_None)

public:
	UBtControl_Resource() = default;

	/** The arity check, then a Name provider under "Resource". */
	bool ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const override;
	EBtResult Enter_Implementation() override;
};
