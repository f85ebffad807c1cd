/*
 * Runs espeak-ng as a child process and turns its IPA output into space-separated phones that the
 * given phone set accepts. pronounce answers from m_spoken first, sends the remaining words to run
 * in batches, then puts each word's IPA through phonesFromIpa and checks the phones it gets. Only
 * position links run's output to the words, so run returns either one entry per word or nothing.
 * With an empty voice no process starts, and words not yet in m_spoken stay unanswered.
 */
#include "platform/pocketsphinx/EspeakPhonemizer.h"

#include "platform/logging/Logging.h"

#include <QProcess>
#include <QRegularExpression>

#include <utility>

namespace velmora {

namespace {

// espeak-ng's IPA symbols (as it writes them for English) and their ARPAbet phones, longest
// sequences first so that diphthongs and affricates win over their parts.
constexpr std::pair<std::u16string_view, const char*> ipaTable[] = {
    { u"aɪɚ", "AY ER" },
    { u"aɪə", "AY AH" },
    { u"ɜːɹ", "ER" },
    { u"aɪ", "AY" },
    { u"aʊ", "AW" },
    { u"eɪ", "EY" },
    { u"oʊ", "OW" },
    { u"əʊ", "OW" },
    { u"ɔɪ", "OY" },
    { u"tʃ", "CH" },
    { u"dʒ", "JH" },
    { u"ɜː", "ER" },
    { u"ɑː", "AA" },
    { u"ɔː", "AO" },
    { u"oː", "AO" },
    { u"iː", "IY" },
    { u"uː", "UW" },
    { u"n̩", "AH N" },
    { u"l̩", "AH L" },
    { u"m̩", "AH M" },
    { u"ɜ", "ER" },
    { u"ɚ", "ER" },
    { u"ɝ", "ER" },
    { u"ɑ", "AA" },
    { u"ɒ", "AA" },
    { u"ɔ", "AO" },
    { u"o", "OW" },
    { u"i", "IY" },
    { u"u", "UW" },
    { u"ɪ", "IH" },
    { u"ᵻ", "IH" },
    { u"ʊ", "UH" },
    { u"ʌ", "AH" },
    { u"ə", "AH" },
    { u"ɐ", "AH" },
    { u"æ", "AE" },
    { u"ɛ", "EH" },
    { u"e", "EH" },
    { u"a", "AE" },
    { u"ɹ", "R" },
    { u"r", "R" },
    { u"ɾ", "T" },
    { u"ʔ", "T" },
    { u"p", "P" },
    { u"b", "B" },
    { u"t", "T" },
    { u"d", "D" },
    { u"k", "K" },
    { u"ɡ", "G" },
    { u"g", "G" },
    { u"f", "F" },
    { u"v", "V" },
    { u"θ", "TH" },
    { u"ð", "DH" },
    { u"s", "S" },
    { u"z", "Z" },
    { u"ʃ", "SH" },
    { u"ʒ", "ZH" },
    { u"h", "HH" },
    { u"m", "M" },
    { u"n", "N" },
    { u"ŋ", "NG" },
    { u"l", "L" },
    { u"ɫ", "L" },
    { u"w", "W" },
    { u"j", "Y" },
    { u"x", "K" },
    { u"ç", "HH" },
};

// Stress, length, palatalisation and word gaps carry no phone of their own.
bool isIgnored(char16_t c)
{
    return c == u'ˈ' || c == u'ˌ' || c == u'ː' || c == u'ʲ' || c == u'-' || c == u' ' || c == u'\t';
}

// Takes the first table entry that `rest` starts with, so the order of the table decides: "aɪɚ"
// has to stand before "aɪ", and "aɪ" before "a". `length` is set only on a match.
const char* match(QStringView rest, qsizetype* length)
{
    for (const auto& [symbol, phones] : ipaTable) {
        if (rest.startsWith(QStringView(symbol.data(), qsizetype(symbol.size())))) {
            *length = qsizetype(symbol.size());
            return phones;
        }
    }
    return nullptr;
}

// A sentence of made-up content that espeak-ng reads the same way wherever it stands; its
// phonemes mark the end of each word's output.
constexpr char separator[] = "quokka zebra";

// A word as one line of input: line breaks and other control characters become spaces.
QString oneLine(const QString& word)
{
    // The line and paragraph separators are not control characters in Unicode, so the category
    // test alone would let them through.
    QString line = word;
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return line;
}

} // namespace

EspeakPhonemizer::EspeakPhonemizer(
    QString voice, QSet<QByteArray> phoneSet, std::chrono::milliseconds timeLimit, QString program)
    : m_voice(std::move(voice))
    , m_phoneSet(std::move(phoneSet))
    , m_timeLimit(timeLimit)
    , m_program(std::move(program))
{
}

QString EspeakPhonemizer::voiceFor(const QString& localeName)
{
    // "en_US.UTF-8" becomes "en-us.utf-8", whose dot the pattern refuses, and "C" is too short;
    // both give an empty voice, which run turns down. An accepted voice starts with letters, so it
    // cannot look like an option on the command line.
    QString voice = localeName.toLower().replace(u'_', u'-');
    static const QRegularExpression valid(QStringLiteral("^[a-z]{2,3}(-[a-z0-9]{2,8})*$"));
    return valid.match(voice).hasMatch() ? voice : QString();
}

// Also empty when the input holds nothing but ignored marks, so a word espeak-ng said nothing for
// ends up like one that cannot be mapped.
QByteArray EspeakPhonemizer::phonesFromIpa(QStringView ipa)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < ipa.size()) {
        if (isIgnored(ipa[i].unicode())) {
            ++i;
            continue;
        }
        // A length mark inside a table entry such as "iː" is consumed here with its vowel; after a
        // vowel without such an entry, as in "æː", the next round skips it.
        qsizetype length = 0;
        const char* phones = match(ipa.sliced(i), &length);
        // One unknown symbol discards the phones gathered so far: a partial pronunciation would be
        // wrong for the word.
        if (!phones)
            return {};
        if (!out.isEmpty())
            out += ' ';
        out += phones;
        i += length;
    }
    return out;
}

