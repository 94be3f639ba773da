/*
 * Keeps the process-wide list of trace channels and the names that configuration asked to enable.
 * Register creates a channel or returns the matching one, and ApplyConfiguration may run before or
 * after it: names are stored for later channels and applied at once to existing ones. One mutex
 * guards both lists, and the helpers ending in Locked expect the caller to hold it.
 */
#include "Trace/Trace.h"

#include <cstdlib>
#include <mutex>

namespace
{
	struct FChannelRegistry
	{
		std::mutex Mutex;
		TArray<FTraceChannel*> Channels;
		/** Names enabled by the trace configuration, kept for channels that register later. */
		TArray<FString> ConfiguredNames;

		static FChannelRegistry& Get()
		{
			// Never deleted, and neither are the channels, so references from Register stay valid
			// during static destruction.
			static FChannelRegistry* const Instance = new FChannelRegistry;
			return *Instance;
		}
	};

	/** Requested equals ChannelName, or ChannelName without its "Channel" suffix, ignoring case. */
	bool NameMatches(const FString& ChannelName, const FString& Requested)
	{
		if (ChannelName.Equals(Requested, ESearchCase::IgnoreCase))
		{
			return true;
		}
		// The match is one-way: channel "ObjectChannel" answers to "object", but channel "Object"
		// does not answer to "ObjectChannel". The length test keeps a channel named just "Channel"
		// from being cut down to nothing.
		static const FString Suffix(TEXT("Channel"));
		return ChannelName.Len() > Suffix.Len() && ChannelName.EndsWith(Suffix, ESearchCase::IgnoreCase) &&
			   ChannelName.LeftChop(Suffix.Len()).Equals(Requested, ESearchCase::IgnoreCase);
	}

	FTraceChannel* FindLocked(FChannelRegistry& Registry, const FString& Name)
	{
		for (FTraceChannel* Channel : Registry.Channels)
		{
			if (NameMatches(Channel->GetName(), Name))
			{
				return Channel;
			}
		}
		return nullptr;
	}

	bool IsConfiguredLocked(const FChannelRegistry& Registry, const FString& ChannelName)
	{
		return Registry.ConfiguredNames.ContainsByPredicate([&ChannelName](const FString& Configured) { return NameMatches(ChannelName, Configured); });
	}
}

FTraceChannel& FTraceChannels::Register(const TCHAR* Name)
{
	check(Name != nullptr && *Name != 0);
	FChannelRegistry& Registry = FChannelRegistry::Get();
	const std::lock_guard Lock(Registry.Mutex);
	const FString ChannelName(Name);
	// A repeated registration gets the existing channel with its enabled state untouched.
	if (FTraceChannel* Existing = FindLocked(Registry, ChannelName))
	{
		return *Existing;
	}
	FTraceChannel* Channel = new FTraceChannel(ChannelName);
	// Set before the channel joins the list, so a lookup cannot find it in its unconfigured state.
	Channel->SetEnabled(IsConfiguredLocked(Registry, ChannelName));
	Registry.Channels.Add(Channel);
	return *Channel;
}

FTraceChannel* FTraceChannels::Find(const TCHAR* Name)
{
	if (Name == nullptr)
	{
		return nullptr;
	}
	FChannelRegistry& Registry = FChannelRegistry::Get();
	const std::lock_guard Lock(Registry.Mutex);
	return FindLocked(Registry, FString(Name));
}

bool FTraceChannels::SetEnabled(const TCHAR* Name, bool bEnabled)
{
	// Find releases the mutex before returning. An unknown name is not remembered for channels
	// that register later, unlike one given to ApplyConfiguration.
	FTraceChannel* Channel = Find(Name);
	if (Channel == nullptr)
	{
		return false;
	}
	Channel->SetEnabled(bEnabled);
	return true;
}

void FTraceChannels::ApplyEnvironment()
{
	const char* Value = std::getenv(EnvironmentVariable);
	if (Value != nullptr)
	{
		ApplyConfiguration(FString(Value));
	}
}

void FTraceChannels::ApplyConfiguration(const FString& ChannelList)
{
	TArray<FString> Names;
	ChannelList.ParseIntoArray(Names, TEXT(","));
	FChannelRegistry& Registry = FChannelRegistry::Get();
	// Held across storing and enabling, so a channel registering at the same time either sees the
	// stored name or is already in the list.
	const std::lock_guard Lock(Registry.Mutex);
	for (const FString& RawName : Names)
	{
		// "Net, ,Object" yields "Net" and "Object"; the blank entry is skipped.
		const FString Name = RawName.TrimStartAndEnd();
		if (Name.IsEmpty())
		{
			continue;
		}
		if (!Registry.ConfiguredNames.ContainsByPredicate([&Name](const FString& Known) { return Known.Equals(Name, ESearchCase::IgnoreCase); }))
		{
			Registry.ConfiguredNames.Add(Name);
		}
		// Enables every match, for example both "Net" and "NetChannel", while Find stops at the
		// first. Channels not listed keep their state.
		for (FTraceChannel* Channel : Registry.Channels)
		{
			if (NameMatches(Channel->GetName(), Name))
			{
				Channel->SetEnabled(true);
			}
		}
	}
}
