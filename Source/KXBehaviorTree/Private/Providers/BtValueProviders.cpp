// The typed value families and their slots; a failed read hands out the family's empty value, a refused write stores nothing, and both still trace.
#include "Providers/BtValueProviders.h"

#include "BtInstance.h"
#include "Executor/BtProviderCallScope.h"
#include "Text/BtScratchText.h"
#include "GameFramework/Actor.h"

#include <cmath>
#include <type_traits>
#include <utility>

namespace
{
	const TCHAR* const ReadFailedText = TEXT("Read failed");
	const TCHAR* const NoObjectText = TEXT("None");
	const TCHAR* const ClearActorText = TEXT("Clear actor");
	const TCHAR* const ClearObjectText = TEXT("Clear object");

	/**
	 * What a family accepts, as a read's result and as a written value alike, and how a value is
	 * traced: that of a successful read, and that of every write attempt, accepted or not. Families
	 * whose text depends only on the value keep the value (Capture) and are formatted when the trace
	 * is read; those whose text depends on an object's state make the text now (AppendText).
	 */
	template <typename TValue>
	struct TBtFamilyRules;

	/** An object's path name, built into the text itself, or "None". */
	void AppendObjectText(const UObject* Value, FString& Out)
	{
		if (Value != nullptr)
		{
			Value->GetPathName(nullptr, Out);
		}
		else
		{
			Out += NoObjectText;
		}
	}

	/** A value kept as numbers. */
	FBtTraceValue NumbersValue(EBtTraceValueForm Form, double X, double Y = 0.0, double Z = 0.0)
	{
		FBtTraceValue Traced;
		Traced.Form = Form;
		Traced.Numbers[0] = X;
		Traced.Numbers[1] = Y;
		Traced.Numbers[2] = Z;
		return Traced;
	}

	FBtTraceValue NameValue(FName Name)
	{
		FBtTraceValue Traced;
		Traced.Form = EBtTraceValueForm::Name;
		Traced.Name = Name;
		return Traced;
	}

	template <>
	struct TBtFamilyRules<FVector>
	{
		static constexpr bool bMadeWhenRecorded = false;
		static bool IsAccepted(const FVector& Value) { return !Value.ContainsNaN(); }
		static FBtTraceValue Capture(const FVector& Value) { return NumbersValue(EBtTraceValueForm::Vector, Value.X, Value.Y, Value.Z); }
	};

	template <>
	struct TBtFamilyRules<AActor*>
	{
		static constexpr bool bMadeWhenRecorded = true;
		static bool IsAccepted(const AActor* Value) { return IsValid(Value) && !Value->IsActorBeingDestroyed(); }
		static void AppendText(const AActor* Value, FString& Out) { AppendObjectText(Value, Out); }
	};

	/** Objects and classes: any live engine object. */
	template <typename TObject>
	struct TBtObjectRules
	{
		static constexpr bool bMadeWhenRecorded = true;
		static bool IsAccepted(const TObject* Value) { return IsValid(Value); }
		static void AppendText(const TObject* Value, FString& Out) { AppendObjectText(Value, Out); }
	};

	template <>
	struct TBtFamilyRules<UObject*> : TBtObjectRules<UObject>
	{
	};

	template <>
	struct TBtFamilyRules<UClass*> : TBtObjectRules<UClass>
	{
	};

	template <>
	struct TBtFamilyRules<bool>
	{
		static constexpr bool bMadeWhenRecorded = false;
		static bool IsAccepted(bool) { return true; }
		static FBtTraceValue Capture(bool Value) { return NumbersValue(EBtTraceValueForm::Bool, Value ? 1.0 : 0.0); }
	};

	template <>
	struct TBtFamilyRules<int32>
	{
		static constexpr bool bMadeWhenRecorded = false;
		static bool IsAccepted(int32) { return true; }
		static FBtTraceValue Capture(int32 Value) { return NumbersValue(EBtTraceValueForm::Integer, double(Value)); }
	};

