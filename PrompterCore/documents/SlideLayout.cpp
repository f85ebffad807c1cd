/*
 * Ties each slide layout to the text that Slide::toJson() writes and Slide::fromJson() accepts.
 */
#include "PrompterCore/documents/SlideLayout.h"

namespace velmora {

const NamedCases<SlideLayout, 6>& CaseNames<SlideLayout>::cases()
{
    // Changing a text here would make slides stored with the old one fail to decode.
    static const NamedCases<SlideLayout, 6> table("SlideLayout",
        { {
            { SlideLayout::Title, "title", nullptr },
            { SlideLayout::Bullets, "bullets", nullptr },
            { SlideLayout::Quote, "quote", nullptr },
            { SlideLayout::Image, "image", nullptr },
            { SlideLayout::Statement, "statement", nullptr },
            { SlideLayout::Blank, "blank", nullptr },
        } });
    return table;
}

} // namespace velmora
