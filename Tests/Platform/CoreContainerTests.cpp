/*
 * Pins down what callers may rely on in the array, map and set: the indices and counts returned,
 * the order after edits, what happens to memory, and which misuse aborts. Each test builds its own
 * containers, so the tests share no state and can run in any order. Results are mostly compared as
 * whole arrays, which checks order and content together.
 */
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/Set.h"
#include "Containers/String.h"

#include <gtest/gtest.h>

namespace
{
	// Collects the keys in the map's own iteration order, so one comparison covers both the keys
	// and their order.
	template <class KeyType, class ValueType>
	TArray<KeyType> KeysOf(const TMap<KeyType, ValueType>& Map)
	{
		TArray<KeyType> Keys;
		Map.GenerateKeyArray(Keys);
		return Keys;
	}

	// Serves as a map key, to show that a scoped enum can be hashed.
	enum class EProbe : uint8
	{
		A,
		B,
	};
}

TEST(CoreArray, EditingKeepsIndicesAndOrder)
{
	TArray<int32> Values{5, 1, 5, 2, 5};
	EXPECT_EQ(Values.Add(7), 5);
	EXPECT_EQ(Values.Emplace(8), 6);
	EXPECT_EQ(Values.AddDefaulted(), 7);
	// The array is now {5, 1, 5, 2, 5, 7, 8, 0}. Remove drops all three fives, returns their
	// number and closes the gaps in order.
	EXPECT_EQ(Values.Remove(5), 3);
	EXPECT_EQ(Values, (TArray<int32>{1, 2, 7, 8, 0}));
	EXPECT_EQ(Values.RemoveSingle(7), 1);
	EXPECT_EQ(Values.RemoveSingle(7), 0);
	// Inserting gives {9, 1, 2, 8, 0}, and index 1 is then the old first item.
	Values.Insert(9, 0);
	Values.RemoveAt(1);
	EXPECT_EQ(Values, (TArray<int32>{9, 2, 8, 0}));
	EXPECT_EQ(Values.Find(8), 2);
	EXPECT_EQ(Values.Find(42), INDEX_NONE);
	EXPECT_EQ(Values.IndexOfByPredicate([](int32 V) { return V < 5; }), 1);
	EXPECT_EQ(*Values.FindByPredicate([](int32 V) { return V == 8; }), 8);
	EXPECT_EQ(Values.FindByPredicate([](int32 V) { return V > 100; }), nullptr);
	EXPECT_EQ(Values.Last(), 0);
	EXPECT_EQ(Values.Pop(), 0);
	Values.Sort();
	EXPECT_EQ(Values, (TArray<int32>{2, 8, 9}));
	Values.Sort([](int32 A, int32 B) { return A > B; });
	EXPECT_EQ(Values, (TArray<int32>{9, 8, 2}));
	TArray<int32> More{1};
	More.Append(Values);
	EXPECT_EQ(More, (TArray<int32>{1, 9, 8, 2}));
}

TEST(CoreArray, ArgumentsTakenFromTheArrayItself)
{
	// The removed value must not change while items shift over it.
	TArray<FString> Names{FString(TEXT("a")), FString(TEXT("b")), FString(TEXT("a")), FString(TEXT("c"))};
	EXPECT_EQ(Names.Remove(Names[0]), 2);
	EXPECT_EQ(Names, (TArray<FString>{FString(TEXT("b")), FString(TEXT("c"))}));

	// The source is the array that grows, so its items must still be readable if the storage
	// moves.
	Names.Append(Names);
	EXPECT_EQ(Names, (TArray<FString>{FString(TEXT("b")), FString(TEXT("c")), FString(TEXT("b")), FString(TEXT("c"))}));
	// Copies "c" and "b" from the middle of the same storage, which makes the end of the array
	// "c", "b".
	Names.Append(Names.GetData() + 1, 2);
	EXPECT_EQ(Names.Num(), 6);
	EXPECT_EQ(Names.Last(), TEXT("b"));
	EXPECT_EQ(Names.Last(1), TEXT("c"));
}

TEST(CoreArray, ResetKeepsMemoryEmptyReleasesIt)
{
	TArray<int32> Values;
	Values.Reserve(64);
	Values.SetNum(10);
	const int32* Storage = Values.GetData();
	Values.Reset();
	EXPECT_EQ(Values.Num(), 0);
	EXPECT_GE(Values.Max(), 64);
	Values.Add(1);
	// An unchanged address proves that Reset kept the block and that Add did not allocate a new
	// one.
	EXPECT_EQ(Values.GetData(), Storage);
	Values.Empty();
	EXPECT_EQ(Values.Max(), 0);
}

TEST(CoreArrayDeathTest, OutOfRangeIndexAborts)
{
	// This style runs the dying statement in a freshly started process, which suits programs that
	// may have other threads. The pattern is matched against the text of the failed check.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TArray<int32> Values{1, 2};
	EXPECT_DEATH((void)Values[2], "IsValidIndex");
	EXPECT_DEATH((void)Values[-1], "IsValidIndex");
}

TEST(CoreMap, IteratesInFirstInsertionOrder)
{
	TMap<FString, int32> Map;
	Map.Add(TEXT("c"), 1);
	Map.Add(TEXT("a"), 2);
	Map.Add(TEXT("b"), 3);
	EXPECT_EQ(Map.Add(TEXT("a"), 20), 20); // replacing keeps the position
	EXPECT_EQ(KeysOf(Map), (TArray<FString>{FString(TEXT("c")), FString(TEXT("a")), FString(TEXT("b"))}));
	EXPECT_EQ(Map[TEXT("a")], 20);

	EXPECT_EQ(Map.Remove(TEXT("c")), 1);
	EXPECT_EQ(Map.Remove(TEXT("c")), 0);
	// A key that was removed and added again counts as new and goes to the end, unlike the
	// replaced "a" above.
	Map.Add(TEXT("c"), 4);
	EXPECT_EQ(KeysOf(Map), (TArray<FString>{FString(TEXT("a")), FString(TEXT("b")), FString(TEXT("c"))}));

	int32 Sum = 0;
	for (const TPair<FString, int32>& Pair : Map)
	{
		Sum += Pair.Value;
	}
	EXPECT_EQ(Sum, 27);
}

