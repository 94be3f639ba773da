// Writes through slots: the value rule and text of every family, where writes are refused, and
// in-out parameters that write into their caller's slot.

#include "BtSampleValues.h"
#include "ProviderReadTestTask.h"

#include "BtParameters.h"
#include "BtSubtreeDefinition.h"
#include "GameFramework/Actor.h"
#include "GameplayTagsManager.h"

#include <functional>
#include <limits>

namespace
{
	using BtTest::Infinity;
	// Stands in the trace where the provider's route would be. The value still follows it, so a
	// refused write of 5 ends in this text and " = 5".
	const TCHAR* const AccessRefused = TEXT("Write forbidden in a pure check/read, or provider access budget exceeded");
	// Starts with an arrow because it is appended to the route walked so far. With no hop before
	// it this is the whole text; after a hop, which ends in an arrow of its own, two arrows follow
	// each other.
	const TCHAR* const CapabilityMismatch = TEXT(" -> Type or writable capability mismatch");

	using BtTest::Tag;

	/** What the storing slot of family TSlot was last handed, and how often it was asked to store. */
	template <typename TSlot>
	struct TStore
	{
		// Static, so each family has one store that outlives the single test. Tests therefore
		// compare Count with a value taken beforehand and never expect an absolute number.
		static inline typename TSlot::FValue Value{};
		static inline int32 Count = 0;
		// Starts at -2 so that it differs from -1, the scope the in-out test expects from a real
		// write.
		static inline int32 Scope = -2;
	};

	/** A script slot of family TSlot whose EvaluateWrite stores into TStore<TSlot>, as a game's slot stores into its instance data. */
	template <typename TSlot>
	const TSlot* StoringSlot()
	{
		// The static local builds the class once per family, on the first call. Later calls only
		// make new objects of it, so all of them share one class name and one TStore.
		static UClass* const Class = FScriptClassBuilder(*(FString(TEXT("Storing")) + TSlot::StaticClass()->GetName()), TSlot::StaticClass())
										 .Override(TSlot::EvaluateWriteEvent, [](const TSlot&, const FBtProviderContext& Inputs, typename TSlot::FEvaluateWriteValue Value) {
											 TStore<TSlot>::Value = Value;
											 // Kept so a test can see which scope the store is
											 // handed once a write was forwarded through
											 // parameters.
											 TStore<TSlot>::Scope = Inputs.Scope;
											 ++TStore<TSlot>::Count;
											 // The store itself accepts everything, so a write
											 // that fails through this slot was refused before it
											 // got here.
											 return true;
										 })
										 .Build();
		return NewObject<TSlot>(GetTransientPackage(), Class);
	}

	/** The trace line of one write made in Enter by the root task. */
	FString WriteLine(bool bSucceeds, const FString& Detail)
	{
		// The node name and the phase are fixed, so this fits only writes made in Enter by a root
		// labelled Root. Writes elsewhere spell out their own line.
		return FString(TEXT("ProviderWrite Root ")) + (bSucceeds ? TEXT("Success") : TEXT("Failure")) + TEXT(": EBtTraceKind::Enter: ") + Detail;
	}

	/** One write; what it must return, whether it reaches the store, and its trace line. */
	struct FWriteCase
	{
		FString Name;
		std::function<bool(const FBtProviderContext&)> Write;
		// Doubles as the expected return value of Write: a case that stores must return true and
		// one that does not must return false.
		bool bStores;
		FString Traced;
	};