	template <>
	struct TBtFamilyRules<double>
	{
		static constexpr bool bMadeWhenRecorded = false;
		static bool IsAccepted(double Value) { return std::isfinite(Value); }
		static FBtTraceValue Capture(double Value) { return NumbersValue(EBtTraceValueForm::Float, Value); }
	};

	template <>
	struct TBtFamilyRules<FName>
	{
		static constexpr bool bMadeWhenRecorded = false;
		static bool IsAccepted(FName) { return true; }
		static FBtTraceValue Capture(FName Value) { return NameValue(Value); }
	};

	template <>
	struct TBtFamilyRules<FBtDuration>
	{
		static constexpr bool bMadeWhenRecorded = false;
		/** Zero is a valid duration; only negative and non-finite ones fail. */
		static bool IsAccepted(const FBtDuration& Value) { return std::isfinite(Value.Seconds) && Value.Seconds >= 0.0; }
		static FBtTraceValue Capture(const FBtDuration& Value) { return NumbersValue(EBtTraceValueForm::Float, Value.Seconds); }
	};

	template <>
	struct TBtFamilyRules<FGameplayTag>
	{
		static constexpr bool bMadeWhenRecorded = false;
		/** The empty tag reads successfully too. */
		static bool IsAccepted(const FGameplayTag&) { return true; }
		static FBtTraceValue Capture(const FGameplayTag& Value) { return NameValue(Value.GetTagName()); }
	};

	template <>
	struct TBtFamilyRules<FGameplayTagContainer>
	{
		/** The container's text is made now: the trace holds no copy of the container. */
		static constexpr bool bMadeWhenRecorded = true;
		static bool IsAccepted(const FGameplayTagContainer&) { return true; }
		static void AppendText(const FGameplayTagContainer& Value, FString& Out) { Out += Value.ToStringSimple(false); }
	};

	/** Traces an access with the value's text, kept as the family keeps it. */
	template <typename TRules, typename TValue>
	void TraceValue(UBtInstance& Instance, const FBtProviderContext& Inputs, bool bWrite, bool bSucceeded, const FBtTraceRoute& Route, const TValue& Value)
	{
		if constexpr (TRules::bMadeWhenRecorded)
		{
			const FBtScratchText Text;
			TRules::AppendText(Value, *Text);
			FBtTraceValue Traced;
			Traced.Form = EBtTraceValueForm::Text;
			Instance.TraceProvider(Inputs, bWrite, bSucceeded, Route, Traced, Text->GetView());
		}
		else
		{
			Instance.TraceProvider(Inputs, bWrite, bSucceeded, Route, TRules::Capture(Value), FStringView());
		}
	}

	/** Traces an access with a literal value text. */
	void TraceLiteral(UBtInstance& Instance, const FBtProviderContext& Inputs, bool bWrite, bool bSucceeded, const FBtTraceRoute& Route, const TCHAR* Literal)
	{
		FBtTraceValue Traced;
		Traced.Literal = Literal;
		Instance.TraceProvider(Inputs, bWrite, bSucceeded, Route, Traced, FStringView());
	}
}

namespace
{
	/** The slot class of each family, the only destination a copy of the family accepts. */
	template <typename TFamily>
	struct TBtFamilySlot;

#define KX_BT_FAMILY_SLOT(Family) \
	template <> \
	struct TBtFamilySlot<UBt##Family##Provider> \
	{ \
		using Type = UBt##Family##Slot; \
	};
	KX_BT_FAMILY_SLOT(Vector)
	KX_BT_FAMILY_SLOT(Actor)
	KX_BT_FAMILY_SLOT(Object)
	KX_BT_FAMILY_SLOT(Class)
	KX_BT_FAMILY_SLOT(Bool)
	KX_BT_FAMILY_SLOT(Int)
	KX_BT_FAMILY_SLOT(Float)
	KX_BT_FAMILY_SLOT(Name)
	KX_BT_FAMILY_SLOT(Duration)
	KX_BT_FAMILY_SLOT(Tag)
	KX_BT_FAMILY_SLOT(Tags)
#undef KX_BT_FAMILY_SLOT

