#pragma once

#include "UObject/Object.h"
#include "UObject/UObjectArray.h"

/**
 * A reference that does not keep its object alive. It stops resolving once the object is
 * reclaimed or marked as garbage. Two weak references are equal when they name the same object or
 * when neither resolves any more.
 */
class FWeakObjectPtr
{
public:
	FWeakObjectPtr() = default;
	FWeakObjectPtr(const UObject* Object) { Reset(Object); }

	void Reset(const UObject* Object = nullptr);

	/** The object, or null once it is gone or marked as garbage. Inline: engine calls resolve these often. */
	UObject* Get() const { return FUObjectArray::Get().Resolve(ObjectIndex, ObjectSerialNumber); }
	bool IsValid() const { return Get() != nullptr; }
	/** True when this reference was never set or was reset to null. */
	bool IsExplicitlyNull() const { return ObjectIndex == INDEX_NONE; }

	bool operator==(const FWeakObjectPtr& Other) const;
	bool operator!=(const FWeakObjectPtr& Other) const { return !(*this == Other); }

private:
	int32 ObjectIndex = INDEX_NONE;
	int32 ObjectSerialNumber = 0;
};

template <typename T>
class TWeakObjectPtr
{
public:
	TWeakObjectPtr() = default;
	TWeakObjectPtr(const T* Object) : Weak(Object) {}

	T* Get() const { return static_cast<T*>(Weak.Get()); }
	bool IsValid() const { return Weak.IsValid(); }
	void Reset() { Weak.Reset(); }
	T* operator->() const { return Get(); }
	explicit operator bool() const { return IsValid(); }

	bool operator==(const TWeakObjectPtr& Other) const { return Weak == Other.Weak; }
	bool operator!=(const TWeakObjectPtr& Other) const { return Weak != Other.Weak; }

private:
	FWeakObjectPtr Weak;
};
