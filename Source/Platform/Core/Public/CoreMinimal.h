#pragma once

// Everything of the Core module.

#include "CoreTypes.h"
#include "CoreGlobals.h"
#include "Templates/TypeHash.h"
#include "Templates/Pair.h"
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/Set.h"
#include "Containers/String.h"
#include "String/Utf8.h"
#include "UObject/NameTypes.h"
#include "Misc/Guid.h"
#include "Hash/CityHash.h"
#include "Math/Vector.h"
#include "HAL/PlatformTime.h"
#include "HAL/GameThread.h"
#include "HAL/IConsoleManager.h"
#include "Serialization/Archive.h"
#include "Serialization/MemoryWriter.h"
#include "Serialization/MemoryReader.h"
#include "Modules/ModuleManager.h"
