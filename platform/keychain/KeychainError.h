#pragma once

namespace velmora {

// Why the desktop's secret store refused an operation. The numbers are the store library's own
// status codes, so a code shown to the user or written to the log means the same thing there.
enum class KeychainError {
    NoError = 0,
    EntryNotFound = 1, // never a failure of KeychainItem: a missing entry is no data
    CouldNotDeleteEntry = 2,
    AccessDeniedByUser = 3,
    AccessDenied = 4, // also a Secret Service that is locked or cannot be reached
    NoBackendAvailable = 5,
    NotImplemented = 6,
    OtherError = 7, // for example no session bus at all
};

} // namespace velmora
