/*
 * These tests fix the behaviour of the core layer that the rest of the program builds on:
 * identifiers, hashing, vectors, binary archives, console variables, scope guards, the game thread
 * mark, clocks, modules and assertions. Each test works on small values with known results.
 * Several touch state that outlives them, such as the seed of the thread, the registered console
 * variables and the identity of the game thread, and these must put it back before they end, or
 * later tests in the same process would see the change.
 */
#include "Containers/Set.h"
#include "HAL/GameThread.h"
#include "HAL/IConsoleManager.h"
#include "HAL/PlatformTime.h"
#include "Hash/CityHash.h"
#include "Math/Vector.h"
#include "Misc/Guid.h"
#include "Modules/ModuleManager.h"
#include "Serialization/MemoryReader.h"
#include "Serialization/MemoryWriter.h"
#include "Templates/GuardValue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(CoreGuid, NewGuidsAreValidAndDistinct)
{
	TSet<FGuid> Seen;
	for (int32 Index = 0; Index < 1000; ++Index)
	{
		const FGuid Guid = FGuid::NewGuid();
		EXPECT_TRUE(Guid.IsValid());
		bool bAlreadyInSet = false;
		// Add reports through the flag whether the value was there before, so a repeated guid is
		// noticed at the draw that repeats it.
		Seen.Add(Guid, &bAlreadyInSet);
		EXPECT_FALSE(bAlreadyInSet);
	}
}

TEST(CoreGuid, ASeededThreadRepeatsItsSequenceAndOtherThreadsStayRandom)
{
	const auto Draw = []() {
		TArray<FGuid> Guids;
		for (int32 Index = 0; Index < 4; ++Index)
		{
			Guids.Add(FGuid::NewGuid());
		}
		return Guids;
	};
	// Seeding affects only the calling thread. Seed 42 is set twice so that both draws of four
	// guids start from the same point, and 43 shows that the sequence depends on the seed.
	FGuid::SeedNewGuids(42);
	const TArray<FGuid> First = Draw();
	FGuid OtherThread;
	// The worker draws while this thread is seeded. The join comes before OtherThread is read, so
	// there is no race on it.
	std::thread([&] { OtherThread = FGuid::NewGuid(); }).join();
	FGuid::SeedNewGuids(42);
	const TArray<FGuid> Second = Draw();
	FGuid::SeedNewGuids(43);
	const TArray<FGuid> OtherSeed = Draw();
	// Without this call the thread would keep its repeatable sequence, and later tests on it would
	// draw predictable guids.
	FGuid::UnseedNewGuids();

	EXPECT_EQ(First, Second);
	EXPECT_NE(First, OtherSeed);
	EXPECT_FALSE(First.Contains(OtherThread));
	EXPECT_FALSE(First.Contains(FGuid::NewGuid()));
}

TEST(CoreGuid, TextOrderAndInvalidation)
{
	FGuid Guid(0x1u, 0xABCDEFu, 0x0u, 0xFFFFFFFFu);
	// Each of the four words is written as eight upper-case hex digits with leading zeros, so
	// 0xABCDEF becomes 00ABCDEF and the text is 32 characters long.
	EXPECT_EQ(Guid.ToString(), TEXT("0000000100ABCDEF00000000FFFFFFFF"));
	EXPECT_TRUE(FGuid(1, 0, 0, 0) < FGuid(1, 0, 0, 1));
	// The words are compared from the first to the last, so a smaller first word wins although the
	// other three are larger.
	EXPECT_TRUE(FGuid(0, 9, 9, 9) < FGuid(1, 0, 0, 0));
	EXPECT_FALSE(FGuid(1, 0, 0, 0) < FGuid(1, 0, 0, 0));
	EXPECT_EQ(Guid, FGuid(0x1u, 0xABCDEFu, 0x0u, 0xFFFFFFFFu));
	EXPECT_NE(Guid, FGuid(0x1u, 0xABCDEFu, 0x1u, 0xFFFFFFFFu));
	EXPECT_FALSE(FGuid().IsValid());
	// Invalidating brings a guid back to the default state, which is what IsValid rejects.
	Guid.Invalidate();
	EXPECT_EQ(Guid, FGuid());
	EXPECT_EQ(FGuid().ToString(), TEXT("00000000000000000000000000000000"));
}