	/**
	 * A write of Value through the storing slot of TSlot. An accepted value reaches the store
	 * unchanged; a refused one never reaches it.
	 */
	template <typename TSlot, typename TValue>
	FWriteCase WriteCase(FString Name, TValue Value, bool bAccepted, const FString& ValueText)
	{
		const TSlot* Slot = StoringSlot<TSlot>();
		// A slot written directly, without parameter hops, is traced under its class name, so that
		// name opens the expected detail.
		const FString Description = Slot->GetClass()->GetName();
		// The lambda outlives this call, so it captures everything by copy. Its copy of Name is
		// made here, before Name is moved into the case below.
		auto Write = [Slot, Value, bAccepted, Name](const FBtProviderContext& Inputs) {
			const int32 Before = TStore<TSlot>::Count;
			// Clears what an earlier case stored, so a leftover equal value cannot pass the
			// comparison. For values that equal the default, such as false or the empty name, only
			// the count below proves that the store was reached.
			TStore<TSlot>::Value = typename TSlot::FValue{};
			const bool bWritten = Slot->Write(Inputs, Value);
			// Checks the store apart from the return value: a refused value must leave the count
			// alone, even though Write already reports false.
			EXPECT_EQ(TStore<TSlot>::Count - Before, bAccepted ? 1 : 0) << Name;
			if (bAccepted)
			{
				EXPECT_TRUE(TStore<TSlot>::Value == Value) << Name << ": the store got another value";
			}
			return bWritten;
		};
		return FWriteCase{std::move(Name), std::move(Write), bAccepted, WriteLine(bAccepted, Description + TEXT(" = ") + ValueText)};
	}

	/** Runs every case in one Enter callback of a single root task; checks results and traces in order. */
	void ExpectWrites(const TArray<FWriteCase>& Cases)
	{
		BtTest::FTree Tree;
		UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
		ASSERT_NE(Task, nullptr);
		// Capturing by reference is fine because the only tick that runs the callback happens
		// before this function returns.
		Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
			if (Kind == EBtTraceKind::Enter)
			{
				for (const FWriteCase& Case : Cases)
				{
					SCOPED_TRACE(Case.Name);
					// The cases share one callback and so one set of inputs, and they run in array
					// order, which is also the order of the expected trace lines.
					EXPECT_EQ(Case.Write(Self.GetInputs()), Case.bStores);
				}
			}
		};
		Tree->Tick(0.1);
		FLines Expected;
		for (const FWriteCase& Case : Cases)
		{
			Expected.Add(Case.Traced);
		}
		// Compares the complete list, so a missing, additional or reordered write trace fails as
		// well as a wrong text.
		EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderWrite}), Expected);
	}
}

