/*
 * Checks which values each provider family accepts, how reads are described in the trace, and that
 * evaluating a provider cannot write. Cases pair a read with its expected result and trace lines;
 * ExpectReads runs them all inside one Enter callback and compares the trace as one ordered list.
 * Providers with custom behaviour are script subclasses built at run time, whose Evaluate is a
 * lambda. The last test drives its own tree, because it also records what happens to writes and
 * events.
 */
#include "BtSampleValues.h"
#include "ProviderReadTestTask.h"

#include "GameFramework/Actor.h"
#include "GameplayTagsManager.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
	using BtTest::Infinity;
	using BtTest::NaN;

	using BtTest::Tag;

	/** The trace line of one read made in Enter, from the detail after the kind text. */
	FString ReadLine(bool bSucceeds, const FString& Detail)
	{
		return FString(TEXT("ProviderRead Root ")) + (bSucceeds ? TEXT("Success") : TEXT("Failure")) + TEXT(": EBtTraceKind::Enter: ") + Detail;
	}

	/** One read of one provider and the trace lines it makes (more than one when it reads others). */
	struct FReadCase
	{
		FString Name;
		// Hides the family's value type, so that cases of different families fit in one array.
		std::function<bool(const FBtProviderContext&)> Read;
		bool bSucceeds;
		// In the order the reads finish, so a provider that reads others puts its own line last.
		FLines Traced;
	};

	/** A read through Provider that checks the family default is handed out on failure. */
	template <typename TFamily>
	FReadCase ReadCase(FString Name, const TFamily* Provider, bool bSucceeds, FString Detail)
	{
		// Captures the pointer by value, because the lambda is stored in the case and runs after
		// this function has returned.
		auto Read = [Provider](const FBtProviderContext& Inputs) {
			using FValue = typename TFamily::FValue;
			FValue Value{};
			const bool bRead = Provider->Read(Inputs, Value);
			if (!bRead)
			{
				// Catches a value that was computed and then rejected: an int provider that sets 5
				// and reports failure must still leave 0 here.
				EXPECT_TRUE(Value == FValue{}) << "a failed read handed out a value";
			}
			return bRead;
		};
		// Assumes a read that traces one line. A case with nested reads replaces Traced
		// afterwards.
		return FReadCase{std::move(Name), std::move(Read), bSucceeds, FLines{ReadLine(bSucceeds, Detail)}};
	}

	/** Runs every case in one Enter callback; checks the results and the trace, in order. */
	void ExpectReads(const TArray<FReadCase>& Cases)
	{
		BtTest::FTree Tree;
		UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
		ASSERT_NE(Task, nullptr);
		Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
			// CanEnter reaches this lambda first in the same tick. Without the filter each case
			// would run twice and trace twice.
			if (Kind != EBtTraceKind::Enter)
			{
				return;
			}
			for (const FReadCase& Case : Cases)
			{
				SCOPED_TRACE(Case.Name);
				// All cases share the access budget of this one callback, 256 resolutions, so a
				// table must stay below that, nested reads included.
				EXPECT_EQ(Case.Read(Self.GetInputs()), Case.bSucceeds);
			}
		};
		Tree->Tick(0.1);

		FLines Expected;
		for (const FReadCase& Case : Cases)
		{
			Expected.Append(Case.Traced);
		}
		// Comparing the whole list also catches extra, missing or reordered lines, which checks
		// case by case would not.
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead}), Expected);
	}

	/** A script subclass of a family whose Evaluate is Body. */
	template <typename TFamily>
	const TFamily* Scripted(const TCHAR* ClassName, std::function<bool(const TFamily&, const FBtProviderContext&, typename TFamily::FValue&)> Body)
	{
		UClass* Class = FScriptClassBuilder(ClassName, TFamily::StaticClass()).Override(TFamily::EvaluateEvent, std::move(Body)).Build();
		// Class names must be unique across the tests, as a taken name gives no class. EXPECT is
		// used because ASSERT needs a function that returns void; the null case is handled below.
		EXPECT_NE(Class, nullptr) << "script class name already taken";
		return Class != nullptr ? NewObject<TFamily>(GetTransientPackage(), Class) : nullptr;
	}
}

