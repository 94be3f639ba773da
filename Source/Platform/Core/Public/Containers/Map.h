#pragma once

// TMap: a hash map that iterates in the order keys were first added. Adding an existing
// key replaces its value in place; removing a key keeps the order of the others.
// Keys are hashed with GetTypeHash (found by argument-dependent lookup) and compared
// with ==. Keys must not be changed through iteration.

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/OrderedHashTable.h"
#include "Templates/Pair.h"

#include <initializer_list>
#include <utility>

template <class KeyType, class ValueType>
class TMap
{
public:
	using ElementType = TPair<KeyType, ValueType>;
	using iterator = typename std::vector<ElementType>::iterator;
	using const_iterator = typename std::vector<ElementType>::const_iterator;

	TMap() = default;
	TMap(std::initializer_list<ElementType> Init)
	{
		Reserve(static_cast<int32>(Init.size()));
		for (const ElementType& Element : Init)
		{
			Add(Element.Key, Element.Value);
		}
	}

	int32 Num() const { return Table.Num(); }
	bool IsEmpty() const { return Table.Elements.empty(); }

	ValueType& Add(const KeyType& Key, const ValueType& Value) { return Emplace(Key, Value); }
	ValueType& Add(const KeyType& Key, ValueType&& Value) { return Emplace(Key, std::move(Value)); }
	ValueType& Add(KeyType&& Key, const ValueType& Value) { return Emplace(std::move(Key), Value); }
	ValueType& Add(KeyType&& Key, ValueType&& Value) { return Emplace(std::move(Key), std::move(Value)); }
	// Adds Key with a default value, or resets the value of an existing Key to default.
	ValueType& Add(const KeyType& Key) { return Emplace(Key); }

	// Sets the value of Key to ValueType(Args...), adding Key at the end when it is new.
	template <class KeyArgType, class... ArgTypes>
	ValueType& Emplace(KeyArgType&& Key, ArgTypes&&... Args)
	{
		const KeyType& KeyRef = Key;
		const auto [Index, bAdded] = Table.FindOrAdd(KeyRef, [&]() {
			return ElementType{KeyType(std::forward<KeyArgType>(Key)), ValueType(std::forward<ArgTypes>(Args)...)};
		});
		ElementType& Element = Table.Elements[static_cast<size_t>(Index)];
		if (!bAdded)
		{
			Element.Value = ValueType(std::forward<ArgTypes>(Args)...);
		}
		return Element.Value;
	}

	ValueType* Find(const KeyType& Key)
	{
		const int32 Index = Table.FindIndex(Key);
		return Index == INDEX_NONE ? nullptr : &Table.Elements[static_cast<size_t>(Index)].Value;
	}
	const ValueType* Find(const KeyType& Key) const
	{
		const int32 Index = Table.FindIndex(Key);
		return Index == INDEX_NONE ? nullptr : &Table.Elements[static_cast<size_t>(Index)].Value;
	}

	// The value of Key, or a default-constructed value when Key is absent.
	ValueType FindRef(const KeyType& Key) const
	{
		const ValueType* Value = Find(Key);
		return Value ? *Value : ValueType();
	}

	ValueType& FindOrAdd(const KeyType& Key)
	{
		const int32 Index = Table.FindOrAdd(Key, [&]() { return ElementType{Key, ValueType()}; }).first;
		return Table.Elements[static_cast<size_t>(Index)].Value;
	}
	ValueType& FindOrAdd(KeyType&& Key)
	{
		const int32 Index = Table.FindOrAdd(Key, [&]() { return ElementType{std::move(Key), ValueType()}; }).first;
		return Table.Elements[static_cast<size_t>(Index)].Value;
	}

	ValueType& FindChecked(const KeyType& Key)
	{
		ValueType* Value = Find(Key);
		check(Value != nullptr);
		return *Value;
	}
	const ValueType& FindChecked(const KeyType& Key) const
	{
		const ValueType* Value = Find(Key);
		check(Value != nullptr);
		return *Value;
	}
	ValueType& operator[](const KeyType& Key) { return FindChecked(Key); }
	const ValueType& operator[](const KeyType& Key) const { return FindChecked(Key); }

	// The first key (in iteration order) whose value equals Value, or null.
	const KeyType* FindKey(const ValueType& Value) const
	{
		for (const ElementType& Element : Table.Elements)
		{
			if (Element.Value == Value)
			{
				return &Element.Key;
			}
		}
		return nullptr;
	}

	bool Contains(const KeyType& Key) const { return Table.FindIndex(Key) != INDEX_NONE; }

	// Returns the number of removed entries (0 or 1).
	int32 Remove(const KeyType& Key)
	{
		const int32 Index = Table.FindIndex(Key);
		if (Index == INDEX_NONE)
		{
			return 0;
		}
		Table.RemoveAt(Index);
		return 1;
	}

	bool RemoveAndCopyValue(const KeyType& Key, ValueType& OutValue)
	{
		const int32 Index = Table.FindIndex(Key);
		if (Index == INDEX_NONE)
		{
			return false;
		}
		OutValue = std::move(Table.Elements[static_cast<size_t>(Index)].Value);
		Table.RemoveAt(Index);
		return true;
	}

	// Removes every entry for which Predicate(const ElementType&) is true; returns the count.
	template <class PredicateType>
	int32 RemoveAll(const PredicateType& Predicate)
	{
		return Table.RemoveAll(Predicate);
	}

	void GenerateKeyArray(TArray<KeyType>& OutKeys) const
	{
		OutKeys.Reset();
		OutKeys.Reserve(Num());
		for (const ElementType& Element : Table.Elements)
		{
			OutKeys.Add(Element.Key);
		}
	}
	void GenerateValueArray(TArray<ValueType>& OutValues) const
	{
		OutValues.Reset();
		OutValues.Reserve(Num());
		for (const ElementType& Element : Table.Elements)
		{
			OutValues.Add(Element.Value);
		}
	}

	// Removes every entry and keeps the memory for reuse.
	void Reset() { Table.Reset(); }
	// Removes every entry and releases the memory.
	void Empty() { Table.Empty(); }
	void Reserve(int32 Count) { Table.Reserve(Count); }

	iterator begin() { return Table.Elements.begin(); }
	iterator end() { return Table.Elements.end(); }
	const_iterator begin() const { return Table.Elements.begin(); }
	const_iterator end() const { return Table.Elements.end(); }

private:
	struct FKeyFuncs
	{
		static const KeyType& GetKey(const ElementType& Element) { return Element.Key; }
	};
	KXCore::Private::TOrderedHashTable<ElementType, KeyType, FKeyFuncs> Table;
};
