/*
 * Checks the typed value providers that feed nodes. A template describes each value family by its
 * provider class, slot class and sample value, and the typed tests run the same checks over all of
 * them: what identity the classes have and when Evaluate reports a value. The remaining tests
 * cover constants with odd or collected contents, script overrides, argument structs and calls
 * from another thread. Evaluate returns whether there is a value and writes it through its last
 * argument, so tests often preset that variable to something the expected result would have to
 * overwrite.
 */
#include "Nodes/BtSetTo.h"
#include "Providers/BtProviderArgs.h"
#include "Providers/BtValueProviders.h"

#include "GameFramework/Actor.h"
#include "GameplayTagsManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <type_traits>

namespace
{
	/** One value family: its provider and slot classes, its type and a non-default sample value. */
	template <typename TFamily, typename TSlot, EBtValueType InType>
	struct TFamilyCase
	{
		using FFamily = TFamily;
		using FSlot = TSlot;
		using FValue = typename TFamily::FValue;
		static constexpr EBtValueType Type = InType;
		// Only declared here and specialised for each family below, so a family added to the type
		// list without a sample fails at link time.
		static FValue Sample();
	};

	using FVectorCase = TFamilyCase<UBtVectorProvider, UBtVectorSlot, EBtValueType::Vector>;
	using FActorCase = TFamilyCase<UBtActorProvider, UBtActorSlot, EBtValueType::Actor>;
	using FObjectCase = TFamilyCase<UBtObjectProvider, UBtObjectSlot, EBtValueType::Object>;
	using FClassCase = TFamilyCase<UBtClassProvider, UBtClassSlot, EBtValueType::Class>;
	using FBoolCase = TFamilyCase<UBtBoolProvider, UBtBoolSlot, EBtValueType::Bool>;
	using FIntCase = TFamilyCase<UBtIntProvider, UBtIntSlot, EBtValueType::Int>;
	using FFloatCase = TFamilyCase<UBtFloatProvider, UBtFloatSlot, EBtValueType::Float>;
	using FNameCase = TFamilyCase<UBtNameProvider, UBtNameSlot, EBtValueType::Name>;
	using FDurationCase = TFamilyCase<UBtDurationProvider, UBtDurationSlot, EBtValueType::Duration>;
	using FTagCase = TFamilyCase<UBtTagProvider, UBtTagSlot, EBtValueType::Tag>;
	using FTagsCase = TFamilyCase<UBtTagsProvider, UBtTagsSlot, EBtValueType::Tags>;

	FGameplayTag SampleTag()
	{
		return UGameplayTagsManager::Get().AddNativeGameplayTag(FName(TEXT("Test.Providers.Sample")));
	}

	// A sample must differ from the family's default value, as 7 does from 0 for integers.
	// Otherwise the tests could not tell a constant's value from the default written by a plain
	// provider.
	template <> FVector FVectorCase::Sample() { return FVector(1.0, -2.0, 3.5); }
	// Makes a new object on each call, as the object sample does, so a test has to store the
	// result once and compare against that.
	template <> AActor* FActorCase::Sample() { return NewObject<AActor>(GetTransientPackage()); }
	template <> UObject* FObjectCase::Sample() { return NewObject<UBtIntProvider>(GetTransientPackage()); }
	template <> UClass* FClassCase::Sample() { return UBtIntProvider::StaticClass(); }
	template <> bool FBoolCase::Sample() { return true; }
	template <> int32 FIntCase::Sample() { return 7; }
	template <> double FFloatCase::Sample() { return 2.25; }
	template <> FName FNameCase::Sample() { return FName(TEXT("Sample")); }
	template <> FBtDuration FDurationCase::Sample() { return FBtDuration{1.5}; }
	template <> FGameplayTag FTagCase::Sample() { return SampleTag(); }
	template <> FGameplayTagContainer FTagsCase::Sample()
	{
		FGameplayTagContainer Tags;
		Tags.AddTag(SampleTag());
		return Tags;
	}

	// Empty because the typed tests need no shared setup: it only carries the family case in as
	// TypeParam.
	template <typename TCase>
	class ProviderFamily : public ::testing::Test
	{
	};

	using FFamilyCases = ::testing::Types<FVectorCase, FActorCase, FObjectCase, FClassCase, FBoolCase, FIntCase, FFloatCase,
		FNameCase, FDurationCase, FTagCase, FTagsCase>;
	TYPED_TEST_SUITE(ProviderFamily, FFamilyCases);

	/** "EBtValueType::Int" -> "Int". */
	FString FamilyName(EBtValueType Type)
	{
		const FString Full = UEnum::GetValueAsString(Type);
		const FString Prefix(TEXT("EBtValueType::"));
		// The prefix is 14 characters long, so cutting at 14 leaves Int from EBtValueType::Int.
		return Full.Mid(Prefix.Len());
	}
}

