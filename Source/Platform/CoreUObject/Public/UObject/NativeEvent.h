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
		const UClass* Class = Object.GetClass();
		if (!Class->HasScriptOverrides())
		{
			return nullptr;
		}
		const std::any* Stored = Class->FindScriptOverride(Slot);
		return Stored != nullptr ? std::any_cast<FOverride>(Stored) : nullptr;
	}

	template <typename TImplementation, typename... TCallArgs>
	TReturn Dispatch(TSelf& Self, TImplementation Implementation, TCallArgs&&... Args) const
	{
		if (const FOverride* Override = FindOverride(Self))
		{
			return (*Override)(Self, std::forward<TCallArgs>(Args)...);
		}
		return (Self.*Implementation)(std::forward<TCallArgs>(Args)...);
	}

private:
	FName Name;
	int32 Slot;
};