namespace
{
	// Builds the same text for the same length on every run. The sentence has 55 characters, so
	// length 56 appends it twice and cuts the 110 characters down to 56; length 0 skips the loop
	// and gives an empty string. Shorter inputs are prefixes of longer ones.
	std::string CityHashInput(size_t Length)
	{
		std::string Text;
		while (Text.size() < Length)
		{
			Text += "The quick brown fox jumps over the lazy dog. 0123456789";
		}
		return Text.substr(0, Length);
	}
}

TEST(CoreCityHash, PublishedAlgorithmVectors)
{
	// Reference values from an independent CityHash64 implementation for every path up to
	// 32 bytes: empty, 1-3, 4-7, 8-16 and 17-32 bytes.
	struct FCase
	{
		size_t Length;
		uint64 Hash;
	};
	// The lengths include both ends of each range, such as 8 and 16 or 17 and 32, because an error
	// in choosing the path would show there first.
	const FCase Cases[] = {
		{0, 0x9ae16a3b2f90404fULL},  {1, 0x12f77cd62637857aULL},  {2, 0x5e667204f36de5f3ULL},
		{3, 0x85887769ddcc73fdULL},  {4, 0xf4ed8b2e41e836a5ULL},  {5, 0x7a321dbb03965387ULL},
		{7, 0xfb3b4353192e2b87ULL},  {8, 0x46d0ffb3ee9d8c07ULL},  {9, 0x4cd45d9a4a412853ULL},
		{12, 0xdeb1ca71b4dcc987ULL}, {15, 0x7d582c15a5e865a7ULL}, {16, 0x3bf6bd3bebd31655ULL},
		{17, 0xc7a32da958c02dbdULL}, {20, 0xcbc14e90073ff397ULL}, {24, 0x5d038073ebd56935ULL},
		{31, 0x839ab5037d8b6353ULL}, {32, 0xb65964dee7761262ULL},
	};
	for (const FCase& Case : Cases)
	{
		const std::string Input = CityHashInput(Case.Length);
		EXPECT_EQ(CityHash64(Input.data(), static_cast<uint32>(Input.size())), Case.Hash) << "length " << Case.Length;
	}
	// The step that folds two 64-bit halves into one is checked on its own, with the low half 1
	// and the high half 2.
	EXPECT_EQ(CityHash128to64(Uint128_64(1, 2)), 0x86668a560ec835a1ULL);
}

TEST(CoreCityHash, ReadsOnlyTheGivenBytes)
{
	// Each input sits in an allocation of exactly its length, so a read past the end is
	// caught by the address sanitizer; every length up to 300 covers all paths and tails.
	TSet<uint64> Hashes;
	for (uint32 Length = 0; Length <= 300; ++Length)
	{
		const std::string Text = CityHashInput(Length);
		// Length 0 still allocates one byte, and nothing is copied into it.
		const std::unique_ptr<char[]> Exact(new char[Length ? Length : 1]);
		std::copy(Text.begin(), Text.end(), Exact.get());
		Hashes.Add(CityHash64(Exact.get(), Length));
		// Two seeds must give different hashes for the same bytes, the empty input included.
		EXPECT_NE(CityHash64WithSeed(Exact.get(), Length, 1), CityHash64WithSeed(Exact.get(), Length, 2));
	}
	// Lengths 0 to 300 are 301 inputs. As each is a prefix of the next, a full count shows that
	// every added byte changed the hash to a new value.
	EXPECT_EQ(Hashes.Num(), 301);
}

