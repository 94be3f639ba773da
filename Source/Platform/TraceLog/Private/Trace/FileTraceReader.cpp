// Trace file reading: the header, the records, and the frames of a compressed file as they are read.
#include "Trace/FileTraceReader.h"

#include "Trace/FileTraceSink.h"
#include "Trace/TraceEvent.h"
#include "TraceFileFrames.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

#if KX_TRACE_ZSTD
#include <zstd.h>
#endif

#if KX_TRACE_ZSTD
namespace
{
	uint32 LittleEndian32(const uint8 Bytes[4])
	{
		return uint32(Bytes[0]) | uint32(Bytes[1]) << 8 | uint32(Bytes[2]) << 16 | uint32(Bytes[3]) << 24;
	}
}

/**
 * Decodes one whole frame at a time and hands out its bytes only once its checksum has been
 * checked, so damage never reaches a record; a damaged frame is counted and skipped, and since
 * the sink ends every frame at a record's end, the records after it read as before.
 */
struct FFileTraceReader::FDecompressor
{
	FDecompressor() : Context(ZSTD_createDCtx()) {}
	~FDecompressor() { ZSTD_freeDCtx(Context); }

	/** Loads the next sound frame; false at the end of the file or where it was cut short. */
	bool NextFrame(std::FILE* File, int64& Remaining)
	{
		Out.clear();
		OutPos = 0;
		while (!bEnded && !bCutShort)
		{
			uint8 LengthBytes[4];
			if (Remaining < 4 || std::fread(LengthBytes, 1, 4, File) != 4)
			{
				// No end mark: the run that wrote the file broke off.
				bCutShort = true;
				return false;
			}
			Remaining -= 4;
			const uint32 Length = LittleEndian32(LengthBytes);
			if (Length == 0)
			{
				bEnded = true;
				return false;
			}
			if (int64(Length) > Remaining || Length > TraceFileFrames::MaxFrameBytes)
			{
				// A frame that does not fit what is left: the file was cut short (or its lengths are damaged).
				bCutShort = true;
				return false;
			}
			In.resize(Length);
			if (std::fread(In.data(), 1, Length, File) != Length)
			{
				bCutShort = true;
				return false;
			}
			Remaining -= Length;
			const unsigned long long Content = ZSTD_getFrameContentSize(In.data(), Length);
			if (Context != nullptr && Content != ZSTD_CONTENTSIZE_ERROR && Content != ZSTD_CONTENTSIZE_UNKNOWN && Content > 0
				&& Content <= TraceFileFrames::MaxFrameBytes)
			{
				Out.resize(size_t(Content));
				const size_t Decoded = ZSTD_decompressDCtx(Context, Out.data(), Out.size(), In.data(), Length);
				if (!ZSTD_isError(Decoded) && Decoded == Out.size())
				{
					return true;
				}
			}
			++DamagedFrames;
			Out.clear();
		}
		return false;
	}

	size_t Left() const { return Out.size() - OutPos; }

	ZSTD_DCtx* const Context;
	/** The current frame as it lies in the file, and its content with how much of it was read. */
	std::vector<uint8> In;
	std::vector<uint8> Out;
	size_t OutPos = 0;
	int64 DamagedFrames = 0;
	/** The end mark was read. */
	bool bEnded = false;
	bool bCutShort = false;
};
#else
/** Never created: a build without zstd refuses compressed files. */
struct FFileTraceReader::FDecompressor
{
	bool NextFrame(std::FILE*, int64&) { return false; }
	size_t Left() const { return 0; }
	std::vector<uint8> Out;
	size_t OutPos = 0;
	int64 DamagedFrames = 0;
	bool bCutShort = false;
};
#endif

FFileTraceReader::FFileTraceReader(const FString& Path)
{
	File = std::fopen(Path.ToUTF8().c_str(), "rb");
	if (File == nullptr || std::fseek(File, 0, SEEK_END) != 0)
	{
		Fail(ETraceFileError::CannotOpen);
		return;
	}
	const long Size = std::ftell(File);
	if (Size < 0 || std::fseek(File, 0, SEEK_SET) != 0)
	{
		Fail(ETraceFileError::CannotOpen);
		return;
	}
	Remaining = Size;
	ReadHeader();
}

FFileTraceReader::~FFileTraceReader()
{
	if (File != nullptr)
	{
		std::fclose(File);
	}
}

