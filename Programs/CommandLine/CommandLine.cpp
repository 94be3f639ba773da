// The programs' command lines on CLI11: one layout of usage, help and errors, strict numbers with their limits, one exit status.

#include "CommandLine.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace
{
	using KXCommandLine::FHelpFormatter;
	using KXCommandLine::FWholeRange;

	/** Usage lines made from the options wrap before this many columns. */
	constexpr size_t UsageColumns = 100;
	/** "Usage: " in help and "usage: " in errors: continued usage lines are indented past it. */
	constexpr size_t UsagePrefixColumns = 7;

	/** A whole number as written: its sign and its digits' value. */
	struct FWhole
	{
		bool bNegative = false;
		uint64_t Magnitude = 0;
	};

	/** Digits with an optional sign that ParseDigits refused: a whole number too large for 64 bits. */
	bool IsTooLarge(const std::string& Text)
	{
		const size_t First = !Text.empty() && (Text[0] == '+' || Text[0] == '-') ? 1 : 0;
		return Text.size() > First && Text.find_first_not_of("0123456789", First) == std::string::npos;
	}

	std::optional<FWhole> ParseDigits(const std::string& Text)
	{
		const char* Begin = Text.data();
		const char* const End = Begin + Text.size();
		FWhole Whole;
		if (Begin != End && (*Begin == '+' || *Begin == '-'))
		{
			Whole.bNegative = *Begin == '-';
			++Begin;
		}
		// An unsigned from_chars takes no sign of its own, so a sign is taken once ("+-5" is no number).
		const auto [Stop, Error] = std::from_chars(Begin, End, Whole.Magnitude);
		if (Begin == End || Error != std::errc() || Stop != End)
		{
			return std::nullopt;
		}
		return Whole;
	}

	bool Holds(const FWholeRange& Range, const FWhole& Whole)
	{
		if (Whole.bNegative && Whole.Magnitude != 0)
		{
			// -Magnitude >= Min, counted without overflow: -(Min + 1) fits whenever Min < 0.
			return Range.Min < 0 && Whole.Magnitude - 1 <= uint64_t(-(Range.Min + 1));
		}
		return Whole.Magnitude <= Range.Max && (Range.Min <= 0 || Whole.Magnitude >= uint64_t(Range.Min));
	}

	/** The value's 64 bits; C++20 makes the conversion of a negative value two's complement. */
	uint64_t BitsOf(const FWhole& Whole)
	{
		return Whole.bNegative ? 0 - Whole.Magnitude : Whole.Magnitude;
	}

	std::string Spelled(const FWhole& Whole)
	{
		return (Whole.bNegative && Whole.Magnitude != 0 ? "-" : "") + std::to_string(Whole.Magnitude);
	}

	FWholeRange Int64Range()
	{
		return FWholeRange{std::numeric_limits<int64_t>::min(), uint64_t(std::numeric_limits<int64_t>::max()), ""};
	}

	std::string Quoted(const std::string& Text)
	{
		return "\"" + Text + "\"";
	}

	/** 3600 as "3600", 0.5 as "0.5". */
	std::string Number(double Value)
	{
		char Text[32];
		std::snprintf(Text, sizeof(Text), "%g", Value);
		return Text;
	}

	FHelpFormatter* FormatterOf(const CLI::App& App)
	{
		return dynamic_cast<FHelpFormatter*>(App.get_formatter().get());
	}

	CLI::App& RootOf(CLI::App& App)
	{
		CLI::App* Root = &App;
		while (Root->get_parent() != nullptr)
		{
			Root = Root->get_parent();
		}
		return *Root;
	}

	/** "kxbt-inspect show": the program and the command that App is. */
	std::string PathOf(const CLI::App& App)
	{
		std::string Path;
		for (const CLI::App* At = &App; At != nullptr; At = At->get_parent())
		{
			Path = At->get_name() + (Path.empty() ? "" : " " + Path);
		}
		return Path;
	}

	void UseLayout(CLI::App& Root)
	{
		if (FormatterOf(Root) == nullptr)
		{
			Root.formatter(std::make_shared<FHelpFormatter>());
		}
	}

	/** Every command shares the root's formatter, keeps what no option took so that it can be named, and takes the last value given. */
	void ApplyLayout(CLI::App& App, const std::shared_ptr<CLI::FormatterBase>& Formatter)
	{
		App.formatter(Formatter);
		App.allow_extras();
		for (CLI::Option* Option : App.get_options({}))
		{
			Option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
		}
		for (CLI::App* Command : App.get_subcommands({}))
		{
			ApplyLayout(*Command, Formatter);
		}
	}

	bool IsHelp(const CLI::App& App, const CLI::Option* Option)
	{
		return Option == App.get_help_ptr() || Option == App.get_help_all_ptr();
	}

	/** "--agents N", "-v", "MODE": an option or argument as a usage line writes it. */
	std::string UsageItem(const CLI::Option* Option)
	{
		if (Option->get_positional())
		{
			return Option->get_name();
		}
		const std::string Name = !Option->get_snames().empty() ? "-" + Option->get_snames().front() : "--" + Option->get_lnames().front();
		const bool bValue = Option->get_type_size() != 0 && !Option->get_type_name().empty();
		return bValue ? Name + " " + Option->get_type_name() : Name;
	}

	bool Needs(const CLI::Option* Option, const CLI::Option* Other)
	{
		for (const CLI::Option* Needed : Option->get_needs())
		{
			if (Needed == Other)
			{
				return true;
			}
		}
		return false;
	}

	/** "[--trace FILE [--trace-limit BYTES]]": an option with the options that need it inside its brackets. */
	std::string OptionUsage(const CLI::Option* Option, const std::vector<const CLI::Option*>& Options)
	{
		std::string Item = UsageItem(Option);
		for (const CLI::Option* Other : Options)
		{
			if (Needs(Other, Option))
			{
				Item += " " + OptionUsage(Other, Options);
			}
		}
		return Option->get_required() ? Item : "[" + Item + "]";
	}

	/** The usage line of App's arguments, then its options, wrapped under its first item. */
	std::string MadeUsage(const CLI::App& App)
	{
		std::vector<const CLI::Option*> Options;
		std::vector<std::string> Items;
		for (const CLI::Option* Option : App.get_options())
		{
			if (IsHelp(App, Option))
			{
				continue;
			}
			if (Option->get_positional())
			{
				Items.push_back(Option->get_required() ? UsageItem(Option) : "[" + UsageItem(Option) + "]");
			}
			else
			{
				Options.push_back(Option);
			}
		}
		for (const CLI::Option* Option : Options)
		{
			if (Option->get_needs().empty())
			{
				Items.push_back(OptionUsage(Option, Options));
			}
		}
		const std::string Path = PathOf(App);
		const size_t FirstColumn = UsagePrefixColumns + Path.size();
		std::string Lines = Path;
		size_t Column = FirstColumn;
		for (const std::string& Item : Items)
		{
			if (Column + 1 + Item.size() > UsageColumns && Column > FirstColumn)
			{
				Lines += "\n" + std::string(FirstColumn, ' ');
				Column = FirstColumn;
			}
			Lines += " " + Item;
			Column += 1 + Item.size();
		}
		return Lines + "\n";
	}

	/** The command that was given, or the root when none was. */
	const CLI::App& ConcernedCommand(const CLI::App& Root)
	{
		for (const CLI::App* Command : Root.get_subcommands([](const CLI::App*) { return true; }))
		{
			if (Command->parsed())
			{
				return *Command;
			}
		}
		return Root;
	}

	/** "show, timeline and html": the commands that take the option Name, or empty. */
	std::string CommandsTaking(const CLI::App& Root, const std::string& Name)
	{
		std::vector<std::string> Taking;
		for (const CLI::App* Command : Root.get_subcommands([](const CLI::App*) { return true; }))
		{
			if (Command->get_option_no_throw(Name) != nullptr)
			{
				Taking.push_back(Command->get_name());
			}
		}
		std::string Text;
		for (size_t Index = 0; Index < Taking.size(); ++Index)
		{
			Text += (Index == 0 ? "" : Index + 1 == Taking.size() ? " and " : ", ") + Taking[Index];
		}
		return Text;
	}

	/**
	 * What is wrong with the first argument that no option or argument of Taker took: "unknown
	 * option --bogus", "unexpected argument \"extra\"", "unknown command frobnicate", or that the
	 * option belongs to other commands; nothing when all were taken.
	 */
	std::optional<std::string> DescribeExtras(const CLI::App& Root, const CLI::App& Taker)
	{
		const std::vector<std::string> Left = Taker.remaining();
		if (Left.empty())
		{
			return std::nullopt;
		}
		const std::string& First = Left.front();
		const bool bCommands = !Root.get_subcommands({}).empty();
		if (First.size() > 1 && First[0] == '-')
		{
			const std::string Name = First.substr(0, First.find('='));
			const std::string Taking = bCommands ? CommandsTaking(Root, Name) : std::string();
			if (!Taking.empty())
			{
				return Name + " applies to " + Taking + (&Taker == &Root ? ": give it after the command" : "");
			}
			return "unknown option " + Name;
		}
		return bCommands && &Taker == &Root ? "unknown command " + First : "unexpected argument " + Quoted(First);
	}

	std::string DescribeError(const CLI::ParseError& Error)
	{
		// CLI11 words a missing value as "--tick: 1 required N missing".
		const std::string What = Error.what();
		const bool bNoValue = dynamic_cast<const CLI::ArgumentMismatch*>(&Error) != nullptr && What.find(" required ") != std::string::npos;
		return bNoValue ? What.substr(0, What.find(':')) + " needs a value" : What;
	}
}