TEST(CoreVector, ArithmeticTextAndTests)
{
	const FVector A(1.0, -2.5, 0.0);
	EXPECT_EQ(A.ToString(), TEXT("X=1.000 Y=-2.500 Z=0.000"));
	EXPECT_EQ(FVector().ToString(), TEXT("X=0.000 Y=0.000 Z=0.000"));
	EXPECT_EQ(A + FVector::OneVector, FVector(2.0, -1.5, 1.0));
	// The components 1.0, -2.5 and 0.0 and their doubles are exact in binary, so plain equality is
	// enough here.
	EXPECT_EQ(A * 2.0 - A, A);
	EXPECT_EQ(A / 2.0, FVector(0.5, -1.25, 0.0));
	EXPECT_DOUBLE_EQ(FVector(3.0, 4.0, 0.0).Size(), 5.0);
	EXPECT_DOUBLE_EQ(FVector::Dist(FVector(1.0, 1.0, 1.0), FVector(1.0, 1.0, 4.0)), 3.0);
	// The default tolerance lies between the two differences: 0.00001 passes and 0.01 does not.
	EXPECT_TRUE(A.Equals(FVector(1.00001, -2.5, 0.0)));
	EXPECT_FALSE(A.Equals(FVector(1.01, -2.5, 0.0)));
	EXPECT_TRUE(FVector::ZeroVector.IsZero());
	EXPECT_FALSE(A.ContainsNaN());
	EXPECT_TRUE(FVector(0.0, std::nan(""), 0.0).ContainsNaN());
	// Despite its name, ContainsNaN also reports an infinite component, so it works as a test for
	// non-finite vectors.
	EXPECT_TRUE(FVector(std::numeric_limits<double>::infinity(), 0.0, 0.0).ContainsNaN());
	// Equal vectors hash equally, -0 included.
	EXPECT_EQ(GetTypeHash(FVector(-0.0, 0.0, 0.0)), GetTypeHash(FVector::ZeroVector));
}

TEST(CoreArchive, WritesLittleEndianAndReadsBack)
{
	TArray<uint8> Bytes;
	FMemoryWriter Writer(Bytes);
	uint8 U8 = 0xAB;
	int16 I16 = -2;
	uint32 U32 = 0x01020304u;
	int64 I64 = -0x0102030405060708LL;
	float F32 = 1.0f;
	double F64 = -2.0;
	bool bTrue = true;
	// The values are written one after another without padding: 1 + 2 + 4 + 8 + 4 + 8 + 4 = 31
	// bytes. The reader has to take them in the same order and with the same types, because the
	// stream carries no type information.
	Writer << U8 << I16 << U32 << I64 << F32 << F64 << bTrue;
	EXPECT_FALSE(Writer.IsError());
	EXPECT_TRUE(Writer.IsSaving());

	// The int64 shows the byte order best: -0x0102030405060708 is 0xFEFDFCFBFAF9F8F8 in two's
	// complement, and its lowest byte F8 comes first.
	const TArray<uint8> Expected{
		0xAB,                                           // uint8
		0xFE, 0xFF,                                     // int16 -2
		0x04, 0x03, 0x02, 0x01,                         // uint32
		0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, // int64
		0x00, 0x00, 0x80, 0x3F,                         // float 1.0
		0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, // double -2.0
		0x01, 0x00, 0x00, 0x00,                         // bool as uint32
	};
	EXPECT_EQ(Bytes, Expected);

	FMemoryReader Reader(Bytes);
	uint8 ReadU8 = 0;
	int16 ReadI16 = 0;
	uint32 ReadU32 = 0;
	int64 ReadI64 = 0;
	float ReadF32 = 0;
	double ReadF64 = 0;
	bool bRead = false;
	Reader << ReadU8 << ReadI16 << ReadU32 << ReadI64 << ReadF32 << ReadF64 << bRead;
	EXPECT_FALSE(Reader.IsError());
	// Being exactly at the end shows that the reads took as many bytes as the writes produced, the
	// four-byte bool included.
	EXPECT_TRUE(Reader.AtEnd());
	EXPECT_EQ(ReadU8, U8);
	EXPECT_EQ(ReadI16, I16);
	EXPECT_EQ(ReadU32, U32);
	EXPECT_EQ(ReadI64, I64);
	EXPECT_EQ(ReadF32, F32);
	EXPECT_EQ(ReadF64, F64);
	EXPECT_TRUE(bRead);
}

