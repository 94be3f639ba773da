// The command lines of the programs: parsing with CLI11, one way of saying what is wrong, and the limits they share.

#include "CommandLine.h"

#include <cstdio>
#include <limits>

namespace
{
	/** "unknown option --bogus", or "unexpected argument extra" for a word that is no option. */
	std::string DescribeExtras(const std::vector<std::string>& Extras)
	{
		// Several leftovers are joined with "; ", so "--bogus extra" becomes "unknown option
		// --bogus; unexpected argument extra".
		std::string Text;
		for (const std::string& Extra : Extras)
		{
			Text += Text.empty() ? "" : "; ";
			// The size test makes a lone "-" an argument, not an option.
			Text += (Extra.size() > 1 && Extra[0] == '-' ? "unknown option " : "unexpected argument ") + Extra;
		}
		return Text;
	}
}

int ParseCommandLine(CLI::App& App, int ArgCount, const char* const* Args)
{
	// CLI11 reports even --help by throwing. CallForHelp and ExtrasError both derive from
	// ParseError, so its handler has to stay last or it would take them too.
	try
	{
		App.parse(ArgCount, Args);
		return -1;
	}
	catch (const CLI::CallForHelp&)
	{
		std::printf("%s", App.help().c_str());
		return 0;
	}
	catch (const CLI::ExtrasError&)
	{
		std::fprintf(stderr, "%s: %s (see --help)\n", App.get_name().c_str(), DescribeExtras(App.remaining()).c_str());
		return UsageErrorStatus;
	}
	catch (const CLI::ParseError& Error)
	{
		std::fprintf(stderr, "%s: %s (see --help)\n", App.get_name().c_str(), Error.what());
		return UsageErrorStatus;
	}
}

CLI::Validator AboveZeroAtMost(double Max)
{
	const std::string Range = "(0 - " + CLI::detail::to_string(Max) + "]";
	return CLI::Validator(
		[Max, Range](std::string& Text) -> std::string {
			double Value = 0.0;
			if (!CLI::detail::lexical_cast(Text, Value))
			{
				return "Value " + Text + " is not a number";
			}
			// NaN fails both comparisons, so it is refused like a number out of range. Max itself
			// is accepted, 0 is not.
			return Value > 0.0 && Value <= Max ? std::string() : "Value " + Text + " not in range: above 0 and at most " + CLI::detail::to_string(Max);
		},
		"in " + Range);
}

CLI::Validator NonEmpty()
{
	return CLI::Validator([](std::string& Text) { return Text.empty() ? std::string("needs a non-empty value") : std::string(); }, "");
}

void AddTraceOptions(CLI::App& App, std::string& Path, uint64_t& LimitBytes, const std::string& What)
{
	// Both options keep references to Path and LimitBytes, which must outlive the parse.
	CLI::Option* Trace = Check(App.add_option("--trace", Path, What)->type_name("FILE"), NonEmpty());
	// The default shown in the help is the value LimitBytes holds now, so the caller sets it
	// before this call. Giving --trace-limit without --trace is a usage error through needs().
	Check(App.add_option("--trace-limit", LimitBytes, "end the recording before the trace file passes BYTES; the run goes on")
			  ->type_name("BYTES")
			  ->capture_default_str(),
		CLI::Range(uint64_t(1), std::numeric_limits<uint64_t>::max()).description("at least 1"))
		->needs(Trace);
}
