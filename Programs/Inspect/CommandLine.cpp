// Strict number checks, the help layout and usage errors shared by kxbt-inspect and kxbt-trace-sample.

#include "CommandLine.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
	using KXCommandLine::FHelpFormatter;

	// The cast gives null for an app whose formatter is of another class; SetUsage then stores
	// nothing and UsageOf falls back to the app's name.
	FHelpFormatter* FormatterOf(const CLI::App& App)
	{
		return dynamic_cast<FHelpFormatter*>(App.get_formatter().get());
	}

	std::string Quoted(const std::string& Text)
	{
		return "\"" + Text + "\"";
	}

	// Looks one level below Root and returns the first command, in declared order, that the parse
	// reached. Root itself is the answer when the error came before any command was recognised.
	const CLI::App& ConcernedCommand(const CLI::App& Root)
	{
		// A call with a filter goes through the declared commands, parsed or not, which is why
		// parsed() is tested below.
		const std::vector<const CLI::App*> Chosen = Root.get_subcommands([](const CLI::App*) { return true; });
		for (const CLI::App* Command : Chosen)
		{
			if (Command->parsed())
			{
				return *Command;
			}
		}
		return Root;
	}
}

std::optional<int64_t> KXCommandLine::ParseWhole(const std::string& Text)
{
	const char* Begin = Text.data();
	const char* End = Begin + Text.size();
	// from_chars takes a '-' but no '+'; a sign is taken once.
	if (Begin != End && *Begin == '+' && (Begin + 1 == End || Begin[1] != '-'))
	{
		// "+7" is read as 7. "+-7" keeps its plus, which from_chars rejects, and a lone "+" leaves
		// an empty range that is refused below.
		++Begin;
	}
	int64_t Value = 0;
	const auto [Stop, Error] = std::from_chars(Begin, End, Value);
	// Stop must reach End, or "12x" would pass as 12. A number beyond 64 bits, such as
	// 9223372036854775808, sets Error and is refused rather than clamped.
	if (Begin == End || Error != std::errc() || Stop != End)
	{
		return std::nullopt;
	}
	return Value;
}

std::optional<double> KXCommandLine::ParseFinite(const std::string& Text)
{
	char* End = nullptr;
	const double Value = std::strtod(Text.c_str(), &End);
	// For empty text strtod leaves End at the start, which equals the expected end, so emptiness
	// needs its own test. "1.5s" stops early at the "s", and "1e999" overflows to infinity, so
	// both are refused.
	if (Text.empty() || End != Text.c_str() + Text.size() || !std::isfinite(Value))
	{
		return std::nullopt;
	}
	return Value;
}

CLI::Validator KXCommandLine::WholeNumber()
{
	// CLI11 takes an empty string from a validator as acceptance and any other string as the error
	// message.
	return CLI::Validator(
		[](std::string& Text) { return ParseWhole(Text) ? std::string() : Quoted(Text) + " is not a whole number"; }, "");
}

CLI::Validator KXCommandLine::WholeNumber(int64_t Min, int64_t Max)
{
	return CLI::Validator(
		[Min, Max](std::string& Text) {
			const std::optional<int64_t> Value = ParseWhole(Text);
			const std::string Range = std::to_string(Min) + " to " + std::to_string(Max);
			// Text that doesn't parse, which includes numbers too large for 64 bits, gets this
			// message; only a parsed number can be called out of range. With limits 1 to 10, "two"
			// is not a whole number from 1 to 10, while 11 is out of range 1 to 10. Both limits
			// are themselves accepted.
			if (!Value)
			{
				return Quoted(Text) + " is not a whole number from " + Range;
			}
			return *Value >= Min && *Value <= Max ? std::string() : std::to_string(*Value) + " is out of range " + Range;
		},
		"");
}

CLI::Validator KXCommandLine::FiniteNumber(const std::string& What)
{
	return CLI::Validator(
		[What](std::string& Text) { return ParseFinite(Text) ? std::string() : Quoted(Text) + " is not " + What; },
		"");
}

