// The base of control nodes: the child operations a control drives its children with, and the rule that they run only from the control's own callbacks.
#pragma once

#include "BtRuntimeNode.h"

// Resolved in the executor's control operations only.
enum class EBtControlRule : uint8;
struct FBtControlCall;
struct FBtTraceChoice;
struct FBtTraceNumber;

/**
 * "Occurrence-local control policy. Child indexes address only this control's compiled children."
 *
 * The base of every composite and decorator. A control never touches child nodes: it asks the
 * instance, by child position, to evaluate, probe, reset or cancel them, and the instance decides
 * whether the operation is allowed at that moment.
 */
class UBtControl : public UBtRuntimeNode
{
	DECLARE_CLASS(UBtControl, UBtRuntimeNode, CLASS_Abstract)

public:
	UBtControl() = default;

	/** "Validated on the CDO before an instance exists. Subclasses may additionally validate inputs." */
	int32 MinChildren = 0;
	/** Largest accepted number of children; above 4096 every declaration is invalid. */
	int32 MaxChildren = 4096;
	/** Children may be active at the same time (read from the class default object). */
	bool bConcurrentChildren = false;

	static inline const TNativeEvent<bool(const UBtControl&)> ProbeChildrenEvent{TEXT("ProbeChildren")};
	static inline const TNativeEvent<EBtResult(const UBtControl&)> CheckStatusEvent{TEXT("CheckStatus")};
	static inline const TNativeEvent<EBtResult(UBtControl&, bool)> EvaluateChildrenEvent{TEXT("EvaluateChildren")};

	// Inline: the executor calls them on every tick of a running control.
	/** "Pure lookahead used before preemption. Does not enter, reset, or cancel children." */
	bool ProbeChildren() const { return ProbeChildrenEvent.Dispatch(*this, &ThisClass::ProbeChildren_Implementation); }
	/** "Pure mandatory check, independent of parent work allowance. Terminal results await child cleanup." */
	EBtResult CheckStatus() const { return CheckStatusEvent.Dispatch(*this, &ThisClass::CheckStatus_Implementation); }
	/** "Called even when work is throttled. False forbids entry, task work, resets, random draws and writes." */
	EBtResult EvaluateChildren(bool bAllowWork) { return EvaluateChildrenEvent.Dispatch(*this, &ThisClass::EvaluateChildren_Implementation, bAllowWork); }

	virtual bool ProbeChildren_Implementation() const;
	virtual EBtResult CheckStatus_Implementation() const;
	virtual EBtResult EvaluateChildren_Implementation(bool bAllowWork);

	/** Arity check: the declared child count lies in [MinChildren, MaxChildren] and the bounds are sane. */
	bool ValidateDeclaration_Implementation(const UBtNodeDefinition* Declaration, FString& Error) const override;

	// Child operations. Children are addressed by position among this occurrence's compiled
	// children; a position outside them faults the instance, even from a read-only query.
	// Tree-changing operations are accepted only inside this control's own EvaluateChildren.

	/** "Only inside EvaluateChildren. The runtime clamps allowance to the parent's inherited allowance." */
	EBtResult EvaluateChild(int32 Child, bool bAllowWork = true);
	/** Pure admission look-ahead of a child; accepted in any of this control's callbacks. */
	bool ProbeChild(int32 Child) const;
	/** "Only inside EvaluateChildren, with work allowed. Resetting Running/Stopping children faults." */
	bool ResetChild(int32 Child);
	/** "False while protected or awaiting cancellation acknowledgement. Cleanup is never throttled." */
	bool TryCancelChild(int32 Child);
	/** "Uses the instance's seeded stream, only inside an allowed EvaluateChildren callback." */
	double DrawRandom();
	/** "Only during Enter. The executor releases the claim after this node and its children exit." */
	bool ClaimResource(FName Resource);
	/** Records a trace under this occurrence; accepted in any of this control's callbacks. */
	void TraceDecision(EBtTraceKind Kind, const FString& Detail, EBtResult Result = EBtResult::Running) const;
	/** The same with a typed detail, whose text is made only when the trace is read. */
	void TraceDecision(EBtTraceKind Kind, const FBtTraceChoice& Detail, EBtResult Result) const;
	void TraceDecision(EBtTraceKind Kind, const FBtTraceNumber& Detail, EBtResult Result) const;

	/** Number of compiled children; 0 when unbound. */
	int32 GetChildCount() const;
	const UBtNodeDefinition* GetChildDeclaration(int32 Child) const;
	/** "Read-only child input scope borrowed for this callback, including before child admission." */
	FBtProviderContext GetChildInputs(int32 Child) const;
	/**
	 * Reads a required input of the child at position Child from the child's declaration, through
	 * GetChildInputs, so that a parameter bound at the child resolves in the child's scope. False,
	 * with OutValue at the family default, when the child has no such input or the read fails.
	 */
	template <typename TProvider>
	bool ReadChildInput(int32 Child, const TBtRequiredInput<TProvider>& Input, typename TProvider::FValue& OutValue) const
	{
		OutValue = typename TProvider::FValue{};
		const TProvider* Provider = UBtNodeDefinition::FindInput<TProvider>(GetChildDeclaration(Child), Input.Name);
		return Provider != nullptr && Provider->Read(GetChildInputs(Child), OutValue);
	}
	EBtPhase GetChildPhase(int32 Child) const;
	EBtResult GetChildResult(int32 Child) const;
	/** The child is Running or Stopping. */
	bool IsChildActive(int32 Child) const;
	bool IsChildProtected(int32 Child) const;
	/** "Distinguishes cancellation from ordinary completion even if Stop supplied a completion reason." */
	bool WasCancelled() const;
	/** 0 when unbound. */
	double GetGameTime() const;
	/** 0 when unbound. */
	int64 GetTickNumber() const;

private:
	// The built-in controls' own child calls (Executor/BtOwnChildCall.h) skip the checks that
	// their callback has passed already, and spend, record and fault as the operations here.
	friend class FBtOwnChildCalls;

	/** EvaluateChild once the call is resolved: the child waits for an active sibling, or is evaluated. */
	EBtResult EvaluateResolvedChild(const FBtControlCall& Call, bool bAllowWork);
	/** ResetChild once the call is resolved. */
	bool ResetResolvedChild(const FBtControlCall& Call);
	/**
	 * Resolves what an operation acts on: the executing instance and this control's occurrence,
	 * once Rule holds. Empty when the operation answers its neutral value: silently when unbound,
	 * off the game thread or once the tree takes no more decisions; after faulting on misuse.
	 */
	FBtControlCall ResolveCall(EBtControlRule Rule) const;
	/**
	 * As above, then the occurrence of the child at position Child; empty after faulting for a
	 * position outside the children (silently without a definition). Rule is checked first.
	 */
	FBtControlCall ResolveCall(EBtControlRule Rule, int32 Child) const;
	/**
	 * EvaluateChild of an inactive child while a sibling is active: records the wait and spends
	 * one unit. The call's parts travel in registers of their own, so the fast paths build nothing
	 * for this rare call.
	 */
	EBtResult WaitForActiveSibling(UBtInstance& Owner, int32 Self, int32 Child) const;
};