// Among these cases vectors and floats refuse infinity, durations also refuse negative values, and
// actors, objects and classes refuse null. Empty names, tags and tag containers are ordinary
// values and are stored. The text is expected for refused values too, so a trace shows what the
// caller tried to write.
TEST(SlotWrite, EachFamilyRefusesItsInvalidValuesAndTracesTheValuePassedIn)
{
	// Declared before the cases because they hold raw pointers to its objects and use its tags,
	// which are registered under this prefix.
	const BtTest::FSampleValues Values(TEXT("Test.Slots"));

	ExpectWrites({
		WriteCase<UBtVectorSlot>(TEXT("vector"), FVector(1.0, -2.0, 3.5), true, TEXT("X=1.000 Y=-2.000 Z=3.500")),
		WriteCase<UBtVectorSlot>(TEXT("infinite vector"), FVector(0.0, Infinity, 0.0), false, TEXT("X=0.000 Y=inf Z=0.000")),
		WriteCase<UBtActorSlot>(TEXT("actor"), static_cast<const AActor*>(Values.Actor), true, Values.Actor->GetPathName()),
		WriteCase<UBtActorSlot>(TEXT("no actor"), static_cast<const AActor*>(nullptr), false, TEXT("None")),
		WriteCase<UBtActorSlot>(TEXT("garbage actor"), static_cast<const AActor*>(Values.GarbageActor), false, Values.GarbageActor->GetPathName()),
		WriteCase<UBtObjectSlot>(TEXT("object"), Values.Object, true, Values.Object->GetPathName()),
		WriteCase<UBtObjectSlot>(TEXT("no object"), static_cast<UObject*>(nullptr), false, TEXT("None")),
		WriteCase<UBtObjectSlot>(TEXT("garbage object"), Values.GarbageObject, false, Values.GarbageObject->GetPathName()),
		WriteCase<UBtClassSlot>(TEXT("class"), Values.Class, true, Values.Class->GetPathName()),
		WriteCase<UBtClassSlot>(TEXT("no class"), static_cast<UClass*>(nullptr), false, TEXT("None")),
		WriteCase<UBtBoolSlot>(TEXT("true"), true, true, TEXT("true")),
		WriteCase<UBtBoolSlot>(TEXT("false"), false, true, TEXT("false")),
		WriteCase<UBtIntSlot>(TEXT("int"), int32(-7), true, TEXT("-7")),
		WriteCase<UBtFloatSlot>(TEXT("float"), 2.5, true, TEXT("2.500000")),
		WriteCase<UBtFloatSlot>(TEXT("infinite float"), -Infinity, false, TEXT("-inf")),
		WriteCase<UBtNameSlot>(TEXT("name"), FName(TEXT("Sample")), true, TEXT("Sample")),
		WriteCase<UBtNameSlot>(TEXT("no name"), FName(), true, TEXT("None")),
		WriteCase<UBtDurationSlot>(TEXT("zero duration"), FBtDuration{0.0}, true, TEXT("0.000000")),
		WriteCase<UBtDurationSlot>(TEXT("negative duration"), FBtDuration{-0.5}, false, TEXT("-0.500000")),
		WriteCase<UBtDurationSlot>(TEXT("infinite duration"), FBtDuration{Infinity}, false, TEXT("inf")),
		WriteCase<UBtTagSlot>(TEXT("tag"), Tag(TEXT("Test.Slots.First")), true, TEXT("Test.Slots.First")),
		WriteCase<UBtTagSlot>(TEXT("empty tag"), FGameplayTag(), true, TEXT("None")),
		WriteCase<UBtTagsSlot>(TEXT("tags"), Values.Tags, true, TEXT("Test.Slots.First, Test.Slots.Second")),
		WriteCase<UBtTagsSlot>(TEXT("no tags"), FGameplayTagContainer(), true, TEXT("")),
	});
}

// Writing a null actor or object is refused by the value rule, so Clear is the way to store null.
// It is traced with a text of its own instead of the value None.
TEST(SlotWrite, SlotsWithoutStorageFailAndClearWritesNoObject)
{
	const UBtActorSlot* Actors = StoringSlot<UBtActorSlot>();
	const UBtObjectSlot* Objects = StoringSlot<UBtObjectSlot>();
	// Both stores begin with a real object, so finding null at the end proves that Clear wrote it.
	TStore<UBtActorSlot>::Value = NewObject<AActor>(GetTransientPackage());
	TStore<UBtObjectSlot>::Value = NewObject<UBtBoolProvider>(GetTransientPackage());
	const int32 ActorStores = TStore<UBtActorSlot>::Count;
	const int32 ObjectStores = TStore<UBtObjectSlot>::Count;

	// The cases are built by hand because WriteCase only makes calls to Write and expects the text
	// of a value. These need Clear, or a slot whose class overrides nothing.
	ExpectWrites({
		// A slot class itself has no storage: the write resolves and reaches the default, which fails.
		FWriteCase{TEXT("plain int slot"), [](const FBtProviderContext& Inputs) { return NewObject<UBtIntSlot>(GetTransientPackage())->Write(Inputs, 3); }, false, WriteLine(false, TEXT("BtIntSlot = 3"))},
		FWriteCase{TEXT("plain actor slot cleared"), [](const FBtProviderContext& Inputs) { return NewObject<UBtActorSlot>(GetTransientPackage())->Clear(Inputs); }, false,
			WriteLine(false, TEXT("BtActorSlot = Clear actor"))},
		FWriteCase{TEXT("actor cleared"), [Actors](const FBtProviderContext& Inputs) { return Actors->Clear(Inputs); }, true, WriteLine(true, Actors->GetClass()->GetName() + TEXT(" = Clear actor"))},
		FWriteCase{TEXT("object cleared"), [Objects](const FBtProviderContext& Inputs) { return Objects->Clear(Inputs); }, true, WriteLine(true, Objects->GetClass()->GetName() + TEXT(" = Clear object"))},
	});
	// One more, not two: the cleared plain slot is of the same family but has no override that
	// would reach this store.
	EXPECT_EQ(TStore<UBtActorSlot>::Count, ActorStores + 1);
	EXPECT_EQ(TStore<UBtActorSlot>::Value, nullptr);
	EXPECT_EQ(TStore<UBtObjectSlot>::Count, ObjectStores + 1);
	EXPECT_EQ(TStore<UBtObjectSlot>::Value, nullptr);
}