TEST(ProviderRead, EachFamilyChecksItsValueAndTracesItsText)
{
	// Must outlive ExpectReads, since the cases hold plain pointers to its objects.
	const BtTest::FSampleValues Values(TEXT("Test.Values"));

	// Vectors and floats must be finite, durations finite and not negative, and actors, objects
	// and classes neither null nor garbage. Emptiness alone is no failure: NAME_None, an empty tag
	// and an empty tag container are valid values, the last traced as nothing after the equals
	// sign. Zero is a valid duration, while -1.0 is refused. The 29 cases make one resolution
	// each, well within one callback's budget.
	ExpectReads({
		ReadCase(TEXT("vector"), UBtVectorProvider::Constant(FVector(1.0, -2.0, 3.5)), true, TEXT("BtVectorProvider = X=1.000 Y=-2.000 Z=3.500")),
		ReadCase(TEXT("infinite vector"), UBtVectorProvider::Constant(FVector(Infinity, 0.0, 0.0)), false, TEXT("BtVectorProvider = Read failed")),
		ReadCase(TEXT("NaN vector"), UBtVectorProvider::Constant(FVector(0.0, 0.0, NaN)), false, TEXT("BtVectorProvider = Read failed")),
		ReadCase(TEXT("actor"), UBtActorProvider::Constant(Values.Actor), true, TEXT("BtActorProvider = ") + Values.Actor->GetPathName()),
		ReadCase(TEXT("null actor"), UBtActorProvider::Constant(nullptr), false, TEXT("BtActorProvider = Read failed")),
		ReadCase(TEXT("garbage actor"), UBtActorProvider::Constant(Values.GarbageActor), false, TEXT("BtActorProvider = Read failed")),
		ReadCase(TEXT("object"), UBtObjectProvider::Constant(Values.Object), true, TEXT("BtObjectProvider = ") + Values.Object->GetPathName()),
		ReadCase(TEXT("garbage object"), UBtObjectProvider::Constant(Values.GarbageObject), false, TEXT("BtObjectProvider = Read failed")),
		ReadCase(TEXT("class"), UBtClassProvider::Constant(Values.Class), true, TEXT("BtClassProvider = ") + Values.Class->GetPathName()),
		ReadCase(TEXT("null class"), UBtClassProvider::Constant(nullptr), false, TEXT("BtClassProvider = Read failed")),
		ReadCase(TEXT("true"), UBtBoolProvider::Constant(true), true, TEXT("BtBoolProvider = true")),
		ReadCase(TEXT("false"), UBtBoolProvider::Constant(false), true, TEXT("BtBoolProvider = false")),
		ReadCase(TEXT("int"), UBtIntProvider::Constant(-42), true, TEXT("BtIntProvider = -42")),
		ReadCase(TEXT("float"), UBtFloatProvider::Constant(2.25), true, TEXT("BtFloatProvider = 2.250000")),
		ReadCase(TEXT("NaN float"), UBtFloatProvider::Constant(NaN), false, TEXT("BtFloatProvider = Read failed")),
		ReadCase(TEXT("infinite float"), UBtFloatProvider::Constant(-Infinity), false, TEXT("BtFloatProvider = Read failed")),
		ReadCase(TEXT("name"), UBtNameProvider::Constant(FName(TEXT("Sample"))), true, TEXT("BtNameProvider = Sample")),
		ReadCase(TEXT("no name"), UBtNameProvider::Constant(NAME_None), true, TEXT("BtNameProvider = None")),
		ReadCase(TEXT("duration"), UBtDurationProvider::Constant(FBtDuration{1.5}), true, TEXT("BtDurationProvider = 1.500000")),
		ReadCase(TEXT("zero duration"), UBtDurationProvider::Constant(FBtDuration{0.0}), true, TEXT("BtDurationProvider = 0.000000")),
		ReadCase(TEXT("negative duration"), UBtDurationProvider::Constant(FBtDuration{-1.0}), false, TEXT("BtDurationProvider = Read failed")),
		ReadCase(TEXT("infinite duration"), UBtDurationProvider::Constant(FBtDuration{Infinity}), false, TEXT("BtDurationProvider = Read failed")),
		ReadCase(TEXT("tag"), UBtTagProvider::Constant(Tag(TEXT("Test.Values.First"))), true, TEXT("BtTagProvider = Test.Values.First")),
		ReadCase(TEXT("empty tag"), UBtTagProvider::Constant(FGameplayTag()), true, TEXT("BtTagProvider = None")),
		ReadCase(TEXT("tags"), UBtTagsProvider::Constant(Values.Tags), true, TEXT("BtTagsProvider = Test.Values.First, Test.Values.Second")),
		ReadCase(TEXT("no tags"), UBtTagsProvider::Constant(FGameplayTagContainer()), true, TEXT("BtTagsProvider = ")),
		// Neither a constant, nor a parameter, nor an overriding subclass: no value at all.
		ReadCase(TEXT("fresh int"), NewObject<UBtIntProvider>(GetTransientPackage()), false, TEXT("BtIntProvider = Read failed")),
		ReadCase(TEXT("fresh bool"), NewObject<UBtBoolProvider>(GetTransientPackage()), false, TEXT("BtBoolProvider = Read failed")),
		ReadCase(TEXT("fresh slot"), NewObject<UBtNameSlot>(GetTransientPackage()), false, TEXT("BtNameSlot = Read failed")),
	});
}

