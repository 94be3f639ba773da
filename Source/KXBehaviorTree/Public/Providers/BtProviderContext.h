// The borrowed handle a provider is evaluated with: instance, occurrence, scope and call.
#pragma once

#include "CoreUObject.h"

class UBtContext;
class UBtInstance;

/**
 * "Borrowed access valid only inside the executor callback that issued it": the handle a node
 * hands to its providers. It must not be kept for asynchronous work; the issuing instance checks
 * its call serial on every access.
 */
struct FBtProviderContext
{
	/** The per-instance data object. */
	UBtContext* Context = nullptr;
	/** The issuing instance. */
	TWeakObjectPtr<UBtInstance> Instance;
	/** Occurrence whose callback issued the context. */
	int32 Occurrence = -1;
	/** Occurrence index from which parameter frames are searched; normally the issuing occurrence's scope. */
	int32 Scope = -1;
	/** Serial of the provider call that issued it. */
	uint64 CallSerial = 0;
	/** Set on contexts issued for a child's inputs; writes through it are refused. */
	bool bReadOnly = false;
};
