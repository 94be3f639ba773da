#pragma once

// The node classes of the soak's trees, which hand every callback to their instance's soak host, and the slot they write.
//
// They decide nothing themselves: the host checks each callback against its shadow model, picks
// the answer from its random stream and may call back into the instance.

#include "BtGuard.h"
#include "BtTask.h"
#include "BtContext.h"
#include "Controls/BtBuiltinControls.h"
#include "Nodes/BtSetTo.h"
#include "SoakModel.h"
#include "SoakTrees.h"

class UBtContext;
class UBtInstance;

/**
 * The driver side of one instance, as its nodes see it. Every callback is bracketed by Begin and
 * End; in between, the host decides the answers of tasks, checks and cancellations, and may act
 * on the instance the way node code can.
 */
class ISoakNodeHost
{
public:
	virtual ~ISoakNodeHost() = default;
	virtual void Begin(const UBtRuntimeNode& Node, ESoakCallback Kind, const FSoakCallbackArgs& Args = FSoakCallbackArgs()) = 0;
	/** Result is the callback's result; bAnswer the answer of a check or of Cancel. */
	virtual void End(const UBtRuntimeNode& Node, ESoakCallback Kind, EBtResult Result, bool bAnswer) = 0;
	/** A task's Enter or Tick. */
	virtual EBtResult DecideResult(UBtRuntimeNode& Node, ESoakCallback Kind) = 0;
	/** CanEnter or CanContinue of any node; a control's own admission is checked apart. */
	virtual bool DecideCheck(const UBtRuntimeNode& Node, ESoakCallback Kind) = 0;
	/** Whether Cancel releases the work at once; false obliges an acknowledgement. */
	virtual bool DecideCancel(UBtRuntimeNode& Node, EBtExitReason Reason) = 0;
	/** Whatever a task does from its writing callbacks besides answering. */
	virtual void Act(UBtRuntimeNode& Node, ESoakCallback Kind) = 0;
	virtual bool DecideGuard(int32 GuardIndex, bool bEntry) = 0;
	/** Whether the slot's store takes a write it was handed; a store may refuse. */
	virtual bool DecideStore() = 0;
	/**
	 * Inside a node's Initialize: the host may collect something the instance uses, the node
	 * itself included. True when it collected; the node then answers at once, touching nothing of its own.
	 */
	virtual bool CollectDuringInitialize(UBtRuntimeNode& Node)
	{
		(void)Node;
		return false;
	}
};

/** Which host serves which instance and context. */
namespace SoakHosts
{
	void Register(const UBtInstance* Instance, const UBtContext* Context, ISoakNodeHost* Host);
	void Unregister(ISoakNodeHost* Host);
	/** One more context of Host, besides those it has: a hosted brain's contexts are made before its instance exists. */
	void AddContext(const UBtContext* Context, ISoakNodeHost* Host);
	ISoakNodeHost* ForInstance(const UBtInstance* Instance);
	ISoakNodeHost* ForContext(const UBtContext* Context);
	/** The host of a node's instance, else of its context. */
	ISoakNodeHost* ForNode(const UBtInstance* Instance, const UBtContext* Context);
}

class USoakTask : public UBtTask
{
	DECLARE_CLASS(USoakTask, UBtTask, CLASS_None)

public:
	USoakTask() = default;

	bool Initialize_Implementation(UBtContext* InContext) override;
	bool CanEnter_Implementation() const override;
	bool CanContinue_Implementation() const override;
	EBtResult Enter_Implementation() override;
	EBtResult Tick_Implementation(double DeltaTime) override;
	bool Cancel_Implementation(EBtExitReason Reason) override;
	void Exit_Implementation(EBtExitReason Reason) override;
	void OnEvent_Implementation(const FBtEvent& Event) override;

private:
	ISoakNodeHost* Host() const;
};

/**
 * A built-in control, observed: its own behaviour runs unchanged inside each callback, bracketed
 * by the host, which answers its admission checks (after the control's own) and its Cancel.
 */
#define SOAK_DECLARE_OBSERVED_CONTROL(TClass, TBase)                     \
	class TClass : public TBase                                          \
	{                                                                    \
		DECLARE_CLASS(TClass, TBase, CLASS_None)                         \
                                                                         \
	public:                                                              \
		TClass() = default;                                              \
                                                                         \
		bool Initialize_Implementation(UBtContext* InContext) override;  \
		bool CanEnter_Implementation() const override;                   \
		bool CanContinue_Implementation() const override;                \
		EBtResult Enter_Implementation() override;                       \
		EBtResult Tick_Implementation(double DeltaTime) override;        \
		EBtResult CheckStatus_Implementation() const override;           \
		EBtResult EvaluateChildren_Implementation(bool bAllowWork) override; \
		bool Cancel_Implementation(EBtExitReason Reason) override;       \
		void Exit_Implementation(EBtExitReason Reason) override;         \
		void OnEvent_Implementation(const FBtEvent& Event) override;     \
                                                                         \
	private:                                                             \
		ISoakNodeHost* Host() const;                                     \
	};

