// kxbt-inspect: reads a behavior-tree snapshot trace and lists, shows, follows, exports or draws it.
//
// The commands and their options are in one table below (Commands); kxbt-inspect --help prints
// them. Exit status: 0 when all went well, 1 when the input was damaged or the requested
// instance or tick does not exist (whatever could be read is still shown), 2 for a wrong
// command line.

#include "CommandLine.h"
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

#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
	// Turns a command line into one of five runs over a stream of snapshots. main has ParseOptions
	// check the options first, then hands them to one Run function, which opens its own
	// FInspectInput and gives Read a callback for the decoded snapshots. show and timeline share
	// FSelection, which settles on the first instance that matches, while html groups the
	// snapshots by instance itself. Notes and problems go to standard error, and each run takes
	// its exit status from Finish or Complain, so damaged input still yields whatever was read
	// before the status becomes 1.
	constexpr const char* Program = "kxbt-inspect";
	/** Instances on a page made without --instance, so that it stays small. */
	constexpr size_t DefaultPageInstances = 8;
	/** Instances on a page at most, whatever --instance matches. */
	constexpr size_t MaxPageInstances = 64;

	/** What the command line asked for; each command reads the options it takes. */
	struct FOptions
	{
		std::string File;
		/** Selects the instance by owner, component or id. */
		std::optional<std::string> Instance;
		std::optional<int64> Tick;
		/** Seconds of the instance's game time. */
		std::optional<double> Time;
		/** The page's file, "-" for standard output. */
		std::string Output;
		bool bJson = false;
		bool bNoColor = false;
		/** The timeline's full form: every snapshot with all it holds. */
		bool bAll = false;
		/** Columns a text line may take; unset, the terminal's width when the output is one. */
		std::optional<int64> Width;
	};

	constexpr const char* NoSnapshot = "the input holds no snapshot";

	/** Why nothing was shown when the input held no snapshot of the instance asked for. */
	std::string NoMatch(const FOptions& Options)
	{
		return Options.Instance ? "no instance matches \"" + *Options.Instance + "\"" : std::string(NoSnapshot);
	}

	/** Prints the one line that says what went wrong, after whatever could be shown. */
	int Complain(const std::string& File, const std::string& Why)
	{
		// Standard output is fully buffered, so without this flush the message could appear ahead
		// of the lines it is meant to follow.
		std::fflush(stdout);
		std::fprintf(stderr, "%s: %s: %s\n", Program, File.c_str(), Why.c_str());
		return 1;
	}

	// Unlike Complain, this leaves the exit status alone: it is for information, not for a
	// failure.
	void Note(const std::string& Text)
	{
		std::fflush(stdout);
		std::fprintf(stderr, "%s: note: %s\n", Program, Text.c_str());
	}

	/** The problem line of the input, with Extra before it when both are there. */
	int Finish(const std::string& File, const FInspectProblems& Problems, const std::string& Extra = std::string())
	{
		// An empty description counts as no problem, so the status is 0 only when Extra is empty
		// as well.
		const std::string Described = Problems.Describe();
		if (Extra.empty() && Described.empty())
		{
			return 0;
		}
		// With Extra "a" and a description "b" the line reads "a; b"; with only one of them there
		// is no separator.
		return Complain(File, Extra.empty() ? Described : Described.empty() ? Extra : Extra + "; " + Described);
	}

	// Colour needs all the conditions at once: no --no-color, a terminal on standard output, no
	// NO_COLOR and a TERM other than "dumb". NO_COLOR counts by its presence, even when empty, and
	// an unset TERM does not turn colour off.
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
		// Writes by length rather than up to a zero byte, so a line with such a byte inside is
		// still written whole.
		std::fwrite(Line.data(), 1, Line.size(), stdout);
		std::fputc('\n', stdout);
	}

	/** The columns of text lines: --width, else the terminal's when standard output is one, else no limit (0). */
	size_t LineWidth(const FOptions& Options)
	{
		if (Options.Width)
		{
			return size_t(*Options.Width);
		}
		winsize Size{};
		return ::isatty(STDOUT_FILENO) != 0 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &Size) == 0 ? size_t(Size.ws_col) : 0;
	}

	/** Prints each line of Text fitted to the width. */
	void PrintText(const std::string& Text, size_t Width)
	{
		size_t Start = 0;
		while (Start < Text.size())
		{
			const size_t End = std::min(Text.find('\n', Start), Text.size());
			PrintLine(InspectText::Wrap(Text.substr(Start, End - Start), Width));
			Start = End + 1;
		}
	}

	/** Follows the first instance that the selector names; counts the others it also names. */
	struct FSelection
	{
		// Unset means that snapshots of any instance are acceptable, and the first one in the
		// input decides.
		std::optional<FString> Selector;
		// Set once by Accept and not changed afterwards; it is still unset after reading exactly
		// when no snapshot was accepted.
		std::optional<FGuid> Chosen;
		// A set, so an instance counts once however many snapshots it has.
		std::set<FGuid> Matching;
		// The header of the first accepted snapshot, from which NoteOthers takes the instance and
		// owner to name.
		FBtDebugSnapshot First;

		/** Whether the snapshot belongs to the chosen instance, choosing it if none is yet. */
		bool Accept(const FBtDebugSnapshot& Snapshot)
		{
			if (Selector && !InstanceMatches(Snapshot, *Selector))
			{
				return false;
			}
			// Recorded before the choice is compared, so that instances which are then turned away
			// still count. For matching snapshots of A, B and A the results are true, false and
			// true, and Matching ends with two entries.
			Matching.insert(Snapshot.Instance);
			if (!Chosen)
			{
				Chosen = Snapshot.Instance;
				First = Snapshot;
				// Only header members are needed later, so the node and event records are not held
				// for the whole run.
				First.Nodes.Empty();
				First.Events.Empty();
			}
			return *Chosen == Snapshot.Instance;
		}

		// Call it after Read, when the count is complete. More than one entry in Matching implies
		// that First has been filled.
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

	/** "  world time A to B" when the trace recorded the world's frames around both snapshots. */
	std::string WorldTimes(const FInstanceSummary& Summary)
	{
		if (!Summary.FirstWorldTime || !Summary.LastWorldTime)
		{
			return std::string();
		}
		return "  world time " + InspectText::Seconds(*Summary.FirstWorldTime) + " to " + InspectText::Seconds(*Summary.LastWorldTime);
	}

	int RunList(const FOptions& Options)
	{
		FInspectInput Input(Options.File);
		FInstanceCatalog Catalog;
		Input.Read([&Catalog, &Input](const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot) { Catalog.AddSnapshot(Info, Snapshot, Input.GetWorldTime()); },
				   [&Catalog](const FBtSnapshotPacketInfo& Info, EBtSnapshotReadProblem Problem) { Catalog.AddProblem(Info, Problem); });
		using InspectText::Seconds;
		const size_t Width = LineWidth(Options);
		const auto Quote = [](const std::string& Text) { return InspectText::Quoted(std::string_view(Text)); };
		for (const FInstanceSummary& Summary : Catalog.GetInstances())
		{
			PrintText(Summary.Instance.ToString().ToUTF8() + "  owner " + Quote(Summary.Owner) + "  world " + Quote(Summary.World) +
					  "  component " + Quote(Summary.Component) + "  definition " + Summary.Definition + "  instance time " +
					  Seconds(Summary.FirstTime) + " to " + Seconds(Summary.LastTime) + WorldTimes(Summary) + "  ticks " + std::to_string(Summary.FirstTick) + "-" + std::to_string(Summary.LastTick) +
					  "  packets " + std::to_string(Summary.Packets) + "  incomplete " + std::to_string(Summary.IncompletePackets) +
					  "  undecodable " + std::to_string(Summary.UndecodablePackets),
					  Width);
		}
		for (const FInstanceCatalog::FUnclaimed& Unclaimed : Catalog.GetUnclaimed())
		{
			const auto Object = [&Input](uint64 Id) {
				const std::string Path = Input.FindObjectPath(Id);
				return std::to_string(Id) + (Path.empty() ? std::string() : " " + InspectText::Quoted(std::string_view(Path)));
			};
			PrintText("(no decoded packet)  owner id " + Object(Unclaimed.OwnerId) + "  component id " + Object(Unclaimed.ComponentId) +
					  "  packets 0  incomplete " + std::to_string(Unclaimed.IncompletePackets) + "  undecodable " +
					  std::to_string(Unclaimed.UndecodablePackets),
					  Width);
		}
		const bool bEmpty = Catalog.GetInstances().empty() && Catalog.GetUnclaimed().empty();
		return Finish(Options.File, Input.GetProblems(), bEmpty && Input.GetProblems().InputError.empty() ? NoSnapshot : "");
	}

	/** Game times add up steps of a tick: 12 x 0.05 s is a hair above 0.6, yet it is the snapshot at 0.6. */
	bool IsAtOrBefore(double GameTime, double Time)
	{
		// The tolerance is absolute up to one second and relative beyond it: 1e-9 s for a Time of
		// 0.6, and 1e-6 s for a Time of 1000.
		return GameTime <= Time + 1e-9 * std::max(1.0, std::abs(Time));
	}

	int RunShow(const FOptions& Options)
	{
		FInspectInput Input(Options.File);
		FSelection Selection = MakeSelection(Options);
		std::optional<FBtDebugSnapshot> Picked;
		std::optional<double> PickedWorldTime;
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
				PickedWorldTime = Input.GetWorldTime();
			}
		});
		if (!Selection.Chosen)
		{
			return Finish(Options.File, Input.GetProblems(), Input.GetProblems().InputError.empty() ? NoMatch(Options) : "");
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
		PrintText(InspectText::Outline(*Picked, MakeStyle(Options), PickedWorldTime), LineWidth(Options));
		return Finish(Options.File, Input.GetProblems());
	}

	int RunTimeline(const FOptions& Options)
	{
		FInspectInput Input(Options.File);
		FSelection Selection = MakeSelection(Options);
		const FInspectStyle Style = MakeStyle(Options);
		const size_t Width = LineWidth(Options);
		InspectText::FTimeline Timeline(Style);
		const auto Print = [Width](const std::vector<std::string>& Lines) {
			for (const std::string& Line : Lines)
			{
				PrintLine(InspectText::Wrap(Line, Width));
			}
		};
		Input.Read([&](const FBtSnapshotPacketInfo&, const FBtDebugSnapshot& Snapshot) {
			if (Selection.Accept(Snapshot))
			{
				Print(Options.bAll ? std::vector<std::string>{InspectText::TimelineLine(Snapshot, Style)} : Timeline.Add(Snapshot));
			}
		});
		Print(Timeline.Finish());
		if (!Selection.Chosen)
		{
			return Finish(Options.File, Input.GetProblems(), Input.GetProblems().InputError.empty() ? NoMatch(Options) : "");
		}
		Selection.NoteOthers();
		return Finish(Options.File, Input.GetProblems());
	}

	int RunExport(const FOptions& Options)
	{
		FInspectInput Input(Options.File);
		int64 Exported = 0;
		std::string Line;
		Input.Read([&Exported, &Line](const FBtSnapshotPacketInfo& Info, const FBtDebugSnapshot& Snapshot) {
			Line.clear();
			InspectJson::AppendSnapshot(Line, Snapshot, Info);
			PrintLine(Line);
			++Exported;
		});
		return Finish(Options.File, Input.GetProblems(), Exported == 0 && Input.GetProblems().InputError.empty() ? NoSnapshot : "");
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
						  Input.GetProblems().InputError.empty() ? NoMatch(Options) : "");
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

	/** The options a command takes. */
	enum EOption : uint32
	{
		InstanceOption = 1 << 0,
		TickOrTimeOption = 1 << 1,
		NoColorOption = 1 << 2,
		JsonOption = 1 << 3,
		OutputOption = 1 << 4,
		AllOption = 1 << 5,
		WidthOption = 1 << 6,
	};

	/**
	 * One option (or pair of exclusive options): its form in a usage line and how a command gets
	 * it, with the help text that gives its default and limits.
	 */
	struct FOptionRule
	{
		EOption Option;
		const char* Usage;
		void (*Add)(CLI::App& Command, FOptions& Out);
	};

	const FOptionRule OptionRules[] = {
		{InstanceOption, " [--instance SEL]",
		 [](CLI::App& Command, FOptions& Out) {
			 Command.add_option_function<std::string>("--instance", [&Out](const std::string& Text) { Out.Instance = Text; },
						 "the instance whose owner name, component path or instance id contains SEL, ignoring case "
						 "(default: the first instance in the input)")
				 ->type_name("SEL");
		 }},
		{TickOrTimeOption, " [--tick N | --time T]",
		 [](CLI::App& Command, FOptions& Out) {
			 CLI::Option* const Tick = KXCommandLine::AddWholeNumber(Command, "--tick", "N",
																	 "the last snapshot of tick N, any whole number (default: the last snapshot)",
																	 [&Out](int64_t Value) { Out.Tick = Value; });
			 KXCommandLine::AddFiniteNumber(Command, "--time", "T", "a number of seconds",
											"the last snapshot at or before T seconds of instance time, any finite number; not with --tick",
											[&Out](double Value) { Out.Time = Value; })
				 ->excludes(Tick);
		 }},
		{NoColorOption, " [--no-color]",
		 [](CLI::App& Command, FOptions& Out) {
			 Command.add_flag("--no-color", Out.bNoColor,
							  "plain text (default: colors when standard output is a terminal, NO_COLOR is unset and TERM is not dumb)");
		 }},
		{AllOption, " [--all]",
		 [](CLI::App& Command, FOptions& Out) {
			 Command.add_flag("--all", Out.bAll,
							  "every snapshot on its own line with every record of its tick, the decisions that repeat included "
							  "(default: what changed from the tick before, ticks that say the same folded into one line)");
		 }},
		{WidthOption, " [--width N]",
		 [](CLI::App& Command, FOptions& Out) {
			 KXCommandLine::AddCount(Command, "--width", "N", KXCommandLine::FWholeRange{0, 100000, ""},
									 "wrap lines at N columns, 0 to 100000, 0 for no limit (default: the terminal's width when standard output "
									 "is a terminal, else no limit)",
									 [&Out](uint64_t Value) { Out.Width = int64(Value); });
		 }},
		{JsonOption, " --json",
		 [](CLI::App& Command, FOptions& Out) {
			 Command.add_flag("--json", Out.bJson, "write each snapshot as one JSON object per line (required: JSON is the only export form)")
				 ->required();
		 }},
		{OutputOption, " -o page.html",
		 [](CLI::App& Command, FOptions& Out) {
			 Command.add_option("-o,--output", Out.Output, "write the page to FILE, or - for standard output (required)")
				 ->type_name("FILE")
				 ->required();
		 }},
	};

	/** One command: its name, what it prints, the options it takes and what runs it; its usage line comes from its options. */
	struct FCommand
	{
		const char* Name;
		const char* Summary;
		uint32 Options;
		int (*Run)(const FOptions& Options);
	};

	const FCommand Commands[] = {
		{"list", "one line per instance: id, owner, world, component, definition, first and last instance time (the instance's own clock; with the world's clock beside it when the trace records the world's frames) and tick, and its packets",
		 WidthOption, RunList},
		{"show", "one snapshot of one instance as an indented outline of its tree, with the tick's decisions, observations and values",
		 InstanceOption | TickOrTimeOption | NoColorOption | WidthOption, RunShow},
		{"timeline", "what changed, tick by tick, in one instance: what entered, exited, was cancelled or faulted, and the decisions that changed",
		 InstanceOption | NoColorOption | AllOption | WidthOption, RunTimeline},
		{"export", "every snapshot of the input as JSON lines, each member under its own name", JsonOption, RunExport},
		{"html", "a self-contained page with the tree, a tick slider and each node's details, for a few instances",
		 InstanceOption | OutputOption, RunHtml},
	};

	constexpr const char* Description =
		"kxbt-inspect reads the behavior-tree snapshots of a trace and lists, shows, follows, exports or draws them.";
	constexpr const char* Footer =
		"FILE is a trace file, a folder of .bin packets, or - for length-prefixed packets on standard input.\n"
		"Instance time is the instance's own game clock: 0 at its Initialize, moved on by each of its ticks.\n"
		"Exit status: 0 when all went well; 1 when the input was damaged or the instance or tick asked for is\n"
		"not in it (whatever could be read is still shown); 2 for a wrong command line.";

	std::string UsageLine(const FCommand& Command)
	{
		std::string Line = std::string(Program) + " " + Command.Name + " FILE";
		for (const FOptionRule& Rule : OptionRules)
		{
			if ((Command.Options & Rule.Option) != 0)
			{
				Line += Rule.Usage;
			}
		}
		return Line + "\n";
	}
}