TEST(ProviderRead, ScriptEvaluationsAreCheckedLikeConstants)
{
	const UBtIntProvider* Seven = UBtIntProvider::Constant(7);
	// Providers that read another through the context they were given, two levels deep.
	const UBtIntProvider* Inner = Scripted<UBtIntProvider>(TEXT("ProviderReadInnerInt"), [Seven](const UBtIntProvider&, const FBtProviderContext& Inputs, int32& Out) {
		const bool bRead = Seven->Read(Inputs, Out);
		// Also runs after a failed read, which does no harm: the false returned below makes the
		// caller's read discard Out.
		Out += 1;
		return bRead;
	});
	const UBtIntProvider* Outer = Scripted<UBtIntProvider>(TEXT("ProviderReadOuterInt"), [Inner](const UBtIntProvider&, const FBtProviderContext& Inputs, int32& Out) {
		// Hands on the context it was given. The nested read belongs to the same callback, so it
		// is valid and traced under the same node and kind.
		const bool bRead = Inner->Read(Inputs, Out);
		Out *= 10;
		return bRead;
	});
	// Nested reads are traced as they finish, innermost first, each with its own description.
	FReadCase Nested = ReadCase(TEXT("nested"), Outer, true, TEXT("ProviderReadOuterInt = 80"));
	// Seven gives 7, Inner adds 1 for 8 and Outer multiplies by 10 for 80. Outer's own line comes
	// last, because its read ends only after the other two.
	Nested.Traced = {ReadLine(true, TEXT("BtIntProvider = 7")), ReadLine(true, TEXT("ProviderReadInnerInt = 8")), ReadLine(true, TEXT("ProviderReadOuterInt = 80"))};

	ExpectReads({
		ReadCase(TEXT("script value"), Scripted<UBtIntProvider>(TEXT("ProviderReadFortyTwo"), [](const UBtIntProvider&, const FBtProviderContext&, int32& Out) {
			Out = 42;
			return true;
		}), true, TEXT("ProviderReadFortyTwo = 42")),
		// What an Evaluate leaves behind when it reports failure is not handed out.
		ReadCase(TEXT("script refusal"), Scripted<UBtIntProvider>(TEXT("ProviderReadRefusingInt"), [](const UBtIntProvider&, const FBtProviderContext&, int32& Out) {
			// The 5 must not reach the caller; the check in ReadCase expects the default 0.
			Out = 5;
			return false;
		}), false, TEXT("ProviderReadRefusingInt = Read failed")),
		ReadCase(TEXT("script invalid value"), Scripted<UBtDurationProvider>(TEXT("ProviderReadNegativeDuration"), [](const UBtDurationProvider&, const FBtProviderContext&, FBtDuration& Out) {
			// The script reports success, yet the read fails: the family's check runs on the
			// result of Evaluate, just as it does on a constant.
			Out.Seconds = -0.5;
			return true;
		}), false, TEXT("ProviderReadNegativeDuration = Read failed")),
		Nested,
	});
}

TEST(ProviderRead, NothingAProviderDoesWhileItEvaluatesCanWrite)
{
	BtTest::FTree Tree;
	UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
	ASSERT_NE(Task, nullptr);
	// A slot can be written, so a refusal below is due to the moment of the access and not to a
	// capability mismatch.
	UBtIntSlot* Slot = NewObject<UBtIntSlot>(GetTransientPackage());
	UBtInstance* Instance = Tree.Instance.Get();
	FBtEvent Event;
	Event.Tag = Tag(TEXT("Test.Values.Event"));

	TArray<FString> Seen;
	const auto TryWrite = [&](const FBtProviderContext& Inputs) {
		FBtProviderContext Resolved;
		FString Text;
		// Only asks for write access and stores nothing. The returned provider is ignored because
		// Text already tells a grant, the slot's class name, from a refusal.
		Instance->ResolveProvider(Slot, Inputs, true, Resolved, Text);
		Seen.Add(Text);
		// SendEvent takes no context, so a rejection shows that the instance itself knows an
		// evaluation is under way.
		Seen.Add(Instance->SendEvent(Event) ? TEXT("event queued") : TEXT("event rejected"));
	};
	const UBtIntProvider* Writing = Scripted<UBtIntProvider>(TEXT("ProviderReadWritingInt"), [&](const UBtIntProvider&, const FBtProviderContext& Inputs, int32& Out) {
		TryWrite(Inputs);
		Out = 1;
		return true;
	});
	const UBtIntProvider* Failing = Scripted<UBtIntProvider>(TEXT("ProviderReadWritingFailingInt"), [&](const UBtIntProvider&, const FBtProviderContext& Inputs, int32&) {
		TryWrite(Inputs);
		// Covers the other way out of an evaluation: the ban on writing has to be lifted after a
		// failed read too.
		return false;
	});

	Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind != EBtTraceKind::Enter)
		{
			return;
		}
		int32 Value = 0;
		EXPECT_TRUE(Writing->Read(Self.GetInputs(), Value));
		EXPECT_FALSE(Failing->Read(Self.GetInputs(), Value));
		// After either read the callback itself may write again.
		TryWrite(Self.GetInputs());
	};
	Tree->Tick(0.1);
	const FString Refused = TEXT("Write forbidden in a pure check/read, or provider access budget exceeded");
	// Three calls of TryWrite leave two entries each. The two made during evaluations are refused,
	// although Enter itself may write, and the last one, made in Enter after both reads, is
	// granted.
	EXPECT_EQ(Seen, (FLines{Refused, TEXT("event rejected"), Refused, TEXT("event rejected"), TEXT("BtIntSlot"), TEXT("event queued")}));
}