// The same slot and the same value are tried from each callback, so only the place of the call
// decides between written and refused. Seen records the attempts in the order the tree makes them,
// which also pins the order of the callbacks over two ticks.
TEST(SlotWrite, WritesAreRefusedInPureChecksThroughChildInputsAndToReadOnlyProviders)
{
	const UBtIntSlot* Slot = StoringSlot<UBtIntSlot>();
	BtTest::FTree Tree;
	UBtNodeDefinition* Root = BtTest::ControlNode(UBtTestControl::StaticClass(), TEXT("Root"), {BtTest::TaskNode(TEXT("Child"), UProviderReadTestTask::StaticClass())});
	ASSERT_TRUE(Tree.Start(Root));
	UBtTestControl* Control = Tree.Control(TEXT("Root"));
	UProviderReadTestTask* Child = Tree.Node<UProviderReadTestTask>(TEXT("Root/0:Child"));
	ASSERT_NE(Control, nullptr);
	ASSERT_NE(Child, nullptr);
	const int32 Stores = TStore<UBtIntSlot>::Count;

	FLines Seen;
	// Written values are always 5, which the count of refusals below relies on when it looks for "
	// = 5".
	const auto Try = [&](const FString& Where, const FBtProviderContext& Inputs) { Seen.Add(Where + (Slot->Write(Inputs, 5) ? TEXT(" written") : TEXT(" refused"))); };
	Control->OnEnter = [&](UBtTestControl& Self) {
		Try(TEXT("control"), Self.GetInputs());
		// These inputs are refused although the same callback has just written through the
		// control's own inputs.
		Try(TEXT("child inputs"), Self.GetChildInputs(0));
		// Neither a constant nor an input can be written, even where writing is allowed.
		FBtProviderContext Resolved;
		FString Text;
		// The true argument asks for a provider that can be written. The constant yields null, and
		// Text receives the reason in place of a route.
		EXPECT_EQ(Tree->ResolveProvider(UBtIntProvider::Constant(1), Self.GetInputs(), true, Resolved, Text), nullptr);
		EXPECT_EQ(Text, CapabilityMismatch);
		return EBtResult::Running;
	};
	Control->OnEvaluateChildren = [&](UBtTestControl& Self, bool bAllowWork) {
		Try(bAllowWork ? TEXT("evaluation with work") : TEXT("evaluation without work"), Self.GetInputs());
		return Self.EvaluateChild(0, bAllowWork);
	};
	Control->OnCheckStatus = [&](UBtTestControl& Self) {
		Try(TEXT("status check"), Self.GetInputs());
		return EBtResult::Running;
	};
	// Without this the callback would not be run in CanContinue, and the second tick would lack
	// that entry.
	Child->bCallbackInCanContinue = true;
	Child->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) { Try(UEnum::GetValueName(Kind), Self.GetInputs()); };
	// The first tick enters the control and the child and makes six attempts. The second finds
	// both running and makes the other four, starting with the child's CanContinue.
	Tree->Tick(0.1);
	Tree->Tick(0.1);

	EXPECT_EQ(Seen, FLines({TEXT("control written"), TEXT("child inputs refused"), TEXT("status check refused"), TEXT("evaluation with work written"), TEXT("CanEnter refused"), TEXT("Enter written"),
						TEXT("CanContinue refused"), TEXT("status check refused"), TEXT("evaluation with work written"), TEXT("Tick written")}));
	// Five of the ten attempts store: the control's Enter, both evaluations with work, and the
	// child's Enter and Tick.
	EXPECT_EQ(TStore<UBtIntSlot>::Count, Stores + 5);
	int32 Refusals = 0;
	// The trace holds the latest tick only, so the three refusals of the first tick are not among
	// these lines.
	for (const FString& Line : Tree.TraceLines({EBtTraceKind::ProviderWrite}))
	{
		Refusals += Line.Contains(FString(AccessRefused) + TEXT(" = 5")) ? 1 : 0;
	}
	EXPECT_EQ(Refusals, 2) << "the second tick refuses in CanContinue and the status check";
}

