#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>

// A test whose daemon (PulseAudio, Avahi, Xvfb, a keyring) cannot start skips on a developer's
// machine but fails under CI, where every service a test needs must start.
#define VELMORA_SKIP_WITHOUT_SERVICE(why)                                                                              \
    do {                                                                                                               \
        if (qEnvironmentVariableIsSet("CI"))                                                                           \
            FAIL() << "a service this test needs could not start: " << (why);                                          \
        GTEST_SKIP() << (why);                                                                                         \
    } while (false)
