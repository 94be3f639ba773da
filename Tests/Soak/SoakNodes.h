#pragma once

// The node classes of the soak's trees, which hand every callback to their instance's soak host.
//
// They decide nothing themselves: the host checks each callback against its shadow model, picks
// the answer from its random stream and may call back into the instance.

#include "BtGuard.h"
#include "BtTask.h"
#include "Controls/BtBuiltinControls.h"
#include "SoakModel.h"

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
	virtual void Begin(const UBtRuntimeNode& Node, ESoakCallback Kind) = 0;
	/** Result is the callback's result; bAnswer the answer of a check or of Cancel. */
	virtual void End(const UBtRuntimeNode& Node, ESoakCallback Kind, EBtResult Result, bool bAnswer) = 0;
	/** A task's Enter or Tick. */
	virtual EBtResult DecideResult(UBtRuntimeNode& Node, ESoakCallback Kind) = 0;
	/** CanEnter or CanContinue of any node. */
	virtual bool DecideCheck(const UBtRuntimeNode& Node, ESoakCallback Kind) = 0;
	/** Whether Cancel releases the work at once; false obliges an acknowledgement. */
	virtual bool DecideCancel(UBtRuntimeNode& Node, EBtExitReason Reason) = 0;
	/** Whatever a task does from its writing callbacks besides answering. */
	virtual void Act(UBtRuntimeNode& Node, ESoakCallback Kind) = 0;
	virtual bool DecideGuard(int32 GuardIndex, bool bEntry) = 0;
};

/** Which host serves which instance and context. */
namespace SoakHosts
{
	void Register(const UBtInstance* Instance, const UBtContext* Context, ISoakNodeHost* Host);
	void Unregister(ISoakNodeHost* Host);
	ISoakNodeHost* ForInstance(const UBtInstance* Instance);
	ISoakNodeHost* ForContext(const UBtContext* Context);
}

class USoakTask : public UBtTask
{
	DECLARE_CLASS(USoakTask, UBtTask, CLASS_None)

public:
	USoakTask() = default;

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

/** The built-in Sequence, observed. */
class USoakSequence : public UBtControl_Sequence
{
	DECLARE_CLASS(USoakSequence, UBtControl_Sequence, CLASS_None)

public:
	USoakSequence() = default;

	bool CanEnter_Implementation() const override;
	bool CanContinue_Implementation() const override;
	EBtResult Enter_Implementation() override;
	EBtResult Tick_Implementation(double DeltaTime) override;
	EBtResult CheckStatus_Implementation() const override;
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
	bool Cancel_Implementation(EBtExitReason Reason) override;
	void Exit_Implementation(EBtExitReason Reason) override;
	void OnEvent_Implementation(const FBtEvent& Event) override;

private:
	ISoakNodeHost* Host() const;
};

/** The built-in Selector, observed. */
class USoakSelector : public UBtControl_Selector
{
	DECLARE_CLASS(USoakSelector, UBtControl_Selector, CLASS_None)

public:
	USoakSelector() = default;

	bool CanEnter_Implementation() const override;
	bool CanContinue_Implementation() const override;
	EBtResult Enter_Implementation() override;
	EBtResult Tick_Implementation(double DeltaTime) override;
	EBtResult CheckStatus_Implementation() const override;
	EBtResult EvaluateChildren_Implementation(bool bAllowWork) override;
	bool Cancel_Implementation(EBtExitReason Reason) override;
	void Exit_Implementation(EBtExitReason Reason) override;
	void OnEvent_Implementation(const FBtEvent& Event) override;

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
