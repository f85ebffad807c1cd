/*
 * Builds a fresh set of 39 phone names, without stress digits, on each call, so a test can remove
 * one without affecting other users.
 */
#pragma once

#include <QByteArray>
#include <QSet>

namespace velmora::test {

// The phones of the en-us Sphinx model.
inline QSet<QByteArray> arpabetPhones()
{
    QSet<QByteArray> set;
    for (const char* phone : { "AA", "AE", "AH", "AO", "AW", "AY", "B", "CH", "D", "DH", "EH", "ER", "EY", "F", "G",
             "HH", "IH", "IY", "JH", "K", "L", "M", "N", "NG", "OW", "OY", "P", "R", "S", "SH", "T", "TH", "UH", "UW",
             "V", "W", "Y", "Z", "ZH" })
        set.insert(phone);
    return set;
}

} // namespace velmora::test
