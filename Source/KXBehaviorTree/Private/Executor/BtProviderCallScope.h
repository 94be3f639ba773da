// The scopes around provider calls and pure reads; each restores the state it found on every way out.
#pragma once

#include "BtInstance.h"

/**
 * Brackets one node callback as a provider call of the instance: the callback's contexts are
 * valid, and its writes allowed or refused, exactly while the scope lives. A scope opened while
 * another call runs keeps that outer call's state and restores it when it ends, so a parent's
 * contexts become valid again when a child's callback ends. Scopes nest like the callbacks they
 * bracket, so the interrupted calls live on the stack, not in the instance.
 *
 *   FBtProviderCallScope Call(*this, OccurrenceId, bAllowWrites, EBtTraceKind::Enter);
 */
class FBtProviderCallScope
{
public:
	FBtProviderCallScope(UBtInstance& InInstance, int32 OccurrenceId, bool bAllowWrites, EBtTraceKind Kind)
		: Instance(InInstance), Outer(InInstance.BeginProviderCall(OccurrenceId, bAllowWrites, Kind))
	{
	}

	~FBtProviderCallScope() { Instance.EndProviderCall(Outer); }

	FBtProviderCallScope(const FBtProviderCallScope&) = delete;
	FBtProviderCallScope& operator=(const FBtProviderCallScope&) = delete;

private:
	UBtInstance& Instance;
	const FBtProviderCallFrame Outer;
};

/**
 * Brackets callbacks made one after another for one occurrence, as FBtProviderCallScope does each
 * of them, but saves the interrupted call once for all of them: each Begin starts a call of its
 * own (a new serial, its kind and its writes), and the interrupted call resumes at End or when
 * the chain goes out of scope. Between two calls of a chain the state of the one that ended is
 * left in place, so only executor code that reads no call state may run there; anything else
 * (guards, another callback's own scope, a return to the caller) comes after End.
 *
 *   FBtProviderCallChain Calls(*this);
 *   Calls.Begin(OccurrenceId, false, EBtTraceKind::CanEnter);
 *   ...
 *   Calls.Begin(OccurrenceId, true, EBtTraceKind::Enter);
 */
class FBtProviderCallChain
{
public:
	explicit FBtProviderCallChain(UBtInstance& InInstance) : Instance(InInstance), Interrupted(InInstance.CurrentCall) {}
	~FBtProviderCallChain() { End(); }

	FBtProviderCallChain(const FBtProviderCallChain&) = delete;
	FBtProviderCallChain& operator=(const FBtProviderCallChain&) = delete;

	void Begin(int32 OccurrenceId, bool bAllowWrites, EBtTraceKind Kind)
	{
		Instance.CurrentCall = FBtProviderCallFrame{++Instance.CallSerialCounter, OccurrenceId, 0, bAllowWrites, Kind};
	}
	/**
	 * The interrupted call resumes. Ending again, or ending a chain that began no call, changes
	 * nothing: the interrupted call is running then, or the instance is idle and keeps its kind.
	 */
	void End() { Instance.EndProviderCall(Interrupted); }

private:
	UBtInstance& Instance;
	const FBtProviderCallFrame Interrupted;
};

/**
 * Marks a pure read in progress for as long as it lives: while the depth is raised, nothing may
 * write through slots, send events or change the tree. Provider evaluations and guards run under it.
 */
class FBtProviderReadScope
{
public:
	explicit FBtProviderReadScope(UBtInstance& InInstance) : Instance(InInstance) { ++Instance.ProviderReadDepth; }
	~FBtProviderReadScope() { --Instance.ProviderReadDepth; }

	FBtProviderReadScope(const FBtProviderReadScope&) = delete;
	FBtProviderReadScope& operator=(const FBtProviderReadScope&) = delete;

private:
	UBtInstance& Instance;
};

// Inline: every node callback opens and closes one call.

inline FBtProviderCallFrame UBtInstance::BeginProviderCall(int32 OccurrenceId, bool bAllowWrites, EBtTraceKind Kind)
{
	const FBtProviderCallFrame Interrupted = CurrentCall;
	CurrentCall = FBtProviderCallFrame{++CallSerialCounter, OccurrenceId, 0, bAllowWrites, Kind};
	return Interrupted;
}

inline void UBtInstance::EndProviderCall(const FBtProviderCallFrame& Outer)
{
	if (Outer.Occurrence == -1)
	{
		// No call was interrupted: back to idle. The kind keeps its value: it still names the last
		// callback in later traces.
		CurrentCall = FBtProviderCallFrame{0, -1, 0, false, CurrentCall.Kind};
		return;
	}
	// The interrupted outer call resumes with its own serial and access count.
	CurrentCall = Outer;
}
