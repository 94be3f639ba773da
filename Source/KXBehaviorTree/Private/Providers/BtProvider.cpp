#include "Providers/BtProvider.h"

#include "BtParameters.h"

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

void UBtProvider::AddReferencedObjects(FReferenceCollector& Collector)
{
	Super::AddReferencedObjects(Collector);
	Collector.AddReferencedObject(Schema);
}
