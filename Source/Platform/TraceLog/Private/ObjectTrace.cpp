#include "ObjectTrace.h"

#include "Trace/Trace.h"
#include "UObject/Class.h"

namespace
{
	/** Serial numbers of the objects whose record was sent; serials are never reused. */
	TSet<int32>& GetSentRecords()
	{
		static TSet<int32>* const Sent = new TSet<int32>;
		return *Sent;
	}
}

FTraceChannel& FObjectTrace::GetChannel()
{
	static FTraceChannel& Channel = FTraceChannels::Register(TEXT("Object"));
	return Channel;
}

const FTraceEventDefinition& FObjectTrace::GetObjectEventDefinition()
{
	static const FTraceEventDefinition* const Definition = new FTraceEventDefinition(
		TEXT("Object"), TEXT("Object"),
		{{TEXT("Id"), ETraceFieldType::UInt64}, {TEXT("ClassPath"), ETraceFieldType::String}, {TEXT("Path"), ETraceFieldType::String}});
	return *Definition;
}

uint64 FObjectTrace::GetObjectId(const UObject* Object)
{
	if (Object == nullptr || !IsInGameThread())
	{
		return 0;
	}
	// Serial numbers start at 1 and are never given to two objects, so they serve as ids.
	return uint64(Object->GetSerialNumber());
}

void FObjectTrace::OutputObject(const UObject* Object)
{
	FTraceChannel& Channel = GetChannel();
	if (Object == nullptr || !Channel.IsEnabled() || !IsInGameThread())
	{
		return;
	}
	const int32 Serial = Object->GetSerialNumber();
	if (GetSentRecords().Contains(Serial))
	{
		return;
	}
	const UClass* Class = Object->GetClass();
	const bool bSent = FTraceEventWriter(GetObjectEventDefinition())
						   .Field(uint64(Serial))
						   .Field(Class != nullptr ? Class->GetPathName() : FString())
						   .Field(Object->GetPathName())
						   .Send(Channel);
	if (bSent)
	{
		GetSentRecords().Add(Serial);
	}
}
