#pragma once

// Object identities for traces: events name objects by id; object records map ids to names.

#include "CoreMinimal.h"

class FTraceChannel;
class FTraceEventDefinition;
class UObject;

/**
 * Object records go out on the channel "Object" as the event Object.Object with the fields Id
 * (u64), ClassPath (string) and Path (string).
 */
class FObjectTrace
{
public:
	/**
	 * Sends the object's record the first time it is asked while the object channel is
	 * enabled; later calls for the same object send nothing. Null and off-game-thread calls are
	 * ignored.
	 */
	static void OutputObject(const UObject* Object);

	/**
	 * A non-zero id that stays the same for the object's whole life and that no other object
	 * ever receives; 0 for null and off the game thread.
	 */
	static uint64 GetObjectId(const UObject* Object);

	static FTraceChannel& GetChannel();
	static const FTraceEventDefinition& GetObjectEventDefinition();
};