TEST(CoreArchive, ReadingPastTheEndFailsWithZeros)
{
	const TArray<uint8> Bytes{0x01, 0x02, 0x03};
	FMemoryReader Reader(Bytes);
	uint32 Value = 0xFFFFFFFFu;
	// Four bytes are asked for and three exist. The read fails as a whole: the value becomes zero,
	// not a partial number, and the position stays at 0.
	Reader << Value;
	EXPECT_TRUE(Reader.IsError());
	EXPECT_EQ(Value, 0u);
	EXPECT_EQ(Reader.Tell(), 0);

	// Once in error, even bytes that exist are not handed out.
	uint8 Byte = 0xFF;
	Reader << Byte;
	EXPECT_EQ(Byte, 0u);

	FMemoryReader Seeker(Bytes);
	// The data is three bytes long, so position 4 lies beyond its end and the seek itself sets the
	// error.
	Seeker.Seek(4);
	EXPECT_TRUE(Seeker.IsError());
	FMemoryReader Negative(Bytes);
	// A negative length is refused as an error and not treated as a huge or an empty read.
	Negative.Serialize(&Byte, -1);
	EXPECT_TRUE(Negative.IsError());
}

TEST(CoreArchive, WriterOverwritesAtPositionOrAppends)
{
	TArray<uint8> Bytes{1, 2, 3, 4};
	// Without the append flag the writer starts at the front and keeps the existing bytes, so only
	// the positions written to change. 0x0A0B at position 1 replaces 2 and 3 by 0x0B and 0x0A.
	FMemoryWriter Overwriter(Bytes);
	uint16 Word = 0x0A0B;
	Overwriter.Seek(1);
	Overwriter << Word;
	EXPECT_EQ(Bytes, (TArray<uint8>{1, 0x0B, 0x0A, 4}));
	// Position 6 is past the four existing bytes. The write grows the array to eight and fills the
	// gap at 4 and 5 with zeros.
	Overwriter.Seek(6);
	Overwriter << Word;
	EXPECT_EQ(Bytes, (TArray<uint8>{1, 0x0B, 0x0A, 4, 0, 0, 0x0B, 0x0A}));

	// With the third argument set the writer begins at the end, so the ninth byte is added and the
	// eight before it stay.
	FMemoryWriter Appender(Bytes, false, true);
	uint8 Byte = 9;
	Appender << Byte;
	EXPECT_EQ(Bytes.Num(), 9);
	EXPECT_EQ(Bytes.Last(), 9);
}

TEST(CoreArchive, StringsRoundTripAndRejectCorruptCounts)
{
	TArray<uint8> Bytes;
	FMemoryWriter Writer(Bytes);
	FString Text(TEXT("h\u00E9\U0001F600"));
	Writer << Text;
	// The text is h, one unit for U+00E9 and a surrogate pair for U+1F600, four UTF-16 units in
	// all. With the four-byte count in front that makes 4 + 2 * 4 = 12 bytes.
	EXPECT_EQ(Bytes.Num(), 4 + 2 * 4);

	FMemoryReader Reader(Bytes);
	FString Read;
	Reader << Read;
	EXPECT_FALSE(Reader.IsError());
	EXPECT_EQ(Read, Text);

	// The counts are negative, one unit more than the data holds, and so large that doubling it
	// overflows an int32. The reader has to reject each against the bytes that remain.
	for (const int32 BadCount : {-1, 5, INT32_MAX})
	{
		TArray<uint8> Corrupt = Bytes;
		Corrupt[0] = static_cast<uint8>(BadCount);
		Corrupt[1] = static_cast<uint8>(BadCount >> 8);
		Corrupt[2] = static_cast<uint8>(BadCount >> 16);
		Corrupt[3] = static_cast<uint8>(BadCount >> 24);
		FMemoryReader CorruptReader(Corrupt);
		// The old text shows that a failed read empties its target and does not leave the previous
		// value in place.
		FString Out(TEXT("stale"));
		CorruptReader << Out;
		EXPECT_TRUE(CorruptReader.IsError()) << BadCount;
		EXPECT_TRUE(Out.IsEmpty()) << BadCount;
	}
}

