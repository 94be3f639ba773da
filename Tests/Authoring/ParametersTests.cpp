/*
 * Tests how a subtree declares its parameters and how its definition holds them. Each builder call
 * on a schema creates a typed parameter, stores it with its optional default in declaration order,
 * and returns null with an error text when the name or the count is not allowed. A subtree
 * definition owns one such schema and a replaceable root node. Some tests collect garbage, so they
 * keep strong pointers to just the object under test and watch the others through weak ones. The
 * thread test gathers its answers in locals and checks them after the join.
 */
#include "BtParameters.h"

#include "BtNodeDefinition.h"
#include "BtSubtreeDefinition.h"
#include "BtTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
	// Gives MakeNode a valid task class, so that the definition tests have real nodes to use as
	// roots.
	class UParametersTestTask : public UBtTask
	{
		DECLARE_CLASS(UParametersTestTask, UBtTask, CLASS_None)

	public:
		UParametersTestTask() = default;
	};

	// One text covers an empty name, a repeated name and a full schema, so a test has to set up
	// its input such that only one of these causes can apply.
	const TCHAR* const ParameterError = TEXT("Parameter names must be nonempty and unique; maximum 64 parameters per schema.");

	// Nothing references the new schema, so a test that collects garbage has to put it in a strong
	// pointer first.
	UBtParameters* NewSchema()
	{
		return NewObject<UBtParameters>(GetTransientPackage());
	}

	/** What one builder call made: the returned parameter and the default passed to it. */
	struct FBuilt
	{
		UBtProvider* Parameter = nullptr;
		UBtProvider* Default = nullptr;
	};

	struct FBuilderCase
	{
		// Also used as the parameter's name, which works because the builder names in the table
		// are unique even when case is ignored.
		const char* Builder;
		// Hides the different argument and return types of the builders behind the common provider
		// base, so that one loop can run them all.
		std::function<FBuilt(UBtParameters&, FName)> Build;
		UClass* ExpectedClass;
		bool bExpectedWritable;
	};

	// Each builder gets a default of its own argument type, so a builder that drops or swaps its
	// default shows up in the entry.
#define BUILDER_CASE(Builder, DefaultClass, ExpectedClass, bWritable)                           \
	FBuilderCase                                                                                \
	{                                                                                           \
		#Builder,                                                                               \
			[](UBtParameters& Schema, FName Name)                                               \
		{                                                                                       \
			DefaultClass* Default = NewObject<DefaultClass>(GetTransientPackage());             \
			return FBuilt{Schema.Builder(Name, Default), Default};                              \
		},                                                                                      \
			ExpectedClass::StaticClass(), bWritable                                             \
	}

	// Has two rows for each of the eleven value families, 22 in all, which fits in one schema. An
	// Input row expects the read-only provider class and an InOut row the writable slot class.
	TArray<FBuilderCase> BuilderCases()
	{
		return {
			BUILDER_CASE(ActorInput, UBtActorProvider, UBtActorProvider, false),
			BUILDER_CASE(ActorInOut, UBtActorSlot, UBtActorSlot, true),
			BUILDER_CASE(BoolInput, UBtBoolProvider, UBtBoolProvider, false),
			BUILDER_CASE(BoolInOut, UBtBoolSlot, UBtBoolSlot, true),
			BUILDER_CASE(ClassInput, UBtClassProvider, UBtClassProvider, false),
			BUILDER_CASE(ClassInOut, UBtClassSlot, UBtClassSlot, true),
			BUILDER_CASE(DurationInput, UBtDurationProvider, UBtDurationProvider, false),
			BUILDER_CASE(DurationInOut, UBtDurationSlot, UBtDurationSlot, true),
			BUILDER_CASE(FloatInput, UBtFloatProvider, UBtFloatProvider, false),
			BUILDER_CASE(FloatInOut, UBtFloatSlot, UBtFloatSlot, true),
			BUILDER_CASE(IntInput, UBtIntProvider, UBtIntProvider, false),
			BUILDER_CASE(IntInOut, UBtIntSlot, UBtIntSlot, true),
			BUILDER_CASE(NameInput, UBtNameProvider, UBtNameProvider, false),
			BUILDER_CASE(NameInOut, UBtNameSlot, UBtNameSlot, true),
			BUILDER_CASE(ObjectInput, UBtObjectProvider, UBtObjectProvider, false),
			BUILDER_CASE(ObjectInOut, UBtObjectSlot, UBtObjectSlot, true),
			BUILDER_CASE(TagInput, UBtTagProvider, UBtTagProvider, false),
			BUILDER_CASE(TagInOut, UBtTagSlot, UBtTagSlot, true),
			BUILDER_CASE(TagsInput, UBtTagsProvider, UBtTagsProvider, false),
			BUILDER_CASE(TagsInOut, UBtTagsSlot, UBtTagsSlot, true),
			BUILDER_CASE(VectorInput, UBtVectorProvider, UBtVectorProvider, false),
			BUILDER_CASE(VectorInOut, UBtVectorSlot, UBtVectorSlot, true),
		};
	}
