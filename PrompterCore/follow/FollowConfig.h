#pragma once

namespace velmora {

// The follower's tunables. Every user works with the defaults; they are tuned together.
struct FollowConfig {
    // How many tokens after the cursor a heard word is looked for.
    int lookahead = 18;
    // How many tokens before the cursor a heard word (and a compound) is looked for.
    int backtrack = 4;
    // Unambiguous forward moves of up to this many tokens are taken at once; compound matching
    // looks this far ahead.
    int jumpTolerance = 3;
    // Consecutive matching words that confirm a farther jump.
    int jumpConfirmation = 2;
    // Least word similarity of a match.
    double similarityThreshold = 0.72;
    // Confidence below which misses make the speaker off script...
    double offScriptConfidence = 0.35;
    // ...after at least this many misses in a row.
    int offScriptConsecutiveMisses = 3;
    // Smoothing factor of the confidence.
    double confidenceAlpha = 0.25;
    // Recent words matched as a sequence when re-anchoring, and their least average similarity.
    int reanchorNgram = 3;
    double reanchorSimilarity = 0.75;
    // Re-anchoring window around the cursor.
    int reanchorBack = 40;
    int reanchorAhead = 100;
    // Least average similarity of the two-word fallback sequence.
    double reanchorBigramSimilarity = 0.85;
    // After more than this many words off script, re-anchoring searches the whole script.
    int reanchorEscalateAfter = 6;
    // A heard word this long re-anchors at once on a unique exact occurrence.
    int instantReanchorLength = 6;
};

} // namespace velmora
