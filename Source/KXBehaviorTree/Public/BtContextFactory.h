// The context factory: makes the fresh per-instance data for one owner and never keeps any itself.
#pragma once

#include "CoreUObject.h"

class AActor;
class UBtContext;

/**
 * "Creates fresh instance-local data. Must validate required references without starting gameplay work."
 *
 * Used only through its class default object; it is the brain component's default context
 * factory. CreateContext is a native event: a script subclass overrides it to fill the context's
 * Data, and must hand back a context whose Owner is the given actor.
 */
class UBtContextFactory : public UObject
{
	DECLARE_CLASS(UBtContextFactory, UObject, CLASS_None)

public:
	UBtContextFactory() = default;

	static inline const TNativeEvent<UBtContext*(const UBtContextFactory&, AActor*, FString&)> CreateContextEvent{TEXT("CreateContext")};

	/** A new context for Owner, or null with the reason in Error; null and no message off the game thread. */
	UBtContext* CreateContext(AActor* Owner, FString& Error) const;

	/** A context in the transient package whose Owner is Owner; "Context requires a valid owner." for a null or garbage owner. */
	virtual UBtContext* CreateContext_Implementation(AActor* Owner, FString& Error) const;
};
