// Reassembly of snapshot packets from trace records and files.

#include "Debug/BtSnapshotReader.h"

#include "Trace/FileTraceReader.h"
#include "Trace/TraceSink.h"

#include <utility>

namespace
{
	/** The field of that name when it has the type, else null. */
	const FTraceFieldValue* FindTypedField(const FTraceEventRecord& Record, const TCHAR* Name, ETraceFieldType Type)
	{
		// A field of another type counts as missing, so callers read AsUInt64 or AsUInt32 only
		// from a field that has that type.
		const FTraceFieldValue* Value = Record.FindField(Name);
		return Value != nullptr && Value->GetType() == Type ? Value : nullptr;
	}

	// Compares everything but the packet number, which the caller has already matched.
	bool IsSamePacket(const FBtSnapshotPacketInfo& A, const FBtSnapshotPacketInfo& B)
	{
		return A.Cycle == B.Cycle && A.OwnerId == B.OwnerId && A.ComponentId == B.ComponentId && A.Total == B.Total;
	}
}

FBtSnapshotReader::FBtSnapshotReader(FPacketCallback InOnPacket, FProblemCallback InOnProblem)
	: OnPacket(std::move(InOnPacket)), OnProblem(std::move(InOnProblem))
{
}

// The counter goes up before the callback runs, so a callback that reads the counts finds this
// problem included.
void FBtSnapshotReader::Report(const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem)
{
	switch (Problem)
	{
	case EBtSnapshotReadProblem::MalformedChunk:
		++MalformedChunks;
		break;
	case EBtSnapshotReadProblem::Incomplete:
		++IncompletePackets;
		break;
	case EBtSnapshotReadProblem::Undecodable:
		++UndecodablePackets;
		break;
	}
	if (OnProblem)
	{
		OnProblem(Info, Problem);
	}
}

// Returns true for every snapshot event, even a malformed one, and false only for records of other
// events.
bool FBtSnapshotReader::AddRecord(const FTraceEventRecord& Record)
{
	if (Record.LoggerName != TEXT("KXBehaviorTree") || Record.EventName != TEXT("Snapshot"))
	{
		return false;
	}
	const FTraceFieldValue* Cycle = FindTypedField(Record, TEXT("Cycle"), ETraceFieldType::UInt64);
	const FTraceFieldValue* OwnerId = FindTypedField(Record, TEXT("OwnerId"), ETraceFieldType::UInt64);
	const FTraceFieldValue* ComponentId = FindTypedField(Record, TEXT("ComponentId"), ETraceFieldType::UInt64);
	const FTraceFieldValue* Packet = FindTypedField(Record, TEXT("Packet"), ETraceFieldType::UInt64);
	const FTraceFieldValue* Offset = FindTypedField(Record, TEXT("Offset"), ETraceFieldType::UInt32);
	const FTraceFieldValue* Total = FindTypedField(Record, TEXT("Total"), ETraceFieldType::UInt32);
	FBtSnapshotChunk Chunk;
	// Absent fields become 0 here only so that the report below can still carry the fields that
	// were readable.
	Chunk.Info.Cycle = Cycle != nullptr ? Cycle->AsUInt64() : 0;
	Chunk.Info.OwnerId = OwnerId != nullptr ? OwnerId->AsUInt64() : 0;
	Chunk.Info.ComponentId = ComponentId != nullptr ? ComponentId->AsUInt64() : 0;
	Chunk.Info.Packet = Packet != nullptr ? Packet->AsUInt64() : 0;
	Chunk.Info.Total = Total != nullptr ? Total->AsUInt32() : 0;
	if (Cycle == nullptr || OwnerId == nullptr || ComponentId == nullptr || Packet == nullptr || Offset == nullptr || Total == nullptr)
	{
		Report(Chunk.Info, EBtSnapshotReadProblem::MalformedChunk);
		return true;
	}
	Chunk.Offset = Offset->AsUInt32();
	// Data only views the record's attachment; AddChunk copies the bytes out before it returns.
	Chunk.Data = TArrayView<const uint8>(Record.Attachment.GetData(), Record.Attachment.Num());
	AddChunk(Chunk);
	return true;
}

