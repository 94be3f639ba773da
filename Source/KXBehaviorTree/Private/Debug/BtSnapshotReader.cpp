// Reassembly of snapshot packets from trace records and files.

#include "Debug/BtSnapshotReader.h"

#include "Trace/FileTraceReader.h"
#include "Trace/TraceSink.h"

#include <algorithm>
#include <utility>

namespace
{
	/** The field of that name when it has the type, else null. */
	const FTraceFieldValue* FindTypedField(const FTraceEventRecord& Record, const TCHAR* Name, ETraceFieldType Type)
	{
		const FTraceFieldValue* Value = Record.FindField(Name);
		return Value != nullptr && Value->GetType() == Type ? Value : nullptr;
	}

	// FindPacket has already matched the packet number, so this compares the remaining identity
	// fields. Total matters most: AddChunk checks a chunk's range against the chunk's own Total,
	// which bounds the pending packet only when both totals agree.
	bool IsSamePacket(const FBtSnapshotPacketInfo& A, const FBtSnapshotPacketInfo& B)
	{
		return A.Cycle == B.Cycle && A.OwnerId == B.OwnerId && A.ComponentId == B.ComponentId && A.Total == B.Total;
	}
}

FBtSnapshotReader::FBtSnapshotReader(FPacketCallback InOnPacket, FProblemCallback InOnProblem)
	: OnPacket(std::move(InOnPacket)), OnProblem(std::move(InOnProblem))
{
	Pending.Reserve(MaxPendingPackets);
}

// Raises the matching counter before the callback runs, so a callback that reads the counters sees
// this problem included.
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

// True means the record was a snapshot chunk and has been dealt with, even when it was malformed;
// false means it belongs to some other event.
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
	// Absent or mistyped fields become zero, so a malformed report still carries whatever could be
	// read.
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
	// Only a view of the record's attachment; AddChunk copies the bytes before it returns, so the
	// caller may reuse the record.
	Chunk.Data = TArrayView<const uint8>(Record.Attachment.GetData(), Record.Attachment.Num());
	AddChunk(Chunk);
	return true;
}

bool FBtSnapshotReader::FPendingPacket::Overlaps(uint32 Offset, uint32 End) const
{
	for (int32 Index = 0; Index < RunCount; ++Index)
	{
		// Both ranges are half-open, so touching is not overlapping: a run covering 0 to 100
		// accepts a chunk that starts at 100.
		if (Offset < Runs[Index].Offset + Runs[Index].Size && Runs[Index].Offset < End)
		{
			return true;
		}
	}
	return false;
}

// Bytes are stored in arrival order, so only the last run can grow. Chunks of 100 bytes arriving
// at offsets 0, 200 and 100 make three runs, although they touch.
bool FBtSnapshotReader::FPendingPacket::ExtendsLastRun(uint32 Offset) const
{
	// The last run always ends where the received bytes end.
	return RunCount > 0 && Runs[RunCount - 1].Offset + Runs[RunCount - 1].Size == Offset;
}

int64 FBtSnapshotReader::GetPendingBytes() const
{
	int64 Bytes = 0;
	for (const FPendingPacket& Packet : Pending)
	{
		// Counts reserved capacity, not received bytes, because the limit in MakeRoom is on memory
		// held.
		Bytes += Packet.Bytes.Max();
	}
	return Bytes;
}

int32 FBtSnapshotReader::FindPacket(uint64 Packet) const
{
	return Pending.IndexOfByPredicate([Packet](const FPendingPacket& Candidate) { return Candidate.Info.Packet == Packet; });
}

// New packets go to the end, which keeps Pending in order of age; EvictOldest relies on that.
int32 FBtSnapshotReader::StartPacket(const FBtSnapshotPacketInfo& Info)
{
	if (Pending.Num() >= MaxPendingPackets)
	{
		EvictOldest(-1);
	}
	Pending.AddDefaulted_GetRef().Info = Info;
	return Pending.Num() - 1;
}

// Drops the oldest packet other than KeepIndex and returns where the kept one now sits: keeping 3
// removes 0 and returns 2, keeping 0 removes 1 and returns 0. Keeping 0 needs a second packet to
// remove.
int32 FBtSnapshotReader::EvictOldest(int32 KeepIndex)
{
	// The oldest packet waited longest; its missing chunks are not coming.
	const int32 Oldest = KeepIndex == 0 ? 1 : 0;
	const FBtSnapshotPacketInfo Info = Pending[Oldest].Info;
	Pending.RemoveAt(Oldest);
	Report(Info, EBtSnapshotReadProblem::Incomplete);
	return Oldest < KeepIndex ? KeepIndex - 1 : KeepIndex;
}

// May evict other packets, so the caller must go on with the returned index. With a total of 1000
// and chunks of 300, the capacity asked for is 300, then 600, then 1000 (doubling to 1200 is
// capped).
int32 FBtSnapshotReader::MakeRoom(int32 PendingIndex, uint32 Size)
{
	const FPendingPacket& Packet = Pending[PendingIndex];
	const int64 Held = Packet.Bytes.Max();
	const int64 Needed = int64(Packet.Bytes.Num()) + Size;
	if (Needed <= Held)
	{
		return PendingIndex;
	}
	// The first chunk gets exactly its bytes, so a packet that never gets more costs only those;
	// later growth doubles, capped at the packet's size, so copying stays linear.
	const int64 NewMax = std::min(int64(Packet.Info.Total), std::max(Needed, 2 * Held));
	// The pending sum already includes Held, so only the growth is added. The loop ends once this
	// packet is alone, which then gets its room whatever the limit.
	while (GetPendingBytes() + (NewMax - Held) > MaxPendingBytes && Pending.Num() > 1)
	{
		PendingIndex = EvictOldest(PendingIndex);
	}
	Pending[PendingIndex].Bytes.Reserve(int32(NewMax));
	return PendingIndex;
}

