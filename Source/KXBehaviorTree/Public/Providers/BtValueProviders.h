#pragma once

#include "CoreUObject.h"
#include "GameplayTagContainer.h"
#include "BtTypes.h"
#include "Providers/BtProvider.h"
#include "Providers/BtProviderContext.h"

class AActor;

/**
 * "Read returns false on unavailable/invalid data. Nodes choose and document when to sample."
 *
 * The logic shared by the eleven value families. Each family class (UBtIntProvider, ...) derives
 * from one instantiation and is its own engine class; TSelf is that family class, so the Evaluate
 * event and the Constant factory speak of it. The template itself is not an engine class: its
 * StaticClass is UBtProvider's.
 */
template <typename TSelf, typename TValue, EBtValueType InValueType>
class TBtValueProvider : public UBtProvider
{
public:
	/** Lets each family name its base in DECLARE_CLASS without repeating the template arguments. */
	using FamilyBase = TBtValueProvider;
	using FValue = TValue;
	static constexpr EBtValueType FamilyValueType = InValueType;

	TBtValueProvider() { ValueType = InValueType; }

	/**
	 * A new provider of the family in the transient package that produces Value. The value is
	 * stored as given: an invalid one (a negative duration, a non-finite number) fails every read.
	 * Null off the game thread.
	 */
	static TSelf* Constant(TValue Value);

	/**
	 * The validated, traced access that nodes use: resolves this provider for Inputs, evaluates the
	 * provider that serves it and checks the family's validity rule. On failure OutValue holds the
	 * family default. Every attempt made inside a callback is traced in the issuing instance.
	 */
	bool Read(const FBtProviderContext& Inputs, TValue& OutValue) const;

	static inline const TNativeEvent<bool(const TSelf&, const FBtProviderContext&, TValue&)> EvaluateEvent{TEXT("Evaluate")};

	/** The overridable value computation; nodes read through the validated access instead. */
	bool Evaluate(const FBtProviderContext& Inputs, TValue& OutValue) const;
	/** Writes ConstantValue and answers whether this object was made as a constant. */
	virtual bool Evaluate_Implementation(const FBtProviderContext& Inputs, TValue& OutValue) const;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	TValue ConstantValue{};
};

/**
 * "A writable address into execution data. Never store the written value on this shared object."
 *
 * The shared part of the eleven slot classes: a slot is its family's provider marked writable.
 */
template <typename TFamily>
class TBtValueSlot : public TFamily
{
public:
	using SlotBase = TBtValueSlot;

	TBtValueSlot() { this->bWritable = true; }
};

// Value families. Each family class and each slot class is a distinct engine class.

class UBtVectorProvider : public TBtValueProvider<UBtVectorProvider, FVector, EBtValueType::Vector>
{
	DECLARE_CLASS(UBtVectorProvider, FamilyBase, CLASS_None)
public:
	UBtVectorProvider() = default;
};

class UBtActorProvider : public TBtValueProvider<UBtActorProvider, AActor*, EBtValueType::Actor>
{
	DECLARE_CLASS(UBtActorProvider, FamilyBase, CLASS_None)
public:
	UBtActorProvider() = default;
};

class UBtObjectProvider : public TBtValueProvider<UBtObjectProvider, UObject*, EBtValueType::Object>
{
	DECLARE_CLASS(UBtObjectProvider, FamilyBase, CLASS_None)
public:
	UBtObjectProvider() = default;
};

class UBtClassProvider : public TBtValueProvider<UBtClassProvider, UClass*, EBtValueType::Class>
{
	DECLARE_CLASS(UBtClassProvider, FamilyBase, CLASS_None)
public:
	UBtClassProvider() = default;
};

class UBtBoolProvider : public TBtValueProvider<UBtBoolProvider, bool, EBtValueType::Bool>
{
	DECLARE_CLASS(UBtBoolProvider, FamilyBase, CLASS_None)
public:
	UBtBoolProvider() = default;
};

class UBtIntProvider : public TBtValueProvider<UBtIntProvider, int32, EBtValueType::Int>
{
	DECLARE_CLASS(UBtIntProvider, FamilyBase, CLASS_None)
public:
	UBtIntProvider() = default;
};

class UBtFloatProvider : public TBtValueProvider<UBtFloatProvider, double, EBtValueType::Float>
{
	DECLARE_CLASS(UBtFloatProvider, FamilyBase, CLASS_None)
public:
	UBtFloatProvider() = default;
};

class UBtNameProvider : public TBtValueProvider<UBtNameProvider, FName, EBtValueType::Name>
{
	DECLARE_CLASS(UBtNameProvider, FamilyBase, CLASS_None)
public:
	UBtNameProvider() = default;
};