TYPED_TEST(ProviderFamily, SlotSharesTheFamilyTypeAndIsTheOnlyWritableMember)
{
	using FFamily = typename TypeParam::FFamily;
	using FSlot = typename TypeParam::FSlot;
	UClass* FamilyClass = FFamily::StaticClass();
	UClass* SlotClass = FSlot::StaticClass();

	// Each family and each slot is its own engine class, named after its family.
	EXPECT_NE(FamilyClass, SlotClass);
	// The expected name is put together from the enum text: for Int it is Bt, Int and Provider,
	// giving BtIntProvider. Renaming an enumerator or a class without the other breaks this.
	EXPECT_EQ(FamilyClass->GetName(), TEXT("Bt") + FamilyName(TypeParam::Type) + TEXT("Provider"));
	EXPECT_EQ(SlotClass->GetName(), TEXT("Bt") + FamilyName(TypeParam::Type) + TEXT("Slot"));
	EXPECT_EQ(FamilyClass->GetSuperClass(), UBtProvider::StaticClass());
	// Since a slot derives from its family's provider, it can be passed wherever that provider is
	// expected.
	EXPECT_EQ(SlotClass->GetSuperClass(), FamilyClass);
	EXPECT_TRUE(FamilyClass->IsConcrete());
	EXPECT_TRUE(SlotClass->IsConcrete());

	const FFamily* Family = NewObject<FFamily>(GetTransientPackage());
	const FSlot* Slot = NewObject<FSlot>(GetTransientPackage());
	EXPECT_EQ(Family->GetValueType(), TypeParam::Type);
	EXPECT_EQ(Slot->GetValueType(), TypeParam::Type);
	EXPECT_FALSE(Family->IsWritable());
	EXPECT_TRUE(Slot->IsWritable());
	// The class default objects carry the same identity.
	EXPECT_EQ(FamilyClass->GetDefaultObject<FFamily>()->GetValueType(), TypeParam::Type);
	EXPECT_TRUE(SlotClass->GetDefaultObject<FSlot>()->IsWritable());
	// The casts give both elements the same pointer type, without which the list would have no
	// single type to loop over.
	for (const UBtProvider* Provider : {static_cast<const UBtProvider*>(Family), static_cast<const UBtProvider*>(Slot)})
	{
		EXPECT_FALSE(Provider->IsParameter());
		EXPECT_EQ(Provider->GetSchema(), nullptr);
		EXPECT_TRUE(Provider->GetParameterName().IsNone());
	}
}

TYPED_TEST(ProviderFamily, OnlyConstantsProduceAValue)
{
	using FFamily = typename TypeParam::FFamily;
	using FValue = typename TypeParam::FValue;
	const FValue Sample = TypeParam::Sample();

	// A plain family object or slot produces the family default and reports no value.
	for (const FFamily* Plain : {NewObject<FFamily>(GetTransientPackage()),
			 static_cast<FFamily*>(NewObject<typename TypeParam::FSlot>(GetTransientPackage()))})
	{
		// Starts with the sample, so the check for the default below proves that Evaluate
		// overwrites the output even when it returns false.
		FValue Out = Sample;
		EXPECT_FALSE(Plain->Evaluate(FBtProviderContext(), Out));
		EXPECT_TRUE(Out == FValue{});
	}

	FFamily* First = FFamily::Constant(Sample);
	FFamily* Second = FFamily::Constant(Sample);
	ASSERT_NE(First, nullptr);
	ASSERT_NE(Second, nullptr);
	// Equal values do not share a provider: each call to Constant makes its own object.
	EXPECT_NE(First, Second);
	for (const FFamily* Constant : {First, Second})
	{
		EXPECT_EQ(Constant->GetClass(), FFamily::StaticClass());
		EXPECT_EQ(Constant->GetOuter(), GetTransientPackage());
		EXPECT_FALSE(Constant->IsParameter());
		EXPECT_FALSE(Constant->IsWritable());
		// Starts at the default this time, so the sample can only have come from Evaluate.
		FValue Out{};
		EXPECT_TRUE(Constant->Evaluate(FBtProviderContext(), Out));
		EXPECT_TRUE(Out == Sample);
	}
}

TEST(Providers, ConstantsStoreInvalidValuesUnchecked)
{
	double Float = 0.0;
	EXPECT_TRUE(UBtFloatProvider::Constant(std::numeric_limits<double>::quiet_NaN())->Evaluate(FBtProviderContext(), Float));
	// NaN compares unequal even to itself, so an equality check would fail here.
	EXPECT_TRUE(std::isnan(Float));

	FBtDuration Duration;
	EXPECT_TRUE(UBtDurationProvider::Constant(FBtDuration{-1.0})->Evaluate(FBtProviderContext(), Duration));
	EXPECT_EQ(Duration.Seconds, -1.0);

	// Starts with a real object, so the null found afterwards must have been written by Evaluate.
	// The true result means that the constant has a value, and that value is null.
	UObject* Object = GetTransientPackage();
	EXPECT_TRUE(UBtObjectProvider::Constant(nullptr)->Evaluate(FBtProviderContext(), Object));
	EXPECT_EQ(Object, nullptr);
}

