// Per-instance summaries, attribution of unreadable packets, and instance selection.

#include "InspectInstances.h"

void FInstanceCatalog::AddSnapshot(const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot, const std::optional<double>& WorldTime)
{
	auto [Found, bNew] = IndexOf.try_emplace(Snapshot.Instance, Instances.size());
	if (bNew)
	{
		FInstanceSummary& Summary = Instances.emplace_back();
		Summary.Instance = Snapshot.Instance;
		Summary.FirstTime = Snapshot.GameTime;
		Summary.FirstTick = Snapshot.TickNumber;
		Summary.FirstWorldTime = WorldTime;
	}
	FInstanceSummary& Summary = Instances[Found->second];
	// The names are those of the latest packet: a reduced packet keeps them too.
	Summary.Owner = Snapshot.OwnerName.ToUTF8();
	Summary.World = Snapshot.WorldName.ToUTF8();
	Summary.Component = Snapshot.ComponentName.ToUTF8();
	Summary.Definition = Snapshot.DefinitionVersion.ToString().ToUTF8();
	Summary.LastTime = Snapshot.GameTime;
	Summary.LastTick = Snapshot.TickNumber;
	Summary.LastWorldTime = WorldTime;
	++Summary.Packets;

	const FObjectPair Objects{Info.OwnerId, Info.ComponentId};
	if (Objects == FObjectPair{0, 0})
	{
		// Raw packets carry no object ids: nothing can be attributed through them.
		return;
	}
	LatestByObjects[Objects] = Found->second;
	if (const auto Pending = Waiting.find(Objects); Pending != Waiting.end())
	{
		Summary.IncompletePackets += Pending->second.Incomplete;
		Summary.UndecodablePackets += Pending->second.Undecodable;
		Waiting.erase(Pending);
	}
}

void FInstanceCatalog::AddProblem(const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem)
{
	if (Problem == EBtSnapshotReadProblem::MalformedChunk)
	{
		// A malformed chunk may carry any ids at all; it is counted for the whole input only.
		return;
	}
	const bool bIncomplete = Problem == EBtSnapshotReadProblem::Incomplete;
	const FObjectPair Objects{Info.OwnerId, Info.ComponentId};
	// Raw packets have the ids 0, which no instance is ever attributed.
	if (const auto Latest = LatestByObjects.find(Objects); Latest != LatestByObjects.end())
	{
		FInstanceSummary& Summary = Instances[Latest->second];
		(bIncomplete ? Summary.IncompletePackets : Summary.UndecodablePackets) += 1;
		return;
	}
	FCounts& Counts = Waiting[Objects];
	(bIncomplete ? Counts.Incomplete : Counts.Undecodable) += 1;
}

std::vector<FInstanceCatalog::FUnclaimed> FInstanceCatalog::GetUnclaimed() const
{
	std::vector<FUnclaimed> Result;
	for (const auto& [Objects, Counts] : Waiting)
	{
		Result.push_back({Objects.first, Objects.second, Counts.Incomplete, Counts.Undecodable});
	}
	return Result;
}

bool InstanceMatches(const FBtDebugSnapshot& Snapshot, const FString& Selector)
{
	return Snapshot.OwnerName.Contains(Selector, ESearchCase::IgnoreCase) || Snapshot.ComponentName.Contains(Selector, ESearchCase::IgnoreCase) ||
		   Snapshot.Instance.ToString().Contains(Selector, ESearchCase::IgnoreCase);
}