std::optional<QStringList> EspeakPhonemizer::run(const QStringList& words) const
{
    if (m_voice.isEmpty() || words.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setProgram(m_program);
    process.setArguments({ QStringLiteral("-q"), QStringLiteral("--ipa"), QStringLiteral("-v"), m_voice });
    process.start(QIODevice::ReadWrite);
    // Starting and finishing each get the full time limit, so one run can block for about twice
    // that, plus a second after a kill.
    if (!process.waitForStarted(int(m_timeLimit.count()))) {
        qCWarning(lcSpeech) << "espeak-ng could not start:" << process.errorString();
        return std::nullopt;
    }
    // The separator first, so its own phonemes are known, then each word closed as a sentence
    // and followed by the separator.
    QByteArray input = QByteArray(separator) + ".\n";
    // For the single word "cat" the input is separator, "cat.", separator: one separator more than
    // there are words, and the first serves only to learn the marker.
    for (const QString& word : words)
        input += oneLine(word).toUtf8() + ".\n" + separator + ".\n";
    process.write(input);
    // The end of input tells espeak-ng that no more words come; without it the program would keep
    // waiting and run into the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(int(m_timeLimit.count()))) {
        process.kill();
        // Gives the killed process a moment to be reaped before the QProcess is destroyed.
        process.waitForFinished(1000);
        qCWarning(lcSpeech) << "espeak-ng did not finish in time";
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qCWarning(lcSpeech) << "espeak-ng failed with exit code" << process.exitCode();
        return std::nullopt;
    }

    QString marker;
    QStringList ipa;
    QStringList current;
    for (const QString& raw : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // The first line that is not blank is the opening separator as this voice says it, and
        // later lines are compared with it.
        if (marker.isEmpty()) {
            marker = line;
            continue;
        }
        // espeak-ng may read the separator on with a word that did not end its sentence.
        const bool ends = line == marker || line.endsWith(u' ' + marker);
        // A line "X marker" gives X, cutting the marker and the space before it; a line that is
        // the marker alone adds no phonemes.
        const QString phonemes = line == marker ? QString() : ends ? line.chopped(marker.size() + 1) : line;
        if (!phonemes.isEmpty())
            current.append(phonemes);
        // Each marker closes exactly one word. Two markers in a row give an empty entry, which
        // keeps the following words in their places.
        if (ends) {
            ipa.append(current.join(u' '));
            current.clear();
        }
    }
    // With a separator lost or added there is no telling which word the shift began at, so the
    // whole batch is dropped rather than risk giving words each other's sounds.
    if (ipa.size() != words.size()) {
        qCWarning(lcSpeech) << "espeak-ng's output for" << words.size() << "words holds" << ipa.size()
                            << "separators; none of these words is used";
        return std::nullopt;
    }
    return ipa;
}

QHash<QString, QByteArray> EspeakPhonemizer::pronounce(const QStringList& words) const
{
    QHash<QString, QByteArray> out;
    QStringList unique;
    for (const QString& word : words) {
        // A word found with an empty value was tried before and has no usable phones: it is
        // neither run again nor counted as missing again.
        const auto known = m_spoken.constFind(word);
        if (known == m_spoken.cend())
            unique.append(word);
        else if (!known->isEmpty())
            out.insert(word, *known);
    }
    unique.removeDuplicates();
    QStringList missing;
    // 600 new words make runs of 250, 250 and 100.
    for (qsizetype first = 0; first < unique.size(); first += wordsPerRun) {
        const QStringList batch = unique.mid(first, wordsPerRun);
        const std::optional<QStringList> ipa = run(batch);
        if (!ipa) {
            // A failed run ends the loop, and its words and all later ones are not put in
            // m_spoken, so the next call tries them again. Results of earlier batches stay in the
            // answer.
            missing += unique.mid(first);
            break;
        }
        for (qsizetype i = 0; i < batch.size(); ++i) {
            const QByteArray phones = phonesFromIpa(ipa->at(i));
            bool known = !phones.isEmpty();
            for (const QByteArray& phone : phones.split(' '))
                known = known && m_phoneSet.contains(phone);
            // Failures to map are remembered too, as an empty value, since the same voice and
            // phone set would give the same result.
            m_spoken.insert(batch[i], known ? phones : QByteArray());
            if (known)
                out.insert(batch[i], phones);
            else
                missing.append(batch[i]);
        }
    }
    if (!missing.isEmpty())
        qCInfo(lcSpeech).noquote() << missing.size() << "words have no pronunciation from espeak-ng and are left out,"
                                   << "among them" << QStringList(missing.mid(0, 5)).join(QStringLiteral(", "));
    return out;
}

} // namespace velmora
