// Capture identity: the capture scenarios and a short world run capture the same snapshots and
// packets, field by field, as the references recorded before the capture storage was reworked.

#include "BtCaptureScenarios.h"
#include "BtWorldTraceRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#ifndef KX_CAPTURE_REFERENCE_ZSTD
#define KX_CAPTURE_REFERENCE_ZSTD 0
#endif
#if KX_CAPTURE_REFERENCE_ZSTD
#include <zstd.h>
#endif

namespace
{
	using BtCaptureRecording::RemovedMark;
	using BtCaptureRecording::SnapshotMark;
	using BtCaptureRecording::ValueMark;

	/** One snapshot of a recording: its "@ key #n place" line and its changed fields. */
	struct FBlock
	{
		std::string_view Header;
		std::vector<std::string_view> Lines;

		/** The key: the header up to its " #n". */
		std::string_view Key() const { return Header.substr(0, Header.rfind(" #")); }
	};

	std::vector<FBlock> SplitBlocks(std::string_view Text)
	{
		std::vector<FBlock> Blocks;
		while (!Text.empty())
		{
			const size_t End = Text.find('\n');
			const std::string_view Line = Text.substr(0, End);
			Text = End == std::string_view::npos ? std::string_view() : Text.substr(End + 1);
			if (Line.starts_with(SnapshotMark))
			{
				Blocks.push_back({Line.substr(std::string_view(SnapshotMark).size()), {}});
			}
			else if (!Blocks.empty())
			{
				Blocks.back().Lines.push_back(Line);
			}
		}
		return Blocks;
	}

	/** The fields of every key as the recording stands after the blocks read so far. */
	using FState = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

	/** Applies one block's changes and returns the paths it touched, in order. */
	std::vector<std::string> Apply(FState& State, const FBlock& Block)
	{
		auto& Fields = State[std::string(Block.Key())];
		std::vector<std::string> Touched;
		for (const std::string_view Line : Block.Lines)
		{
			const size_t Value = Line.find(ValueMark);
			if (Value != std::string_view::npos)
			{
				Touched.emplace_back(Line.substr(0, Value));
				Fields[Touched.back()] = std::string(Line.substr(Value + 1));
			}
			else if (Line.ends_with(RemovedMark))
			{
				Touched.emplace_back(Line.substr(0, Line.size() - 1));
				Fields.erase(Touched.back());
			}
		}
		return Touched;
	}

	std::string FieldOf(const FState& State, std::string_view Key, const std::string& Path)
	{
		const auto Fields = State.find(std::string(Key));
		if (Fields == State.end())
		{
			return "(absent)";
		}
		const auto Field = Fields->second.find(Path);
		return Field == Fields->second.end() ? std::string("(absent)") : Field->second;
	}

	/**
	 * The first difference between two recordings, as its place (key, snapshot index, what the
	 * scenario had just done), the field path and both values; empty when they are equal. Every
	 * recorded field counts: the recordings leave out only the wall-clock figures, the world
	 * program's own trace records, and the process-wide numbering of objects and packets (see
	 * BtCaptureRecording.h).
	 */
	std::string FirstDifference(std::string_view Reference, std::string_view Current)
	{
		const std::vector<FBlock> Expected = SplitBlocks(Reference);
		const std::vector<FBlock> Actual = SplitBlocks(Current);
		FState ExpectedState;
		FState ActualState;
		for (size_t Index = 0; Index < Expected.size() && Index < Actual.size(); ++Index)
		{
			if (Expected[Index].Header != Actual[Index].Header)
			{
				return "snapshot " + std::to_string(Index) + " of the recording: reference \"" + std::string(Expected[Index].Header) + "\", current \""
					+ std::string(Actual[Index].Header) + "\"";
			}
			std::vector<std::string> Touched = Apply(ExpectedState, Expected[Index]);
			const std::vector<std::string> ActualTouched = Apply(ActualState, Actual[Index]);
			Touched.insert(Touched.end(), ActualTouched.begin(), ActualTouched.end());
			const std::string_view Key = Expected[Index].Key();
			for (const std::string& Path : Touched)
			{
				const std::string Want = FieldOf(ExpectedState, Key, Path);
				const std::string Have = FieldOf(ActualState, Key, Path);
				if (Want != Have)
				{
					return "at " + std::string(Expected[Index].Header) + ", field " + Path + ": reference \"" + Want + "\", current \"" + Have + "\"";
				}
			}
		}
		if (Expected.size() != Actual.size())
		{
			const bool bMissing = Actual.size() < Expected.size();
			const FBlock& First = bMissing ? Expected[Actual.size()] : Actual[Expected.size()];
			return std::string(bMissing ? "the current run lacks" : "the current run adds") + " snapshot " + std::to_string(std::min(Expected.size(), Actual.size()))
				+ " and later: first \"" + std::string(First.Header) + "\" (reference " + std::to_string(Expected.size()) + " snapshots, current "
				+ std::to_string(Actual.size()) + ")";
		}
		return "";
	}

