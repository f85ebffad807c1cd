/*
 * Estimates a speaker transform by running external programs over files in one private temporary
 * folder. create does the work needed once per acoustic model: it converts the definition and
 * mixture weights and picks out the feature settings. Each estimate then writes the utterances,
 * extracts cepstra, gathers Baum-Welch counts and solves for the transform, each step reading the
 * files of the one before. Failures set `error` and end the call at once. The folder belongs to
 * the object, so a returned transform path is valid only while the object lives and until its next
 * estimate.
 */
#include "platform/pocketsphinx/SpeakerAdaptation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

#include <sphinxbase/bio.h>
#include <sphinxbase/ckd_alloc.h>

#include <cmath>
#include <cstdio>

namespace velmora {

namespace {

// The search path wins over `folders`. The result is empty when neither has the program, which is
// what Tools::complete tests.
QString findProgram(const QString& name, const QStringList& folders)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, folders);
    return found;
}

// Reads a 32-bit integer in this machine's byte order; false at the end of the file.
bool readInt(QFile& file, std::int32_t* value)
{
    return file.read(reinterpret_cast<char*>(value), sizeof *value) == qint64(sizeof *value);
}

} // namespace

SpeakerAdaptation::Tools SpeakerAdaptation::installedTools()
{
    // SphinxTrain keeps its programs out of the search path.
    const QStringList trainers { QStringLiteral("/usr/lib/sphinxtrain"), QStringLiteral("/usr/libexec/sphinxtrain"),
        QStringLiteral("/usr/local/lib/sphinxtrain"), QStringLiteral("/usr/local/libexec/sphinxtrain") };
    // Filled by position, so the order must follow the fields of Tools.
    return { findProgram(QStringLiteral("sphinx_fe"), {}), findProgram(QStringLiteral("pocketsphinx_mdef_convert"), {}),
        findProgram(QStringLiteral("bw"), trainers), findProgram(QStringLiteral("mllr_solve"), trainers) };
}

std::unique_ptr<SpeakerAdaptation> SpeakerAdaptation::create(
    const QString& acousticModel, const Tools& tools, QString* error)
{
    if (!tools.complete()) {
        *error = QStringLiteral("SphinxTrain's programs are not installed");
        return nullptr;
    }
    const QDir model(acousticModel);
    // Mixture weights are not in this list because either of two forms will do; they are looked
    // for further down.
    for (const char* name : { "mdef", "means", "variances", "transition_matrices", "noisedict", "feat.params" }) {
        if (!model.exists(QString::fromLatin1(name))) {
            *error = QStringLiteral("the acoustic model %1 has no %2").arg(acousticModel, QString::fromLatin1(name));
            return nullptr;
        }
    }
    // Removed with its contents when the last owner goes, so each early return below cleans up
    // after itself.
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        *error = QStringLiteral("no temporary folder for adapting to the speaker");
        return nullptr;
    }
    // SphinxTrain reads the model's definition as text and its mixture weights in full.
    if (!run(tools.modelConverter,
            { QStringLiteral("-text"), model.filePath(QStringLiteral("mdef")),
                folder->filePath(QStringLiteral("mdef")) },
            error))
        return nullptr;
    const QString weights = folder->filePath(QStringLiteral("mixture_weights"));
    // Either way the full weights end up under the same name in the folder, and estimate need not
    // know which form the model had.
    if (model.exists(QStringLiteral("mixture_weights"))) {
        if (!QFile::copy(model.filePath(QStringLiteral("mixture_weights")), weights)) {
            *error = QStringLiteral("the mixture weights could not be copied");
            return nullptr;
        }
    } else if (!writeMixtureWeights(model.filePath(QStringLiteral("sendump")), weights, error)) {
        return nullptr;
    }

    // "-name value" pairs, one a line. The Baum-Welch pass computes the features as the decoder
    // does from the extracted cepstra; the model's kind names its tying of Gaussians to states.
    QFile params(model.filePath(QStringLiteral("feat.params")));
    if (!params.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the acoustic model's feature settings could not be read");
        return nullptr;
    }
    QStringList features;
    // Stands when the settings name no model kind. A line "-model ptm" turns it into ".ptm.".
    QString kind = QStringLiteral(".cont.");
    for (const QByteArray& line : params.readAll().split('\n')) {
        // Runs of blanks and tabs become single spaces first. Blank lines and options without
        // exactly one value are passed over.
        const QStringList pair = QString::fromUtf8(line).simplified().split(u' ');
        if (pair.size() != 2)
            continue;
        if (pair[0] == QLatin1String("-model"))
            kind = QLatin1Char('.') + pair[1] + QLatin1Char('.');
        else if (QStringList { QStringLiteral("-feat"), QStringLiteral("-svspec"), QStringLiteral("-agc"),
                     QStringLiteral("-cmn"), QStringLiteral("-varnorm") }
                     .contains(pair[0]))
            features += pair;
    }
    features += { QStringLiteral("-ts2cbfn"), kind };
    if (model.exists(QStringLiteral("feature_transform")))
        features += { QStringLiteral("-ldafn"), model.filePath(QStringLiteral("feature_transform")) };
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SpeakerAdaptation>(
        new SpeakerAdaptation(acousticModel, tools, std::move(folder), std::move(features)));
}

