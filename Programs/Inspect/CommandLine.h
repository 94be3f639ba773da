#pragma once

// Command lines of the inspector's programs on CLI11: strict numbers, help that gives defaults and limits, usage errors.
//
// Include this before the engine's headers: their check() macro would rewrite CLI11's own check
// calls. Code that includes both adds checked options through the functions here.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace KXCommandLine
{
	/** Exit status of a wrong command line. */
	inline constexpr int UsageStatus = 2;

	/** The whole text as a decimal whole number with an optional sign, or nothing ("010" is ten). */
	std::optional<int64_t> ParseWhole(const std::string& Text);
	/** The whole text as a finite number, or nothing. */
	std::optional<double> ParseFinite(const std::string& Text);

	/** A decimal whole number that fits 64 bits: "--tick: \"two\" is not a whole number". */
	CLI::Validator WholeNumber();
	/** A decimal whole number from Min to Max; the message gives the range. */
	CLI::Validator WholeNumber(int64_t Min, int64_t Max);
	/** A finite number; What names it in the message ("a number of seconds"). */
	CLI::Validator FiniteNumber(const std::string& What);

	/** Adds "--name VALUE" for any whole number, handed to Take; the last one given counts. */
	CLI::Option* AddWholeNumber(CLI::App& App, const std::string& Name, const std::string& Value, const std::string& Help,
								std::function<void(int64_t)> Take);
	/** Adds "--name VALUE" for a finite number (What names it in errors), handed to Take; the last one given counts. */
	CLI::Option* AddFiniteNumber(CLI::App& App, const std::string& Name, const std::string& Value, const std::string& What,
								 const std::string& Help, std::function<void(double)> Take);
	/**
	 * Adds "--name VALUE" for a count from Min to Max, whose help text says both limits and the
	 * default (Out's value on entry).
	 */
	CLI::Option* AddCount(CLI::App& App, const std::string& Name, const std::string& Value, int64_t& Out, int64_t Min, int64_t Max,
						  const std::string& Help);
	/** Adds "--name VALUE" for a count from Min to Max, handed to Take; Help says the default. */
	CLI::Option* AddCount(CLI::App& App, const std::string& Name, const std::string& Value, int64_t Min, int64_t Max, const std::string& Help,
						  std::function<void(int64_t)> Take);

	/**
	 * Help that shows each option as its names and value name, with its own text after it: the
	 * texts say the defaults and limits. Usage lines are the ones given to SetUsage. Every app of a
	 * program shares one (commands take their parent's formatter when they are added).
	 */
	class FHelpFormatter : public CLI::Formatter
	{
	public:
		FHelpFormatter();
		std::string make_option_opts(const CLI::Option* Option) const override;
		std::string make_usage(const CLI::App* App, std::string Name) const override;
		/** A program's help shows every command with its options. */
		std::string make_help(const CLI::App* App, std::string Name, CLI::AppFormatMode Mode) const override;

		std::map<const CLI::App*, std::string> Usages;
	};

	/** The usage lines, each ending in a newline, that help and usage errors print for App. */
	void SetUsage(CLI::App& App, const std::string& Lines);
	std::string UsageOf(const CLI::App& App);

	/**
	 * The first argument that no option or positional of App took, as a usage error ("unknown
	 * option --bogus", "unexpected argument extra"), or nothing. Apps parse with extras allowed,
	 * so that the message names what was wrong.
	 */
	std::optional<std::string> RefuseExtras(const CLI::App& App);

	/**
	 * Answers a parse error: help goes to standard output with status 0; any other error is
	 * printed as "program: why", the usage lines of the command it concerns and where help is, on
	 * standard error, with UsageStatus.
	 */
	int Answer(const CLI::App& Root, const CLI::ParseError& Error);
	/** Prints a usage error of Command (the root or one of its commands) and returns UsageStatus. */
	int UsageError(const CLI::App& Command, const std::string& Why);
}