std::optional<int64_t> KXCommandLine::ParseWhole(const std::string& Text)
{
	const std::optional<FWhole> Whole = ParseDigits(Text);
	if (!Whole || !Holds(Int64Range(), *Whole))
	{
		return std::nullopt;
	}
	return int64_t(BitsOf(*Whole));
}

std::optional<double> KXCommandLine::ParseFinite(const std::string& Text)
{
	char* End = nullptr;
	const double Value = std::strtod(Text.c_str(), &End);
	if (Text.empty() || End != Text.c_str() + Text.size() || !std::isfinite(Value))
	{
		return std::nullopt;
	}
	return Value;
}

std::string KXCommandLine::FWholeRange::Describe() const
{
	return Words.empty() ? std::to_string(Min) + " to " + std::to_string(Max) : Words;
}

CLI::Validator KXCommandLine::WholeNumber()
{
	return CLI::Validator(
		[](std::string& Text) { return ParseWhole(Text) ? std::string() : Quoted(Text) + " is not a whole number"; }, "");
}

CLI::Validator KXCommandLine::WholeNumber(const FWholeRange& Range)
{
	return CLI::Validator(
		[Range](std::string& Text) {
			const std::optional<FWhole> Whole = ParseDigits(Text);
			if (!Whole)
			{
				return IsTooLarge(Text) ? Text + " is out of range " + Range.Describe() : Quoted(Text) + " is not a whole number from " + Range.Describe();
			}
			return Holds(Range, *Whole) ? std::string() : Spelled(*Whole) + " is out of range " + Range.Describe();
		},
		"");
}

