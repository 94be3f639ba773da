// Reading trace files, packet folders and packet streams into decoded snapshots.

#include "InspectInput.h"

#include "Trace/FileTraceReader.h"
#include "Trace/FileTraceSink.h"
#include "Trace/TraceSink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace
{
	std::string Plural(int64 Count, const char* Singular, const char* PluralForm)
	{
		return std::to_string(Count) + " " + (Count == 1 ? Singular : PluralForm);
	}

	// Building the value by shifts gives the same result on any host byte order: the bytes 10 01
	// 00 00 (hex) give 16 + 256 = 272. Each byte is widened first so that the top one isn't
	// shifted into a sign bit.
	uint32 ReadLittleEndian32(const uint8 Bytes[4])
	{
		return uint32(Bytes[0]) | uint32(Bytes[1]) << 8 | uint32(Bytes[2]) << 16 | uint32(Bytes[3]) << 24;
	}
}

std::string FInspectProblems::Describe() const
{
	// The input error leads, then each counter that isn't zero; with no problems at all the line
	// comes out empty.
	std::vector<std::string> Parts;
	if (!InputError.empty())
	{
		Parts.push_back(InputError);
	}
	if (UndecodablePackets > 0)
	{
		Parts.push_back(Plural(UndecodablePackets, "undecodable packet", "undecodable packets") + " skipped");
	}
	if (IncompletePackets > 0)
	{
		Parts.push_back(Plural(IncompletePackets, "incomplete packet", "incomplete packets") + " skipped");
	}
	if (MalformedChunks > 0)
	{
		Parts.push_back(Plural(MalformedChunks, "malformed chunk", "malformed chunks") + " skipped");
	}
	std::string Line;
	for (const std::string& Part : Parts)
	{
		Line += (Line.empty() ? "" : "; ") + Part;
	}
	return Line;
}

// Keeps the first reason given, and returns false so that a reader can report and leave in one
// statement.
bool FInspectInput::Fail(std::string Why)
{
	if (Problems.InputError.empty())
	{
		Problems.InputError = std::move(Why);
	}
	return false;
}

std::string FInspectInput::FindObjectPath(uint64 ObjectId) const
{
	const auto Found = ObjectPaths.find(ObjectId);
	return Found != ObjectPaths.end() ? Found->second : std::string();
}

bool FInspectInput::Read(const FSnapshotCallback& OnSnapshot, const FProblemCallback& OnProblem)
{
	if (Path == "-")
	{
		return ReadPacketStream(OnSnapshot, OnProblem);
	}
	std::error_code Error;
	// The error_code form returns false for a missing path instead of throwing, so such a path
	// goes on to the trace reader, which reports that it cannot open it.
	if (std::filesystem::is_directory(Path, Error))
	{
		return ReadPacketFolder(OnSnapshot, OnProblem);
	}
	// The problem is counted before it is forwarded, so a callback that looks at GetProblems
	// already sees it included. Capturing OnProblem by reference works because the reader lives no
	// longer than this call.
	FBtSnapshotReader Reader(OnSnapshot, [this, &OnProblem](const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem) {
		switch (Problem)
		{
		case EBtSnapshotReadProblem::MalformedChunk:
			++Problems.MalformedChunks;
			break;
		case EBtSnapshotReadProblem::Incomplete:
			++Problems.IncompletePackets;
			break;
		case EBtSnapshotReadProblem::Undecodable:
			++Problems.UndecodablePackets;
			break;
		}
		// OnProblem may be left out, and calling an empty std::function throws.
		if (OnProblem)
		{
			OnProblem(Info, Problem);
		}
	});
	return ReadTraceFile(Reader);
}

bool FInspectInput::ReadTraceFile(FBtSnapshotReader& Reader)
{
	// The header is checked first, so that a missing file and a file of another kind get their
	// own message rather than "damaged".
	FFileTraceReader File(FString(Path.c_str()));
	switch (File.GetError())
	{
	case ETraceFileError::CannotOpen:
		return Fail("cannot open: " + std::string(std::strerror(errno)));
	case ETraceFileError::NotATrace:
		return Fail("not a trace file (it does not start with the KXTR header)");
	case ETraceFileError::UnsupportedVersion:
		return Fail("trace file version " + std::to_string(File.GetVersion()) + " is not supported (expected " +
					std::to_string(FFileTraceSink::Version) + ")");
	case ETraceFileError::NoCompressionSupport:
		return Fail("the trace file is compressed, and this kxbt-inspect was built without zstd (install libzstd-dev and rebuild)");
	default:
		break;
	}
	FTraceEventRecord Record;
	while (File.ReadNext(Record))
	{
		// A record the snapshot reader takes goes no further; only the rest are tried as frame or
		// object records. Snapshot callbacks are given to this reader, so file order decides which
		// world time and object paths are known when one runs.
		if (Reader.AddRecord(Record))
		{
			continue;
		}
		if (Record.LoggerName == TEXT("KXWorld") && Record.EventName == TEXT("Frame"))
		{
			// Trace fields are integers: the world sends its time in whole microseconds.
			const FTraceFieldValue* Micros = Record.FindField(TEXT("WorldMicroseconds"));
			if (Micros != nullptr && Micros->GetType() == ETraceFieldType::UInt64)
			{
				// 1500000 microseconds become 1.5 seconds. The value stays until the next frame
				// record replaces it.
				WorldTime = double(Micros->AsUInt64()) / 1e6;
			}
			continue;
		}
		if (Record.LoggerName == TEXT("Object") && Record.EventName == TEXT("Object"))
		{
			const FTraceFieldValue* Id = Record.FindField(TEXT("Id"));
			const FTraceFieldValue* ObjectPath = Record.FindField(TEXT("Path"));
			if (Id != nullptr && ObjectPath != nullptr && Id->GetType() == ETraceFieldType::UInt64)
			{
				// A later record with the same id replaces the path. Folders and streams don't
				// fill this map, so FindObjectPath gives an empty string for them.
				ObjectPaths[Id->AsUInt64()] = ObjectPath->AsString().ToUTF8();
			}
		}
	}
	// Finish comes before the error check so that the reader is also closed off when the file is
	// damaged.
	Reader.Finish();
	if (File.HasError())
	{
		return Fail("cut short or damaged after " + Plural(File.GetRecordCount(), "record", "records"));
	}
	return true;
}