void FBtSnapshotReader::AddChunk(const FBtSnapshotChunk& Chunk)
{
	const uint32 Total = Chunk.Info.Total;
	const uint32 Size = uint32(Chunk.Data.Num());
	// Summed in 64 bits, since offset 4294967290 plus 10 bytes would wrap to 4 in 32 bits and pass
	// the range check.
	const uint64 End = uint64(Chunk.Offset) + Size;
	if (Total == 0 || Total > uint32(FBtDebugCapture::MaxPacketBytes) || Size == 0 || End > Total)
	{
		Report(Chunk.Info, EBtSnapshotReadProblem::MalformedChunk);
		return;
	}
	int32 PendingIndex = FindPacket(Chunk.Info.Packet);
	if (PendingIndex != INDEX_NONE)
	{
		const FPendingPacket& Packet = Pending[PendingIndex];
		// The run limit stops only chunks that need a new run; one that extends the last run is
		// still accepted. A rejected chunk leaves the pending packet as it was.
		const bool bStartsRun = !Packet.ExtendsLastRun(Chunk.Offset);
		if (!IsSamePacket(Packet.Info, Chunk.Info) || Packet.Overlaps(Chunk.Offset, uint32(End)) ||
			(bStartsRun && Packet.RunCount == MaxRunsPerPacket))
		{
			Report(Chunk.Info, EBtSnapshotReadProblem::MalformedChunk);
			return;
		}
	}
	else
	{
		PendingIndex = StartPacket(Chunk.Info);
	}
	PendingIndex = MakeRoom(PendingIndex, Size);
	// Taken only now, because an eviction in MakeRoom shifts the elements.
	FPendingPacket& Packet = Pending[PendingIndex];
	if (Packet.ExtendsLastRun(Chunk.Offset))
	{
		Packet.Runs[Packet.RunCount - 1].Size += Size;
	}
	else
	{
		// Must come before the append: Received() is then the position in Bytes where this chunk
		// will start.
		Packet.Runs[Packet.RunCount++] = {Chunk.Offset, Size, Packet.Received()};
	}
	Packet.Bytes.Append(Chunk.Data.GetData(), int32(Size));
	// Chunks never overlap, so once as many bytes arrived as the packet holds, all of it is there.
	if (Packet.Received() == Total)
	{
		Complete(PendingIndex);
	}
}

// The packet leaves Pending before decoding, so it is gone whether or not that succeeds.
void FBtSnapshotReader::Complete(int32 PendingIndex)
{
	FPendingPacket Packet = std::move(Pending[PendingIndex]);
	Pending.RemoveAt(PendingIndex);
	TArrayView<const uint8> Bytes(Packet.Bytes.GetData(), Packet.Bytes.Num());
	if (Packet.RunCount > 1)
	{
		// Sorting by offset gives packet order, while Position still finds the stored bytes. If
		// 100 to 200 arrived before 0 to 100, the copy takes position 100 first, then 0. A single
		// run is already in order and skips this.
		std::sort(Packet.Runs.begin(), Packet.Runs.begin() + Packet.RunCount, [](const FRun& A, const FRun& B) { return A.Offset < B.Offset; });
		Assembled.Reset();
		for (int32 Index = 0; Index < Packet.RunCount; ++Index)
		{
			Assembled.Append(Packet.Bytes.GetData() + Packet.Runs[Index].Position, int32(Packet.Runs[Index].Size));
		}
		Bytes = TArrayView<const uint8>(Assembled.GetData(), Assembled.Num());
	}
	if (!FBtDebugCapture::Decode(Bytes, Decoded))
	{
		Report(Packet.Info, EBtSnapshotReadProblem::Undecodable);
		return;
	}
	++DecodedPackets;
	if (OnPacket)
	{
		// Decoded is overwritten by the next packet that completes.
		OnPacket(Packet.Info, Decoded);
	}
}

void FBtSnapshotReader::Finish()
{
	// Emptied before reporting, so the callbacks see no pending packets and the reader can take
	// new records afterwards.
	TArray<FPendingPacket> Abandoned = std::move(Pending);
	Pending.Reset();
	Pending.Reserve(MaxPendingPackets);
	for (const FPendingPacket& Packet : Abandoned)
	{
		Report(Packet.Info, EBtSnapshotReadProblem::Incomplete);
	}
}

// The result covers reading the file only; packet problems show in the counters and the callback.
// Finish runs after a read error too, so incomplete packets are still reported.
bool FBtSnapshotReader::ReadTraceFile(const FString& Path)
{
	FFileTraceReader File(Path);
	FTraceEventRecord Record;
	while (File.ReadNext(Record))
	{
		AddRecord(Record);
	}
	Finish();
	return !File.HasError();
}