SpeakerAdaptation::SpeakerAdaptation(
    QString acousticModel, Tools tools, std::unique_ptr<QTemporaryDir> folder, QStringList features)
    : m_model(std::move(acousticModel))
    , m_tools(std::move(tools))
    , m_folder(std::move(folder))
    , m_features(std::move(features))
{
}

// Can be called repeatedly, but not by two threads at once on one object, since each call reuses
// the same file names in the folder.
std::optional<QString> SpeakerAdaptation::estimate(
    const std::vector<Utterance>& utterances, const QString& dictionary, QString* error)
{
    const QDir model(m_model);
    const QDir folder(m_folder->path());
    const QString audio = folder.filePath(QStringLiteral("audio"));
    const QString counts = folder.filePath(QStringLiteral("counts"));
    // Counts left by an earlier estimate would otherwise pass the check for "gauden_counts" below
    // and be solved again as if they were new.
    QDir(counts).removeRecursively();
    // The speaker's voice stays on disk (in the folder only this user can read) no longer than
    // the estimate takes.
    struct Removal {
        // The destructor runs on each way out of estimate, failures included. The extracted
        // cepstra are written to the same folder and go with the audio.
        QString path;
        ~Removal() { QDir(path).removeRecursively(); }
    } removal { audio };
    if (!folder.mkpath(audio) || !folder.mkpath(counts)) {
        *error = QStringLiteral("no folder for the speaker's audio");
        return std::nullopt;
    }

    // Each utterance's audio, its name in the list, and its words; names are ours, never a word.
    QByteArray list;
    QByteArray transcript;
    int count = 0;
    for (const Utterance& utterance : utterances) {
        if (utterance.samples.empty() || utterance.words.isEmpty())
            continue;
        // The number rises only for utterances that are used, giving u0000, u0001 and so on
        // without gaps. The name ties together the audio file, the list entry and the transcript
        // line.
        const QString name = QStringLiteral("u%1").arg(count++, 4, 10, QLatin1Char('0'));
        // Closed at the end of each pass, so the data is flushed before a program reads it.
        QFile raw(QDir(audio).filePath(name + QStringLiteral(".raw")));
        const auto bytes = qint64(utterance.samples.size() * sizeof(std::int16_t));
        if (!raw.open(QIODevice::WriteOnly)
            || raw.write(reinterpret_cast<const char*>(utterance.samples.data()), bytes) != bytes) {
            *error = QStringLiteral("the speaker's audio could not be written");
            return std::nullopt;
        }
        list += name.toUtf8() + '\n';
        // One line for each list entry, in the same order, such as "<s> open the door </s>
        // (u0003)".
        transcript += "<s> " + utterance.words.join(u' ').toUtf8() + " </s> (" + name.toUtf8() + ")\n";
    }
    if (count == 0) {
        *error = QStringLiteral("no speech to adapt to");
        return std::nullopt;
    }
    const QString listPath = folder.filePath(QStringLiteral("utterances"));
    const QString transcriptPath = folder.filePath(QStringLiteral("transcript"));
    for (const auto& [path, data] : { std::pair { listPath, list }, std::pair { transcriptPath, transcript } }) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            *error = QStringLiteral("the speaker's words could not be written");
            return std::nullopt;
        }
    }

    // The list holds bare names; the folder and extension options complete them, so u0000.raw
    // becomes u0000.mfc beside it. The samples were written as they lie in memory, without a
    // header, hence the raw input and this machine's byte order.
    if (!run(m_tools.featureExtractor,
            { QStringLiteral("-argfile"), model.filePath(QStringLiteral("feat.params")), QStringLiteral("-samprate"),
                QStringLiteral("16000"), QStringLiteral("-raw"), QStringLiteral("yes"), QStringLiteral("-input_endian"),
                QSysInfo::ByteOrder == QSysInfo::LittleEndian ? QStringLiteral("little") : QStringLiteral("big"),
                QStringLiteral("-c"), listPath, QStringLiteral("-di"), audio, QStringLiteral("-do"), audio,
                QStringLiteral("-ei"), QStringLiteral("raw"), QStringLiteral("-eo"), QStringLiteral("mfc") },
            error))
        return std::nullopt;

    // How likely each Gaussian was at each frame, given the words: the statistics the transform
    // is estimated from. An utterance whose words the pass cannot align to its audio is left out.
    QString output;
    // The definition and the mixture weights come from the temporary folder, where create put them
    // in the form this program reads; the other model files are used in place.
    QStringList arguments { QStringLiteral("-moddeffn"), folder.filePath(QStringLiteral("mdef")),
        QStringLiteral("-meanfn"), model.filePath(QStringLiteral("means")), QStringLiteral("-varfn"),
        model.filePath(QStringLiteral("variances")), QStringLiteral("-mixwfn"),
        folder.filePath(QStringLiteral("mixture_weights")), QStringLiteral("-tmatfn"),
        model.filePath(QStringLiteral("transition_matrices")), QStringLiteral("-dictfn"), dictionary,
        QStringLiteral("-fdictfn"), model.filePath(QStringLiteral("noisedict")), QStringLiteral("-ctlfn"), listPath,
        QStringLiteral("-lsnfn"), transcriptPath, QStringLiteral("-cepdir"), audio, QStringLiteral("-accumdir"),
        counts };
    arguments += m_features;
    if (!run(m_tools.baumWelch, arguments, error, &output))
        return std::nullopt;
    // A run can succeed with every utterance skipped. With five utterances, five mentions of "
    // ignored" end the estimate, while four leave one to work with.
    if (output.count(QStringLiteral(" ignored")) >= count
        || !QFile::exists(QDir(counts).filePath(QStringLiteral("gauden_counts")))) {
        *error = QStringLiteral("none of the speaker's utterances matched their words");
        return std::nullopt;
    }

    const QString transform = folder.filePath(QStringLiteral("transform"));
    // Without this, a solver that wrote nothing would leave the previous speaker transform to be
    // returned as the new one.
    QFile::remove(transform);
    if (!run(m_tools.transformSolver,
            { QStringLiteral("-meanfn"), model.filePath(QStringLiteral("means")), QStringLiteral("-varfn"),
                model.filePath(QStringLiteral("variances")), QStringLiteral("-outmllrfn"), transform,
                QStringLiteral("-accumdir"), counts },
            error))
        return std::nullopt;
    // The size is 0 for a missing file as well as for an empty one, so this covers both.
    if (QFileInfo(transform).size() == 0) {
        *error = QStringLiteral("no transform was estimated");
        return std::nullopt;
    }
    return transform;
}