#undef BUILDER_CASE
}

TEST(Parameters, EveryBuilderMakesAParameterOfItsFamilyInDeclarationOrder)
{
	UBtParameters* Schema = NewSchema();
	const TArray<FBuilderCase> Cases = BuilderCases();
	TArray<FBuilt> Built;
	// All rows build into the same schema, because the order of its entries is checked afterwards.
	for (const FBuilderCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Builder);
		const FName Name(Case.Builder);
		const FBuilt Result = Case.Build(*Schema, Name);
		ASSERT_NE(Result.Parameter, nullptr);
		// A fresh object of exactly the family class, owned by the schema.
		EXPECT_EQ(Result.Parameter->GetClass(), Case.ExpectedClass);
		EXPECT_NE(Result.Parameter, Result.Default);
		EXPECT_EQ(Result.Parameter->GetOuter(), Schema);
		EXPECT_EQ(Result.Parameter->IsWritable(), Case.bExpectedWritable);
		EXPECT_TRUE(Result.Parameter->IsParameter());
		EXPECT_EQ(Result.Parameter->GetSchema(), Schema);
		EXPECT_EQ(Result.Parameter->GetParameterName(), Name);
		EXPECT_TRUE(Schema->Contains(Result.Parameter));
		// The default is stored in the entry but is not a parameter, so membership must be decided
		// by the parameters alone.
		EXPECT_FALSE(Schema->Contains(Result.Default));
		Built.Add(Result);
	}

	// Has to stop the test on a mismatch, since the loop below indexes the entries by the
	// positions in Built.
	ASSERT_EQ(Schema->GetCount(), Cases.Num());
	const TArray<FBtParameterBinding>& Entries = Schema->GetEntries();
	for (int32 Index = 0; Index < Built.Num(); ++Index)
	{
		EXPECT_EQ(Schema->GetParameter(Index), Built[Index].Parameter);
		EXPECT_EQ(Entries[Index].Parameter, Built[Index].Parameter);
		// The entry holds the very object that was passed in, not a copy, so a later change to the
		// default would show through the schema.
		EXPECT_EQ(Entries[Index].Value, Built[Index].Default);
		EXPECT_EQ(Entries[Index].CallerScope, -1);
	}
	EXPECT_TRUE(Schema->GetLastError().IsEmpty());
	EXPECT_FALSE(Schema->IsSealed());
}

TEST(Parameters, DefaultsMayBeLeftOut)
{
	UBtParameters* Schema = NewSchema();
	ASSERT_NE(Schema->IntInput(FName(TEXT("Count"))), nullptr);
	// The entry exists even without a default, so readers of the entries must expect a null Value.
	EXPECT_EQ(Schema->GetEntries()[0].Value, nullptr);
}

TEST(Parameters, RefusedNamesRecordTheErrorAndAddNothing)
{
	struct FCase
	{
		const char* Name;
		std::function<UBtProvider*(UBtParameters&)> Refused;
	};
	// Each refused call returns the common base type, which lets builders of different families
	// share the table.
	const FCase Cases[] = {
		{"None", [](UBtParameters& Schema) { return Schema.BoolInput(NAME_None); }},
		{"empty text", [](UBtParameters& Schema) { return Schema.BoolInOut(FName(TEXT(""))); }},
		{"same name", [](UBtParameters& Schema) { return Schema.FloatInput(FName(TEXT("Speed"))); }},
		// Names compare as engine names, whatever the family.
		{"other case, other family", [](UBtParameters& Schema) { return Schema.IntInput(FName(TEXT("speed"))); }},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		UBtParameters* Schema = NewSchema();
		// Gives the two repeated-name rows something to collide with, and gives every row an
		// earlier parameter that a refusal might damage.
		UBtFloatProvider* Speed = Schema->FloatInput(FName(TEXT("Speed")));
		ASSERT_NE(Speed, nullptr);
		EXPECT_EQ(Case.Refused(*Schema), nullptr);
		EXPECT_EQ(Schema->GetLastError(), ParameterError);
		// Still only Speed: a refused call must not leave a half-made entry behind.
		EXPECT_EQ(Schema->GetCount(), 1);
		// The earlier parameter keeps its identity.
		EXPECT_EQ(Speed->GetParameterName(), FName(TEXT("Speed")));
		EXPECT_EQ(Speed->GetSchema(), Schema);
	}
}

