// kxbt-inspect: reads a behavior-tree snapshot trace and lists, shows, follows, exports or draws it.
//
//   kxbt-inspect list FILE
//   kxbt-inspect show FILE [--instance SEL] [--tick N | --time T]
//   kxbt-inspect timeline FILE [--instance SEL]
//   kxbt-inspect export FILE --json
//   kxbt-inspect html FILE [--instance SEL] -o page.html
//
// FILE is a trace file, a folder of .bin packet files, or - for length-prefixed packets on
// standard input. Exit status: 0 when all went well, 1 when the input was damaged or the
// requested instance or tick does not exist (whatever could be read is still shown), 2 for a
// wrong command line.

#include "InspectInput.h"
#include "InspectInstances.h"
#include "InspectJson.h"
#include "InspectPage.h"
#include "InspectText.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
	constexpr const char* Program = "kxbt-inspect";
	/** Instances on a page made without --instance, so that it stays small. */
	constexpr size_t DefaultPageInstances = 8;
	/** Instances on a page at most, whatever --instance matches. */
	constexpr size_t MaxPageInstances = 64;

	constexpr const char* Usage =
		"usage: kxbt-inspect list FILE\n"
		"       kxbt-inspect show FILE [--instance SEL] [--tick N | --time T] [--no-color]\n"
		"       kxbt-inspect timeline FILE [--instance SEL] [--no-color]\n"
		"       kxbt-inspect export FILE --json\n"
		"       kxbt-inspect html FILE [--instance SEL] -o page.html\n"
		"FILE is a trace file, a folder of .bin packets, or - for length-prefixed packets on stdin.\n"
		"SEL matches an owner name, component path or instance id, ignoring case.\n";

	struct FOptions
	{
		std::string Command;
		std::string File;
		std::optional<std::string> Instance;
		std::optional<int64> Tick;
		std::optional<double> Time;
		std::string Output;
		bool bJson = false;
		bool bNoColor = false;
	};

	int UsageError(const std::string& Why)
	{
		std::fprintf(stderr, "%s: %s\n%s", Program, Why.c_str(), Usage);
		return 2;
	}

	/** Prints the one line that says what went wrong, after whatever could be shown. */
	int Complain(const std::string& File, const std::string& Why)
	{
		std::fflush(stdout);
		std::fprintf(stderr, "%s: %s: %s\n", Program, File.c_str(), Why.c_str());
		return 1;
	}

	void Note(const std::string& Text)
	{
		std::fflush(stdout);
		std::fprintf(stderr, "%s: note: %s\n", Program, Text.c_str());
	}

	/** The problem line of the input, with Extra before it when both are there. */
	int Finish(const std::string& File, const FInspectProblems& Problems, const std::string& Extra = std::string())
	{
		const std::string Described = Problems.Describe();
		if (Extra.empty() && Described.empty())
		{
			return 0;
		}
		return Complain(File, Extra.empty() ? Described : Described.empty() ? Extra : Extra + "; " + Described);
	}

	bool ParseInteger(const char* Text, int64& Out)
	{
		char* End = nullptr;
		errno = 0;
		const long long Value = std::strtoll(Text, &End, 10);
		if (errno != 0 || End == Text || *End != '\0')
		{
			return false;
		}
		Out = Value;
		return true;
	}

	bool ParseNumber(const char* Text, double& Out)
	{
		char* End = nullptr;
		errno = 0;
		const double Value = std::strtod(Text, &End);
		if (errno != 0 || End == Text || *End != '\0' || !std::isfinite(Value))
		{
			return false;
		}
		Out = Value;
		return true;
	}

	/** Parses the command line; on a mistake, prints it and returns false. */
	bool ParseOptions(int argc, char** argv, FOptions& Out, int& OutStatus)
	{
		OutStatus = 2;
		std::vector<std::string> Positional;
		for (int Index = 1; Index < argc; ++Index)
		{
			const std::string Argument = argv[Index];
			const auto Value = [&](const char* Name) -> const char* {
				if (Index + 1 >= argc)
				{
					UsageError(std::string(Name) + " needs a value");
					return nullptr;
				}
				return argv[++Index];
			};
			if (Argument == "--help" || Argument == "-h")
			{
				std::fputs(Usage, stdout);
				OutStatus = 0;
				return false;
			}
			if (Argument == "--instance")
			{
				const char* Text = Value("--instance");
				if (Text == nullptr)
				{
					return false;
				}
				Out.Instance = Text;
			}
			else if (Argument == "--tick")
			{
				const char* Text = Value("--tick");
				int64 Tick = 0;
				if (Text == nullptr || !ParseInteger(Text, Tick))
				{
					return Text == nullptr ? false : (UsageError("--tick needs a whole number, not \"" + std::string(Text) + "\""), false);
				}
				Out.Tick = Tick;
			}
			else if (Argument == "--time")
			{
				const char* Text = Value("--time");
				double Time = 0.0;
				if (Text == nullptr || !ParseNumber(Text, Time))
				{
					return Text == nullptr ? false : (UsageError("--time needs a number of seconds, not \"" + std::string(Text) + "\""), false);
				}
				Out.Time = Time;
			}
			else if (Argument == "-o" || Argument == "--output")
			{
				const char* Text = Value("-o");
				if (Text == nullptr)
				{
					return false;
				}
				Out.Output = Text;
			}
			else if (Argument == "--json")
			{
				Out.bJson = true;
			}
			else if (Argument == "--no-color")
			{
				Out.bNoColor = true;
			}
			else if (Argument.size() > 1 && Argument[0] == '-')
			{
				UsageError("unknown option " + Argument);
				return false;
			}
			else
			{
				Positional.push_back(Argument);
			}
		}
		if (Positional.size() != 2)
		{
			UsageError(Positional.empty() ? "no command given" : "expected a command and one FILE");
			return false;
		}
		Out.Command = Positional[0];
		Out.File = Positional[1];
		const bool bShow = Out.Command == "show";
		const bool bSelects = bShow || Out.Command == "timeline" || Out.Command == "html";
		if (Out.Command != "list" && Out.Command != "export" && !bSelects)
		{
			UsageError("unknown command " + Out.Command);
			return false;
		}
		if (Out.Instance && !bSelects)
		{
			UsageError("--instance applies to show, timeline and html");
			return false;
		}
		if ((Out.Tick || Out.Time) && !bShow)
		{
			UsageError("--tick and --time apply to show");
			return false;
		}
		if (Out.Tick && Out.Time)
		{
			UsageError("give --tick or --time, not both");
			return false;
		}
		if (Out.Command == "export" && !Out.bJson)
		{
			UsageError("export writes JSON lines: add --json");
			return false;
		}
		if (Out.bJson && Out.Command != "export")
		{
			UsageError("--json applies to export");
			return false;
		}
		if (Out.Command == "html" && Out.Output.empty())
		{
			UsageError("html needs -o page.html");
			return false;
		}
		if (!Out.Output.empty() && Out.Command != "html")
		{
			UsageError("-o applies to html");
			return false;
		}
		return true;
	}

	FInspectStyle MakeStyle(const FOptions& Options)
	{
		const char* Term = std::getenv("TERM");
		FInspectStyle Style;
		Style.bColor = !Options.bNoColor && ::isatty(STDOUT_FILENO) != 0 && std::getenv("NO_COLOR") == nullptr &&
					   !(Term != nullptr && std::strcmp(Term, "dumb") == 0);
		return Style;
	}

	void PrintLine(const std::string& Line)
	{
		std::fwrite(Line.data(), 1, Line.size(), stdout);
		std::fputc('\n', stdout);
	}

	/** Follows the first instance that the selector names; counts the others it also names. */
	struct FSelection
	{
		std::optional<FString> Selector;
		std::optional<FGuid> Chosen;
		std::set<FGuid> Matching;
		FBtDebugSnapshot First;

		/** Whether the snapshot belongs to the chosen instance, choosing it if none is yet. */
		bool Accept(const FBtDebugSnapshot& Snapshot)
		{
			if (Selector && !InstanceMatches(Snapshot, *Selector))
			{
				return false;
			}
			Matching.insert(Snapshot.Instance);
			if (!Chosen)
			{
				Chosen = Snapshot.Instance;
				First = Snapshot;
				First.Nodes.Empty();
				First.Events.Empty();
			}
			return *Chosen == Snapshot.Instance;
		}

		std::string NoMatch() const
		{
			return Selector ? "no instance matches \"" + Selector->ToUTF8() + "\"" : std::string("the input holds no snapshot");
		}

		void NoteOthers() const
		{
			if (Matching.size() > 1)
			{
				Note(std::to_string(Matching.size()) + " instances " + (Selector ? "match \"" + Selector->ToUTF8() + "\"" : std::string("are in the trace")) +
					 "; this is " + First.Instance.ToString().ToUTF8() + " (owner " + InspectText::Quoted(First.OwnerName) +
					 "); choose another with --instance");
			}
		}
	};

	FSelection MakeSelection(const FOptions& Options)
	{
		FSelection Selection;
		if (Options.Instance)
		{
			Selection.Selector = FString(Options.Instance->c_str());
		}
		return Selection;
	}

	int RunList(const FOptions& Options)
	{
		FInspectInput Input(Options.File);
		FInstanceCatalog Catalog;
		Input.Read([&Catalog](const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot) { Catalog.AddSnapshot(Info, Snapshot); },
				   [&Catalog](const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem) { Catalog.AddProblem(Info, Problem); });
		using InspectText::Seconds;
		const auto Quote = [](const std::string& Text) { return InspectText::Quoted(std::string_view(Text)); };
		for (const FInstanceSummary& Summary : Catalog.GetInstances())
		{
			PrintLine(Summary.Instance.ToString().ToUTF8() + "  owner " + Quote(Summary.Owner) + "  world " + Quote(Summary.World) +
					  "  component " + Quote(Summary.Component) + "  definition " + Summary.Definition + "  first " + Seconds(Summary.FirstTime) +
					  "  last " + Seconds(Summary.LastTime) + "  ticks " + std::to_string(Summary.FirstTick) + "-" + std::to_string(Summary.LastTick) +
					  "  packets " + std::to_string(Summary.Packets) + "  incomplete " + std::to_string(Summary.IncompletePackets) +
					  "  undecodable " + std::to_string(Summary.UndecodablePackets));
		}
		for (const FInstanceCatalog::FUnclaimed& Unclaimed : Catalog.GetUnclaimed())
		{
			const auto Object = [&Input](uint64 Id) {
				const std::string Path = Input.FindObjectPath(Id);
				return std::to_string(Id) + (Path.empty() ? std::string() : " " + InspectText::Quoted(std::string_view(Path)));
			};
			PrintLine("(no decoded packet)  owner id " + Object(Unclaimed.OwnerId) + "  component id " + Object(Unclaimed.ComponentId) +
					  "  packets 0  incomplete " + std::to_string(Unclaimed.IncompletePackets) + "  undecodable " +
					  std::to_string(Unclaimed.UndecodablePackets));
		}
		const bool bEmpty = Catalog.GetInstances().empty() && Catalog.GetUnclaimed().empty();
		return Finish(Options.File, Input.GetProblems(), bEmpty && Input.GetProblems().InputError.empty() ? "the input holds no snapshot" : "");
	}

	/** Game times add up steps of a tick: 12 x 0.05 s is a hair above 0.6, yet it is the snapshot at 0.6. */
	bool IsAtOrBefore(double GameTime, double Time)
	{
		return GameTime <= Time + 1e-9 * std::max(1.0, std::abs(Time));
	}

	int RunShow(const FOptions& Options)
	{
		FInspectInput Input(Options.File);
		FSelection Selection = MakeSelection(Options);
		std::optional<FBtDebugSnapshot> Picked;
		int64 FirstTick = 0, LastTick = 0;
		double FirstTime = 0.0, LastTime = 0.0;
		bool bAny = false;
		Input.Read([&](const FBtSnapshotPacketInfo&, const FBtDebugSnapshot& Snapshot) {
			if (!Selection.Accept(Snapshot))
			{
				return;
			}
			if (!bAny)
			{
				FirstTick = Snapshot.TickNumber;
				FirstTime = Snapshot.GameTime;
				bAny = true;
			}
			LastTick = Snapshot.TickNumber;
			LastTime = Snapshot.GameTime;
			// Several captures can share a tick (a lifecycle change after the tick's own): the last is
			// the state the tick left behind.
			const bool bWanted = Options.Tick ? Snapshot.TickNumber == *Options.Tick
							   : Options.Time ? IsAtOrBefore(Snapshot.GameTime, *Options.Time) && (!Picked || Snapshot.GameTime >= Picked->GameTime)
											  : true;
			if (bWanted)
			{
				Picked = Snapshot;
			}
		});
		if (!Selection.Chosen)
		{
			return Finish(Options.File, Input.GetProblems(), Input.GetProblems().InputError.empty() ? Selection.NoMatch() : "");
		}
		Selection.NoteOthers();
		if (!Picked)
		{
			const std::string Instance = Selection.Chosen->ToString().ToUTF8();
			const std::string Why = Options.Tick ? "instance " + Instance + " has no snapshot of tick " + std::to_string(*Options.Tick) +
													   " (its snapshots cover ticks " + std::to_string(FirstTick) + " to " + std::to_string(LastTick) + ")"
												 : "instance " + Instance + " has no snapshot at or before " + InspectText::Seconds(*Options.Time) +
													   " (its snapshots cover " + InspectText::Seconds(FirstTime) + " to " + InspectText::Seconds(LastTime) + ")";
			return Finish(Options.File, Input.GetProblems(), Why);
		}
		std::fputs(InspectText::Outline(*Picked, MakeStyle(Options)).c_str(), stdout);
		return Finish(Options.File, Input.GetProblems());
	}

	int RunTimeline(const FOptions& Options)
	{
		FInspectInput Input(Options.File);
		FSelection Selection = MakeSelection(Options);
		const FInspectStyle Style = MakeStyle(Options);
		Input.Read([&](const FBtSnapshotPacketInfo&, const FBtDebugSnapshot& Snapshot) {
			if (Selection.Accept(Snapshot))
			{
				PrintLine(InspectText::TimelineLine(Snapshot, Style));
			}
		});
		if (!Selection.Chosen)
		{
			return Finish(Options.File, Input.GetProblems(), Input.GetProblems().InputError.empty() ? Selection.NoMatch() : "");
		}
		Selection.NoteOthers();
		return Finish(Options.File, Input.GetProblems());
	}

	int RunExport(const FOptions& Options)
	{
		FInspectInput Input(Options.File);
		int64 Exported = 0;
		Input.Read([&Exported](const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot) {
			PrintLine(InspectJson::Dump(InspectJson::Snapshot(Snapshot, Info)));
			++Exported;
		});
		return Finish(Options.File, Input.GetProblems(), Exported == 0 && Input.GetProblems().InputError.empty() ? "the input holds no snapshot" : "");
	}

	int RunHtml(const FOptions& Options)
	{
		FInspectInput Input(Options.File);
		const std::optional<FString> Selector = Options.Instance ? std::optional<FString>(FString(Options.Instance->c_str())) : std::nullopt;
		const size_t Limit = Selector ? MaxPageInstances : DefaultPageInstances;
		InspectJson::FPageData Data;
		std::set<FGuid> Left;
		std::set<FGuid> Seen;
		Input.Read([&](const FBtSnapshotPacketInfo&, const FBtDebugSnapshot& Snapshot) {
			Seen.insert(Snapshot.Instance);
			if (Selector && !InstanceMatches(Snapshot, *Selector))
			{
				return;
			}
			if (!Data.Holds(Snapshot.Instance) && Data.NumInstances() >= Limit)
			{
				Left.insert(Snapshot.Instance);
				return;
			}
			Data.AddSnapshot(Snapshot);
		});
		std::string PageNote;
		if (!Left.empty())
		{
			PageNote = "This page holds the first " + std::to_string(Data.NumInstances()) + " of " +
					   std::to_string(Data.NumInstances() + Left.size()) + (Selector ? " matching" : "") +
					   " instances; choose others with --instance.";
		}
		if (Data.NumInstances() == 0)
		{
			return Finish(Options.File, Input.GetProblems(),
						  Input.GetProblems().InputError.empty() ? (Selector ? "no instance matches \"" + *Options.Instance + "\"" : "the input holds no snapshot") : "");
		}
		const std::string Page = InspectPage::Render(Data.Finish(Options.File, PageNote, Input.GetProblems().Describe(), Seen.size()));
		std::FILE* File = Options.Output == "-" ? stdout : std::fopen(Options.Output.c_str(), "wb");
		if (File == nullptr)
		{
			return Complain(Options.Output, std::string("cannot write the page: ") + std::strerror(errno));
		}
		const bool bWritten = std::fwrite(Page.data(), 1, Page.size(), File) == Page.size();
		const bool bClosed = File == stdout ? std::fflush(File) == 0 : std::fclose(File) == 0;
		if (!bWritten || !bClosed)
		{
			return Complain(Options.Output, "cannot write the page");
		}
		if (!PageNote.empty())
		{
			Note(PageNote);
		}
		return Finish(Options.File, Input.GetProblems());
	}
}

int main(int argc, char** argv)
{
	// Exports of large traces write a lot of lines: a large buffer keeps the writes few.
	static char OutputBuffer[1 << 16];
	std::setvbuf(stdout, OutputBuffer, _IOFBF, sizeof(OutputBuffer));
	FOptions Options;
	int Status = 0;
	if (!ParseOptions(argc, argv, Options, Status))
	{
		return Status;
	}
	int Result = 0;
	if (Options.Command == "list")
	{
		Result = RunList(Options);
	}
	else if (Options.Command == "show")
	{
		Result = RunShow(Options);
	}
	else if (Options.Command == "timeline")
	{
		Result = RunTimeline(Options);
	}
	else if (Options.Command == "export")
	{
		Result = RunExport(Options);
	}
	else
	{
		Result = RunHtml(Options);
	}
	std::fflush(stdout);
	return Result;
}
