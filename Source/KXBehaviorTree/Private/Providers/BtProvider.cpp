// The provider base's identity queries; a provider never stores a runtime value.
#include "Providers/BtProvider.h"

#include "BtInstance.h"
#include "BtParameters.h"

// Answers what a provider is and passes resolving and tracing on to the instance named in the
// caller's context. Off the game thread the queries give neutral answers, such as Invalid, false
// or null, without reading the members. Copying fails here until a value family overrides it.
EBtValueType UBtProvider::GetValueType() const
{
	return IsInGameThread() ? ValueType : EBtValueType::Invalid;
}

bool UBtProvider::IsWritable() const
{
	return IsInGameThread() && bWritable;
}

bool UBtProvider::IsParameter() const
{
	return IsInGameThread() && Schema != nullptr;
}

UBtParameters* UBtProvider::GetSchema() const
{
	return IsInGameThread() ? Schema : nullptr;
}

FName UBtProvider::GetParameterName() const
{
	return IsInGameThread() ? ParameterName : NAME_None;
}

bool UBtProvider::CopyTo(const FBtProviderContext& Context, const UBtProvider* Destination) const
{
	(void)Context;
	(void)Destination;
	return false;
}

const UBtProvider* UBtProvider::Resolve(const FBtProviderContext& Context, bool bWrite, FBtProviderContext& OutContext, FString& OutText) const
{
	if (!IsInGameThread())
	{
		return nullptr;
	}
	UBtInstance* Instance = Context.Instance.Get();
	// Null stands for a wrong thread, a missing instance or a failed resolution alike; OutText is
	// filled only if the instance was asked.
	return Instance != nullptr ? Instance->ResolveProvider(this, Context, bWrite, OutContext, OutText) : nullptr;
}

void UBtProvider::TraceAccess(const FBtProviderContext& Context, bool bWrite, bool bSucceeded, const FString& Description, const FString& Value) const
{
	if (!IsInGameThread())
	{
		return;
	}
	// Without an instance there is nowhere to trace, so the access is dropped silently.
	if (UBtInstance* Instance = Context.Instance.Get())
	{
		Instance->TraceProvider(Context, bWrite, bSucceeded, Description, Value);
	}
}

void UBtProvider::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Schema);
}