// Blocks the calling thread. The time limit applies to starting and to finishing separately, so a
// call can last about twice `timeLimit`.
bool SpeakerAdaptation::run(const QString& program, const QStringList& arguments, QString* error, QString* output)
{
    const QString name = QFileInfo(program).fileName();
    QProcess process;
    // Errors and ordinary output arrive in one stream, so both the search for " ignored" and the
    // failure message see everything printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(int(std::chrono::milliseconds(timeLimit).count()))) {
        *error = QStringLiteral("%1 could not start: %2").arg(name, process.errorString());
        return false;
    }
    if (!process.waitForFinished(int(std::chrono::milliseconds(timeLimit).count()))) {
        process.kill();
        // Gives the killed process a moment to end before `process` is destroyed.
        process.waitForFinished(1000);
        *error = QStringLiteral("%1 did not finish in time").arg(name);
        return false;
    }
    const QString said = QString::fromUtf8(process.readAll());
    // Set before the exit check, so the caller has the output of a failed program too.
    if (output)
        *output = said;
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Trimming first drops the final line break; otherwise the last line, used as the message,
        // would be empty.
        const QStringList lines = said.trimmed().split(u'\n');
        *error = QStringLiteral("%1 failed: %2").arg(name, lines.isEmpty() ? QString() : lines.last().trimmed());
        return false;
    }
    return true;
}

