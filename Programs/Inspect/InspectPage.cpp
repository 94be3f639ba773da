// Puts a trace's data into the page template.

#include "InspectPage.h"

// Cuts the embedded page template at its data marker and joins the text before it, the script-safe
// JSON and the text after it.
extern const unsigned char KXInspectPageTemplate[];
extern const unsigned long KXInspectPageTemplateSize;

std::string_view InspectPage::Template()
{
	// The explicit size means the array needs no closing zero.
	return std::string_view(reinterpret_cast<const char*>(KXInspectPageTemplate), KXInspectPageTemplateSize);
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
