#pragma once

// The instances seen in a stream: one summary each, which problems belong to which, and selection.

#include "CoreMinimal.h"
#include "Debug/BtSnapshotReader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/** What the list command says of one instance. */
struct FInstanceSummary
{
	FGuid Instance;
	std::string Owner;
	std::string World;
	std::string Component;
	std::string Definition;
	double FirstTime = 0.0;
	double LastTime = 0.0;
	/** The world's time at the first and last snapshot, when the trace records the world's frames. */
	std::optional<double> FirstWorldTime;
	std::optional<double> LastWorldTime;
	int64 FirstTick = 0;
	int64 LastTick = 0;
	int64 Packets = 0;
	int64 IncompletePackets = 0;
	int64 UndecodablePackets = 0;
};

/**
 * Summaries in order of first appearance. A packet that could not be read names its instance
 * only through the object ids of its chunks, so a problem goes to the instance last seen with
 * the same owner and component ids, or waits for the first such instance; what no instance
 * claims by the end is reported apart.
 */
class FInstanceCatalog
{
public:
	/** WorldTime is the world's time at the snapshot's frame, when the input knows it. */
	void AddSnapshot(const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot, const std::optional<double>& WorldTime = std::nullopt);
	void AddProblem(const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem);

	const std::vector<FInstanceSummary>& GetInstances() const { return Instances; }

	/** Problems no instance claimed, by owner and component id. */
	struct FUnclaimed
	{
		uint64 OwnerId = 0;
		uint64 ComponentId = 0;
		int64 IncompletePackets = 0;
		int64 UndecodablePackets = 0;
	};
	std::vector<FUnclaimed> GetUnclaimed() const;

private:
	using FObjectPair = std::pair<uint64, uint64>;
	struct FCounts
	{
		int64 Incomplete = 0;
		int64 Undecodable = 0;
	};

	std::vector<FInstanceSummary> Instances;
	std::map<FGuid, size_t> IndexOf;
	std::map<FObjectPair, size_t> LatestByObjects;
	std::map<FObjectPair, FCounts> Waiting;
};

/**
 * Whether SEL names the snapshot's instance: its owner name, component path or instance id
 * contains SEL, ignoring letter case, as the trace filter compares.
 */
bool InstanceMatches(const FBtDebugSnapshot& Snapshot, const FString& Selector);