SOAK_DECLARE_OBSERVED_CONTROL(USoakSequence, UBtControl_Sequence)
SOAK_DECLARE_OBSERVED_CONTROL(USoakSelector, UBtControl_Selector)
SOAK_DECLARE_OBSERVED_CONTROL(USoakForceSuccess, UBtControl_ForceSuccess)
SOAK_DECLARE_OBSERVED_CONTROL(USoakForceFailure, UBtControl_ForceFailure)
SOAK_DECLARE_OBSERVED_CONTROL(USoakRecover, UBtControl_Recover)
SOAK_DECLARE_OBSERVED_CONTROL(USoakRepeat, UBtControl_Repeat)
SOAK_DECLARE_OBSERVED_CONTROL(USoakRetry, UBtControl_Retry)
SOAK_DECLARE_OBSERVED_CONTROL(USoakWait, UBtControl_Wait)
SOAK_DECLARE_OBSERVED_CONTROL(USoakTimeout, UBtControl_Timeout)
SOAK_DECLARE_OBSERVED_CONTROL(USoakEvery, UBtControl_Every)
SOAK_DECLARE_OBSERVED_CONTROL(USoakCooldown, UBtControl_CooldownAfterCompletion)
SOAK_DECLARE_OBSERVED_CONTROL(USoakParallelAll, UBtControl_ParallelAll)
SOAK_DECLARE_OBSERVED_CONTROL(USoakServices, UBtControl_Services)
SOAK_DECLARE_OBSERVED_CONTROL(USoakMainWithCompanions, UBtControl_MainWithCompanions)
SOAK_DECLARE_OBSERVED_CONTROL(USoakRandomChoice, UBtControl_Random)
SOAK_DECLARE_OBSERVED_CONTROL(USoakWeightedRandom, UBtControl_WeightedRandom)
SOAK_DECLARE_OBSERVED_CONTROL(USoakResource, UBtControl_Resource)

#undef SOAK_DECLARE_OBSERVED_CONTROL

/** The soak's class of a declaration kind. */
UClass* SoakClassOf(ESoakKind Kind);

/** The soak's per-instance data: the store of the context-backed slot. */
class USoakContext : public UBtContext
{
	DECLARE_CLASS(USoakContext, UBtContext, CLASS_None)

public:
	USoakContext() = default;

	int32 SlotValue = 0;
	/** Writes the store took. */
	int32 SlotWrites = 0;
};

/** An Int slot whose value lives in the reading instance's USoakContext; the host may make the store refuse. */
class USoakIntSlot : public UBtIntSlot
{
	DECLARE_CLASS(USoakIntSlot, UBtIntSlot, CLASS_None)

public:
	USoakIntSlot() = default;

	bool Evaluate_Implementation(const FBtProviderContext& Inputs, int32& OutValue) const override;
	bool EvaluateWrite_Implementation(const FBtProviderContext& Inputs, int32 Value) const override;
};

/** The built-in SetTo, observed: its Enter copies Source into Destination at once. */
class USoakSetTo : public UBtSetTo
{
	DECLARE_CLASS(USoakSetTo, UBtSetTo, CLASS_None)

public:
	USoakSetTo() = default;

	bool Initialize_Implementation(UBtContext* InContext) override;
	bool CanEnter_Implementation() const override;
	EBtResult Enter_Implementation() override;
	void Exit_Implementation(EBtExitReason Reason) override;

private:
	ISoakNodeHost* Host() const;
};

/** A guard whose answers the host of the context's instance gives; each guard class is one switch. */
class USoakGuard : public UBtGuard
{
	DECLARE_CLASS(USoakGuard, UBtGuard, CLASS_Abstract)

public:
	USoakGuard() = default;

	static constexpr int32 Count = 4;
	/** The concrete guard classes, made once. */
	static UClass* GuardClass(int32 Index);

	bool CanEnter_Implementation(UBtContext* Context) const override;
	bool CanContinue_Implementation(UBtContext* Context) const override;

private:
	int32 GuardIndex() const;
};

/** Makes the classes and class defaults the soak uses, so that object counts start from a settled engine. */
void PrepareSoakClasses();
