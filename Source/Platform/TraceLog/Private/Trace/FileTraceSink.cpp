#include "Trace/FileTraceSink.h"

#include "Serialization/MemoryWriter.h"
#include "Trace/Trace.h"

namespace
{
	void WriteUtf8(FArchive& Ar, std::u16string_view Text)
	{
		const FTCHARToUTF8 Utf8(Text);
		uint32 Length = uint32(Utf8.Length());
		Ar << Length;
		Ar.Serialize(const_cast<char*>(Utf8.Get()), Length);
	}

	void WriteValue(FArchive& Ar, const FTraceFieldValue& Value)
	{
		switch (Value.GetType())
		{
		case ETraceFieldType::UInt32:
		{
			uint32 Number = Value.AsUInt32();
			Ar << Number;
			break;
		}
		case ETraceFieldType::Int32:
		{
			int32 Number = Value.AsInt32();
			Ar << Number;
			break;
		}
		case ETraceFieldType::UInt64:
		{
			uint64 Number = Value.AsUInt64();
			Ar << Number;
			break;
		}
		case ETraceFieldType::Int64:
		{
			int64 Number = Value.AsInt64();
			Ar << Number;
			break;
		}
		case ETraceFieldType::String:
			WriteUtf8(Ar, Value.AsString().GetView());
			break;
		}
	}
}

FFileTraceSink::FFileTraceSink(const FString& Path)
{
	File = std::fopen(Path.ToUTF8().c_str(), "wb");
	if (File == nullptr)
	{
		bError = true;
		return;
	}
	FMemoryWriter Writer(Record);
	uint32 FileMagic = Magic;
	uint32 FileVersion = Version;
	Writer << FileMagic << FileVersion;
	WriteBytes(Record);
}

FFileTraceSink::~FFileTraceSink()
{
	Close();
}

void FFileTraceSink::Flush()
{
	if (File != nullptr && std::fflush(File) != 0)
	{
		bError = true;
		Close();
	}
}

void FFileTraceSink::Close()
{
	if (File == nullptr)
	{
		return;
	}
	// fclose flushes; a failed flush loses records, which is an error too.
	if (std::fclose(File) != 0)
	{
		bError = true;
	}
	File = nullptr;
}

void FFileTraceSink::ReceiveEvent(const FTraceEventView& Event)
{
	if (File == nullptr)
	{
		return;
	}
	Record.Reset();
	FMemoryWriter Writer(Record);
	WriteUtf8(Writer, Event.Definition.GetLoggerName().GetView());
	WriteUtf8(Writer, Event.Definition.GetEventName().GetView());
	uint32 FieldCount = uint32(Event.Fields.size());
	Writer << FieldCount;
	const TArray<FTraceFieldDefinition>& Definitions = Event.Definition.GetFields();
	for (size_t Index = 0; Index < Event.Fields.size(); ++Index)
	{
		WriteUtf8(Writer, Definitions[int32(Index)].Name.GetView());
		uint8 Type = uint8(Event.Fields[Index].GetType());
		Writer << Type;
		WriteValue(Writer, Event.Fields[Index]);
	}
	uint32 AttachmentLength = uint32(Event.Attachment.size());
	Writer << AttachmentLength;
	Writer.Serialize(const_cast<uint8*>(Event.Attachment.data()), AttachmentLength);
	if (Writer.IsError())
	{
		// A record that does not fit the buffer would corrupt the file for every reader.
		bError = true;
		Close();
		return;
	}
	WriteBytes(Record);
}

void FFileTraceSink::WriteBytes(const TArray<uint8>& Bytes)
{
	if (File == nullptr)
	{
		return;
	}
	if (std::fwrite(Bytes.GetData(), 1, size_t(Bytes.Num()), File) != size_t(Bytes.Num()))
	{
		bError = true;
		Close();
		return;
	}
	BytesWritten += uint64(Bytes.Num());
}