TEST(CoreConsole, RegisterFindSetAndParse)
{
	IConsoleManager& Manager = IConsoleManager::Get();
	IConsoleVariable* Variable = Manager.RegisterConsoleVariable(TEXT("core.Test.Filter"), FString(TEXT("initial")), TEXT("Help text"));
	ASSERT_NE(Variable, nullptr);
	// Names are matched without regard to case, both here and in the calls that register and
	// unregister below.
	EXPECT_EQ(Manager.FindConsoleVariable(TEXT("CORE.test.FILTER")), Variable);
	EXPECT_EQ(Variable->GetString(), TEXT("initial"));
	EXPECT_EQ(Variable->GetHelp(), TEXT("Help text"));

	Variable->Set(TEXT("changed"));
	// Registering a name that exists returns the same variable and keeps its current value:
	// neither the new default "other" nor the initial text replaces "changed".
	EXPECT_EQ(Manager.RegisterConsoleVariable(TEXT("core.test.filter"), FString(TEXT("other")), TEXT("")), Variable);
	EXPECT_EQ(Variable->GetString(), TEXT("changed"));

	struct FCase
	{
		const TCHAR* Text;
		int32 Int;
		float Float;
	};
	// Parsing takes the leading number and ignores what follows, so "-7abc" gives -7. Spaces
	// around a number are allowed, 3.5 as an int is cut to 3, true and false count as 1 and 0 in
	// any case shown, and a null text reads like an empty one.
	const FCase Cases[] = {
		{TEXT("12"), 12, 12.0f},  {TEXT(" 3.5 "), 3, 3.5f}, {TEXT("-7abc"), -7, -7.0f},
		{TEXT("true"), 1, 1.0f},  {TEXT("False"), 0, 0.0f}, {TEXT("word"), 0, 0.0f},
		{TEXT(""), 0, 0.0f},      {nullptr, 0, 0.0f},
	};
	for (const FCase& Case : Cases)
	{
		Variable->Set(Case.Text);
		EXPECT_EQ(Variable->GetInt(), Case.Int) << Variable->GetString();
		EXPECT_EQ(Variable->GetFloat(), Case.Float) << Variable->GetString();
	}

	EXPECT_TRUE(Manager.UnregisterConsoleObject(TEXT("Core.Test.Filter")));
	// The second call finds nothing to remove and reports that by its result, without an error.
	EXPECT_FALSE(Manager.UnregisterConsoleObject(TEXT("Core.Test.Filter")));
	EXPECT_EQ(Manager.FindConsoleVariable(TEXT("core.test.filter")), nullptr);
	// A pointer handed out earlier stays usable after unregistering.
	Variable->Set(TEXT("still alive"));
	EXPECT_EQ(Variable->GetString(), TEXT("still alive"));
}

TEST(CoreConsole, AutoVariableLivesForItsScope)
{
	{
		TAutoConsoleVariable<FString> Variable(TEXT("core.test.auto"), FString(TEXT("on")), TEXT(""));
		EXPECT_EQ(Variable.GetValueOnGameThread(), TEXT("on"));
		ASSERT_NE(IConsoleManager::Get().FindConsoleVariable(TEXT("core.test.auto")), nullptr);
		// Setting the value through the manager changes what the scoped object reads, so both
		// refer to the same variable.
		IConsoleManager::Get().FindConsoleVariable(TEXT("core.test.auto"))->Set(TEXT("off"));
		EXPECT_EQ(Variable.GetValueOnGameThread(), TEXT("off"));
	}
	// Leaving the block unregisters the name, so another variable can use it afterwards.
	EXPECT_EQ(IConsoleManager::Get().FindConsoleVariable(TEXT("core.test.auto")), nullptr);
}

