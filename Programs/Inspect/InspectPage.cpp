// Puts a trace's data into the page template.

#include "InspectPage.h"

// Cuts the embedded page template at its data marker and joins the text before it, the script-safe
// JSON and the text after it.
extern const unsigned char KXInspectPageTemplate[];
extern const unsigned long KXInspectPageTemplateSize;

std::string_view InspectPage::Template()
{
	const std::string_view Built(reinterpret_cast<const char*>(KXInspectPageTemplate), KXInspectPageTemplateSize);
	// The built template opens with a comment line on how it is made, which is no part of a page.
	const size_t LineEnd = Built.find('\n');
	return Built.substr(0, 4) == "<!--" && LineEnd != std::string_view::npos ? Built.substr(LineEnd + 1) : Built;
}

std::string InspectPage::Render(const InspectJson::FJson& Data)
{
	const std::string_view Page = Template();
	const size_t At = Page.find(DataMarker);
	if (At == std::string_view::npos)
	{
		// A template without the marker gives an empty page.
		return std::string();
	}
	std::string Out;
	const std::string Json = InspectJson::DumpForScript(Data);
	Out.reserve(Page.size() + Json.size());
	Out.append(Page.substr(0, At)).append(Json).append(Page.substr(At + DataMarker.size()));
	return Out;
}
