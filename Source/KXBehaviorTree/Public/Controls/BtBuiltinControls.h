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
};

class UBtControl_ForceSuccess : public UBtControl_Decorator
{
	DECLARE_CLASS(UBtControl_ForceSuccess, UBtControl_Decorator, CLASS_None)

public:
	UBtControl_ForceSuccess() = default;
};

class UBtControl_ForceFailure : public UBtControl_Decorator
{
	DECLARE_CLASS(UBtControl_ForceFailure, UBtControl_Decorator, CLASS_None)

public:
	UBtControl_ForceFailure() = default;
};

/** A main child and a recovery child. */
class UBtControl_Recover : public UBtControl
{
	DECLARE_CLASS(UBtControl_Recover, UBtControl, CLASS_None)

public:
	UBtControl_Recover();
};

class UBtControl_Repeat : public UBtControl_Decorator
{
	DECLARE_CLASS(UBtControl_Repeat, UBtControl_Decorator, CLASS_None)

public:
	UBtControl_Repeat() = default;
};

class UBtControl_Retry : public UBtControl_Repeat
{
	DECLARE_CLASS(UBtControl_Retry, UBtControl_Repeat, CLASS_None)

public:
	UBtControl_Retry() = default;
};

/** Base of the controls that measure game time from a "Duration" input. */
class UBtControl_Duration : public UBtControl_Decorator
{
	DECLARE_CLASS(UBtControl_Duration, UBtControl_Decorator, CLASS_Abstract)

public:
	UBtControl_Duration() = default;
};

class UBtControl_Wait : public UBtControl_Duration
{
	DECLARE_CLASS(UBtControl_Wait, UBtControl_Duration, CLASS_None)

public:
	UBtControl_Wait();
};

class UBtControl_Timeout : public UBtControl_Duration
{
	DECLARE_CLASS(UBtControl_Timeout, UBtControl_Duration, CLASS_None)

public:
	UBtControl_Timeout() = default;
};

class UBtControl_Every : public UBtControl_Duration
{
	DECLARE_CLASS(UBtControl_Every, UBtControl_Duration, CLASS_None)

public:
	UBtControl_Every() = default;
};

class UBtControl_CooldownAfterCompletion : public UBtControl_Duration
{
	DECLARE_CLASS(UBtControl_CooldownAfterCompletion, UBtControl_Duration, CLASS_None)

public:
	UBtControl_CooldownAfterCompletion() = default;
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

/** Chooses one child from the instance's seeded random stream. */
class UBtControl_Random : public UBtControl
{
	DECLARE_CLASS(UBtControl_Random, UBtControl, CLASS_None)

public:
	UBtControl_Random();
};

class UBtControl_WeightedRandom : public UBtControl_Random
{
	DECLARE_CLASS(UBtControl_WeightedRandom, UBtControl_Random, CLASS_None)

public:
	UBtControl_WeightedRandom() = default;
};

/** Claims a named resource exclusively for its child. */
class UBtControl_Resource : public UBtControl_Decorator
{
	DECLARE_CLASS(UBtControl_Resource, UBtControl_Decorator, CLASS_None)

public:
	UBtControl_Resource() = default;
};