TEST(CoreConsole, TheChangedCallbackSeesTheNewValueAndAReplacementTakesOver)
{
	TAutoConsoleVariable<FString> Variable(TEXT("core.test.changed"), FString(), TEXT(""));
	TArray<FString> Seen;
	int32 Replaced = 0;
	Variable->SetOnChangedCallback(FConsoleVariableDelegate::CreateLambda(
		[&Seen](IConsoleVariable* Changed) { Seen.Add(Changed->GetString()); }));
	Variable->Set(TEXT("first"));
	Variable->Set(TEXT("first"));
	// A variable holds one callback. This one replaces the first, so "second" is counted here and
	// does not reach Seen.
	Variable->SetOnChangedCallback(FConsoleVariableDelegate::CreateLambda([&Replaced](IConsoleVariable*) { ++Replaced; }));
	Variable->Set(TEXT("second"));

	// Every setting calls back, an unchanged text included; the callback reads the value just set.
	ASSERT_EQ(Seen.Num(), 2);
	EXPECT_EQ(Seen[0], FString(TEXT("first")));
	EXPECT_EQ(Seen[1], FString(TEXT("first")));
	EXPECT_EQ(Replaced, 1);
}

TEST(CoreGuardValue, RestoresThePreviousValueOnEveryWayOut)
{
	int32 Depth = 1;
	// The return value is copied before the guard's destructor runs. The caller therefore gets 5
	// while Depth is already back at 1 when the call is over.
	const auto ReturnEarly = [&Depth](bool bEarly)
	{
		const TGuardValue<int32> Guard(Depth, 5);
		if (bEarly)
		{
			return Depth;
		}
		// A nested guard restores the outer guard's value, not the original one.
		{
			// Depth goes from 1 to 5 to 9 and back to 5 at the end of this block, which is why the
			// later return still yields 5.
			const TGuardValue<int32> Inner(Depth, 9);
			EXPECT_EQ(Inner.GetOriginalValue(), 5);
		}
		return Depth;
	};
	EXPECT_EQ(ReturnEarly(true), 5);
	EXPECT_EQ(Depth, 1);
	EXPECT_EQ(ReturnEarly(false), 5);
	EXPECT_EQ(Depth, 1);

	bool bFlag = false;
	// The exception leaves the scope by unwinding the stack, and the guard's destructor must put
	// the flag back on that way too.
	EXPECT_THROW(
		{
			const TGuardValue<bool> Guard(bFlag, true);
			throw std::runtime_error("leave the scope");
		},
		std::runtime_error);
	EXPECT_FALSE(bFlag);
}

TEST(CoreGameThread, OnlyTheGameThreadPasses)
{
	EXPECT_TRUE(IsInGameThread());
	bool bWorkerInGameThread = true;
	std::thread([&]() { bWorkerInGameThread = IsInGameThread(); }).join();
	EXPECT_FALSE(bWorkerInGameThread);

	// A worker takes over the mark, so the main thread loses it: one thread at a time is the game
	// thread. The mark stays with the finished worker until it is set again.
	std::thread([]() { FGameThread::SetCurrentThreadAsGameThread(); }).join();
	EXPECT_FALSE(IsInGameThread());
	// The main thread takes the mark back, which later tests that check for the game thread depend
	// on.
	FGameThread::SetCurrentThreadAsGameThread();
	EXPECT_TRUE(IsInGameThread());
}

TEST(CorePlatformTime, ClocksAgree)
{
	const double StartSeconds = FPlatformTime::Seconds();
	const uint64 StartCycles = FPlatformTime::Cycles64();
	// The sleep gives both clocks the same span to measure. The lower bound of 19 ms leaves room
	// for rounding, and there is no upper bound because a busy machine may sleep longer.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	const double ElapsedMs = (FPlatformTime::Seconds() - StartSeconds) * 1000.0;
	const double ElapsedCycleMs = FPlatformTime::ToMilliseconds64(FPlatformTime::Cycles64() - StartCycles);
	EXPECT_GE(ElapsedMs, 19.0);
	EXPECT_NEAR(ElapsedCycleMs, ElapsedMs, 5.0);
}