// Expands each byte to a float, makes the weights of each senone and stream sum to 1, and writes
// them with senones as the outermost dimension, where the source has them innermost.
bool SpeakerAdaptation::writeMixtureWeights(const QString& sendump, const QString& path, QString* error)
{
    // The quantised form: a title, a header and further header strings, each an int32 length
    // (its terminating zero included) and the string, ended by a length of 0; then the number of
    // densities and of senones, and, per feature stream and density, one byte per senone, the
    // weight's negative logarithm in base 1.0001 shifted right by 10 bits. Only the unclustered
    // 8-bit form, in this machine's byte order.
    QFile file(sendump);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the acoustic model has no mixture weights");
        return false;
    }
    // Values for headers that are absent: no clusters and 8 bits are accepted, but a file that
    // names no stream count is refused.
    int streams = 0;
    int clusters = 0;
    int bits = 8;
    bool first = true;
    for (;;) {
        std::int32_t length = 0;
        // The bounds also catch the other byte order: a length of 20 would read as 335544320. A
        // zero length ends the headers, so it cannot come first.
        if (!readInt(file, &length) || length < 0 || length > 4096 || (first && length == 0)) {
            *error = QStringLiteral("the acoustic model's mixture weights are not in a form this reads");
            return false;
        }
        first = false;
        if (length == 0)
            break;
        const QByteArray text = file.read(length);
        if (text.size() != length) {
            *error = QStringLiteral("the acoustic model's mixture weights end early");
            return false;
        }
        // Building the array from a C string cuts it at the terminating zero, so the number in
        // "feature_count 4" can be parsed. Strings that are not two words, such as a longer title,
        // are ignored.
        const QList<QByteArray> words = QByteArray(text.constData()).split(' ');
        if (words.size() == 2 && words[0] == "feature_count")
            streams = words[1].toInt();
        else if (words.size() == 2 && words[0] == "cluster_count")
            clusters = words[1].toInt();
        else if (words.size() == 2 && words[0] == "cluster_bits")
            bits = words[1].toInt();
    }
    std::int32_t densities = 0;
    std::int32_t senones = 0;
    // The two reads must stay in this order, densities before senones. What remains must match
    // exactly: 4 streams, 128 densities and 5000 senones need 2560000 bytes. The row offsets below
    // rely on that.
    if (clusters != 0 || bits != 8 || streams <= 0 || !readInt(file, &densities) || !readInt(file, &senones)
        || densities <= 0 || senones <= 0 || densities > 4096 || senones > 1 << 20
        || file.size() - file.pos() != qint64(streams) * densities * senones) {
        *error = QStringLiteral("the acoustic model's mixture weights are not in a form this reads");
        return false;
    }
    const QByteArray quantised = file.readAll();

    auto*** weights
        = static_cast<float***>(ckd_calloc_3d(size_t(senones), size_t(streams), size_t(densities), sizeof(float)));
    // About 0.1024 per unit of the byte: 0 gives a weight of 1, 10 gives about 0.36, and 255 about
    // 4.6e-12, which is still above zero.
    const double step = 1024.0 * std::log(1.0001);
    for (int stream = 0; stream < streams; ++stream) {
        for (int density = 0; density < densities; ++density) {
            // Rows are one byte per senone, ordered by stream and then density. With 128
            // densities, stream 1 and density 2 is row 130.
            const auto* row = reinterpret_cast<const unsigned char*>(quantised.constData())
                + (qsizetype(stream) * densities + density) * senones;
            for (int senone = 0; senone < senones; ++senone)
                weights[senone][stream][density] = float(std::exp(-step * row[senone]));
        }
    }
    for (int senone = 0; senone < senones; ++senone) {
        for (int stream = 0; stream < streams; ++stream) {
            // Quantised weights rarely sum to exactly 1. Two of 1 and 0.36 become about 0.735 and
            // 0.265. The sum cannot be zero, since even the largest byte gives a positive weight.
            double sum = 0;
            for (int density = 0; density < densities; ++density)
                sum += weights[senone][stream][density];
            for (int density = 0; density < densities; ++density)
                weights[senone][stream][density] = float(weights[senone][stream][density] / sum);
        }
    }

    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    bool written = false;
    if (out) {
        std::uint32_t checksum = 0;
        // The header announces a checksum, which gathers over the data and must follow it. The
        // last call passes no checksum pointer, so the sum is not added to itself. A failed step
        // skips the rest.
        written = bio_writehdr(out, "version", "1.0", "chksum0", "yes", nullptr) == 0
            && bio_fwrite_3d(reinterpret_cast<void***>(weights), sizeof(float), std::uint32_t(senones),
                   std::uint32_t(streams), std::uint32_t(densities), out, &checksum)
                >= 0
            && bio_fwrite(&checksum, sizeof checksum, 1, out, 0, nullptr) == 1;
        // fclose stands first so that the file is closed even after a failed write. Buffered data
        // may only fail to reach the disk here, so its result counts too.
        written = std::fclose(out) == 0 && written;
    }
    // Reached whether or not the file could be opened, as nothing returns between the allocation
    // and here.
    ckd_free_3d(weights);
    if (!written)
        *error = QStringLiteral("the mixture weights could not be written");
    return written;
}

} // namespace velmora
