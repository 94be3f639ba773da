#pragma once

// The self-contained inspector page: the embedded template with a trace's data put inside it.

#include "InspectJson.h"

#include <string>
#include <string_view>

namespace InspectPage
{
	/** Where the template takes the page's data; the template holds it exactly once. */
	inline constexpr std::string_view DataMarker = "@@KXBT_PAGE_DATA@@";

	/** The page template, built from Programs/Inspect/Page and compiled into the program, without its origin line. */
	std::string_view Template();

	/** The template with Data embedded as JSON inside its data script element. */
	std::string Render(const InspectJson::FJson& Data);
}
