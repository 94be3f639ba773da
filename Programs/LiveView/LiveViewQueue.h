#pragma once

// The hand-over from the game thread to the live view's server thread: bounded in bytes, never waiting.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

/**
 * A ring of entries for one producer (the game thread) and one consumer (the server thread).
 * Push copies an entry in and never waits: when the ring is full it drops the oldest entries the
 * consumer has not taken yet, and counts them. Pop copies the oldest entry out.
 *
 * Both ends advance the same position of the oldest entry with compare-and-swap, so each entry is
 * either taken or dropped, exactly once. A consumer that copied an entry while the producer
 * dropped and overwrote it finds out when its swap fails, and throws the copy away.
 */
class FLiveViewQueue
{
public:
	/** The ring holds CapacityBytes rounded up to whole 8-byte words; each entry takes one word more than its bytes. */
	explicit FLiveViewQueue(uint64_t CapacityBytes);

	FLiveViewQueue(const FLiveViewQueue&) = delete;
	FLiveViewQueue& operator=(const FLiveViewQueue&) = delete;

	/**
	 * Producer only. Appends one entry made of Head's words and Body's bytes. False, with the entry
	 * counted as dropped, when it is larger than the whole ring.
	 */
	bool Push(std::span<const uint64_t> Head, std::span<const uint8_t> Body);

	/** Consumer only. Replaces Out with the oldest entry's bytes (head, then body); false when there is none. */
	bool Pop(std::vector<uint8_t>& Out);

	/** Entries dropped so far: pushed out by newer ones, or too large for the ring. */
	uint64_t GetDropped() const { return Dropped.load(std::memory_order_relaxed); }
	uint64_t GetPushed() const { return Pushed.load(std::memory_order_relaxed); }
	uint64_t GetCapacityBytes() const { return CapacityWords * sizeof(uint64_t); }

private:
	/** Words an entry of Bytes bytes takes: its length word and its bytes rounded up. */
	static uint64_t EntryWords(uint64_t Bytes) { return 1 + (Bytes + 7) / 8; }
	std::atomic<uint64_t>& At(uint64_t Position) const { return Words[Position % CapacityWords]; }
	/** Producer: drops oldest entries until Needed words are free after Head. */
	void MakeRoom(uint64_t Head, uint64_t Needed);

	const uint64_t CapacityWords;
	/** Atomic words, so that a consumer reading bytes the producer is overwriting is no data race. */
	const std::unique_ptr<std::atomic<uint64_t>[]> Words;
	/** Word position of the oldest entry neither taken nor dropped; positions only grow. */
	alignas(64) std::atomic<uint64_t> Tail{0};
	/** Word position after the last published entry; written by the producer only. */
	alignas(64) std::atomic<uint64_t> Head{0};
	alignas(64) std::atomic<uint64_t> Dropped{0};
	std::atomic<uint64_t> Pushed{0};
};
