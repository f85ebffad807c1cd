#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// Adapts an acoustic model to one speaker: a linear transform of the means of its Gaussians
// (maximum-likelihood linear regression), estimated with SphinxTrain's tools from utterances of
// that speaker and the words said in them, for PocketSphinxDecoder::adaptTo. A voice far from
// those the model learnt from is heard far better after a few of its sentences; the words need
// not all be right, as the recogniser's own hearing of them is not.
class SpeakerAdaptation {
public:
    // The programs it runs.
    struct Tools {
        QString featureExtractor; // sphinx_fe
        QString modelConverter; // pocketsphinx_mdef_convert
        QString baumWelch; // bw
        QString transformSolver; // mllr_solve

        bool complete() const
        {
            return !featureExtractor.isEmpty() && !modelConverter.isEmpty() && !baumWelch.isEmpty()
                && !transformSolver.isEmpty();
        }
    };
    // Where this machine has them; empty for a program it lacks.
    static Tools installedTools();

    struct Utterance {
        std::vector<std::int16_t> samples; // 16 kHz mono
        QStringList words; // said in it, as the pronouncing dictionary writes them
    };

    // For the acoustic model in the folder `acousticModel`: its "mdef", "means", "variances",
    // "transition_matrices", "noisedict", "feat.params" and its mixture weights, as
    // "mixture_weights" or as PocketSphinx's quantised "sendump". Nothing, with `error` set, when a
    // program is missing or the model's files cannot be read.
    static std::unique_ptr<SpeakerAdaptation> create(const QString& acousticModel, const Tools& tools, QString* error);

    // Estimates the transform from `utterances`, whose words are all in the pronouncing
    // dictionary `dictionary`. The file it is written to (each estimate replaces the last), or
    // nothing, with `error` set, when the tools failed or could align none of the utterances.
    std::optional<QString> estimate(
        const std::vector<Utterance>& utterances, const QString& dictionary, QString* error);

    // How long one of the programs may run.
    static constexpr std::chrono::seconds timeLimit { 60 };

private:
    SpeakerAdaptation(QString acousticModel, Tools tools, std::unique_ptr<QTemporaryDir> folder, QStringList features);

    // Runs `program`, keeping what it printed in `output`; false, with `error` set, when it could
    // not start, ran too long or failed.
    static bool run(const QString& program, const QStringList& arguments, QString* error, QString* output = nullptr);
    // PocketSphinx's "sendump" written out as the mixture weights SphinxTrain reads.
    static bool writeMixtureWeights(const QString& sendump, const QString& path, QString* error);

    QString m_model;
    Tools m_tools;
    std::unique_ptr<QTemporaryDir> m_folder;
    // The feature settings of the model, as arguments of the Baum-Welch pass.
    QStringList m_features;
};

} // namespace velmora