CLI::Validator KXCommandLine::FiniteNumber(const std::string& What)
{
	return CLI::Validator(
		[What](std::string& Text) { return ParseFinite(Text) ? std::string() : Quoted(Text) + " is not " + What; },
		"");
}

CLI::Validator KXCommandLine::AboveZeroAtMost(double Max)
{
	const std::string Range = "above 0 and at most " + Number(Max);
	return CLI::Validator(
		[Max, Range](std::string& Text) {
			const std::optional<double> Value = ParseFinite(Text);
			if (!Value)
			{
				return Quoted(Text) + " is not a number " + Range;
			}
			return *Value > 0.0 && *Value <= Max ? std::string() : Text + " is not " + Range;
		},
		"");
}

CLI::Validator KXCommandLine::NonEmpty()
{
	return CLI::Validator([](std::string& Text) { return Text.empty() ? std::string("needs a non-empty value") : std::string(); }, "");
}

CLI::Option* KXCommandLine::AddWholeNumber(CLI::App& App, const std::string& Name, const std::string& Value, const std::string& Help,
										   std::function<void(int64_t)> Take)
{
	return App.add_option_function<std::string>(Name, [Take = std::move(Take)](const std::string& Text) { Take(ParseWhole(Text).value_or(0)); }, Help)
		->type_name(Value)
		->check(WholeNumber());
}

CLI::Option* KXCommandLine::AddFiniteNumber(CLI::App& App, const std::string& Name, const std::string& Value, const std::string& What,
											const std::string& Help, std::function<void(double)> Take)
{
	return App.add_option_function<std::string>(Name, [Take = std::move(Take)](const std::string& Text) { Take(ParseFinite(Text).value_or(0.0)); }, Help)
		->type_name(Value)
		->check(FiniteNumber(What));
}

CLI::Option* KXCommandLine::AddCount(CLI::App& App, const std::string& Name, const std::string& Value, const FWholeRange& Range, const std::string& Help,
									 std::function<void(uint64_t)> Take)
{
	// The validator has refused anything that does not parse by the time the value is taken.
	const auto TakeText = [Take = std::move(Take)](const std::string& Text) { Take(BitsOf(ParseDigits(Text).value_or(FWhole()))); };
	return App.add_option_function<std::string>(Name, TakeText, Help)->type_name(Value)->check(WholeNumber(Range));
}

