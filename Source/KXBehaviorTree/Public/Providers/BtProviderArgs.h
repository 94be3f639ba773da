// Authoring arguments that turn plain values into constant providers.
#pragma once

#include "Providers/BtValueProviders.h"

/**
 * An authoring argument of one value family: a provider, or nothing when the argument was not
 * supplied. Only default, copy and move construction exist here; the conversions scripts use
 * (a plain value becoming a constant provider of the family) live in the script binding module.
 * Whoever stores an argument on an engine object reports its Provider to the collector.
 */
template <typename TProvider>
struct TBtProviderArg
{
	TBtProviderArg() = default;
	TBtProviderArg(const TBtProviderArg&) = default;
	TBtProviderArg(TBtProviderArg&&) = default;
	TBtProviderArg& operator=(const TBtProviderArg&) = default;
	TBtProviderArg& operator=(TBtProviderArg&&) = default;

	/** The family provider; null means "not supplied". */
	TProvider* Provider = nullptr;
};

using FBtVectorArg = TBtProviderArg<UBtVectorProvider>;
using FBtActorArg = TBtProviderArg<UBtActorProvider>;
/** "Provider only: a provider is itself a UObject, so a plain-object constructor would be ambiguous. Use bt::Object." */
using FBtObjectArg = TBtProviderArg<UBtObjectProvider>;
using FBtClassArg = TBtProviderArg<UBtClassProvider>;
using FBtBoolArg = TBtProviderArg<UBtBoolProvider>;
using FBtIntArg = TBtProviderArg<UBtIntProvider>;
using FBtFloatArg = TBtProviderArg<UBtFloatProvider>;
using FBtNameArg = TBtProviderArg<UBtNameProvider>;
using FBtDurationArg = TBtProviderArg<UBtDurationProvider>;
using FBtTagArg = TBtProviderArg<UBtTagProvider>;
using FBtTagsArg = TBtProviderArg<UBtTagsProvider>;