class UBtDurationProvider : public TBtValueProvider<UBtDurationProvider, FBtDuration, EBtValueType::Duration>
{
	DECLARE_CLASS(UBtDurationProvider, FamilyBase, CLASS_None)
public:
	UBtDurationProvider() = default;
};

class UBtTagProvider : public TBtValueProvider<UBtTagProvider, FGameplayTag, EBtValueType::Tag>
{
	DECLARE_CLASS(UBtTagProvider, FamilyBase, CLASS_None)
public:
	UBtTagProvider() = default;
};

class UBtTagsProvider : public TBtValueProvider<UBtTagsProvider, FGameplayTagContainer, EBtValueType::Tags>
{
	DECLARE_CLASS(UBtTagsProvider, FamilyBase, CLASS_None)
public:
	UBtTagsProvider() = default;
};

// Slots: the writable member of each family.

class UBtVectorSlot : public TBtValueSlot<UBtVectorProvider>
{
	DECLARE_CLASS(UBtVectorSlot, SlotBase, CLASS_None)
public:
	UBtVectorSlot() = default;
};

class UBtActorSlot : public TBtValueSlot<UBtActorProvider>
{
	DECLARE_CLASS(UBtActorSlot, SlotBase, CLASS_None)
public:
	UBtActorSlot() = default;
};

class UBtObjectSlot : public TBtValueSlot<UBtObjectProvider>
{
	DECLARE_CLASS(UBtObjectSlot, SlotBase, CLASS_None)
public:
	UBtObjectSlot() = default;
};

class UBtClassSlot : public TBtValueSlot<UBtClassProvider>
{
	DECLARE_CLASS(UBtClassSlot, SlotBase, CLASS_None)
public:
	UBtClassSlot() = default;
};

class UBtBoolSlot : public TBtValueSlot<UBtBoolProvider>
{
	DECLARE_CLASS(UBtBoolSlot, SlotBase, CLASS_None)
public:
	UBtBoolSlot() = default;
};

class UBtIntSlot : public TBtValueSlot<UBtIntProvider>
{
	DECLARE_CLASS(UBtIntSlot, SlotBase, CLASS_None)
public:
	UBtIntSlot() = default;
};

class UBtFloatSlot : public TBtValueSlot<UBtFloatProvider>
{
	DECLARE_CLASS(UBtFloatSlot, SlotBase, CLASS_None)
public:
	UBtFloatSlot() = default;
};

class UBtNameSlot : public TBtValueSlot<UBtNameProvider>
{
	DECLARE_CLASS(UBtNameSlot, SlotBase, CLASS_None)
public:
	UBtNameSlot() = default;
};

class UBtDurationSlot : public TBtValueSlot<UBtDurationProvider>
{
	DECLARE_CLASS(UBtDurationSlot, SlotBase, CLASS_None)
public:
	UBtDurationSlot() = default;
};

class UBtTagSlot : public TBtValueSlot<UBtTagProvider>
{
	DECLARE_CLASS(UBtTagSlot, SlotBase, CLASS_None)
public:
	UBtTagSlot() = default;
};

class UBtTagsSlot : public TBtValueSlot<UBtTagsProvider>
{
	DECLARE_CLASS(UBtTagsSlot, SlotBase, CLASS_None)
public:
	UBtTagsSlot() = default;
};

// The family logic is compiled once, in BtValueProviders.cpp.
extern template class TBtValueProvider<UBtVectorProvider, FVector, EBtValueType::Vector>;
extern template class TBtValueProvider<UBtActorProvider, AActor*, EBtValueType::Actor>;
extern template class TBtValueProvider<UBtObjectProvider, UObject*, EBtValueType::Object>;
extern template class TBtValueProvider<UBtClassProvider, UClass*, EBtValueType::Class>;
extern template class TBtValueProvider<UBtBoolProvider, bool, EBtValueType::Bool>;
extern template class TBtValueProvider<UBtIntProvider, int32, EBtValueType::Int>;
extern template class TBtValueProvider<UBtFloatProvider, double, EBtValueType::Float>;
extern template class TBtValueProvider<UBtNameProvider, FName, EBtValueType::Name>;
extern template class TBtValueProvider<UBtDurationProvider, FBtDuration, EBtValueType::Duration>;
extern template class TBtValueProvider<UBtTagProvider, FGameplayTag, EBtValueType::Tag>;
extern template class TBtValueProvider<UBtTagsProvider, FGameplayTagContainer, EBtValueType::Tags>;