	const std::filesystem::path ReferenceDirectory = KX_CAPTURE_REFERENCE_DIR;

	/** The references are zstd-compressed; a build without zstd cannot read them. */
	constexpr bool bReadsReferences = KX_CAPTURE_REFERENCE_ZSTD;
	constexpr const char* CannotReadReferences = "the references are zstd-compressed and this build has no zstd (libzstd-dev adds it)";

	/** A reference, decompressed; empty with a reason when it cannot be read. */
	std::string ReadReference(const char* FileName, std::string& OutProblem)
	{
		const std::filesystem::path Path = ReferenceDirectory / FileName;
#if KX_CAPTURE_REFERENCE_ZSTD
		std::FILE* File = std::fopen(Path.c_str(), "rb");
		if (File == nullptr)
		{
			OutProblem = "cannot open " + Path.string();
			return "";
		}
		std::string Compressed;
		char Buffer[65536];
		for (size_t Read = 0; (Read = std::fread(Buffer, 1, sizeof(Buffer), File)) > 0;)
		{
			Compressed.append(Buffer, Read);
		}
		std::fclose(File);
		// The zstd tool writes one frame with its content size, so the text is decompressed in one call.
		const unsigned long long Size = ZSTD_getFrameContentSize(Compressed.data(), Compressed.size());
		if (Size != ZSTD_CONTENTSIZE_ERROR && Size != ZSTD_CONTENTSIZE_UNKNOWN && Size > 0)
		{
			std::string Text(size_t(Size), '\0');
			const size_t Decoded = ZSTD_decompress(Text.data(), Text.size(), Compressed.data(), Compressed.size());
			if (!ZSTD_isError(Decoded) && Decoded == Text.size())
			{
				return Text;
			}
		}
		OutProblem = Path.string() + " is not one whole zstd frame with its content size";
#else
		OutProblem = std::string(CannotReadReferences) + ": " + Path.string();
#endif
		return "";
	}
}

TEST(CaptureIdentity, ScenariosCaptureAsRecorded)
{
	if (!bReadsReferences)
	{
		GTEST_SKIP() << CannotReadReferences;
	}
	std::string Problem;
	const std::string Reference = ReadReference("capture-scenarios.txt.zst", Problem);
	ASSERT_EQ(Problem, "");
	const std::string Current = BtCaptureScenarios::RecordScenarios();
	EXPECT_EQ(FirstDifference(Reference, Current), "");
}

TEST(CaptureIdentity, WorldRunStreamsAsRecorded)
{
	if (!bReadsReferences)
	{
		GTEST_SKIP() << CannotReadReferences;
	}
#ifndef KX_WORLD_PROGRAM
	GTEST_SKIP() << "the world program is built with the programs (KX_BUILD_PROGRAMS)";
#else
	std::string Problem;
	const std::string Reference = ReadReference("world-10-guards-10s.txt.zst", Problem);
	ASSERT_EQ(Problem, "");
	const std::filesystem::path Trace = std::filesystem::temp_directory_path() / ("kx-capture-identity-" + std::to_string(::getpid()) + ".kxtrace");
	const std::string Command = std::string("\"") + KX_WORLD_PROGRAM + "\" --agents 10 --seconds 10 --trace \"" + Trace.string() + "\" > /dev/null";
	ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
	std::string Current;
	const bool bRead = BtCaptureRecording::RecordWorldTrace(FString(Trace.c_str()), Current);
	std::filesystem::remove(Trace);
	ASSERT_TRUE(bRead) << "the world's trace cannot be read to its end";
	EXPECT_EQ(FirstDifference(Reference, Current), "");
#endif
}