TEST(Parameters, SixtyFourParametersFitAndTheErrorStays)
{
	UBtParameters* Schema = NewSchema();
	// Fills the schema with P0 to P63. No error may appear before the limit is passed, so the 64th
	// parameter has to succeed like the first.
	for (int32 Index = 0; Index < UBtParameters::MaxParameters; ++Index)
	{
		ASSERT_NE(Schema->IntInput(FName(FString::Printf(TEXT("P%d"), Index))), nullptr) << Index;
	}
	EXPECT_TRUE(Schema->GetLastError().IsEmpty());
	// P64 is neither empty nor taken, so the limit is the only possible reason for refusing this
	// 65th parameter. It uses another family to show that the limit is shared and not counted per
	// family.
	EXPECT_EQ(Schema->VectorInOut(FName(TEXT("P64"))), nullptr);
	// The literal pins the limit itself: changing MaxParameters alone would make this fail.
	EXPECT_EQ(Schema->GetCount(), 64);
	EXPECT_EQ(Schema->GetLastError(), ParameterError);

	// A later success does not clear the error.
	UBtParameters* Other = NewSchema();
	EXPECT_EQ(Other->NameInput(NAME_None), nullptr);
	EXPECT_NE(Other->NameInput(FName(TEXT("Valid"))), nullptr);
	// Because the error stays, one look after a whole batch of builder calls is enough to learn
	// that one of them failed.
	EXPECT_EQ(Other->GetLastError(), ParameterError);
}

TEST(Parameters, LookupsOutsideTheSchemaAnswerNothing)
{
	UBtParameters* Schema = NewSchema();
	UBtTagProvider* Tag = Schema->TagInput(FName(TEXT("Tag")));
	ASSERT_NE(Tag, nullptr);
	EXPECT_EQ(Schema->GetParameter(-1), nullptr);
	// With one parameter the count is 1, which is the first index past the end, as 0 is the only
	// valid one.
	EXPECT_EQ(Schema->GetParameter(Schema->GetCount()), nullptr);
	EXPECT_EQ(Schema->GetParameter(0), Tag);
	EXPECT_FALSE(Schema->Contains(nullptr));
	// A parameter of another schema with the same name is not this schema's.
	UBtTagProvider* Foreign = NewSchema()->TagInput(FName(TEXT("Tag")));
	ASSERT_NE(Foreign, nullptr);
	EXPECT_FALSE(Schema->Contains(Foreign));
}

TEST(Parameters, SchemaKeepsItsParametersAndDefaultsAlive)
{
	// The only strong reference in the first half of the test. The parameter and the default are
	// watched through weak pointers, so they can survive the collection only if the schema
	// references them.
	TStrongObjectPtr<UBtParameters> Schema(NewSchema());
	UBtIntProvider* Default = UBtIntProvider::Constant(3);
	const TWeakObjectPtr<UBtIntProvider> WeakDefault(Default);
	const TWeakObjectPtr<UBtIntProvider> WeakParameter(Schema->IntInput(FName(TEXT("Count")), Default));
	CollectGarbage();
	EXPECT_TRUE(WeakDefault.IsValid());
	ASSERT_TRUE(WeakParameter.IsValid());
	// The parameter in turn keeps its schema alive.
	const TWeakObjectPtr<UBtParameters> WeakSchema(Schema.Get());
	// Must be taken before the schema is released. Otherwise nothing would hold either object and
	// the collection could free both.
	TStrongObjectPtr<UBtIntProvider> Parameter(WeakParameter.Get());
	Schema.Reset();
	CollectGarbage();
	EXPECT_TRUE(WeakSchema.IsValid());
	EXPECT_EQ(Parameter->GetSchema(), WeakSchema.Get());
}

