#pragma once

// Request priorities and the resource lock of AI logic.

#include "CoreMinimal.h"

namespace EAIRequestPriority
{
	/** Who asks for an AI resource, weakest first. */
	enum Type
	{
		SoftScript,
		Logic,
		HardScript,
		Reaction,
		Ultimate,
		MAX,
	};
}

namespace EAILogicResuming
{
	/** What resuming paused logic did. */
	enum Type
	{
		Continue,
		Skip,
		RestartedInstead,
	};
}

/** One lock bit per priority: the resource is locked while any priority holds it. */
struct FAIResourceLock
{
	void SetLock(EAIRequestPriority::Type Priority) { Locks |= Bit(Priority); }
	void ClearLock(EAIRequestPriority::Type Priority) { Locks &= ~Bit(Priority); }
	void ForceClearAllLocks() { Locks = 0; }

	bool IsLocked() const { return Locks != 0; }
	bool IsLockedBy(EAIRequestPriority::Type Priority) const { return (Locks & Bit(Priority)) != 0; }

private:
	/** Out-of-range priorities map to no bit, so they neither lock nor unlock. */
	static uint8 Bit(EAIRequestPriority::Type Priority)
	{
		return Priority >= 0 && Priority < EAIRequestPriority::MAX ? uint8(1u << Priority) : uint8(0);
	}

	uint8 Locks = 0;
};
