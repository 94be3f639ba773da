#pragma once

// A running world's live view: a trace sink on the game thread, an HTTP server for the inspector's live page.

#include "CoreMinimal.h"
#include "Trace/TraceSink.h"

#include <cstdint>
#include <memory>
#include <string>

class FLiveViewQueue;
class FLiveViewServer;

/** Where the live view listens. */
struct FLiveViewAddress
{
	std::string Host = "127.0.0.1";
	/** 0 picks a free port. */
	int Port = 0;

	/** True for 127.0.0.0/8, ::1 and localhost: no other machine can connect. */
	bool IsLoopback() const;
	/** "HOST:PORT", with an IPv6 host in brackets. */
	std::string Format() const;

	/** Reads "[HOST:]PORT"; without a host the view listens on 127.0.0.1 alone. False, with OutError set, on a bad text. */
	static bool Parse(const std::string& Text, FLiveViewAddress& OutAddress, std::string& OutError);
};

struct FLiveViewOptions
{
	FLiveViewAddress Address;
	/** The game thread's hand-over; when it is full the oldest chunks are dropped and counted. */
	uint64_t QueueBytes = 64ull << 20;
	/** Packet bytes of the snapshots waiting for one page; a page that reads too slowly loses the oldest. */
	uint64_t StreamBytes = 16ull << 20;
	/** Pages that may follow the stream at once; each holds one of the server's threads. */
	int MaxStreams = 8;
};

/**
 * Serves the inspector's live page for the brains of this process:
 *   GET /                            the page
 *   GET /api/instances               a JSON list of the instances seen
 *   GET /api/stream?instance=SEL     Server-Sent Events: one "snapshot" event per snapshot of the
 *                                    instances whose owner, component or id contains SEL (all
 *                                    without SEL), in the JSON shape of kxbt-inspect's export,
 *                                    and a "status" event each second with the drop counts
 * Anything else gets a plain error (unknown paths 404, requests over their size limits refused).
 *
 * On the game thread it only copies each snapshot chunk and object record it receives as a trace
 * sink into a queue bounded in bytes; it never waits. Reassembly, decoding and everything HTTP run
 * on threads of its own, which read nothing but the queue: no object, instance or subsystem, no
 * console variable, no channel. Start, Stop and ReceiveEvent belong to the game thread.
 */
class FLiveView final : public ITraceSink
{
public:
	FLiveView();
	~FLiveView() override;

	FLiveView(const FLiveView&) = delete;
	FLiveView& operator=(const FLiveView&) = delete;

	/**
	 * Binds the address, starts the server and installs the sink; enables the snapshot channel
	 * and the object channel (whose records name the objects behind the packets' ids). A host
	 * other than a loopback one prints a warning line on standard error. False, with OutError in
	 * one line, when the address cannot be bound.
	 */
	bool Start(const FLiveViewOptions& Options, std::string& OutError);
	/** Removes the sink, puts the channels back as they were and stops the server. */
	void Stop();

	bool IsServing() const { return Server != nullptr; }
	/** The address actually bound (the port chosen when 0 was asked for). */
	const FLiveViewAddress& GetAddress() const { return Bound; }
	/** "http://HOST:PORT/". */
	std::string GetUrl() const;
	/** Chunks and object records the game thread dropped because the hand-over was full. */
	uint64_t GetDroppedChunks() const;

	void ReceiveEvent(const FTraceEventView& Event) override;

private:
	/** What a received event is, decided once per event definition. */
	enum class EKind : uint8_t
	{
		Other,
		Snapshot,
		Object,
	};
	EKind Classify(const FTraceEventDefinition& Definition);

	std::unique_ptr<FLiveViewQueue> Queue;
	std::unique_ptr<FLiveViewServer> Server;
	FLiveViewAddress Bound;
	/** The definitions seen lately, newest first, and what each is: the events come from a few definitions. */
	const FTraceEventDefinition* Seen[4] = {};
	EKind SeenKind[4] = {};
	bool bSnapshotsWereOn = false;
	bool bObjectsWereOn = false;
};