int main(int argc, char** argv)
{
	// Exports of large traces write a lot of lines: a large buffer keeps the writes few.
	static char OutputBuffer[1 << 16];
	std::setvbuf(stdout, OutputBuffer, _IOFBF, sizeof(OutputBuffer));

	CLI::App Root(Description, Program);
	Root.footer(Footer);
	Root.require_subcommand(0, 1);
	FOptions Options;
	std::string AllUsage;
	for (const FCommand& Command : Commands)
	{
		CLI::App* const Sub = Root.add_subcommand(Command.Name, Command.Summary);
		Sub->group("Commands");
		Sub->add_option("FILE", Options.File, "the input to read (see FILE below)")->required();
		for (const FOptionRule& Rule : OptionRules)
		{
			if ((Command.Options & Rule.Option) != 0)
			{
				Rule.Add(*Sub, Options);
			}
		}
		KXCommandLine::SetUsage(*Sub, UsageLine(Command));
		AllUsage += (AllUsage.empty() ? "" : "       ") + UsageLine(Command);
	}
	KXCommandLine::SetUsage(Root, AllUsage);
	if (const std::optional<int> Status = KXCommandLine::Parse(Root, argc, argv))
	{
		return *Status;
	}
	const FCommand* Chosen = nullptr;
	for (const FCommand& Command : Commands)
	{
		if (Root.got_subcommand(Command.Name))
		{
			Chosen = &Command;
		}
	}
	const int Result = Chosen->Run(Options);
	std::fflush(stdout);
	return Result;
}
