// The per-instance context nodes reach their actor and its data through; one context serves one instance at a time.
#pragma once

#include "CoreUObject.h"

class UBtInstance;

/** "Mutable data for one instance. Actor-specific data belongs in Data, never on shared definitions." */
class UBtContext : public UObject
{
	DECLARE_CLASS(UBtContext, UObject, CLASS_None)

	// First, so that it fills the room the object's fields leave before the first pointer.
	/** Set while GetWorld asks the owner: a question that comes back here is a cycle and answers null. */
	mutable bool bFindingWorld = false;

public:
	UBtContext() = default;

	/** The object the tree acts for, normally the owning actor. */
	UObject* Owner = nullptr;
	/** Game-specific per-instance data. */
	FInstancedStruct Data;
	/** The elapsed game time accepted by the instance's current Tick. */
	double DeltaTime = 0.0;

	/**
	 * The owner's world; null when the owner is missing or garbage, and when asking the owner
	 * leads back to this context (the owner is the context, or the owner's outers or owners reach it).
	 */
	UWorld* GetWorld() const override;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	friend class UBtInstance;

	/** The instance that claimed this context; a context serves one instance at a time. */
	TWeakObjectPtr<UBtInstance> RuntimeOwner;
};