CLI::Option* KXCommandLine::AddWholeNumber(CLI::App& App, const std::string& Name, const std::string& Value, const std::string& Help,
										   std::function<void(int64_t)> Take)
{
	// The check below runs on the text before this callback does, so the fallback 0 only satisfies
	// the optional and does not stand for bad input.
	return App.add_option_function<std::string>(Name, [Take](const std::string& Text) { Take(ParseWhole(Text).value_or(0)); }, Help)
		->type_name(Value)
		->check(WholeNumber())
		->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* KXCommandLine::AddFiniteNumber(CLI::App& App, const std::string& Name, const std::string& Value, const std::string& What,
											const std::string& Help, std::function<void(double)> Take)
{
	// Value is the placeholder that help shows, while What goes into the error message. As with
	// whole numbers, the check has already refused any text that would need the fallback.
	return App.add_option_function<std::string>(Name, [Take](const std::string& Text) { Take(ParseFinite(Text).value_or(0.0)); }, Help)
		->type_name(Value)
		->check(FiniteNumber(What))
		->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* KXCommandLine::AddCount(CLI::App& App, const std::string& Name, const std::string& Value, int64_t& Out, int64_t Min,
									 int64_t Max, const std::string& Help)
{
	// Out is read here, when the option is added, so it must already hold its default. With Out at
	// 20 and limits 1 to 100 the help ends in " (1 to 100, default 20)".
	const std::string Limits = " (" + std::to_string(Min) + " to " + std::to_string(Max) + ", default " + std::to_string(Out) + ")";
	// Out is captured by reference and written during the parse, so the variable must outlive
	// App's parsing. If the option isn't given, the callback doesn't run and Out keeps its
	// default.
	return App.add_option_function<std::string>(Name, [&Out](const std::string& Text) { Out = ParseWhole(Text).value_or(Out); }, Help + Limits)
		->type_name(Value)
		->check(WholeNumber(Min, Max))
		->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::Option* KXCommandLine::AddCount(CLI::App& App, const std::string& Name, const std::string& Value, int64_t Min, int64_t Max,
									 const std::string& Help, std::function<void(int64_t)> Take)
{
	// Help is passed on as it stands: unlike the overload with Out, this one has no variable to
	// read a default from and adds no limits to the text.
	return App.add_option_function<std::string>(Name, [Take = std::move(Take)](const std::string& Text) { Take(ParseWhole(Text).value_or(0)); }, Help)
		->type_name(Value)
		->check(WholeNumber(Min, Max))
		->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

KXCommandLine::FHelpFormatter::FHelpFormatter()
{
	column_width(22);
	// CLI11 looks its section headings up by these keys, so the first string must match its own
	// wording and the second is what gets printed.
	label("Positionals", "Arguments");
	label("Subcommands", "Commands");
}

std::string KXCommandLine::FHelpFormatter::make_option_opts(const CLI::Option* Option) const
{
	// The option's own text says its default and limits; only the value's name goes here, and an
	// argument is named by itself.
	const bool bValue = !Option->get_positional() && Option->get_type_size() != 0 && !Option->get_type_name().empty();
	// The leading space separates the value's name from the option names before it. A flag has
	// type size 0 and so shows its names alone.
	return bValue ? " " + Option->get_type_name() : std::string();
}

std::string KXCommandLine::FHelpFormatter::make_usage(const CLI::App* App, std::string) const
{
	return "Usage: " + UsageOf(*App);
}

std::string KXCommandLine::FHelpFormatter::make_help(const CLI::App* App, std::string Name, CLI::AppFormatMode Mode) const
{
	// Only a root that has commands is expanded. A single command's help, and the other modes
	// CLI11 uses while it prints nested commands, keep the mode they came with.
	const bool bProgram = App->get_parent() == nullptr && !App->get_subcommands({}).empty();
	return CLI::Formatter::make_help(App, std::move(Name), bProgram && Mode == CLI::AppFormatMode::Normal ? CLI::AppFormatMode::All : Mode);
}

void KXCommandLine::SetUsage(CLI::App& App, const std::string& Lines)
{
	if (FHelpFormatter* const Formatter = FormatterOf(App))
	{
		// The key is the app's address, so an app must stay where it is after this call. One
		// formatter holds the lines of several apps; a second call for the same app replaces its
		// lines.
		Formatter->Usages[&App] = Lines;
	}
}

std::string KXCommandLine::UsageOf(const CLI::App& App)
{
	const FHelpFormatter* const Formatter = FormatterOf(App);
	if (Formatter == nullptr)
	{
		return App.get_name() + "\n";
	}
	const auto Found = Formatter->Usages.find(&App);
	// The fallback ends in a newline like the registered lines do, because UsageError prints its
	// next sentence straight after this text.
	return Found != Formatter->Usages.end() ? Found->second : App.get_name() + "\n";
}

std::optional<std::string> KXCommandLine::RefuseExtras(const CLI::App& App)
{
	// Holds what the parse left over, so this is meaningful only after parsing. Extras of a
	// subcommand are found by passing that subcommand.
	const std::vector<std::string> Left = App.remaining();
	if (Left.empty())
	{
		return std::nullopt;
	}
	const std::string& First = Left.front();
	// "--bogus=3" is reported as "--bogus", without its value. A lone "-" is too short to be an
	// option and counts as an unexpected argument.
	return First.size() > 1 && First[0] == '-' ? "unknown option " + First.substr(0, First.find('=')) : "unexpected argument " + Quoted(First);
}

int KXCommandLine::Answer(const CLI::App& Root, const CLI::ParseError& Error)
{
	// CLI11 raises a request for help as a parse error too, told apart by its exit code 0.
	if (Error.get_exit_code() == 0)
	{
		std::fputs(Root.help().c_str(), stdout);
		return 0;
	}
	// CLI11 words a missing value as "--tick: 1 required N missing".
	const std::string What = Error.what();
	// Both tests are needed: other argument mismatches are worded differently and keep CLI11's
	// text. The example above becomes "--tick needs a value", cut at the first colon.
	const bool bNoValue = dynamic_cast<const CLI::ArgumentMismatch*>(&Error) != nullptr && What.find(" required ") != std::string::npos;
	return UsageError(ConcernedCommand(Root), bNoValue ? What.substr(0, What.find(':')) + " needs a value" : What);
}

int KXCommandLine::UsageError(const CLI::App& Command, const std::string& Why)
{
	std::string Program;
	for (const CLI::App* At = &Command; At != nullptr; At = At->get_parent())
	{
		// Walking up from the command, each parent's name goes in front, so "list" under
		// "kxbt-inspect" becomes "kxbt-inspect list".
		Program = At->get_name() + (Program.empty() ? "" : " " + Program);
	}
	// The first word is the root's name, which therefore must not contain a space.
	const std::string Root = Program.substr(0, Program.find(' '));
	// Standard output is buffered; flushing it first keeps earlier output ahead of the error when
	// both go to the same place.
	std::fflush(stdout);
	std::fprintf(stderr, "%s: %s\nusage: %sRun \"%s --help\" for %s.\n", Root.c_str(), Why.c_str(), UsageOf(Command).c_str(), Program.c_str(),
				 Command.get_subcommands({}).empty() ? "the options" : "the commands and their options");
	return UsageStatus;
}
