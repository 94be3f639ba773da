#pragma once

#include "CoreTypes.h"

#include <string_view>

/** A non-owning view of UTF-16 text; FString::GetView() and TEXT literals convert to it. */
using FStringView = std::u16string_view;
