/*
 * Roots an object through a handle: each non-null handle owns one AddToRoot call, which Reset
 * trades for another, a move hands over and the destructor gives back.
 */
#pragma once

#include "UObject/Object.h"

#include <utility>

/** Keeps an object alive for the handle's lifetime, whatever references reach it. */
template <typename T>
class TStrongObjectPtr
{
public:
	TStrongObjectPtr() = default;
	explicit TStrongObjectPtr(T* InObject) { Reset(InObject); }
	TStrongObjectPtr(const TStrongObjectPtr& Other) { Reset(Other.Object); }
	/* Takes over the source's root call without touching the count; nulling the source keeps its
	   destructor from undoing that call. */
	TStrongObjectPtr(TStrongObjectPtr&& Other) noexcept : Object(std::exchange(Other.Object, nullptr)) {}
	~TStrongObjectPtr() { Reset(); }

	TStrongObjectPtr& operator=(const TStrongObjectPtr& Other)
	{
		if (this != &Other)
		{
			Reset(Other.Object);
		}
		return *this;
	}

	TStrongObjectPtr& operator=(TStrongObjectPtr&& Other) noexcept
	{
		if (this != &Other)
		{
			Reset();
			Object = std::exchange(Other.Object, nullptr);
		}
		return *this;
	}

	void Reset(T* InObject = nullptr)
	{
		/* Rooting the new object first means that resetting to the object already held never drops
		   its last root. */
		if (InObject != nullptr)
		{
			static_cast<const UObject*>(InObject)->AddToRoot();
		}
		if (Object != nullptr)
		{
			static_cast<const UObject*>(Object)->RemoveFromRoot();
		}
		Object = InObject;
	}

	T* Get() const { return Object; }
	T* operator->() const { return Object; }
	T& operator*() const { return *Object; }
	explicit operator bool() const { return Object != nullptr; }

private:
	T* Object = nullptr;
};
