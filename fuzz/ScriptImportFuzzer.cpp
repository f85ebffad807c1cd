// Scripts imported from files: the bytes of a text file or a Word document, and the Markdown
// stripped from the text. Stripping only removes markers, so the text never grows.
#include "FuzzInput.h"

#include "PrompterCore/text/MarkdownImport.h"
#include "app/import/DocxImport.h"
#include "app/import/PlainTextImport.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const auto fromDocument = DocxImport::text(bytes, 1 << 20);
    const auto fromText = PlainTextImport::text(bytes);
    for (const auto* decoded : { &fromDocument, &fromText }) {
        if (!*decoded)
            continue;
        const QString& text = decoded->value();
        fuzz::check(MarkdownImport::stripMarkdown(text).size() <= text.size(), "stripping Markdown never adds text");
    }
    return 0;
}