TEST(CoreMap, LookupsAndDefaults)
{
	TMap<int32, FString> Map;
	EXPECT_EQ(Map.Find(1), nullptr);
	// A missing key yields a default value here and is not added, while FindOrAdd creates the
	// entry.
	EXPECT_TRUE(Map.FindRef(1).IsEmpty());
	Map.FindOrAdd(1) = TEXT("one");
	Map.FindOrAdd(1) += TEXT("!");
	Map.Emplace(2, TEXT("two"));
	// Emplace on an existing key replaces the value, so the count stays at 2.
	Map.Emplace(2, TEXT("deux"));
	EXPECT_EQ(Map.Num(), 2);
	EXPECT_EQ(*Map.Find(1), TEXT("one!"));
	EXPECT_EQ(Map.FindRef(2), TEXT("deux"));
	EXPECT_TRUE(Map.Contains(2));
	EXPECT_FALSE(Map.Contains(3));
	EXPECT_EQ(*Map.FindKey(FString(TEXT("deux"))), 2);
	Map.Reset();
	EXPECT_TRUE(Map.IsEmpty());
	EXPECT_EQ(Map.Find(1), nullptr);
	Map.Add(5, TEXT("five"));
	EXPECT_EQ(Map.FindRef(5), TEXT("five"));
}

TEST(CoreMap, StaysConsistentThroughGrowthAndRemoval)
{
	// Pointer, enum and integer keys hash through GetTypeHash.
	TMap<const int32*, int32> ByPointer;
	int32 Slots[300] = {};
	TMap<int64, int32> ByNumber;
	for (int32 Index = 0; Index < 300; ++Index)
	{
		ByPointer.Add(&Slots[Index], Index);
		// The shift leaves the low 32 bits zero in every key, so a hash that looked only at those
		// would put all keys together.
		ByNumber.Add(int64(Index) << 32, Index);
	}
	// Removing every third of 300 entries leaves 200, with gaps spread over the whole map.
	for (int32 Index = 0; Index < 300; Index += 3)
	{
		EXPECT_EQ(ByPointer.Remove(&Slots[Index]), 1);
		EXPECT_EQ(ByNumber.Remove(int64(Index) << 32), 1);
	}
	EXPECT_EQ(ByPointer.Num(), 200);
	TArray<int32> Values;
	ByNumber.GenerateValueArray(Values);
	TArray<int32> Remaining;
	for (int32 Index = 0; Index < 300; ++Index)
	{
		if (Index % 3 != 0)
		{
			Remaining.Add(Index);
		}
	}
	EXPECT_EQ(Values, Remaining);
	for (int32 Index = 0; Index < 300; ++Index)
	{
		const bool bRemoved = Index % 3 == 0;
		EXPECT_EQ(ByPointer.Find(&Slots[Index]) == nullptr, bRemoved) << Index;
		// Index 0 is among the removed keys, so a result of 0 always means a missing entry here.
		EXPECT_EQ(ByNumber.FindRef(int64(Index) << 32), bRemoved ? 0 : Index) << Index;
	}

	TMap<EProbe, int32> ByEnum{{EProbe::B, 2}, {EProbe::A, 1}};
	EXPECT_EQ(ByEnum.FindRef(EProbe::A), 1);
	// B was listed first and comes first, although A has the smaller value.
	EXPECT_EQ(ByEnum.begin()->Key, EProbe::B);
}

TEST(CoreMapDeathTest, MissingKeyThroughBracketsAborts)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	TMap<int32, int32> Map;
	EXPECT_DEATH((void)Map[1], "Value != nullptr");
}

TEST(CoreSet, AddReportsDuplicatesAndKeepsOrder)
{
	TSet<FString> Set;
	// Starts as true, so the first Add has to write false for the check to pass.
	bool bAlreadyInSet = true;
	Set.Add(FString(TEXT("b")), &bAlreadyInSet);
	EXPECT_FALSE(bAlreadyInSet);
	Set.Add(FString(TEXT("a")));
	Set.Add(FString(TEXT("b")), &bAlreadyInSet);
	EXPECT_TRUE(bAlreadyInSet);
	Set.Add(FString(TEXT("c")));
	EXPECT_EQ(Set.Num(), 3);
	EXPECT_EQ(Set.Remove(FString(TEXT("a"))), 1);
	EXPECT_EQ(Set.Remove(FString(TEXT("a"))), 0);
	EXPECT_EQ(Set.Array(), (TArray<FString>{FString(TEXT("b")), FString(TEXT("c"))}));
	EXPECT_TRUE(Set.Contains(FString(TEXT("c"))));
	EXPECT_FALSE(Set.Contains(FString(TEXT("a"))));

	TSet<int32> Numbers;
	for (int32 Index = 0; Index < 1000; ++Index)
	{
		Numbers.Add(Index * 7919);
	}
	for (int32 Index = 0; Index < 1000; ++Index)
	{
		EXPECT_TRUE(Numbers.Contains(Index * 7919));
		// A multiple of 7919 plus one is never a multiple itself, so these lookups must all miss.
		EXPECT_FALSE(Numbers.Contains(Index * 7919 + 1));
	}
	Numbers.Empty();
	EXPECT_FALSE(Numbers.Contains(0));
}
