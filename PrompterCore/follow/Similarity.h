#pragma once

#include <QStringView>

namespace velmora {

// How alike two normalised words are, from 0 (unrelated) to 1 (the same word). Speech
// recognisers inflect, shorten and split words and write numbers as digits; this score is what
// the follower and the keyword tracker compare with their thresholds.
//
// Both words must already be in the normalised form of TokenizedScript::normalize. The score is
// symmetric. Where a character is made of several code points the edit distance can exceed the
// character count, so the score can fall below 0; callers only compare it with thresholds.
class Similarity {
public:
    static double score(QStringView a, QStringView b);

    // A word measured once, for callers that score one word against many.
    struct Word {
        QStringView text;
        qsizetype characters = 0; // user-perceived characters
        bool simple = true; // every UTF-16 unit is one code point and one character
    };
    static Word measure(QStringView text);
    static double score(const Word& a, const Word& b);
};

} // namespace velmora