// The budget is charged per attempt, not per stored value, so a callback cannot retry a bad value
// without limit.
TEST(SlotWrite, ARefusedValueStillCountsAgainstTheCallsBudget)
{
	const UBtFloatSlot* Slot = StoringSlot<UBtFloatSlot>();
	const int32 Stores = TStore<UBtFloatSlot>::Count;
	BtTest::FTree Tree;
	UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
	ASSERT_NE(Task, nullptr);
	// Starts as true so that the final check also fails if the callback never ran.
	bool bLastWritten = true;
	Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind != EBtTraceKind::Enter)
		{
			return;
		}
		for (int32 Attempt = 0; Attempt < 256; ++Attempt)
		{
			EXPECT_FALSE(Slot->Write(Self.GetInputs(), Infinity));
		}
		bLastWritten = Slot->Write(Self.GetInputs(), 1.0);
	};
	Tree->Tick(0.1);
	// A sound value, refused only because the 256 refused ones used up the budget.
	EXPECT_FALSE(bLastWritten);
	EXPECT_EQ(TStore<UBtFloatSlot>::Count, Stores);
}

// The write travels InnerResult, then OuterResult, then Storage: each in-out parameter hands it to
// whatever its own call was bound to. The value arrives unchanged and is stored once, however many
// hops it took.
TEST(SlotWrite, AnInOutParameterWritesIntoTheSlotItsOutermostCallerBound)
{
	UBtSubtreeDefinition* Outer = UBtSubtreeDefinition::Create(FName(TEXT("Outer")));
	UBtSubtreeDefinition* Inner = UBtSubtreeDefinition::Create(FName(TEXT("Inner")));
	UBtFloatSlot* OuterResult = Outer->Parameters->FloatInOut(FName(TEXT("Result")));
	UBtFloatSlot* InnerResult = Inner->Parameters->FloatInOut(FName(TEXT("Out")));
	// Left unbound by the call below, so reading it would give the default of 1.0. That makes it a
	// readable parameter that must still refuse a write.
	UBtFloatProvider* InnerInput = Inner->Parameters->FloatInput(FName(TEXT("In")), UBtFloatProvider::Constant(1.0));
	Inner->SetRoot(BtTest::TaskNode(TEXT("Writer"), UProviderReadTestTask::StaticClass()));
	// The argument is a parameter of Outer, not a slot with storage, which creates the second hop.
	Outer->SetRoot(UBtNodeDefinition::MakeCall(Inner)->Bind(InnerResult, OuterResult));
	const UBtFloatSlot* Storage = StoringSlot<UBtFloatSlot>();
	UBtNodeDefinition* Root = UBtNodeDefinition::MakeCall(Outer)->Bind(OuterResult, const_cast<UBtFloatSlot*>(Storage));

	BtTest::FTree Tree;
	ASSERT_TRUE(Tree.Start(Root));
	// The first Body is the call of Inner, the root of Outer. The second is the writer task, the
	// root of Inner.
	UProviderReadTestTask* Writer = Tree.Node<UProviderReadTestTask>(TEXT("Outer/Body/Body"));
	ASSERT_NE(Writer, nullptr);
	const int32 Stores = TStore<UBtFloatSlot>::Count;
	// Reset because the store is shared; otherwise a scope left by an earlier write could satisfy
	// the check for -1.
	TStore<UBtFloatSlot>::Scope = -2;
	FString InputRoute;
	Writer->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind != EBtTraceKind::Enter)
		{
			return;
		}
		EXPECT_TRUE(InnerResult->Write(Self.GetInputs(), 6.5));
		// An input parameter forwards no write, even to a default it could read.
		FBtProviderContext Resolved;
		EXPECT_EQ(Tree->ResolveProvider(InnerInput, Self.GetInputs(), true, Resolved, InputRoute), nullptr);
	};
	Tree->Tick(0.1);

	EXPECT_EQ(TStore<UBtFloatSlot>::Count, Stores + 1);
	EXPECT_DOUBLE_EQ(TStore<UBtFloatSlot>::Value, 6.5);
	EXPECT_EQ(TStore<UBtFloatSlot>::Scope, -1) << "the store is handed the scope where the slot was bound";
	EXPECT_EQ(InputRoute, CapabilityMismatch);
	const int32 InnerCall = Tree.Find(TEXT("Outer/Body"));
	// Each hop prints as the call's path, its node index and activation in brackets, and the
	// parameter name. The innermost call comes first, and the activations are read from the tree
	// because they are known only at run time.
	const FString Route = FString::Printf(TEXT("Outer/Body[%d:%lld].Out -> Outer[0:%lld].Result -> "), InnerCall, static_cast<long long>(Tree->GetActivationToken(InnerCall).Activation),
		static_cast<long long>(Tree->GetActivationToken(0).Activation));
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderWrite}), FLines({TEXT("ProviderWrite Outer/Body/Body Success: EBtTraceKind::Enter: ") + Route + Storage->GetClass()->GetName() + TEXT(" = 6.500000")}));
}

