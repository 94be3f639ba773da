/*
 * Describes trace events and checks each one against its definition while it is being written.
 * Values are appended in definition order, a mismatch spoils the writer for good, and Send passes
 * a complete event to FTraceSinks::Dispatch.
 */
#include "Trace/TraceEvent.h"

#include "Trace/Trace.h"

FTraceEventDefinition::FTraceEventDefinition(const TCHAR* InLoggerName, const TCHAR* InEventName,
                                             std::initializer_list<FTraceFieldDefinition> InFields, const TCHAR* InAttachmentName)
	: LoggerName(InLoggerName), EventName(InEventName), Fields(InFields), AttachmentName(InAttachmentName != nullptr ? InAttachmentName : TEXT("")),
	  bHasAttachment(InAttachmentName != nullptr)
{
	checkf(Fields.Num() <= MaxFields, TEXT("a trace event has at most 16 fields"));
}

int32 FTraceEventDefinition::FindField(const TCHAR* Name) const
{
	return Fields.IndexOfByPredicate([Name](const FTraceFieldDefinition& Field) { return Field.Name == Name; });
}

void FTraceEventWriter::Spoil()
{
	// Only the first mismatch is reported; the call chain carries on and Send then refuses the
	// event.
	if (!bSpoiled)
	{
		bSpoiled = true;
		ensure(!"trace event does not match its definition");
	}
}

FTraceEventWriter& FTraceEventWriter::Append(FTraceFieldValue&& Value)
{
	// The count is tested first so the index stays in range. Types must be equal, without
	// conversion: an Int32 for a UInt32 field spoils the event.
	if (NumValues >= Definition.GetFields().Num() || Definition.GetFields()[NumValues].Type != Value.GetType())
	{
		Spoil();
		return *this;
	}
	Values[NumValues++] = std::move(Value);
	return *this;
}

FTraceEventWriter& FTraceEventWriter::Attachment(const uint8* Data, int32 Num)
{
	if (!Definition.HasAttachment() || Num < 0 || (Data == nullptr && Num > 0))
	{
		Spoil();
		return *this;
	}
	// Only the pointer is kept, so the bytes must stay alive until Send returns.
	AttachmentData = Data;
	AttachmentSize = Num;
	return *this;
}

bool FTraceEventWriter::Send(const FTraceChannel& Channel) const
{
	if (!Channel.IsEnabled() || !IsInGameThread())
	{
		return false;
	}
	if (bSpoiled)
	{
		return false;
	}
	if (NumValues != Definition.GetFields().Num())
	{
		ensure(!"trace event sent without all of its fields");
		return false;
	}
	// The view borrows the values and the attachment, so a sink must copy what it keeps. The
	// result is true even when no sink is installed.
	const FTraceEventView View{Channel, Definition, std::span<const FTraceFieldValue>(Values.data(), size_t(NumValues)),
	                           std::span<const uint8>(AttachmentData, size_t(AttachmentSize))};
	FTraceSinks::Dispatch(View);
	return true;
}
