#pragma once

// The programs' --serve option: a live view of their run, paced to real time, where the build has the live view.

#include "CommandLine.h"

#if KX_LIVE_VIEW
#include "LiveView.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

/**
 * One program run's live view. Built without cpp-httplib, the option is still there and says
 * why it cannot serve, so that a command line means the same in every build.
 */
class FServeRun
{
public:
	void AddOption(CLI::App& App)
	{
		CLI::Option* Option = App.add_option("--serve", Address,
			"serve a live view of the run for a browser at [HOST:]PORT and play in real time; the host is 127.0.0.1 unless named, "
			"port 0 picks a free port");
		KXCommandLine::Check(Option->type_name("[HOST:]PORT"), CLI::Validator(
													[](std::string& Text) {
#if KX_LIVE_VIEW
														FLiveViewAddress Parsed;
														std::string Error;
														return FLiveViewAddress::Parse(Text, Parsed, Error) ? std::string() : Error;
#else
														return Text.empty() ? std::string("the address is empty") : std::string();
#endif
													},
													""));
	}

	bool IsAsked() const { return !Address.empty(); }

	/** Starts the live view when asked and prints its address; false, with the reason on standard error, when it cannot. */
	bool Start(const char* Program)
	{
		if (!IsAsked())
		{
			return true;
		}
#if KX_LIVE_VIEW
		FLiveViewOptions Options;
		std::string Error;
		if (!FLiveViewAddress::Parse(Address, Options.Address, Error) || !View.Start(Options, Error))
		{
			std::fprintf(stderr, "%s: %s\n", Program, Error.c_str());
			return false;
		}
		std::printf("%s: live view at %s (open it in a browser; the run plays in real time)\n", Program, View.GetUrl().c_str());
		// Scripts and tests read the address as soon as it is printed.
		std::fflush(stdout);
		return true;
#else
		std::fprintf(stderr, "%s: --serve: this build has no live view (install libcpp-httplib-dev, e.g. with bash scripts/install-deps.sh live-view, and build again)\n",
			Program);
		return false;
#endif
	}

	/**
	 * Waits until GameSeconds of the run have passed on the wall clock too, and notes how long the
	 * frame worked before it; does nothing unless serving.
	 */
	void Pace(double GameSeconds)
	{
		if (!IsAsked())
		{
			return;
		}
		using FClock = std::chrono::steady_clock;
		const auto Now = FClock::now();
		const auto GameTime = std::chrono::duration_cast<FClock::duration>(std::chrono::duration<double>(GameSeconds));
		if (!bStarted)
		{
			// The first frame's game time marks the start.
			WallStart = Now - GameTime;
			bStarted = true;
		}
		else
		{
			FrameMilliseconds.push_back(std::chrono::duration<double, std::milli>(Now - LastWake).count());
		}
		std::this_thread::sleep_until(WallStart + GameTime);
		LastWake = FClock::now();
	}

	/** Stops serving and says what the game thread had to drop, if anything. */
	void Stop(const char* Program)
	{
#if KX_LIVE_VIEW
		if (View.IsServing())
		{
			const unsigned long long Dropped = View.GetDroppedChunks();
			View.Stop();
			PrintFrameTimes(Program);
			if (Dropped > 0)
			{
				std::printf("%s: the live view dropped %llu snapshot chunks that its server could not take in time\n", Program, Dropped);
			}
		}
#else
		(void)Program;
#endif
	}

private:
	/** The frames' own work, without the wait for real time: what serving costs the game shows here. */
	void PrintFrameTimes(const char* Program)
	{
		if (FrameMilliseconds.empty())
		{
			return;
		}
		std::vector<double> Sorted = FrameMilliseconds;
		std::sort(Sorted.begin(), Sorted.end());
		double Sum = 0.0;
		for (const double Milliseconds : Sorted)
		{
			Sum += Milliseconds;
		}
		std::printf("%s: while served, %zu frames worked %.2f ms on average, %.2f ms at the 99th percentile, %.2f ms at most\n", Program,
			Sorted.size(), Sum / double(Sorted.size()), Sorted[Sorted.size() * 99 / 100], Sorted.back());
	}

	std::string Address;
	std::vector<double> FrameMilliseconds;
	std::chrono::steady_clock::time_point LastWake;
	std::chrono::steady_clock::time_point WallStart;
	bool bStarted = false;
#if KX_LIVE_VIEW
	FLiveView View;
#endif
};