TEST(SlotWrite, AnInOutParameterBoundToAReadOnlyProviderRefusesTheWrite)
{
	// The compiler accepts only writable arguments for an in-out parameter, so the compiled
	// binding is replaced: the write must still be refused at the hop.
	UBtSubtreeDefinition* Store = UBtSubtreeDefinition::Create(FName(TEXT("Store")));
	UBtFloatSlot* Result = Store->Parameters->FloatInOut(FName(TEXT("Result")));
	Store->SetRoot(BtTest::TaskNode(TEXT("Writer"), UProviderReadTestTask::StaticClass()));
	BtTest::FTree Tree;
	// Compiled with a real slot so that the definition passes, and done by hand instead of through
	// Tree.Start so that the binding can be swapped before the tree is initialized.
	ASSERT_TRUE(Tree.Definition->Compile(UBtNodeDefinition::MakeCall(Store)->Bind(Result, const_cast<UBtFloatSlot*>(StoringSlot<UBtFloatSlot>()))));
	// Occurrence 0 is the call of Store, and its only binding is Result. The writer still sees a
	// float slot, but the hop now ends at a constant.
	const_cast<FBtNodeOccurrence&>(Tree.Definition->GetOccurrences()[0]).Bindings[0].Value = UBtFloatProvider::Constant(2.0);
	ASSERT_TRUE(Tree->Initialize(Tree.Definition.Get(), Tree.Context.Get()) && Tree->Start());
	UProviderReadTestTask* Writer = Tree.Node<UProviderReadTestTask>(TEXT("Store/Body"));
	ASSERT_NE(Writer, nullptr);
	const int32 Stores = TStore<UBtFloatSlot>::Count;
	bool bWritten = true;
	Writer->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind == EBtTraceKind::Enter)
		{
			bWritten = Result->Write(Self.GetInputs(), 1.0);
		}
	};
	Tree->Tick(0.1);
	EXPECT_FALSE(bWritten);
	EXPECT_EQ(TStore<UBtFloatSlot>::Count, Stores);
	const FString Route = FString::Printf(TEXT("Store[0:%lld].Result -> "), static_cast<long long>(Tree->GetActivationToken(0).Activation));
	// The value is traced even though no slot was found. Route ends in an arrow and the mismatch
	// text begins with one, so both appear in the line.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderWrite}), FLines({TEXT("ProviderWrite Store/Body Failure: EBtTraceKind::Enter: ") + Route + CapabilityMismatch + TEXT(" = 1.000000")}));
}