TEST(Providers, ConstantObjectsAreKeptAliveByTheirProvider)
{
	UBtIntProvider* Target = NewObject<UBtIntProvider>(GetTransientPackage());
	const TWeakObjectPtr<UBtIntProvider> WeakTarget(Target);
	// The provider is the only strongly held object, so Target can survive the first collection
	// only through it.
	TStrongObjectPtr<UBtObjectProvider> Constant(UBtObjectProvider::Constant(Target));
	CollectGarbage();
	ASSERT_TRUE(WeakTarget.IsValid());

	// A constant whose object was marked as garbage drops it instead of pointing at freed memory.
	Target->MarkAsGarbage();
	CollectGarbage();
	UObject* Out = nullptr;
	// Losing the object does not turn the constant into a provider without a value. It answers
	// like one built from null, so callers must test the object as well as the result.
	EXPECT_TRUE(Constant->Evaluate(FBtProviderContext(), Out));
	EXPECT_EQ(Out, nullptr);
}

TEST(Providers, ScriptSubclassesOverrideEvaluateAndKeepTheFamilyIdentity)
{
	UClass* ScriptClass = FScriptClassBuilder(TEXT("ProvidersTestScriptIntSource"), UBtIntProvider::StaticClass())
							  .Override(UBtIntProvider::EvaluateEvent,
								  [](const UBtIntProvider&, const FBtProviderContext& Inputs, int32& OutValue)
								  {
									  // Reads the context to show that it reaches the script: with
									  // Occurrence set to 2 the result is 40 + 2 = 42.
									  OutValue = 40 + Inputs.Occurrence;
									  return true;
								  })
							  .Build();
	ASSERT_NE(ScriptClass, nullptr);
	const UBtIntProvider* Provider = NewObject<UBtIntProvider>(GetTransientPackage(), ScriptClass);
	ASSERT_NE(Provider, nullptr);
	// The override replaces only the evaluation, so the value type still comes from the native
	// parent class.
	EXPECT_EQ(Provider->GetValueType(), EBtValueType::Int);
	FBtProviderContext Inputs;
	Inputs.Occurrence = 2;
	int32 Out = 0;
	EXPECT_TRUE(Provider->Evaluate(Inputs, Out));
	EXPECT_EQ(Out, 42);

	// Another family's event is a different slot: the override does not leak into it.
	const UBtFloatProvider* Float = NewObject<UBtFloatProvider>(GetTransientPackage());
	double FloatOut = 1.0;
	// A false result shows that the float provider still runs its own default, although the
	// integer script class exists by now.
	EXPECT_FALSE(Float->Evaluate(FBtProviderContext(), FloatOut));
}

TEST(Providers, CurrentLocationIsAVectorProvider)
{
	UClass* Class = UBtCurrentLocationProvider::StaticClass();
	EXPECT_EQ(Class->GetName(), TEXT("BtCurrentLocationProvider"));
	EXPECT_EQ(Class->GetSuperClass(), UBtVectorProvider::StaticClass());
	const UBtCurrentLocationProvider* Provider = NewObject<UBtCurrentLocationProvider>(GetTransientPackage());
	EXPECT_EQ(Provider->GetValueType(), EBtValueType::Vector);
	// It derives from the provider and not from the slot, so it can be read but never serves as an
	// output.
	EXPECT_FALSE(Provider->IsWritable());
}

TEST(Providers, ArgumentsHoldAProviderAndConvertFromNothing)
{
	// These checks run at compile time: adding a converting constructor to an argument struct
	// would stop this file from building.
	static_assert(!std::is_constructible_v<FBtIntArg, UBtIntProvider*>, "conversions belong to the script binding");
	static_assert(!std::is_constructible_v<FBtObjectArg, UObject*>, "an object argument takes a provider only");
	static_assert(std::is_same_v<decltype(FBtTagsArg::Provider), UBtTagsProvider*>);

	const FBtIntArg Empty;
	EXPECT_EQ(Empty.Provider, nullptr);
	FBtIntArg Supplied;
	Supplied.Provider = UBtIntProvider::Constant(3);
	const FBtIntArg Copy = Supplied;
	// Copying an argument copies the pointer, so both structs refer to the same provider object.
	EXPECT_EQ(Copy.Provider, Supplied.Provider);
}

TEST(Providers, OffTheGameThreadProvidersAnswerNeutrally)
{
	// A slot is used because its answers on the game thread, Int and writable, both differ from
	// the neutral ones expected from the thread.
	const UBtIntSlot* Parameterless = NewObject<UBtIntSlot>(GetTransientPackage());
	// Preset to a real object, as the two variables below are preset to Int and true, so the
	// checks fail if the thread does not overwrite them.
	UBtIntProvider* Constant = NewObject<UBtIntProvider>(GetTransientPackage());
	EBtValueType Type = EBtValueType::Int;
	bool bWritable = true;
	std::thread([&] {
		Constant = UBtIntProvider::Constant(5);
		Type = Parameterless->GetValueType();
		bWritable = Parameterless->IsWritable();
	}).join();
	EXPECT_EQ(Constant, nullptr);
	EXPECT_EQ(Type, EBtValueType::Invalid);
	EXPECT_FALSE(bWritable);
}
