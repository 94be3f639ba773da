// The programs' command lines on CLI11: one layout of usage, help and errors, strict numbers with their limits, one exit status.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

// The engine's assertion macro "check" would rewrite CLI11's member of that name.
#pragma push_macro("check")
#undef check
#include <CLI/CLI.hpp>

namespace KXCommandLine
{
	/** Option->check(Validator), callable where the engine's macro of that name is defined. */
	inline CLI::Option* Check(CLI::Option* Option, CLI::Validator Validator)
	{
		return Option->check(std::move(Validator));
	}
}
#pragma pop_macro("check")

namespace KXCommandLine
{
	/** Exit status of a command line that cannot be run: an unknown option, a bad or missing value. */
	inline constexpr int UsageStatus = 2;

	/** The whole text as a decimal whole number with an optional sign, or nothing ("010" is ten). */
	std::optional<int64_t> ParseWhole(const std::string& Text);
	/** The whole text as a finite number, or nothing. */
	std::optional<double> ParseFinite(const std::string& Text);

	/** The limits of a whole number, and how help and errors say them. */
	struct FWholeRange
	{
		int64_t Min = 0;
		uint64_t Max = 0;
		/** "1 to 16 EiB", where other words say the limits more clearly than "Min to Max"; empty for those. */
		std::string Words;

		std::string Describe() const;
	};

	/** A decimal whole number that fits 64 bits: "--tick: \"two\" is not a whole number". */
	CLI::Validator WholeNumber();
	/** A decimal whole number within Range; the message gives the range. */
	CLI::Validator WholeNumber(const FWholeRange& Range);
	/** A finite number; What names it in the message ("a number of seconds"). */
	CLI::Validator FiniteNumber(const std::string& What);
	/** A number above 0 and at most Max, for durations and rates; the message gives the range. */
	CLI::Validator AboveZeroAtMost(double Max);
	/** Refuses an empty text: a file name or filter given as "". */
	CLI::Validator NonEmpty();

	/** Adds "--name VALUE" for any whole number, handed to Take; the last one given counts. */
	CLI::Option* AddWholeNumber(CLI::App& App, const std::string& Name, const std::string& Value, const std::string& Help,
								std::function<void(int64_t)> Take);
	/** Adds "--name VALUE" for a finite number (What names it in errors), handed to Take; the last one given counts. */
	CLI::Option* AddFiniteNumber(CLI::App& App, const std::string& Name, const std::string& Value, const std::string& What,
								 const std::string& Help, std::function<void(double)> Take);
	/**
	 * Adds "--name VALUE" (or the argument NAME) for a whole number within Range, handed to Take as
	 * its 64 bits (a negative value in two's complement); Help says the limits and the default.
	 */
	CLI::Option* AddCount(CLI::App& App, const std::string& Name, const std::string& Value, const FWholeRange& Range, const std::string& Help,
						  std::function<void(uint64_t)> Take);
	/** Adds "--name VALUE" for a whole number within Range, whose help text says the limits and the default (Out's value on entry). */
	template <typename TWhole>
	CLI::Option* AddCount(CLI::App& App, const std::string& Name, const std::string& Value, TWhole& Out, const FWholeRange& Range,
						  const std::string& Help)
	{
		return AddCount(App, Name, Value, Range, Help + " (" + Range.Describe() + ", default " + std::to_string(Out) + ")",
						[&Out](uint64_t Bits) { Out = TWhole(Bits); });
	}
	/** Adds "--name VALUE" for a number above 0 and at most Max; its help text says the limits and the default (Out's value on entry). */
	CLI::Option* AddAboveZero(CLI::App& App, const std::string& Name, const std::string& Value, double& Out, double Max, const std::string& Help);
	/** The options of a recording: --trace FILE and --trace-limit BYTES (which needs --trace), stored into Path and LimitBytes. */
	void AddTraceOptions(CLI::App& App, std::string& Path, uint64_t& LimitBytes, const std::string& What);

	/**
	 * Help that shows each option as its names and value name, with its own text after it: the
	 * texts say the defaults and limits, and what the option needs. Usage lines are the ones given
	 * to SetUsage, else made from the options. Every app of a program shares one (commands take
	 * their parent's formatter when they are added).
	 */
	class FHelpFormatter : public CLI::Formatter
	{
	public:
		FHelpFormatter();
		std::string make_option_opts(const CLI::Option* Option) const override;
		std::string make_option_desc(const CLI::Option* Option) const override;
		std::string make_usage(const CLI::App* App, std::string Name) const override;
		/** A program's help shows every command with its options. */
		std::string make_help(const CLI::App* App, std::string Name, CLI::AppFormatMode Mode) const override;

		/** The usage lines given to SetUsage, by the app they belong to. */
		std::map<const CLI::App*, std::string> Usages;
	};

	/** The usage lines, each ending in a newline, that help and usage errors print for App (the root or one of its commands). */
	void SetUsage(CLI::App& App, const std::string& Lines);
	std::string UsageOf(const CLI::App& App);

	/**
	 * Parses the command line into Root's options and commands, every one of them in this layout:
	 * the last value given counts. Returns nothing when the program is to run; otherwise the
	 * status to exit with: 0 after --help (printed on standard output), UsageStatus after a usage
	 * error (see UsageError). An unknown option or argument is named before anything else that is
	 * wrong; an option of another command says which commands take it.
	 */
	std::optional<int> Parse(CLI::App& Root, int ArgCount, const char* const* Args);
	/**
	 * Prints a usage error of Command (the root or one of its commands) on standard error, as
	 * "program: why", its usage lines and where help is, and returns UsageStatus.
	 */
	int UsageError(const CLI::App& Command, const std::string& Why);
}
