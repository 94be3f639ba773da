#pragma once

// Trace fixtures of the diagnostics tests: a memory sink on the snapshot channel and two objects.

#include "BtSnapshotSamples.h"
#include "CoreUObject.h"
#include "Debug/BtDebugPacket.h"
#include "Debug/BtDebugSnapshot.h"
#include "HAL/IConsoleManager.h"
#include "ObjectTrace.h"
#include "Trace/Trace.h"
#include "UObject/StrongObjectPtr.h"

#include <gtest/gtest.h>

class UDiagnosticsTestObject : public UObject
{
	DECLARE_CLASS(UDiagnosticsTestObject, UObject, CLASS_None)

public:
	UDiagnosticsTestObject() = default;
};

/** A snapshot whose packet is exactly Bytes long (a header and an empty node at least), padded with binding texts. */
inline FBtDebugSnapshot MakeSnapshotOfPacketSize(int32 Bytes)
{
	constexpr int32 HeaderBytes = BtDebugPacket::MinPacketBytes;
	constexpr int32 EmptyNodeBytes = BtDebugPacket::MinNodeBytes;
	constexpr int32 MaxBindings = 2048;
	const int32 NodeBytes = Bytes - HeaderBytes;
	const int32 Nodes = (NodeBytes + EmptyNodeBytes + MaxBindings - 1) / (EmptyNodeBytes + MaxBindings);
	int32 Padding = NodeBytes - Nodes * EmptyNodeBytes;
	FBtDebugSnapshot Snapshot;
	Snapshot.OwnerName = TEXT("/Game/Maps/Arena.Arena:PersistentLevel.Guard_1");
	Snapshot.ComponentName = TEXT("/Game/Maps/Arena.Arena:PersistentLevel.Guard_1.Brain");
	Snapshot.WorldName = TEXT("/Game/Maps/Arena.Arena");
	// The header texts above are part of the size.
	Padding -= Snapshot.OwnerName.Len() + Snapshot.ComponentName.Len() + Snapshot.WorldName.Len();
	for (int32 Index = 0; Index < Nodes; ++Index)
	{
		FBtDebugNode& Node = Snapshot.Nodes.AddDefaulted_GetRef();
		Node.Index = Index;
		const int32 Characters = std::min(Padding, MaxBindings);
		Node.Bindings = FString(std::u16string(size_t(Characters), u'b'));
		Padding -= Characters;
	}
	Snapshot.TotalNodes = Nodes;
	return Snapshot;
}

/**
 * Enables the snapshot and object channels, clears bt.Trace.Filter and collects every event in
 * a memory sink; restores all of it afterwards.
 */
class FSnapshotTraceTest : public testing::Test
{
protected:
	void SetUp() override
	{
		FTraceSinks::Add(&Sink);
		SnapshotChannel.SetEnabled(true);
		FObjectTrace::GetChannel().SetEnabled(true);
		Filter->Set(TEXT(""));
	}
	void TearDown() override
	{
		SnapshotChannel.SetEnabled(false);
		FObjectTrace::GetChannel().SetEnabled(false);
		Filter->Set(TEXT(""));
		FTraceSinks::Remove(&Sink);
	}

	/** The Snapshot events received, in order. */
	TArray<const FTraceEventRecord*> GetChunks() const
	{
		TArray<const FTraceEventRecord*> Chunks;
		for (const FTraceEventRecord& Record : Sink.GetEvents())
		{
			if (Record.LoggerName == TEXT("KXBehaviorTree") && Record.EventName == TEXT("Snapshot"))
			{
				Chunks.Add(&Record);
			}
		}
		return Chunks;
	}

	static uint64 Field64(const FTraceEventRecord& Record, const TCHAR* Name) { return Record.FindField(Name)->AsUInt64(); }
	static uint32 Field32(const FTraceEventRecord& Record, const TCHAR* Name) { return Record.FindField(Name)->AsUInt32(); }

	void Emit(const FBtDebugSnapshot& Snapshot) { FBtDebugCapture::Emit(Snapshot, Owner.Get(), Component.Get()); }

	FTraceChannel& SnapshotChannel = *FTraceChannels::Find(TEXT("KXBehaviorTreeChannel"));
	IConsoleVariable* const Filter = IConsoleManager::Get().FindConsoleVariable(TEXT("bt.Trace.Filter"));
	FMemoryTraceSink Sink;
	TStrongObjectPtr<UDiagnosticsTestObject> Owner{NewObject<UDiagnosticsTestObject>()};
	TStrongObjectPtr<UDiagnosticsTestObject> Component{NewObject<UDiagnosticsTestObject>()};
};
