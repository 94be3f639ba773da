/*
 * Delivers trace events to the installed sinks and provides a sink that stores them in memory.
 * Dispatch walks a shared list that sinks may change from inside ReceiveEvent, so Remove behaves
 * differently while DispatchDepth is above zero. The list has no lock; FTraceEventWriter::Send
 * only dispatches on the game thread.
 */
#include "Trace/TraceSink.h"

#include "Trace/Trace.h"

namespace
{
	/**
	 * Installed sinks. While events are delivered, removal only clears the entry and additions
	 * land behind the walked range; holes close once the outermost delivery is done.
	 */
	struct FSinkList
	{
		TArray<ITraceSink*> Sinks;
		int32 DispatchDepth = 0;
		bool bHasHoles = false;

		static FSinkList& Get()
		{
			static FSinkList* const Instance = new FSinkList;
			return *Instance;
		}
	};
}

ITraceSink::~ITraceSink()
{
	// The list holds plain pointers, so a sink has to leave it when destroyed.
	FTraceSinks::Remove(this);
}

void FTraceSinks::Add(ITraceSink* Sink)
{
	if (Sink != nullptr)
	{
		FSinkList::Get().Sinks.AddUnique(Sink);
	}
}

void FTraceSinks::Remove(ITraceSink* Sink)
{
	FSinkList& List = FSinkList::Get();
	const int32 Index = List.Sinks.Find(Sink);
	// While holes exist, Find can locate a null entry, so a null Sink is rejected separately.
	if (Sink == nullptr || Index == INDEX_NONE)
	{
		return;
	}
	if (List.DispatchDepth > 0)
	{
		// With sinks A, B, C, if A removes itself during delivery the list becomes null, B, C.
		// Erasing the entry would move B to index 0, and the walk would skip it.
		List.Sinks[Index] = nullptr;
		List.bHasHoles = true;
	}
	else
	{
		List.Sinks.RemoveAt(Index);
	}
}

bool FTraceSinks::IsInstalled(const ITraceSink* Sink)
{
	return Sink != nullptr && FSinkList::Get().Sinks.Contains(const_cast<ITraceSink*>(Sink));
}

void FTraceSinks::Dispatch(const FTraceEventView& Event)
{
	FSinkList& List = FSinkList::Get();
	const int32 NumAtStart = List.Sinks.Num();
	++List.DispatchDepth;
	for (int32 Index = 0; Index < NumAtStart; ++Index)
	{
		// Read by index each time, since an Add during delivery may reallocate the array.
		if (ITraceSink* Sink = List.Sinks[Index])
		{
			Sink->ReceiveEvent(Event);
		}
	}
	--List.DispatchDepth;
	// A sink that sends an event itself nests a second walk; compacting there would shift entries
	// under the outer one.
	if (List.DispatchDepth == 0 && List.bHasHoles)
	{
		List.Sinks.Remove(nullptr);
		List.bHasHoles = false;
	}
}

// --- Memory sink ---------------------------------------------------------------------------------

const FTraceFieldValue* FTraceEventRecord::FindField(const TCHAR* Name) const
{
	const FField* Field = Fields.FindByPredicate([Name](const FField& Candidate) { return Candidate.Name == Name; });
	return Field != nullptr ? &Field->Value : nullptr;
}

void FMemoryTraceSink::ReceiveEvent(const FTraceEventView& Event)
{
	// Copies everything, because the event's spans are only borrowed for the duration of the call.
	FTraceEventRecord& Record = Events.AddDefaulted_GetRef();
	Record.ChannelName = Event.Channel.GetName();
	Record.LoggerName = Event.Definition.GetLoggerName();
	Record.EventName = Event.Definition.GetEventName();
	const TArray<FTraceFieldDefinition>& Definitions = Event.Definition.GetFields();
	Record.Fields.Reserve(int32(Event.Fields.size()));
	for (size_t Index = 0; Index < Event.Fields.size(); ++Index)
	{
		Record.Fields.Add({Definitions[int32(Index)].Name, Event.Fields[Index]});
	}
	Record.Attachment.Append(Event.Attachment.data(), int32(Event.Attachment.size()));
}
