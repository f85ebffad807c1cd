#pragma once

#include <QtGlobal>

#include <algorithm>

namespace velmora {

// How many leading elements `a` and `b` share.
template<typename List> qsizetype commonPrefixLength(const List& a, const List& b)
{
    const qsizetype n = std::min<qsizetype>(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

} // namespace velmora
