// How long a repository of an account context may take to come up. The
// database services get the first limit; the first read, which is what opens
// and migrates the file, gets the second. Tests pass short limits.
#pragma once

#include <QString>

#include <chrono>

class Databases;

struct RepositoryOpenLimits {
    std::chrono::milliseconds services{10000};
    std::chrono::milliseconds firstRead{5000};
    bool operator==(const RepositoryOpenLimits &) const = default;
};

// Called in the handler of a repository's expired limit: throws the
// RepositoryException `message`/`sentence` with the time-out inside, or, when
// the file's open is still waiting for the passphrase, with KeyringNotAnswering
// inside and the keyring's sentence: then the keyring, not the file, is late.
[[noreturn]] void throwOpeningTimedOut(const Databases &databases, const QString &dbName, const QString &message,
                                       const QString &sentence);
