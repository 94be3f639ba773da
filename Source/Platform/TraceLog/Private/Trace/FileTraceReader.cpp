/*
 * Decodes a binary trace file one record at a time. The constructor measures the file and checks
 * its header; ReadNext then builds a record through ReadText, ReadU32 and ReadU64, which all draw
 * their bytes from ReadExactly. Remaining is the shared budget: ReadExactly lowers it, and text
 * and attachment lengths are checked against it before a buffer is sized. Errors go through Fail,
 * which closes File, and a null File makes later ReadNext calls return false.
 */
#include "Trace/FileTraceReader.h"

#include "Trace/FileTraceSink.h"
#include "Trace/TraceEvent.h"

#include <bit>
#include <climits>

FFileTraceReader::FFileTraceReader(const FString& Path)
{
	File = std::fopen(Path.ToUTF8().c_str(), "rb");
	if (File == nullptr || std::fseek(File, 0, SEEK_END) != 0)
	{
		Fail();
		return;
	}
	const long Size = std::ftell(File);
	if (Size < 0 || std::fseek(File, 0, SEEK_SET) != 0)
	{
		Fail();
		return;
	}
	// The header counts against this budget too. A file with a header and no records has Size 8,
	// which leaves 0, so the first ReadNext reports a normal end without an error.
	Remaining = Size;
	uint32 Magic = 0;
	uint32 Version = 0;
	if (!ReadU32(Magic) || !ReadU32(Version) || Magic != FFileTraceSink::Magic || Version != FFileTraceSink::Version)
	{
		Fail();
	}
}

FFileTraceReader::~FFileTraceReader()
{
	if (File != nullptr)
	{
		std::fclose(File);
	}
}

bool FFileTraceReader::Fail()
{
	bError = true;
	if (File != nullptr)
	{
		std::fclose(File);
		File = nullptr;
	}
	return false;
}

bool FFileTraceReader::ReadExactly(void* Data, int64 Num)
{
	if (File == nullptr || Num < 0 || Num > Remaining)
	{
		return Fail();
	}
	// A zero-length read skips fread, so empty texts and attachments succeed without touching
	// Data.
	if (Num > 0 && std::fread(Data, 1, size_t(Num), File) != size_t(Num))
	{
		return Fail();
	}
	Remaining -= Num;
	return true;
}

bool FFileTraceReader::ReadU32(uint32& OutValue)
{
	uint8 Bytes[4];
	if (!ReadExactly(Bytes, 4))
	{
		return false;
	}
	// Assembled by shifts, so the host's byte order does not matter: 4B 58 54 52 gives 0x5254584B.
	OutValue = uint32(Bytes[0]) | uint32(Bytes[1]) << 8 | uint32(Bytes[2]) << 16 | uint32(Bytes[3]) << 24;
	return true;
}

bool FFileTraceReader::ReadU64(uint64& OutValue)
{
	uint32 Low = 0;
	uint32 High = 0;
	if (!ReadU32(Low) || !ReadU32(High))
	{
		return false;
	}
	OutValue = uint64(Low) | uint64(High) << 32;
	return true;
}

bool FFileTraceReader::ReadText(FString& OutText)
{
	uint32 Length = 0;
	// Remaining no longer includes the length prefix here: with 10 bytes left after it, a Length
	// of 11 fails before Scratch grows.
	if (!ReadU32(Length) || int64(Length) > Remaining || Length > uint32(INT32_MAX))
	{
		return Fail();
	}
	Scratch.SetNum(int32(Length));
	if (!ReadExactly(Scratch.GetData(), Length))
	{
		return false;
	}
	OutText = FString::FromUTF8(reinterpret_cast<const char*>(Scratch.GetData()), int32(Length));
	return true;
}

bool FFileTraceReader::ReadNext(FTraceEventRecord& OutRecord)
{
	if (File == nullptr)
	{
		return false;
	}
	if (Remaining == 0)
	{
		// The end of the last record is the end of the file.
		std::fclose(File);
		File = nullptr;
		return false;
	}
	OutRecord.ChannelName.Reset();
	uint32 FieldCount = 0;
	if (!ReadText(OutRecord.LoggerName) || !ReadText(OutRecord.EventName) || !ReadU32(FieldCount))
	{
		return false;
	}
	// Checked before SetNum, so a corrupt count cannot size the array.
	if (FieldCount > uint32(FTraceEventDefinition::MaxFields))
	{
		return Fail();
	}
	OutRecord.Fields.SetNum(int32(FieldCount));
	for (FTraceEventRecord::FField& Field : OutRecord.Fields)
	{
		uint8 Type = 0;
		if (!ReadText(Field.Name) || !ReadExactly(&Type, 1))
		{
			return false;
		}
		switch (ETraceFieldType(Type))
		{
		case ETraceFieldType::UInt32:
		case ETraceFieldType::Int32:
		{
			uint32 Bits = 0;
			if (!ReadU32(Bits))
			{
				return false;
			}
			// The type byte alone decides the sign: FF FF FF FF is 4294967295 as UInt32 and -1 as
			// Int32.
			Field.Value = ETraceFieldType(Type) == ETraceFieldType::UInt32 ? FTraceFieldValue(Bits) : FTraceFieldValue(std::bit_cast<int32>(Bits));
			break;
		}
		case ETraceFieldType::UInt64:
		case ETraceFieldType::Int64:
		{
			uint64 Bits = 0;
			if (!ReadU64(Bits))
			{
				return false;
			}
			Field.Value = ETraceFieldType(Type) == ETraceFieldType::UInt64 ? FTraceFieldValue(Bits) : FTraceFieldValue(std::bit_cast<int64>(Bits));
			break;
		}
		case ETraceFieldType::String:
		{
			FString Text;
			if (!ReadText(Text))
			{
				return false;
			}
			Field.Value = FTraceFieldValue(std::move(Text));
			break;
		}
		default:
			return Fail();
		}
	}
	uint32 AttachmentLength = 0;
	if (!ReadU32(AttachmentLength) || int64(AttachmentLength) > Remaining || AttachmentLength > uint32(INT32_MAX))
	{
		return Fail();
	}
	OutRecord.Attachment.SetNum(int32(AttachmentLength));
	if (!ReadExactly(OutRecord.Attachment.GetData(), AttachmentLength))
	{
		return false;
	}
	// Counted only once the attachment is in, so a record cut short is not included.
	++RecordCount;
	return true;
}
