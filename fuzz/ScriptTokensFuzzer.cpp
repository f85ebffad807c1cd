// Script text into word tokens: every token is a non-empty normalised word inside the text, in
// order, and the word count agrees with the tokens.
#include "FuzzInput.h"

#include "PrompterCore/text/TokenizedScript.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const TokenizedScript script(text);
    qsizetype previousEnd = 0;
    for (const ScriptToken& token : script.tokens()) {
        fuzz::check(!token.normalized.isEmpty(), "a token is never empty");
        fuzz::check(token.utf16Range.begin >= previousEnd && token.utf16Range.begin < token.utf16Range.end
                && token.utf16Range.end <= text.size(),
            "tokens lie in the text, in order");
        previousEnd = token.utf16Range.end;
    }
    fuzz::check(TokenizedScript::wordCount(text) == script.size(), "the word count is the number of tokens");
    return 0;
}
