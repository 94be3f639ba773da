// The providers and slots of the eleven value families.
#pragma once

#include "CoreUObject.h"
#include "GameplayTagContainer.h"
#include "BtTypes.h"
#include "Providers/BtProvider.h"
#include "Providers/BtProviderContext.h"

#include <type_traits>

class AActor;
struct FBtTraceRoute;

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

	/**
	 * False without reading unless Destination is this family's slot; otherwise reads this
	 * provider once and answers whether the write of the value into Destination succeeded.
	 */
	bool CopyTo(const FBtProviderContext& Context, const UBtProvider* Destination) const override;

	void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
	TValue ConstantValue{};
};

/**
 * How a slot of each family takes its value: numbers, flags and object pointers by value, the rest
 * by constant reference. An actor is written as a const pointer and handed to EvaluateWrite as the
 * actor itself.
 */
template <typename TValue>
struct TBtSlotValue
{
	using FWrite = std::conditional_t<std::is_scalar_v<TValue>, TValue, const TValue&>;
	using FEvaluateWrite = FWrite;
};

template <>
struct TBtSlotValue<AActor*>
{
	using FWrite = const AActor*;
	using FEvaluateWrite = AActor*;
};

/**
 * "A writable address into execution data. Never store the written value on this shared object."
 *
 * The shared part of the eleven slot classes: a slot is its family's provider marked writable,
 * written through the validated, traced Write. TSelf is the slot class, so the EvaluateWrite
 * event speaks of it. A concrete slot (a native subclass or a script class) stores the value in
 * the instance's data reached through the context it is given; the slot classes themselves store
 * nothing, and every write to one of them fails.
 */
template <typename TSelf, typename TFamily>
class TBtValueSlot : public TFamily
{
public:
	using SlotBase = TBtValueSlot;
	using FWriteValue = typename TBtSlotValue<typename TFamily::FValue>::FWrite;
	using FEvaluateWriteValue = typename TBtSlotValue<typename TFamily::FValue>::FEvaluateWrite;

	TBtValueSlot() { this->bWritable = true; }

	/**
	 * The validated, traced write: resolves this slot for Inputs (an in-out parameter forwards to
	 * the slot its caller bound), refuses a value the family does not accept, then stores through
	 * the resolved slot's EvaluateWrite. A refused write never reaches EvaluateWrite, so the
	 * destination keeps its value. Every attempt made inside a callback is traced.
	 */
	bool Write(const FBtProviderContext& Inputs, FWriteValue Value) const;

	static inline const TNativeEvent<bool(const TSelf&, const FBtProviderContext&, FEvaluateWriteValue)> EvaluateWriteEvent{TEXT("EvaluateWrite")};

	/** The overridable store; nodes write through the validated access instead. */
	bool EvaluateWrite(const FBtProviderContext& Inputs, FEvaluateWriteValue Value) const;
	/** Stores nothing and fails: the slot classes have no storage of their own. */
	virtual bool EvaluateWrite_Implementation(const FBtProviderContext& Inputs, FEvaluateWriteValue Value) const;

protected:
	/** Write of an empty object for the object-like slots: no value rule, ClearText as the traced value. */
	bool ClearValue(const FBtProviderContext& Inputs, const TCHAR* ClearText) const;

private:
	/** Resolves this slot for a write and stores Value through the resolved one; the resolution's route goes to OutRoute. */
	bool ResolveAndStore(const FBtProviderContext& Inputs, UBtInstance& Instance, bool bValueAccepted, FEvaluateWriteValue Value, FBtTraceRoute& OutRoute) const;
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

class UBtVectorSlot : public TBtValueSlot<UBtVectorSlot, UBtVectorProvider>
{
	DECLARE_CLASS(UBtVectorSlot, SlotBase, CLASS_None)
public:
	UBtVectorSlot() = default;
};

class UBtActorSlot : public TBtValueSlot<UBtActorSlot, UBtActorProvider>
{
	DECLARE_CLASS(UBtActorSlot, SlotBase, CLASS_None)
public:
	UBtActorSlot() = default;

	/** Writes no actor through EvaluateWrite, which Write refuses; traced as "Clear actor". */
	bool Clear(const FBtProviderContext& Inputs) const;
};

class UBtObjectSlot : public TBtValueSlot<UBtObjectSlot, UBtObjectProvider>
{
	DECLARE_CLASS(UBtObjectSlot, SlotBase, CLASS_None)
public:
	UBtObjectSlot() = default;

	/** Writes no object through EvaluateWrite, which Write refuses; traced as "Clear object". */
	bool Clear(const FBtProviderContext& Inputs) const;
};

class UBtClassSlot : public TBtValueSlot<UBtClassSlot, UBtClassProvider>
{
	DECLARE_CLASS(UBtClassSlot, SlotBase, CLASS_None)
public:
	UBtClassSlot() = default;
};

class UBtBoolSlot : public TBtValueSlot<UBtBoolSlot, UBtBoolProvider>
{
	DECLARE_CLASS(UBtBoolSlot, SlotBase, CLASS_None)
public:
	UBtBoolSlot() = default;
};

class UBtIntSlot : public TBtValueSlot<UBtIntSlot, UBtIntProvider>
{
	DECLARE_CLASS(UBtIntSlot, SlotBase, CLASS_None)
public:
	UBtIntSlot() = default;
};

class UBtFloatSlot : public TBtValueSlot<UBtFloatSlot, UBtFloatProvider>
{
	DECLARE_CLASS(UBtFloatSlot, SlotBase, CLASS_None)
public:
	UBtFloatSlot() = default;
};

class UBtNameSlot : public TBtValueSlot<UBtNameSlot, UBtNameProvider>
{
	DECLARE_CLASS(UBtNameSlot, SlotBase, CLASS_None)
public:
	UBtNameSlot() = default;
};

class UBtDurationSlot : public TBtValueSlot<UBtDurationSlot, UBtDurationProvider>
{
	DECLARE_CLASS(UBtDurationSlot, SlotBase, CLASS_None)
public:
	UBtDurationSlot() = default;
};

class UBtTagSlot : public TBtValueSlot<UBtTagSlot, UBtTagProvider>
{
	DECLARE_CLASS(UBtTagSlot, SlotBase, CLASS_None)
public:
	UBtTagSlot() = default;
};

class UBtTagsSlot : public TBtValueSlot<UBtTagsSlot, UBtTagsProvider>
{
	DECLARE_CLASS(UBtTagsSlot, SlotBase, CLASS_None)
public:
	UBtTagsSlot() = default;
};

// The family and slot logic is compiled once, in BtValueProviders.cpp.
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

extern template class TBtValueSlot<UBtVectorSlot, UBtVectorProvider>;
extern template class TBtValueSlot<UBtActorSlot, UBtActorProvider>;
extern template class TBtValueSlot<UBtObjectSlot, UBtObjectProvider>;
extern template class TBtValueSlot<UBtClassSlot, UBtClassProvider>;
extern template class TBtValueSlot<UBtBoolSlot, UBtBoolProvider>;
extern template class TBtValueSlot<UBtIntSlot, UBtIntProvider>;
extern template class TBtValueSlot<UBtFloatSlot, UBtFloatProvider>;
extern template class TBtValueSlot<UBtNameSlot, UBtNameProvider>;
extern template class TBtValueSlot<UBtDurationSlot, UBtDurationProvider>;
extern template class TBtValueSlot<UBtTagSlot, UBtTagProvider>;
extern template class TBtValueSlot<UBtTagsSlot, UBtTagsProvider>;