bool FFileTraceReader::ReadHeader()
{
	uint32 Magic = 0;
	if (!ReadU32(Magic))
	{
		return Fail(ETraceFileError::NotATrace);
	}
	if (Magic == TraceFileFrames::CompressedMagic)
	{
		uint32 FramesVersion = 0;
		if (!FFileTraceSink::IsCompressionAvailable())
		{
			return Fail(ETraceFileError::NoCompressionSupport);
		}
		if (!ReadU32(FramesVersion) || FramesVersion != TraceFileFrames::Version)
		{
			FileVersion = FramesVersion;
			return Fail(ETraceFileError::UnsupportedVersion);
		}
		// From here on every byte comes out of the frames, the plain header first.
		Decompressor = std::make_unique<FDecompressor>();
		if (!Decompressor->NextFrame(File, Remaining))
		{
			return Fail();
		}
		if (Decompressor->DamagedFrames > 0)
		{
			// The frame with the plain header was damaged: the later frames start at a record, so
			// they still read, and the damage is reported once they have.
			FileVersion = FFileTraceSink::Version;
			return true;
		}
		if (!ReadU32(Magic))
		{
			return Fail(ETraceFileError::NotATrace);
		}
	}
	if (Magic != FFileTraceSink::Magic || !ReadU32(FileVersion))
	{
		return Fail(ETraceFileError::NotATrace);
	}
	if (FileVersion != FFileTraceSink::Version)
	{
		return Fail(ETraceFileError::UnsupportedVersion);
	}
	return true;
}

bool FFileTraceReader::Fail(ETraceFileError Why)
{
	if (!bError)
	{
		Error = Why;
	}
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
	if (File == nullptr || Num < 0)
	{
		return Fail();
	}
	if (Decompressor != nullptr)
	{
		// Records never cross a frame's end, so a record's bytes all come from the current frame.
		FDecompressor& Frames = *Decompressor;
		if (size_t(Num) > Frames.Left())
		{
			return Fail();
		}
		std::copy_n(Frames.Out.data() + Frames.OutPos, size_t(Num), static_cast<uint8*>(Data));
		Frames.OutPos += size_t(Num);
		return true;
	}
	if (Num > Remaining)
	{
		return Fail();
	}
	if (Num > 0 && std::fread(Data, 1, size_t(Num), File) != size_t(Num))
	{
		return Fail();
	}
	Remaining -= Num;
	return true;
}

bool FFileTraceReader::AtEnd()
{
	if (Decompressor == nullptr)
	{
		return Remaining == 0;
	}
	FDecompressor& Frames = *Decompressor;
	if (Frames.Left() > 0 || Frames.NextFrame(File, Remaining))
	{
		return false;
	}
	// Whole records before a cut or around a damaged frame were read; the file is still damaged.
	if (Frames.bCutShort || Frames.DamagedFrames > 0)
	{
		Fail();
	}
	return true;
}

int64 FFileTraceReader::GetDamagedFrames() const
{
	return Decompressor != nullptr ? Decompressor->DamagedFrames : 0;
}

bool FFileTraceReader::ReadBytes(TArray<uint8>& Buffer, uint32 Num)
{
	// No length may exceed what the file (or the current frame) still holds: a damaged length must
	// not make the reader allocate what is not there.
	const int64 Available = Decompressor != nullptr ? int64(Decompressor->Left()) : Remaining;
	if (Num > uint32(INT32_MAX) || int64(Num) > Available)
	{
		return Fail();
	}
	Buffer.SetNum(int32(Num));
	return ReadExactly(Buffer.GetData(), Num);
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
	if (!ReadU32(Length) || !ReadBytes(Scratch, Length))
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
	if (AtEnd())
	{
		// The end of the last record is the end of the file.
		if (File != nullptr)
		{
			std::fclose(File);
			File = nullptr;
		}
		return false;
	}
	OutRecord.ChannelName.Reset();
	uint32 FieldCount = 0;
	if (!ReadText(OutRecord.LoggerName) || !ReadText(OutRecord.EventName) || !ReadU32(FieldCount))
	{
		return false;
	}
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
	if (!ReadU32(AttachmentLength) || !ReadBytes(OutRecord.Attachment, AttachmentLength))
	{
		return false;
	}
	++RecordCount;
	return true;
}
