// Writes the capture recordings that the capture identity test compares with:
//
//   kxbt-capture-record scenarios OUT   the capture scenarios' snapshots and packets
//   kxbt-capture-record trace FILE OUT  every packet of a world trace file
//
// Built from the same source against any commit of the runtime (see CMakeLists.txt here).

#include "BtCaptureScenarios.h"
#include "BtWorldTraceRecording.h"
#include "Launch/EngineLoop.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
	bool WriteFile(const char* Path, const std::string& Text)
	{
		std::FILE* File = std::fopen(Path, "wb");
		if (File == nullptr)
		{
			std::fprintf(stderr, "kxbt-capture-record: cannot write %s\n", Path);
			return false;
		}
		const bool bWritten = std::fwrite(Text.data(), 1, Text.size(), File) == Text.size();
		return std::fclose(File) == 0 && bWritten;
	}
}

int main(int argc, char** argv)
{
	const bool bScenarios = argc == 3 && std::strcmp(argv[1], "scenarios") == 0;
	const bool bTrace = argc == 4 && std::strcmp(argv[1], "trace") == 0;
	if (!bScenarios && !bTrace)
	{
		std::fprintf(stderr, "usage: kxbt-capture-record scenarios OUT | trace FILE OUT\n");
		return 2;
	}
	FEngineLoop::Startup();
	std::string Text;
	bool bRecorded = true;
	if (bScenarios)
	{
		Text = BtCaptureScenarios::RecordScenarios();
		// The scenarios report a tree that would not start or a node they cannot find as test failures.
		bRecorded = !testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed();
		if (!bRecorded)
		{
			std::fprintf(stderr, "kxbt-capture-record: a scenario failed to set up\n");
		}
	}
	else
	{
		bRecorded = BtCaptureRecording::RecordWorldTrace(FString(argv[2]), Text);
		if (!bRecorded)
		{
			std::fprintf(stderr, "kxbt-capture-record: %s cannot be read to its end\n", argv[2]);
		}
	}
	FEngineLoop::Shutdown();
	return bRecorded && WriteFile(argv[argc - 1], Text) ? 0 : 1;
}
