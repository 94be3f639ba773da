#pragma once

#include "UObject/Class.h"

#include <any>
#include <functional>

namespace CoreUObject::Private
{
	/** Hands out one process-wide slot per native event; slots index UClass's override table. */
	int32 AllocateNativeEventSlot();
}

template <typename TSignature>
class TNativeEvent;

/**
 * One overridable operation of a native class. The native wrapper asks the event for a script
 * override and otherwise calls its _Implementation. For classes without script overrides the test
 * is one flag read, so native dispatch stays a plain virtual call.
 *
 *   static inline const TNativeEvent<bool(const UMyNode&)> CanEnterEvent{TEXT("CanEnter")};
 *   bool UMyNode::CanEnter() const { return CanEnterEvent.Dispatch(*this, &UMyNode::CanEnter_Implementation); }
 *
 * The first parameter of the signature is the object itself (const for const operations).
 */
template <typename TReturn, typename TSelf, typename... TArgs>
class TNativeEvent<TReturn(TSelf&, TArgs...)>
{
public:
	using FOverride = std::function<TReturn(TSelf&, TArgs...)>;

	explicit TNativeEvent(const TCHAR* InName) : Name(InName), Slot(CoreUObject::Private::AllocateNativeEventSlot()) {}

	FName GetName() const { return Name; }
	int32 GetSlot() const { return Slot; }

	/** The script override the object's class carries for this event, or null. */
	const FOverride* FindOverride(const UObject& Object) const
	{
		return Object.GetClass()->HasScriptOverrides() ? FindScriptOverride(*Object.GetClass()) : nullptr;
	}

	template <typename TImplementation, typename... TCallArgs>
	TReturn Dispatch(TSelf& Self, TImplementation Implementation, TCallArgs&&... Args) const
	{
		// Native classes, the common case, take one flag test and the virtual call; the search
		// of a script class stays out of line so that it costs the native path nothing.
		if (KX_UNLIKELY(Self.GetClass()->HasScriptOverrides()))
		{
			if (const FOverride* Override = FindScriptOverride(*Self.GetClass()))
			{
				return (*Override)(Self, std::forward<TCallArgs>(Args)...);
			}
		}
		return (Self.*Implementation)(std::forward<TCallArgs>(Args)...);
	}

private:
	FORCENOINLINE const FOverride* FindScriptOverride(const UClass& Class) const
	{
		const std::any* Stored = Class.FindScriptOverride(Slot);
		return Stored != nullptr ? std::any_cast<FOverride>(Stored) : nullptr;
	}

	FName Name;
	int32 Slot;
};
