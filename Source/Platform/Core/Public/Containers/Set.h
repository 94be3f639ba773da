#pragma once

// TSet: a hash set that iterates in the order elements were first added; removal keeps
// the order of the others. Elements are hashed with GetTypeHash (found by
// argument-dependent lookup) and compared with ==. Iteration is read-only, since
// changing an element would invalidate its hash.

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/OrderedHashTable.h"

#include <initializer_list>
#include <utility>

template <class ElementType>
class TSet
{
public:
	using const_iterator = typename std::vector<ElementType>::const_iterator;
	using iterator = const_iterator;

	TSet() = default;
	TSet(std::initializer_list<ElementType> Init)
	{
		Reserve(static_cast<int32>(Init.size()));
		for (const ElementType& Element : Init)
		{
			Add(Element);
		}
	}

	int32 Num() const { return Table.Num(); }
	bool IsEmpty() const { return Table.Num() == 0; }

	// Adds Element unless an equal one is present. bIsAlreadyInSet, when given, tells which.
	void Add(const ElementType& Element, bool* bIsAlreadyInSet = nullptr)
	{
		const bool bAdded = Table.FindOrAdd(Element, [&]() { return Element; }).second;
		if (bIsAlreadyInSet)
		{
			*bIsAlreadyInSet = !bAdded;
		}
	}
	void Add(ElementType&& Element, bool* bIsAlreadyInSet = nullptr)
	{
		const bool bAdded = Table.FindOrAdd(Element, [&]() { return std::move(Element); }).second;
		if (bIsAlreadyInSet)
		{
			*bIsAlreadyInSet = !bAdded;
		}
	}

	void Append(const TArray<ElementType>& Elements)
	{
		for (const ElementType& Element : Elements)
		{
			Add(Element);
		}
	}
	void Append(const TSet& Other)
	{
		for (const ElementType& Element : Other)
		{
			Add(Element);
		}
	}

	bool Contains(const ElementType& Element) const { return Table.FindIndex(Element) != INDEX_NONE; }

	const ElementType* Find(const ElementType& Element) const
	{
		const int32 Index = Table.FindIndex(Element);
		return Index == INDEX_NONE ? nullptr : &Table.Elements[static_cast<size_t>(Index)];
	}

	// Returns the number of removed elements (0 or 1).
	int32 Remove(const ElementType& Element)
	{
		const int32 Index = Table.FindIndex(Element);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		Table.RemoveAt(Index);
		return 1;
	}

	template <class PredicateType>
	int32 RemoveAll(const PredicateType& Predicate)
	{
		return Table.RemoveAll(Predicate);
	}

	TArray<ElementType> Array() const
	{
		TArray<ElementType> Result;
		Result.Reserve(Num());
		for (const ElementType& Element : Table.Elements)
		{
			Result.Add(Element);
		}
		return Result;
	}

	// Removes every element and keeps the memory for reuse.
	void Reset() { Table.Reset(); }
	// Removes every element and releases the memory.
	void Empty() { Table.Empty(); }
	void Reserve(int32 Count) { Table.Reserve(Count); }

	const_iterator begin() const { return Table.Elements.begin(); }
	const_iterator end() const { return Table.Elements.end(); }

private:
	struct FKeyFuncs
	{
		static const ElementType& GetKey(const ElementType& Element) { return Element; }
	};
	KXCore::Private::TOrderedHashTable<ElementType, ElementType, FKeyFuncs> Table;
};