namespace
{
	// The log is a function-local static, created at its first use and kept until the process
	// ends. A test that compares its content has to clear it first.
	std::vector<std::string>& ModuleLog()
	{
		static std::vector<std::string> Log;
		return Log;
	}

	// The number tells the instances apart in the log, so one template serves for modules whose
	// order is compared.
	template <int Id>
	class TLoggingModule : public IModuleInterface
	{
	public:
		void StartupModule() override { ModuleLog().push_back("start " + std::to_string(Id)); }
		void ShutdownModule() override { ModuleLog().push_back("stop " + std::to_string(Id)); }
	};

	// The flag lives outside the module because it is read by a test that has no access to the
	// module object.
	bool bStaticModuleStarted = false;
	class FStaticRegistrationModule : public IModuleInterface
	{
	public:
		void StartupModule() override { bStaticModuleStarted = true; }
	};
}

IMPLEMENT_MODULE(FStaticRegistrationModule, CoreTestStaticModule);

TEST(CoreModules, StartInRegistrationOrderStopInReverse)
{
	ModuleLog().clear();
	// A manager of its own keeps these modules apart from the ones registered with
	// FModuleManager::Get().
	FModuleManager Manager;
	EXPECT_TRUE(Manager.RegisterModule(FName(TEXT("First")), []() -> IModuleInterface* { return new TLoggingModule<1>(); }));
	EXPECT_TRUE(Manager.RegisterModule(FName(TEXT("Second")), []() -> IModuleInterface* { return new TLoggingModule<2>(); }));
	// FName ignores case, so this name is already taken. The refused module must not run either:
	// no line with 3 appears in the log.
	EXPECT_FALSE(Manager.RegisterModule(FName(TEXT("first")), []() -> IModuleInterface* { return new TLoggingModule<3>(); }));
	// Registering only records how to create a module; it counts as loaded after StartupModules.
	EXPECT_FALSE(Manager.IsModuleLoaded(FName(TEXT("First"))));

	Manager.StartupModules();
	Manager.StartupModules(); // already started modules are not started again
	EXPECT_TRUE(Manager.IsModuleLoaded(FName(TEXT("Second"))));
	EXPECT_NE(Manager.GetModule(FName(TEXT("First"))), nullptr);
	EXPECT_EQ(Manager.GetModule(FName(TEXT("Third"))), nullptr);

	Manager.ShutdownModules();
	EXPECT_FALSE(Manager.IsModuleLoaded(FName(TEXT("First"))));
	EXPECT_EQ(ModuleLog(), (std::vector<std::string>{"start 1", "start 2", "stop 2", "stop 1"}));
}

TEST(CoreModules, StaticRegistrationIsStartedByEngineStartUp)
{
	// The test starts nothing itself. It relies on the engine start-up of the test program having
	// run before, which must start what IMPLEMENT_MODULE registered.
	EXPECT_TRUE(FModuleManager::Get().IsModuleLoaded(FName(TEXT("CoreTestStaticModule"))));
	EXPECT_TRUE(bStaticModuleStarted);
}

TEST(CoreAssertionsDeathTest, CheckAbortsWithItsMessage)
{
	// The threadsafe style runs the test program anew for the dying statement. Other tests here
	// start threads, and a plain fork is fragile in a process with several threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const int32 Value = 7;
	// The pattern is a regular expression: the text of the condition comes first, then the
	// formatted message, and the backslashes make the parentheses literal.
	EXPECT_DEATH(checkf(Value == 8, TEXT("value was %d (%s)"), Value, TEXT("seven")), "Value == 8.*value was 7 \\(seven\\)");
	EXPECT_DEATH(check(Value < 0), "Value < 0");
}

TEST(CoreAssertions, EnsureReturnsTheConditionWithoutAborting)
{
	int32 Failures = 0;
	for (int32 Index = 0; Index < 3; ++Index)
	{
		// The same place fails three times in a row. Each failure must return false, not just the
		// first, because callers branch on the result.
		if (!ensure(Index > 5))
		{
			++Failures;
		}
	}
	EXPECT_EQ(Failures, 3);
	EXPECT_TRUE(ensure(Failures == 3));
}
