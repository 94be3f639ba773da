#pragma once

#include "UObject/NativeEvent.h"
#include "UObject/UObjectGlobals.h"

/**
 * Defines a script class at run time, the way a scripting host plugs classes into the engine.
 * A script class derives from a native class or from another script class, has its own name and
 * flags, overrides chosen native events with callables, and may set defaults that run on every new
 * object of the class (its class default object included), after those of its script parents.
 *
 *   UClass* Class = FScriptClassBuilder(TEXT("WaitForDoor"), UBtTask::StaticClass())
 *       .Override(UBtRuntimeNode::EnterEvent, [](UBtRuntimeNode& Self) { return EBtResult::Running; })
 *       .Build();
 */
class FScriptClassBuilder
{
public:
	FScriptClassBuilder(const TCHAR* InName, UClass* InParent);

	/** Adds class flags (CLASS_Abstract, CLASS_Deprecated, CLASS_NewerVersionExists). */
	FScriptClassBuilder& Flags(EClassFlags InFlags);

	template <typename TSignature, typename TCallable>
	FScriptClassBuilder& Override(const TNativeEvent<TSignature>& Event, TCallable&& Callable)
	{
		SetOverride(Event.GetSlot(), std::any(typename TNativeEvent<TSignature>::FOverride(std::forward<TCallable>(Callable))));
		return *this;
	}

	/** Runs on every new object of the class; T must be the parent's class or one of its bases. */
	template <typename T, typename TCallable>
	FScriptClassBuilder& Defaults(TCallable&& Callable)
	{
		AddDefaults([Callable = std::forward<TCallable>(Callable)](UObject& Object) { Callable(static_cast<T&>(Object)); });
		return *this;
	}

	/** Registers the class and returns it; null when the parent is null or the name is None or taken. */
	UClass* Build();

private:
	void SetOverride(int32 Slot, std::any Override);
	void AddDefaults(std::function<void(UObject&)> Defaults);

	FName Name;
	UClass* Parent = nullptr;
	EClassFlags ClassFlags = CLASS_None;
	TArray<std::pair<int32, std::any>> Overrides;
	TArray<std::function<void(UObject&)>> DefaultsList;
};
