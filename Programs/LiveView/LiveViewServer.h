#pragma once

// The live view's server side: drains the hand-over, keeps the instances seen, serves pages and streams.

#include "LiveView.h"

#include <cstdint>
#include <memory>
#include <string>

class FLiveViewQueue;

/**
 * Runs two kinds of threads of its own: one pump that takes entries from the queue, reassembles
 * and decodes packets and hands each snapshot to the streams that follow its instance, and the
 * HTTP server's workers. Neither reads anything but the queue and its own state.
 */
class FLiveViewServer
{
public:
	FLiveViewServer(FLiveViewQueue& InQueue, const FLiveViewOptions& InOptions);
	~FLiveViewServer();

	FLiveViewServer(const FLiveViewServer&) = delete;
	FLiveViewServer& operator=(const FLiveViewServer&) = delete;

	/** Binds the address and starts the threads; OutPort is the port bound. */
	bool Start(const FLiveViewAddress& Address, int& OutPort, std::string& OutError);
	/** Ends every stream, stops the server and joins the threads. */
	void Stop();

private:
	struct FState;
	std::unique_ptr<FState> State;
};