	/** A written value as EvaluateWrite takes it: the same value, and for actors the actor itself. */
	template <typename TValue>
	const TValue& ToStoredValue(const TValue& Value)
	{
		return Value;
	}
	AActor* ToStoredValue(const AActor* Value)
	{
		return const_cast<AActor*>(Value);
	}
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
TSelf* TBtValueProvider<TSelf, TValue, InValueType>::Constant(TValue Value)
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	TSelf* Provider = NewObject<TSelf>(GetTransientPackage());
	Provider->bHasConstant = true;
	Provider->ConstantValue = std::move(Value);
	return Provider;
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
bool TBtValueProvider<TSelf, TValue, InValueType>::Read(const FBtProviderContext& Inputs, TValue& OutValue) const
{
	using FRules = TBtFamilyRules<TValue>;
	OutValue = TValue{};
	UBtInstance* Instance = IsInGameThread() ? Inputs.Instance.Get() : nullptr;
	if (Instance == nullptr)
	{
		// No instance to resolve against and none to trace in.
		return false;
	}

	FBtTraceRoute Route;
	FBtProviderContext ResolvedContext;
	// Only a provider of this family can produce this family's value.
	const TSelf* Resolved = Cast<TSelf>(Instance->ResolveProvider(this, Inputs, false, ResolvedContext, Route));
	bool bSucceeded = false;
	if (Resolved != nullptr)
	{
		const FBtProviderReadScope ReadScope(*Instance);
		bSucceeded = Resolved->Evaluate(ResolvedContext, OutValue) && FRules::IsAccepted(OutValue);
	}

	// Traced against the caller's context, not the resolved one.
	if (bSucceeded)
	{
		TraceValue<FRules>(*Instance, Inputs, false, true, Route, OutValue);
	}
	else
	{
		TraceLiteral(*Instance, Inputs, false, false, Route, ReadFailedText);
		// Whatever Evaluate produced is not handed out.
		OutValue = TValue{};
	}
	return bSucceeded;
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
bool TBtValueProvider<TSelf, TValue, InValueType>::Evaluate(const FBtProviderContext& Inputs, TValue& OutValue) const
{
	return EvaluateEvent.Dispatch(static_cast<const TSelf&>(*this), &TSelf::Evaluate_Implementation, Inputs, OutValue);
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
bool TBtValueProvider<TSelf, TValue, InValueType>::Evaluate_Implementation(const FBtProviderContext& Inputs, TValue& OutValue) const
{
	(void)Inputs;
	OutValue = ConstantValue;
	return bHasConstant;
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
bool TBtValueProvider<TSelf, TValue, InValueType>::CopyTo(const FBtProviderContext& Context, const UBtProvider* Destination) const
{
	const auto* Slot = Cast<typename TBtFamilySlot<TSelf>::Type>(Destination);
	if (Slot == nullptr)
	{
		return false;
	}
	TValue Value{};
	return Read(Context, Value) && Slot->Write(Context, Value);
}

template <typename TSelf, typename TValue, EBtValueType InValueType>
void TBtValueProvider<TSelf, TValue, InValueType>::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	// The object-like families hold their constant as an engine object reference.
	if constexpr (std::is_pointer_v<TValue>)
	{
		Collector.AddReferencedObject(ConstantValue);
	}
}

template <typename TSelf, typename TFamily>
bool TBtValueSlot<TSelf, TFamily>::Write(const FBtProviderContext& Inputs, FWriteValue Value) const
{
	using FRules = TBtFamilyRules<typename TFamily::FValue>;
	UBtInstance* Instance = IsInGameThread() ? Inputs.Instance.Get() : nullptr;
	if (Instance == nullptr)
	{
		return false;
	}
	FBtTraceRoute Route;
	// Resolved before the value is judged: a refused value still counts against the call's budget.
	const bool bSucceeded = ResolveAndStore(Inputs, *Instance, FRules::IsAccepted(Value), ToStoredValue(Value), Route);
	TraceValue<FRules>(*Instance, Inputs, true, bSucceeded, Route, Value);
	return bSucceeded;
}

template <typename TSelf, typename TFamily>
bool TBtValueSlot<TSelf, TFamily>::ClearValue(const FBtProviderContext& Inputs, const TCHAR* ClearText) const
{
	UBtInstance* Instance = IsInGameThread() ? Inputs.Instance.Get() : nullptr;
	if (Instance == nullptr)
	{
		return false;
	}
	FBtTraceRoute Route;
	const bool bSucceeded = ResolveAndStore(Inputs, *Instance, true, typename TFamily::FValue{}, Route);
	TraceLiteral(*Instance, Inputs, true, bSucceeded, Route, ClearText);
	return bSucceeded;
}

template <typename TSelf, typename TFamily>
bool TBtValueSlot<TSelf, TFamily>::ResolveAndStore(const FBtProviderContext& Inputs, UBtInstance& Instance, bool bValueAccepted, FEvaluateWriteValue Value, FBtTraceRoute& OutRoute) const
{
	FBtProviderContext ResolvedContext;
	// Only a slot of this family can store this family's value.
	const TSelf* Resolved = Cast<TSelf>(Instance.ResolveProvider(this, Inputs, true, ResolvedContext, OutRoute));
	// The resolved context carries the scope where the final slot was bound.
	return Resolved != nullptr && bValueAccepted && Resolved->EvaluateWrite(ResolvedContext, Value);
}

template <typename TSelf, typename TFamily>
bool TBtValueSlot<TSelf, TFamily>::EvaluateWrite(const FBtProviderContext& Inputs, FEvaluateWriteValue Value) const
{
	return EvaluateWriteEvent.Dispatch(static_cast<const TSelf&>(*this), &TSelf::EvaluateWrite_Implementation, Inputs, Value);
}

template <typename TSelf, typename TFamily>
bool TBtValueSlot<TSelf, TFamily>::EvaluateWrite_Implementation(const FBtProviderContext& Inputs, FEvaluateWriteValue Value) const
{
	(void)Inputs;
	(void)Value;
	return false;
}

bool UBtActorSlot::Clear(const FBtProviderContext& Inputs) const
{
	return ClearValue(Inputs, ClearActorText);
}

bool UBtObjectSlot::Clear(const FBtProviderContext& Inputs) const
{
	return ClearValue(Inputs, ClearObjectText);
}

template class TBtValueProvider<UBtVectorProvider, FVector, EBtValueType::Vector>;
template class TBtValueProvider<UBtActorProvider, AActor*, EBtValueType::Actor>;
template class TBtValueProvider<UBtObjectProvider, UObject*, EBtValueType::Object>;
template class TBtValueProvider<UBtClassProvider, UClass*, EBtValueType::Class>;
template class TBtValueProvider<UBtBoolProvider, bool, EBtValueType::Bool>;
template class TBtValueProvider<UBtIntProvider, int32, EBtValueType::Int>;
template class TBtValueProvider<UBtFloatProvider, double, EBtValueType::Float>;
template class TBtValueProvider<UBtNameProvider, FName, EBtValueType::Name>;
template class TBtValueProvider<UBtDurationProvider, FBtDuration, EBtValueType::Duration>;
template class TBtValueProvider<UBtTagProvider, FGameplayTag, EBtValueType::Tag>;
template class TBtValueProvider<UBtTagsProvider, FGameplayTagContainer, EBtValueType::Tags>;

template class TBtValueSlot<UBtVectorSlot, UBtVectorProvider>;
template class TBtValueSlot<UBtActorSlot, UBtActorProvider>;
template class TBtValueSlot<UBtObjectSlot, UBtObjectProvider>;
template class TBtValueSlot<UBtClassSlot, UBtClassProvider>;
template class TBtValueSlot<UBtBoolSlot, UBtBoolProvider>;
template class TBtValueSlot<UBtIntSlot, UBtIntProvider>;
template class TBtValueSlot<UBtFloatSlot, UBtFloatProvider>;
template class TBtValueSlot<UBtNameSlot, UBtNameProvider>;
template class TBtValueSlot<UBtDurationSlot, UBtDurationProvider>;
template class TBtValueSlot<UBtTagSlot, UBtTagProvider>;
template class TBtValueSlot<UBtTagsSlot, UBtTagsProvider>;