TEST(SubtreeDefinition, CreateMakesAnEmptyDefinitionWithItsOwnSchema)
{
	UBtSubtreeDefinition* Definition = UBtSubtreeDefinition::Create(FName(TEXT("Patrol")));
	ASSERT_NE(Definition, nullptr);
	EXPECT_EQ(Definition->GetOuter(), GetTransientPackage());
	EXPECT_EQ(Definition->GetLabel(), FName(TEXT("Patrol")));
	EXPECT_EQ(Definition->GetRoot(), nullptr);
	EXPECT_FALSE(Definition->IsSealed());
	ASSERT_NE(Definition->Parameters, nullptr);
	// The schema is created inside its definition, unlike those from NewSchema, which sit in the
	// transient package.
	EXPECT_EQ(Definition->Parameters->GetOuter(), Definition);
	EXPECT_EQ(Definition->Parameters->GetCount(), 0);

	// Labels are no key: asking twice for the same one gives two definitions with separate
	// schemas, so parameters added to one do not appear in the other.
	UBtSubtreeDefinition* Other = UBtSubtreeDefinition::Create(FName(TEXT("Patrol")));
	EXPECT_NE(Other, Definition);
	EXPECT_NE(Other->Parameters, Definition->Parameters);
}

TEST(SubtreeDefinition, RootCanBeSetReplacedAndCleared)
{
	UBtSubtreeDefinition* Definition = UBtSubtreeDefinition::Create(FName(TEXT("Body")));
	UBtNodeDefinition* First = UBtNodeDefinition::MakeNode(UParametersTestTask::StaticClass(), NAME_None);
	UBtNodeDefinition* Second = UBtNodeDefinition::MakeNode(UParametersTestTask::StaticClass(), NAME_None);
	EXPECT_TRUE(Definition->TrySetRoot(First));
	EXPECT_EQ(Definition->GetRoot(), First);
	Definition->SetRoot(Second);
	EXPECT_EQ(Definition->GetRoot(), Second);
	// Null is a valid root and reports success, so a true result does not mean that the definition
	// has a root.
	EXPECT_TRUE(Definition->TrySetRoot(nullptr));
	EXPECT_EQ(Definition->GetRoot(), nullptr);
}

TEST(SubtreeDefinition, DefinitionKeepsItsSchemaAndRootAlive)
{
	TStrongObjectPtr<UBtSubtreeDefinition> Definition(UBtSubtreeDefinition::Create(FName(TEXT("Kept"))));
	const TWeakObjectPtr<UBtParameters> WeakSchema(Definition->Parameters);
	// Held weakly on purpose, so only the definition can keep the node alive. No collection may
	// run between this line and SetRoot.
	const TWeakObjectPtr<UBtNodeDefinition> WeakRoot(UBtNodeDefinition::MakeNode(UParametersTestTask::StaticClass(), NAME_None));
	Definition->SetRoot(WeakRoot.Get());
	CollectGarbage();
	EXPECT_TRUE(WeakSchema.IsValid());
	EXPECT_TRUE(WeakRoot.IsValid());
}

TEST(Parameters, OffTheGameThreadAuthoringAnswersNeutrally)
{
	UBtSubtreeDefinition* Definition = UBtSubtreeDefinition::Create(FName(TEXT("Threads")));
	UBtParameters* Schema = Definition->Parameters;
	UBtIntProvider* Existing = Schema->IntInput(FName(TEXT("Existing")));
	UBtNodeDefinition* Root = UBtNodeDefinition::MakeNode(UParametersTestTask::StaticClass(), NAME_None);

	// Created, Built, the counts and the two flags start with values that the checks below reject,
	// so those checks pass only if the thread really stored its answers.
	UBtSubtreeDefinition* Created = Definition;
	UBtProvider* Built = Existing;
	UBtProvider* Found = nullptr;
	int32 Count = -1;
	int32 EntryCount = -1;
	bool bContains = true;
	bool bRootSet = true;
	FName Label;
	std::thread([&] {
		Created = UBtSubtreeDefinition::Create(FName(TEXT("Elsewhere")));
		Built = Schema->IntInput(FName(TEXT("Elsewhere")));
		Found = Schema->GetParameter(0);
		Count = Schema->GetCount();
		EntryCount = Schema->GetEntries().Num();
		bContains = Schema->Contains(Existing);
		bRootSet = Definition->TrySetRoot(Root);
		Label = Definition->GetLabel();
	}).join();
	EXPECT_EQ(Created, nullptr);
	EXPECT_EQ(Built, nullptr);
	EXPECT_EQ(Found, nullptr);
	EXPECT_EQ(Count, 0);
	EXPECT_EQ(EntryCount, 0);
	EXPECT_FALSE(bContains);
	EXPECT_FALSE(bRootSet);
	EXPECT_TRUE(Label.IsNone());
	// Nothing changed on the game thread's side.
	EXPECT_EQ(Schema->GetCount(), 1);
	// The refused call from the thread leaves no error either, so a caller there can rely only on
	// the null it gets back.
	EXPECT_TRUE(Schema->GetLastError().IsEmpty());
	EXPECT_EQ(Definition->GetRoot(), nullptr);
}
