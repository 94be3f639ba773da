// A gameplay event as instances deliver it to running nodes on the next tick.
#pragma once

#include "CoreMinimal.h"
#include "GameplayTagContainer.h"
#include "StructUtils/InstancedStruct.h"

/**
 * A gameplay event for the running nodes of one instance.
 * "Copied into a bounded game-thread queue. Broadcast once to live nodes in the next fixed batch."
 */
struct FBtEvent
{
	/** Must be valid for the event to be accepted. */
	FGameplayTag Tag;
	/** May be empty. Receivers get a shared copy: "Retain needed payload explicitly; no consumption." */
	FInstancedStruct Payload;
};