CLI::Option* KXCommandLine::AddAboveZero(CLI::App& App, const std::string& Name, const std::string& Value, double& Out, double Max, const std::string& Help)
{
	const std::string Limits = " (above 0 and at most " + Number(Max) + ", default " + Number(Out) + ")";
	return App.add_option_function<std::string>(Name, [&Out](const std::string& Text) { Out = ParseFinite(Text).value_or(Out); }, Help + Limits)
		->type_name(Value)
		->check(AboveZeroAtMost(Max));
}

void KXCommandLine::AddTraceOptions(CLI::App& App, std::string& Path, uint64_t& LimitBytes, const std::string& What)
{
	CLI::Option* const Trace = Check(App.add_option("--trace", Path, What)->type_name("FILE"), NonEmpty());
	// Every size a file can have fits; the largest is a byte short of 16 EiB.
	const FWholeRange Limits{1, std::numeric_limits<uint64_t>::max(), "1 to 16 EiB"};
	AddCount(App, "--trace-limit", "BYTES", LimitBytes, Limits, "end the recording before the trace file passes BYTES; the run goes on")->needs(Trace);
}

KXCommandLine::FHelpFormatter::FHelpFormatter()
{
	column_width(24);
	label("Positionals", "Arguments");
	label("Subcommands", "Commands");
}

std::string KXCommandLine::FHelpFormatter::make_option_opts(const CLI::Option* Option) const
{
	// The option's own text says its default and limits; only the value's name goes here, and an
	// argument is named by itself.
	const bool bValue = !Option->get_positional() && Option->get_type_size() != 0 && !Option->get_type_name().empty();
	return bValue ? " " + Option->get_type_name() : std::string();
}

std::string KXCommandLine::FHelpFormatter::make_option_desc(const CLI::Option* Option) const
{
	std::string Text = Option->get_description();
	for (const CLI::Option* Needed : Option->get_needs())
	{
		Text += "; needs " + Needed->get_name();
	}
	return Text;
}

std::string KXCommandLine::FHelpFormatter::make_usage(const CLI::App* App, std::string) const
{
	return "Usage: " + UsageOf(*App);
}

std::string KXCommandLine::FHelpFormatter::make_help(const CLI::App* App, std::string Name, CLI::AppFormatMode Mode) const
{
	const bool bProgram = App->get_parent() == nullptr && !App->get_subcommands({}).empty();
	return CLI::Formatter::make_help(App, std::move(Name), bProgram && Mode == CLI::AppFormatMode::Normal ? CLI::AppFormatMode::All : Mode);
}

void KXCommandLine::SetUsage(CLI::App& App, const std::string& Lines)
{
	CLI::App& Root = RootOf(App);
	UseLayout(Root);
	FormatterOf(Root)->Usages[&App] = Lines;
}

std::string KXCommandLine::UsageOf(const CLI::App& App)
{
	if (const FHelpFormatter* const Formatter = FormatterOf(App))
	{
		const auto Found = Formatter->Usages.find(&App);
		if (Found != Formatter->Usages.end())
		{
			return Found->second;
		}
	}
	return MadeUsage(App);
}

std::optional<int> KXCommandLine::Parse(CLI::App& Root, int ArgCount, const char* const* Args)
{
	UseLayout(Root);
	ApplyLayout(Root, Root.get_formatter());
	std::optional<std::string> Why;
	try
	{
		Root.parse(ArgCount, Args);
	}
	catch (const CLI::ParseError& Error)
	{
		if (Error.get_exit_code() == 0)
		{
			std::fputs(Root.help().c_str(), stdout);
			return 0;
		}
		Why = DescribeError(Error);
	}
	// What nobody took is named first: a misspelt option explains whatever else looks missing.
	const CLI::App& Command = ConcernedCommand(Root);
	std::optional<std::string> Extra = DescribeExtras(Root, Root);
	if (!Extra && &Command != &Root)
	{
		Extra = DescribeExtras(Root, Command);
	}
	if (Extra || Why)
	{
		return UsageError(Command, Extra ? *Extra : *Why);
	}
	if (&Command == &Root && !Root.get_subcommands({}).empty())
	{
		return UsageError(Root, "no command given");
	}
	return std::nullopt;
}

int KXCommandLine::UsageError(const CLI::App& Command, const std::string& Why)
{
	const std::string Path = PathOf(Command);
	const std::string Program = Path.substr(0, Path.find(' '));
	std::fflush(stdout);
	std::fprintf(stderr, "%s: %s\nusage: %sRun \"%s --help\" for %s.\n", Program.c_str(), Why.c_str(), UsageOf(Command).c_str(), Path.c_str(),
				 Command.get_subcommands({}).empty() ? "the options" : "the commands and their options");
	return UsageStatus;
}
