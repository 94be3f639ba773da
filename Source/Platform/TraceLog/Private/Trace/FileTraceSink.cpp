// The trace file sink: records encoded on the sending thread, written plain or handed to a frame compressor.
#include "Trace/FileTraceSink.h"

#include "Serialization/MemoryWriter.h"
#include "Trace/Trace.h"
#include "TraceFileFrames.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if KX_TRACE_ZSTD
#include <zstd.h>
#endif

namespace
{
	void WriteUtf8(FArchive& Ar, std::u16string_view Text)
	{
		// The prefix counts UTF-8 bytes, not characters: "é" is one UTF-16 unit but gives Length
		// 2.
		const FTCHARToUTF8 Utf8(Text);
		uint32 Length = uint32(Utf8.Length());
		Ar << Length;
		Ar.Serialize(const_cast<char*>(Utf8.Get()), Length);
	}

	void WriteValue(FArchive& Ar, const FTraceFieldValue& Value)
	{
		// Writes no type tag itself; ReceiveEvent puts the type byte just before, and a reader
		// needs it to know the width of the value.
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

#if KX_TRACE_ZSTD
/**
 * Gathers whole records into blocks on the sending thread and compresses each full block into one
 * frame on its own thread, in order (layout in TraceFileFrames.h). At most MaxWaitingBlocks wait
 * at a time, which bounds the memory held when the disk or the compressor falls behind; the
 * buffers are reused, so steady writing allocates nothing.
 */
struct FFileTraceSink::FCompressor
{
	static constexpr size_t BlockBytes = TraceFileFrames::FrameBytes;
	static constexpr size_t MaxWaitingBlocks = 8;
	/** Fast, and still a twentieth or less of a typical trace's size. */
	static constexpr int Level = 3;

	FCompressor(std::FILE* InFile, std::atomic<int64>& InBytesWritten, std::atomic<bool>& InError)
		: File(InFile), BytesWritten(InBytesWritten), bError(InError)
	{
		Filling.reserve(BlockBytes);
		Worker = std::thread([this] { Run(); });
	}

	~FCompressor() { Stop(); }

	/** Appends one whole record: a frame never ends inside a record. */
	void Append(const uint8* Data, size_t Num)
	{
		Unwritten.fetch_add(int64(Num), std::memory_order_relaxed);
		Filling.insert(Filling.end(), Data, Data + Num);
		if (Filling.size() >= BlockBytes)
		{
			HandOver();
		}
	}

	/** Returns once every byte appended so far is in the file. */
	void Drain()
	{
		HandOver();
		std::unique_lock Lock(Mutex);
		Changed.wait(Lock, [this] { return Waiting.empty() && !bWriting; });
	}

	void Stop()
	{
		if (!Worker.joinable())
		{
			return;
		}
		HandOver();
		{
			std::lock_guard Lock(Mutex);
			bStopping = true;
		}
		Changed.notify_all();
		Worker.join();
	}

	/** The most the frames of Unwritten plus More record bytes can take in the file, the end mark included. */
	int64 SizeBoundOf(int64 More) const
	{
		const int64 Plain = Unwritten.load(std::memory_order_relaxed) + More;
		// Each frame adds its length field and at most a header and a checksum of a few bytes.
		const int64 Frames = Plain / int64(BlockBytes) + 2;
		return int64(ZSTD_COMPRESSBOUND(size_t(Plain))) + Frames * 32 + 4;
	}

private:
	void HandOver()
	{
		if (Filling.empty())
		{
			return;
		}
		std::unique_lock Lock(Mutex);
		Changed.wait(Lock, [this] { return Waiting.size() < MaxWaitingBlocks; });
		Waiting.push_back(std::move(Filling));
		if (Spare.empty())
		{
			Filling = std::vector<uint8>();
			Filling.reserve(BlockBytes);
		}
		else
		{
			Filling = std::move(Spare.back());
			Spare.pop_back();
		}
		Lock.unlock();
		Changed.notify_all();
	}

	void Run()
	{
		ZSTD_CCtx* const Context = ZSTD_createCCtx();
		if (Context != nullptr)
		{
			// The checksum lets the reader skip a damaged frame instead of passing on its bytes.
			ZSTD_CCtx_setParameter(Context, ZSTD_c_compressionLevel, Level);
			ZSTD_CCtx_setParameter(Context, ZSTD_c_checksumFlag, 1);
		}
		std::vector<uint8> Frame(4 + ZSTD_compressBound(BlockBytes));
		std::vector<uint8> Block;
		std::unique_lock Lock(Mutex);
		for (;;)
		{
			Changed.wait(Lock, [this] { return !Waiting.empty() || bStopping; });
			if (Waiting.empty())
			{
				break;
			}
			Block = std::move(Waiting.front());
			Waiting.erase(Waiting.begin());
			bWriting = true;
			Lock.unlock();
			Changed.notify_all();
			WriteFrame(Context, Block, Frame);
			Unwritten.fetch_sub(int64(Block.size()), std::memory_order_relaxed);
			Block.clear();
			Lock.lock();
			Spare.push_back(std::move(Block));
			bWriting = false;
			Changed.notify_all();
		}
		Lock.unlock();
		ZSTD_freeCCtx(Context);
	}

	void WriteFrame(ZSTD_CCtx* Context, const std::vector<uint8>& Block, std::vector<uint8>& Frame)
	{
		if (bError.load(std::memory_order_relaxed))
		{
			return;
		}
		if (Frame.size() < 4 + ZSTD_compressBound(Block.size()))
		{
			// Only a record larger than a whole block gets here.
			Frame.resize(4 + ZSTD_compressBound(Block.size()));
		}
		const size_t Size = Context == nullptr ? 0 : ZSTD_compress2(Context, Frame.data() + 4, Frame.size() - 4, Block.data(), Block.size());
		if (Context == nullptr || ZSTD_isError(Size) || Block.size() > TraceFileFrames::MaxFrameBytes)
		{
			bError.store(true, std::memory_order_relaxed);
			return;
		}
		const uint32 Length = uint32(Size);
		for (int Byte = 0; Byte < 4; ++Byte)
		{
			Frame[Byte] = uint8(Length >> (8 * Byte));
		}
		if (std::fwrite(Frame.data(), 1, Size + 4, File) != Size + 4)
		{
			bError.store(true, std::memory_order_relaxed);
			return;
		}
		BytesWritten.fetch_add(int64(Size + 4), std::memory_order_relaxed);
	}

	/** Record bytes appended and not yet in the file. */
	std::atomic<int64> Unwritten{0};
	std::FILE* const File;
	std::atomic<int64>& BytesWritten;
	std::atomic<bool>& bError;
	/** The block the sending thread appends to. */
	std::vector<uint8> Filling;
	/** Guarded by Mutex: full blocks in order, emptied buffers for reuse, and the worker's state. */
	std::mutex Mutex;
	std::condition_variable Changed;
	std::vector<std::vector<uint8>> Waiting;
	std::vector<std::vector<uint8>> Spare;
	bool bWriting = false;
	bool bStopping = false;
	std::thread Worker;
};

bool FFileTraceSink::IsCompressionAvailable()
{
	return true;
}
#else
/** Never created: a build without zstd writes plain files only. */
struct FFileTraceSink::FCompressor
{
	void Append(const uint8*, size_t) {}
	void Drain() {}
	void Stop() {}
	int64 SizeBoundOf(int64 More) const { return More; }
};

bool FFileTraceSink::IsCompressionAvailable()
{
	return false;
}
#endif

ETraceFileCompression FFileTraceSink::DefaultCompression()
{
	return IsCompressionAvailable() ? ETraceFileCompression::Zstd : ETraceFileCompression::None;
}

FFileTraceSink::FFileTraceSink(const FString& Path, ETraceFileCompression Compression)
{
	if (Compression == ETraceFileCompression::Zstd && !IsCompressionAvailable())
	{
		bError = true;
		return;
	}
	File = std::fopen(Path.ToUTF8().c_str(), "wb");
	if (File == nullptr)
	{
		bError = true;
		return;
	}
#if KX_TRACE_ZSTD
	if (Compression == ETraceFileCompression::Zstd)
	{
		const uint8 Header[8] = {0x4B, 0x58, 0x54, 0x5A, uint8(TraceFileFrames::Version), 0, 0, 0};
		static_assert(TraceFileFrames::CompressedMagic == 0x5A54584B && TraceFileFrames::Version < 256);
		if (std::fwrite(Header, 1, sizeof(Header), File) != sizeof(Header))
		{
			bError = true;
			Close();
			return;
		}
		BytesWritten = sizeof(Header);
		Compressor = std::make_unique<FCompressor>(File, BytesWritten, bError);
	}
#endif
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
	if (File == nullptr)
	{
		return;
	}
	if (Compressor != nullptr)
	{
		Compressor->Drain();
	}
	if (std::fflush(File) != 0 || HasError())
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
	if (Compressor != nullptr)
	{
		// The worker writes the last frames before the file is closed under it; a zero length then
		// tells readers that the file ends here rather than where a run broke off.
		Compressor->Stop();
		Compressor.reset();
		const uint8 EndOfFrames[4] = {};
		if (!HasError() && std::fwrite(EndOfFrames, 1, sizeof(EndOfFrames), File) == sizeof(EndOfFrames))
		{
			BytesWritten.fetch_add(sizeof(EndOfFrames), std::memory_order_relaxed);
		}
		else
		{
			bError = true;
		}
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
	// Without the reset, bytes of an earlier record could stay in the buffer and be written again.
	Record.Reset();
	FMemoryWriter Writer(Record);
	WriteUtf8(Writer, Event.Definition.GetLoggerName().GetView());
	WriteUtf8(Writer, Event.Definition.GetEventName().GetView());
	// Logger "Net", event "Tick" and one UInt32 field "Id" without an attachment take 7 + 8 + 4 +
	// (6 + 1 + 4) + 4 = 34 bytes.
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

int64 FFileTraceSink::GetSizeBoundAfter(int64 MoreRecordBytes) const
{
	return GetBytesWritten() + (Compressor != nullptr ? Compressor->SizeBoundOf(MoreRecordBytes) : MoreRecordBytes);
}

void FFileTraceSink::WriteBytes(const TArray<uint8>& Bytes)
{
	if (File == nullptr)
	{
		return;
	}
	BytesReceived += Bytes.Num();
	if (Compressor != nullptr)
	{
		Compressor->Append(Bytes.GetData(), size_t(Bytes.Num()));
		if (HasError())
		{
			Close();
		}
		return;
	}
	if (std::fwrite(Bytes.GetData(), 1, size_t(Bytes.Num()), File) != size_t(Bytes.Num()))
	{
		bError = true;
		Close();
		return;
	}
	BytesWritten.fetch_add(Bytes.Num(), std::memory_order_relaxed);
}
