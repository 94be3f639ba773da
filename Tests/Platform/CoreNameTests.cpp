/*
 * Exercises FName, a case-insensitive name that pairs an index into an interned text table with an
 * optional trailing number. Texts that differ only in case share one index, and the spelling
 * interned first is the one printed back, so the order of construction inside a test matters.
 * Equality, hashing and lexical order are checked on the pair, and several threads intern the same
 * names at once.
 */
#include "Containers/Map.h"
#include "UObject/NameTypes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// The name table is shared by the whole process, so each test uses names of its own.

TEST(CoreName, EqualityIgnoresCaseAndKeepsFirstSpelling)
{
	const FName First(TEXT("CoreNameTest_MoveTo"));
	const FName Second("coreNAMEtest_moveto");
	EXPECT_EQ(First, Second);
	EXPECT_EQ(First.GetComparisonIndex(), Second.GetComparisonIndex());
	EXPECT_EQ(GetTypeHash(First), GetTypeHash(Second));
	EXPECT_EQ(Second.ToString(), TEXT("CoreNameTest_MoveTo"));
	EXPECT_TRUE(Second == TEXT("CORENAMETEST_MOVETO"));
	EXPECT_FALSE(Second == TEXT("CoreNameTest_MoveT"));

	const FName Other(FString(TEXT("CoreNameTest_Wait")));
	EXPECT_NE(First, Other);
	EXPECT_NE(First.GetComparisonIndex(), Other.GetComparisonIndex());

	// A lookup under a third spelling succeeds only if hashing and equality ignore case in the
	// same way.
	TMap<FName, int32> ByName;
	ByName.Add(First, 1);
	EXPECT_EQ(ByName.FindRef(FName(TEXT("CORENAMETEST_MOVETO"))), 1);
}

TEST(CoreName, NoneInAnySpelling)
{
	const TCHAR* NullText = nullptr;
	// A null pointer and empty text count as None too, and share index 0 with it.
	const FName Nones[] = {FName(), FName(TEXT("")), FName(TEXT("None")), FName("nOnE"), FName(NullText), NAME_None};
	for (const FName& Name : Nones)
	{
		EXPECT_TRUE(Name.IsNone());
		EXPECT_EQ(Name.GetComparisonIndex(), 0u);
		EXPECT_EQ(Name, NAME_None);
		EXPECT_EQ(Name.ToString(), TEXT("None"));
		EXPECT_TRUE(Name == TEXT("none"));
		EXPECT_TRUE(Name == TEXT(""));
	}
	EXPECT_FALSE(FName(TEXT("Nonesuch")).IsNone());
	EXPECT_FALSE(FName(TEXT("Nonesuch")) == TEXT("None"));
}

TEST(CoreName, LexicalOrderIgnoresCase)
{
	const FName Banana(TEXT("CoreNameTest_Banana"));
	const FName Apple(TEXT("coreNameTest_apple"));
	EXPECT_TRUE(Apple.LexicalLess(Banana));
	EXPECT_FALSE(Banana.LexicalLess(Apple));
	EXPECT_FALSE(Apple.LexicalLess(FName(TEXT("CORENAMETEST_APPLE"))));
	// FastLess promises no particular order, so the test asks only that exactly one direction
	// holds.
	EXPECT_NE(Apple.FastLess(Banana), Banana.FastLess(Apple));
}

TEST(CoreName, ConcurrentInterningAgreesOnIndices)
{
	constexpr int32 ThreadCount = 8;
	constexpr int32 NameCount = 200;
	// Sized before the threads start, so each thread appends to its own inner vector and needs no
	// lock.
	std::vector<std::vector<uint32>> Indices(ThreadCount);
	std::vector<std::thread> Threads;
	for (int32 Thread = 0; Thread < ThreadCount; ++Thread)
	{
		Threads.emplace_back([&Indices, Thread]() {
			for (int32 Index = 0; Index < NameCount; ++Index)
			{
				// Alternate spellings per thread; all must map to one entry.
				const FString Text = FString::Printf(Thread % 2 ? TEXT("CoreNameTest_Concurrent_%d") : TEXT("CORENAMETEST_CONCURRENT_%d"), Index);
				const FName Name(Text);
				Indices[static_cast<size_t>(Thread)].push_back(Name.GetComparisonIndex());
				// Case is ignored because whichever thread interned the text first decided its
				// spelling.
				EXPECT_TRUE(Name.ToString().Equals(Text, ESearchCase::IgnoreCase));
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	for (int32 Thread = 1; Thread < ThreadCount; ++Thread)
	{
		EXPECT_EQ(Indices[static_cast<size_t>(Thread)], Indices[0]);
	}
}

TEST(CoreName, TrailingNumbersAreKeptApartFromTheInternedBase)
{
	const FName Numbered(TEXT("Task_12"));
	// The stored number is the printed one plus one, which leaves 0 to mean "no suffix": Task_12
	// holds 13.
	EXPECT_EQ(Numbered.GetNumber(), 13);
	EXPECT_EQ(Numbered.GetComparisonIndex(), FName(TEXT("task")).GetComparisonIndex());
	EXPECT_EQ(Numbered, FName(FName(TEXT("Task")), 13));
	EXPECT_EQ(Numbered.ToString(), FString(TEXT("Task_12")));
	EXPECT_TRUE(Numbered == TEXT("TASK_12"));
	EXPECT_FALSE(Numbered == TEXT("Task_13"));
	EXPECT_NE(Numbered, FName(TEXT("Task")));
	EXPECT_NE(GetTypeHash(Numbered), GetTypeHash(FName(TEXT("Task_13"))));

	// Suffixes that would not print back the same way stay part of the text.
	const char* Kept[] = {"Task_012", "Task_", "_7", "Task_1x", "Task_12345678901"};
	for (const char* Text : Kept)
	{
		// A leading zero, no digits, no base, a trailing letter and a number beyond 32 bits each
		// leave the number at 0.
		const FName Name(Text);
		EXPECT_EQ(Name.GetNumber(), 0) << Text;
		EXPECT_EQ(Name.ToString(), FString(Text)) << Text;
	}
	EXPECT_EQ(FName(TEXT("Task_0")).ToString(), FString(TEXT("Task_0")));
	// The bases are equal without case, so the numbers decide.
	EXPECT_TRUE(FName(TEXT("Apple_2")).LexicalLess(FName(TEXT("apple_3"))));
}