// The returned pointer points into Pending, so it holds only until that array next grows or loses
// an entry.
FBtSnapshotReader::FPendingPacket* FBtSnapshotReader::FindOrStartPacket(const FBtSnapshotPacketInfo& Info)
{
	if (FPendingPacket* Existing = Pending.FindByPredicate([&Info](const FPendingPacket& Packet) { return Packet.Info.Packet == Info.Packet; }))
	{
		return Existing;
	}
	if (Pending.Num() >= MaxPendingPackets)
	{
		// The oldest packet waited longest; its missing chunks are not coming.
		const FBtSnapshotPacketInfo Oldest = Pending[0].Info;
		Pending.RemoveAt(0);
		Report(Oldest, EBtSnapshotReadProblem::Incomplete);
	}
	FPendingPacket& Started = Pending.AddDefaulted_GetRef();
	Started.Info = Info;
	// Sized in full at once, so chunks can be copied to their offsets in whatever order they
	// arrive. AddChunk has already bounded Total.
	Started.Bytes.SetNum(int32(Info.Total));
	return &Started;
}

void FBtSnapshotReader::AddChunk(const FBtSnapshotChunk& Chunk)
{
	const uint32 Total = Chunk.Info.Total;
	// Summed in 64 bits because a 32-bit sum could wrap: offset 4294967295 plus 2 bytes would give
	// 1 and pass the bounds check.
	const uint64 End = uint64(Chunk.Offset) + uint64(Chunk.Data.Num());
	if (Total == 0 || Total > uint32(FBtDebugCapture::MaxPacketBytes) || Chunk.Data.IsEmpty() || End > Total)
	{
		Report(Chunk.Info, EBtSnapshotReadProblem::MalformedChunk);
		return;
	}
	FPendingPacket* Packet = Pending.FindByPredicate([&Chunk](const FPendingPacket& Candidate) { return Candidate.Info.Packet == Chunk.Info.Packet; });
	if (Packet != nullptr && !IsSamePacket(Packet->Info, Chunk.Info))
	{
		Report(Chunk.Info, EBtSnapshotReadProblem::MalformedChunk);
		return;
	}
	// Ranges are half-open: after a stored 0 to 100, a chunk from 100 to 200 passes because 100 <
	// 100 is false, while one from 99 overlaps. A repeated chunk overlaps itself and is refused,
	// which keeps Received from counting bytes twice.
	const bool bOverlaps = Packet != nullptr && Packet->Chunks.ContainsByPredicate([&Chunk, End](const TPair<uint32, uint32>& Range) {
		return Chunk.Offset < Range.Value && Range.Key < End;
	});
	if (bOverlaps)
	{
		Report(Chunk.Info, EBtSnapshotReadProblem::MalformedChunk);
		return;
	}
	// A packet is started only after its chunk has passed the checks, so a malformed chunk never
	// evicts a pending one.
	if (Packet == nullptr)
	{
		Packet = FindOrStartPacket(Chunk.Info);
	}
	std::copy(Chunk.Data.begin(), Chunk.Data.end(), Packet->Bytes.GetData() + Chunk.Offset);
	Packet->Chunks.Add({Chunk.Offset, uint32(End)});
	Packet->Received += uint32(Chunk.Data.Num());
	// Chunks never overlap, so once as many bytes arrived as the packet holds, all of it is there.
	if (Packet->Received == Total)
	{
		// The index comes from the pointer's distance to the array start. Complete removes the
		// entry, so Packet must not be used afterwards.
		Complete(int32(Packet - Pending.GetData()));
	}
}

void FBtSnapshotReader::Complete(int32 PendingIndex)
{
	// Moved out and removed before any callback runs, so a callback that feeds in more chunks
	// cannot disturb this packet.
	FPendingPacket Packet = std::move(Pending[PendingIndex]);
	Pending.RemoveAt(PendingIndex);
	if (!FBtDebugCapture::Decode(TArrayView<const uint8>(Packet.Bytes.GetData(), Packet.Bytes.Num()), Decoded))
	{
		Report(Packet.Info, EBtSnapshotReadProblem::Undecodable);
		return;
	}
	++DecodedPackets;
	if (OnPacket)
	{
		OnPacket(Packet.Info, Decoded);
	}
}

void FBtSnapshotReader::Finish()
{
	// The list is detached first, so chunks added by a problem callback go to the emptied Pending
	// and not to the array being walked.
	TArray<FPendingPacket> Abandoned = std::move(Pending);
	Pending.Reset();
	for (const FPendingPacket& Packet : Abandoned)
	{
		Report(Packet.Info, EBtSnapshotReadProblem::Incomplete);
	}
}

bool FBtSnapshotReader::ReadTraceFile(const FString& Path)
{
	FFileTraceReader File(Path);
	FTraceEventRecord Record;
	while (File.ReadNext(Record))
	{
		AddRecord(Record);
	}
	// Runs after a read error too, so packets cut off by it are reported as incomplete. Those
	// completed earlier have already been delivered, even when the result is false.
	Finish();
	return !File.HasError();
}
