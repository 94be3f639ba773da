#pragma once

#include "UObject/Class.h"

/**
 * A class reference meant to name T or a class derived from it. It holds whatever class it was
 * given: Get() returns it unchecked, IsValidSubclass() tells whether it really derives from T.
 */
template <typename T>
class TSubclassOf
{
public:
	TSubclassOf() = default;
	TSubclassOf(UClass* InClass) : Class(InClass) {}
	TSubclassOf(std::nullptr_t) {}
	template <typename U>
	TSubclassOf(const TSubclassOf<U>& Other) : Class(Other.Get())
	{
	}

	UClass* Get() const { return Class; }
	operator UClass*() const { return Class; }
	UClass* operator->() const { return Class; }
	explicit operator bool() const { return Class != nullptr; }

	bool IsValidSubclass() const { return Class != nullptr && Class->IsChildOf(T::StaticClass()); }
	T* GetDefaultObject() const { return IsValidSubclass() ? Class->template GetDefaultObject<T>() : nullptr; }

	bool operator==(const TSubclassOf& Other) const { return Class == Other.Class; }

private:
	UClass* Class = nullptr;
};
