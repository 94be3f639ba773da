#include "ObjectTrace.h"

#include "Trace/Trace.h"
#include "UObject/Class.h"
#include "UObject/WeakObjectPtr.h"

namespace
{
	/**
	 * Ids by object-array slot. A slot is reused once its object is reclaimed; the weak reference
	 * tells the new object from the old one, so the new one gets a fresh id.
	 */
	struct FObjectIds
	{
		struct FEntry
		{
			const UObject* Object = nullptr;
			FWeakObjectPtr Weak;
			uint64 Id = 0;
			bool bRecordSent = false;
		};

		TArray<FEntry> EntriesBySlot;
		uint64 LastId = 0;

		static FObjectIds& Get()
		{
			static FObjectIds* const Instance = new FObjectIds;
			return *Instance;
		}

		FEntry* FindOrAssign(const UObject* Object)
		{
			const int32 Slot = Object->GetUniqueID();
			if (Slot < 0)
			{
				return nullptr;
			}
			if (Slot >= EntriesBySlot.Num())
			{
				EntriesBySlot.SetNum(Slot + 1);
			}
			FEntry& Entry = EntriesBySlot[Slot];
			// A garbage object no longer resolves through weak references; its entry still holds.
			const bool bSameObject = Entry.Id != 0 && Entry.Object == Object && (Entry.Weak.Get() == Object || Object->IsGarbage());
			if (!bSameObject)
			{
				Entry.Object = Object;
				Entry.Weak.Reset(Object);
				Entry.Id = ++LastId;
				Entry.bRecordSent = false;
			}
			return &Entry;
		}
	};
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
	const FObjectIds::FEntry* Entry = FObjectIds::Get().FindOrAssign(Object);
	return Entry != nullptr ? Entry->Id : 0;
}

void FObjectTrace::OutputObject(const UObject* Object)
{
	FTraceChannel& Channel = GetChannel();
	if (Object == nullptr || !Channel.IsEnabled() || !IsInGameThread())
	{
		return;
	}
	FObjectIds& Ids = FObjectIds::Get();
	const FObjectIds::FEntry* Entry = Ids.FindOrAssign(Object);
	if (Entry == nullptr || Entry->bRecordSent)
	{
		return;
	}
	const uint64 Id = Entry->Id;
	const UClass* Class = Object->GetClass();
	// Sinks may ask for other ids while the record is delivered, which can move the entries.
	const bool bSent = FTraceEventWriter(GetObjectEventDefinition())
						   .Field(Id)
						   .Field(Class != nullptr ? Class->GetPathName() : FString())
						   .Field(Object->GetPathName())
						   .Send(Channel);
	Ids.EntriesBySlot[Object->GetUniqueID()].bRecordSent = bSent;
}
