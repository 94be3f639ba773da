// The command lines of the programs: parsing with CLI11, one way of saying what is wrong, and the limits they share.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The engine's assertion macro "check" would hide CLI11's member of that name.
#pragma push_macro("check")
#undef check
#include <CLI/CLI.hpp>

/** Option->check(Validator), callable where the engine's macro of that name is defined. */
inline CLI::Option* Check(CLI::Option* Option, CLI::Validator Validator)
{
	return Option->check(std::move(Validator));
}
#pragma pop_macro("check")

/** Exit status of a command line that cannot be run: an unknown option, a bad or missing value. */
constexpr int UsageErrorStatus = 2;

/**
 * Parses the command line into App's options. Returns -1 when the program is to run; otherwise
 * the status to exit with: 0 after --help (printed on standard output), UsageErrorStatus after a
 * usage error, said in one line on standard error as "<program>: <what is wrong>" with a pointer
 * to --help. Unknown options are named as unknown, values out of range give the range.
 */
int ParseCommandLine(CLI::App& App, int ArgCount, const char* const* Args);

/** A number above 0 and at most Max, for durations and rates: "(0 - Max]". */
CLI::Validator AboveZeroAtMost(double Max);

/** Refuses an empty text: a file name or filter given as "". */
CLI::Validator NonEmpty();

/** The options of a recording: --trace FILE and --trace-limit BYTES, stored into Path and LimitBytes. */
void AddTraceOptions(CLI::App& App, std::string& Path, uint64_t& LimitBytes, const std::string& What);