// CopyTo checks the destination before it reads, so a destination it cannot use costs no read and
// leaves no trace. Only after a successful read does it write.
TEST(SlotWrite, CopyToReadsOnceAndWritesOnceOnlyIntoItsFamilysSlot)
{
	BtTest::FTree Tree;
	UProviderReadTestTask* Task = ProviderReadTest::StartSingleTask(Tree);
	ASSERT_NE(Task, nullptr);
	const UBtIntProvider* Seven = UBtIntProvider::Constant(7);
	const UBtIntSlot* Ints = StoringSlot<UBtIntSlot>();
	const int32 Stores = TStore<UBtIntSlot>::Count;
	FLines Results;
	Task->OnCallback = [&](const UProviderReadTestTask& Self, EBtTraceKind Kind) {
		if (Kind != EBtTraceKind::Enter)
		{
			return;
		}
		const FBtProviderContext Inputs = Self.GetInputs();
		// Refused without a read: no destination, a provider that is no slot, another family's slot.
		for (const UBtProvider* Destination : {static_cast<const UBtProvider*>(nullptr), static_cast<const UBtProvider*>(UBtIntProvider::Constant(1)),
				 static_cast<const UBtProvider*>(StoringSlot<UBtFloatSlot>())})
		{
			Results.Add(Seven->CopyTo(Inputs, Destination) ? TEXT("copied") : TEXT("refused"));
		}
		Results.Add(Seven->CopyTo(Inputs, Ints) ? TEXT("copied") : TEXT("refused"));
		// A failed read writes nothing.
		Results.Add(UBtIntProvider::Constant(1)->CopyTo(Inputs, NewObject<UBtFloatSlot>(GetTransientPackage())) ? TEXT("copied") : TEXT("refused"));
		// A plain provider class has no value to give, so this fails at the read. The destination
		// is a valid one, which shows that the failed read alone stops the write.
		Results.Add(NewObject<UBtIntProvider>(GetTransientPackage())->CopyTo(Inputs, Ints) ? TEXT("copied") : TEXT("refused"));
	};
	Tree->Tick(0.1);
	EXPECT_EQ(Results, FLines({TEXT("refused"), TEXT("refused"), TEXT("refused"), TEXT("copied"), TEXT("refused"), TEXT("refused")}));
	EXPECT_EQ(TStore<UBtIntSlot>::Count, Stores + 1);
	EXPECT_EQ(TStore<UBtIntSlot>::Value, 7);
	// Six copies leave only three lines: the read and write of the one that succeeds, and the
	// failed read of the last. The four with an unusable destination appear nowhere.
	EXPECT_EQ(Tree.TraceLines({EBtTraceKind::ProviderRead, EBtTraceKind::ProviderWrite}), FLines({
		TEXT("ProviderRead Root Success: EBtTraceKind::Enter: BtIntProvider = 7"),
		TEXT("ProviderWrite Root Success: EBtTraceKind::Enter: ") + Ints->GetClass()->GetName() + TEXT(" = 7"),
		TEXT("ProviderRead Root Failure: EBtTraceKind::Enter: BtIntProvider = Read failed"),
	}));
}
