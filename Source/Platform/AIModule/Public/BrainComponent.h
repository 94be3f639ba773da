#pragma once

// The base of components that run an actor's AI logic.

#include "AITypes.h"
#include "Components/ActorComponent.h"

/**
 * The logic-control surface an AI brain offers: start, restart, stop, pause and resume its
 * logic, and a resource lock that higher-level requests take while they need the actor. The
 * base brain has no logic of its own: its controls do nothing, it never runs, and it reports
 * no debug text; derived brains override them. The lock stops nothing by itself either: a
 * brain reads IsResourceLocked() among the reasons not to run.
 */
class UBrainComponent : public UActorComponent
{
	DECLARE_CLASS(UBrainComponent, UActorComponent, CLASS_None)

public:
	UBrainComponent() = default;

	virtual void StartLogic() {}
	virtual void RestartLogic() {}
	virtual void StopLogic(const FString& Reason) { (void)Reason; }
	/** Releases what the logic holds before the brain goes away. */
	virtual void Cleanup() {}
	virtual void PauseLogic(const FString& Reason) { (void)Reason; }
	/** Derived brains call this first and may report a restart or a skip instead. */
	virtual EAILogicResuming::Type ResumeLogic(const FString& Reason)
	{
		(void)Reason;
		return EAILogicResuming::Continue;
	}

	virtual bool IsRunning() const { return false; }
	virtual bool IsPaused() const { return false; }
	virtual FString GetDebugInfoString() const { return FString(); }

	void LockResource(EAIRequestPriority::Type LockSource) { ResourceLock.SetLock(LockSource); }
	void ClearResourceLock(EAIRequestPriority::Type LockSource) { ResourceLock.ClearLock(LockSource); }
	void ForceUnlockResource() { ResourceLock.ForceClearAllLocks(); }
	bool IsResourceLocked() const { return ResourceLock.IsLocked(); }
	bool IsResourceLockedBy(EAIRequestPriority::Type LockSource) const { return ResourceLock.IsLockedBy(LockSource); }

private:
	FAIResourceLock ResourceLock;
};