void FInspectInput::DecodeRawPacket(const TArray<uint8>& Bytes, uint64 Number, const FSnapshotCallback& OnSnapshot, const FProblemCallback& OnProblem)
{
	FBtSnapshotPacketInfo Info;
	Info.Packet = Number;
	Info.Total = uint32(Bytes.Num());
	// Decoded is a member reused for every raw packet, so a callback that wants to keep a snapshot
	// must copy it. A packet that fails to decode is counted and skipped without ending the read.
	if (!FBtDebugCapture::Decode(TArrayView<const uint8>(Bytes.GetData(), Bytes.Num()), Decoded))
	{
		++Problems.UndecodablePackets;
		if (OnProblem)
		{
			OnProblem(Info, EBtSnapshotReadProblem::Undecodable);
		}
		return;
	}
	OnSnapshot(Info, Decoded);
}

bool FInspectInput::ReadPacketFolder(const FSnapshotCallback& OnSnapshot, const FProblemCallback& OnProblem)
{
	std::vector<std::filesystem::path> Files;
	std::error_code Error;
	for (const std::filesystem::directory_entry& Entry : std::filesystem::directory_iterator(Path, Error))
	{
		// The comparison is exact, so a file ending in ".BIN" is passed over.
		if (Entry.path().extension() == ".bin")
		{
			Files.push_back(Entry.path());
		}
	}
	// A folder that can't be opened makes the loop run zero times, so this test must come before
	// the one for an empty list, or the wrong reason would be given.
	if (Error)
	{
		return Fail("cannot list the folder: " + Error.message());
	}
	if (Files.empty())
	{
		return Fail("the folder holds no .bin packet files");
	}
	// Directory order is unspecified, and packets are numbered by position. Names compare as text,
	// so "10.bin" comes before "2.bin" unless numbers are padded with zeros.
	std::sort(Files.begin(), Files.end());
	TArray<uint8> Bytes;
	uint64 Number = 0;
	for (const std::filesystem::path& File : Files)
	{
		++Number;
		std::FILE* Stream = std::fopen(File.c_str(), "rb");
		if (Stream == nullptr)
		{
			return Fail("cannot open " + File.filename().string() + ": " + std::strerror(errno));
		}
		// One byte past the limit is enough to know a file is too long for a packet.
		Bytes.SetNum(FBtDebugCapture::MaxPacketBytes + 1);
		const size_t Got = std::fread(Bytes.GetData(), 1, size_t(Bytes.Num()), Stream);
		std::fclose(Stream);
		// Shrinks the buffer to what was read, which is why it is set to full size again for each
		// file.
		Bytes.SetNum(int32(Got));
		DecodeRawPacket(Bytes, Number, OnSnapshot, OnProblem);
	}
	return true;
}

bool FInspectInput::ReadPacketStream(const FSnapshotCallback& OnSnapshot, const FProblemCallback& OnProblem)
{
	TArray<uint8> Bytes;
	uint64 Number = 0;
	for (;;)
	{
		uint8 Length[4] = {};
		const size_t Got = std::fread(Length, 1, sizeof(Length), stdin);
		// Ending exactly between two packets is the normal end of a stream. One to three length
		// bytes, or a read error, fall through to the failure below.
		if (Got == 0 && std::feof(stdin))
		{
			return true;
		}
		if (Got < sizeof(Length))
		{
			return Fail("the packet stream is cut short after " + Plural(int64(Number), "packet", "packets"));
		}
		const uint32 Size = ReadLittleEndian32(Length);
		if (Size == 0 || Size > uint32(FBtDebugCapture::MaxPacketBytes))
		{
			// Without a trustworthy length the next packet cannot be found.
			return Fail("packet " + std::to_string(Number + 1) + " of the stream claims " + std::to_string(Size) + " bytes");
		}
		// The limit check above also ensures that the size fits int32 here.
		Bytes.SetNum(int32(Size));
		if (std::fread(Bytes.GetData(), 1, Size, stdin) < Size)
		{
			++Problems.IncompletePackets;
			return Fail("the packet stream is cut short inside packet " + std::to_string(Number + 1));
		}
		// Number counts the packets read in full, so the messages above use Number + 1 for the one
		// in progress. An undecodable packet doesn't stop the loop, since its length already told
		// where the next one starts.
		DecodeRawPacket(Bytes, ++Number, OnSnapshot, OnProblem);
	}
}
