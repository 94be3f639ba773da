// Writes the seed packets of the snapshot decode fuzzer: KXSnapshotSeedWriter <corpus folder>.

#include "BtSnapshotSamples.h"
#include "Debug/BtDebugSnapshot.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{
	bool WriteSeed(const std::filesystem::path& Folder, const char* Name, const FBtDebugSnapshot& Snapshot)
	{
		// Encoding comes before the file is opened, so a sample that fails to encode leaves an
		// earlier seed of that name as it was.
		TArray<uint8> Packet;
		if (!FBtDebugCapture::Encode(Snapshot, Packet))
		{
			std::fprintf(stderr, "%s: the sample does not encode\n", Name);
			return false;
		}
		std::ofstream File(Folder / Name, std::ios::binary | std::ios::trunc);
		File.write(reinterpret_cast<const char*>(Packet.GetData()), Packet.Num());
		std::printf("%s: %d bytes\n", Name, Packet.Num());
		// The stream throws nothing by default, so a file that could not be opened shows only in
		// this state.
		return bool(File);
	}

	/** What a snapshot too large for a packet is sent as: the header only, its error extended. */
	FBtDebugSnapshot MakeReducedSample()
	{
		FBtDebugSnapshot Snapshot = BtSnapshotSamples::MakeSequenceTreeSnapshot(0);
		Snapshot.Error = FString(std::u16string(900, u'e')) + TEXT(" Diagnostic packet exceeded its bounds; node data omitted.");
		// Both counts must be taken before the arrays are emptied below. Events add to what was
		// already dropped: 2 dropped earlier and 3 still held give 5.
		Snapshot.DroppedNodes = Snapshot.TotalNodes;
		Snapshot.DroppedEvents += Snapshot.Events.Num();
		Snapshot.Nodes.Reset();
		Snapshot.Events.Reset();
		return Snapshot;
	}
}

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
		return 2;
	}
	const std::filesystem::path Folder(argv[1]);
	std::filesystem::create_directories(Folder);
	// The chain stops at the first seed that fails: later ones are not written, earlier ones stay
	// in the folder, and the exit code is 1.
	const bool bWritten = WriteSeed(Folder, "default.bin", FBtDebugSnapshot()) &&
						  WriteSeed(Folder, "scripts.bin", BtSnapshotSamples::MakeScriptsSnapshot()) &&
						  WriteSeed(Folder, "sequence-tree.bin", BtSnapshotSamples::MakeSequenceTreeSnapshot(2)) &&
						  WriteSeed(Folder, "reduced.bin", MakeReducedSample());
	return bWritten ? 0 : 1;
}
