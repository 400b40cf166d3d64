// What an account repository is built with: the server it talks to, how long
// it waits for it at start-up, and how it starts and stops the ensemble sync.
// The composition root hands these over when it builds the repository; tests
// give their fake server and shorter limits.
#pragma once

#include "core/db/databases.h"
#include "core/secure/secure_storage.h"
#include "data/api/api_endpoint.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The ensemble sync as the repository starts and stops it. An entry point
// left empty is the repository's own EnsembleSync; tests that only watch
// what the repository starts put recorders in their place.
struct AccountSyncEntryPoints {
    // The first sync of an ensemble new to this device; started, not awaited,
    // logging its own failure.
    std::function<void(const QString &ensembleId)> syncOnJoin;
    // Reads the ensemble's sync state and publishes it through setSyncStatus.
    std::function<QCoro::Task<>(QString ensembleId)> refreshSyncStatus;
    // The ensemble's file is about to be deleted: a running sync of it stops.
    std::function<void(const QString &ensembleId)> stopSync;
};

// How long start-up and the background picture refresh wait for the server,
// and start-up for the stored profile and the stored login (the first page
// waits for them; what the store has not answered by then keeps its default
// for this run: no profile, no login).
struct AccountLimits {
    std::chrono::milliseconds me = std::chrono::seconds(5);
    std::chrono::milliseconds ensembles = std::chrono::seconds(5);
    std::chrono::milliseconds ownAvatar = std::chrono::seconds(20);
    std::chrono::milliseconds ensembleAvatars = std::chrono::seconds(30);
    std::chrono::milliseconds storedProfile = std::chrono::seconds(2);
    std::chrono::milliseconds storedTokens = std::chrono::seconds(2);
};

struct AccountOptions {
    // Where the tokens, the device id and the profile are kept; the
    // composition root hands its own.
    SecureStorage store;
    // The database files (the pictures, the ensembles' files); the
    // composition root hands its own. Without them every use of a file
    // fails (StateError).
    std::optional<Databases> databases;
    // The server of the one client; the build's (ApiEndpoint::fromBuild) when absent.
    std::optional<ApiEndpoint> endpoint;
    AccountLimits limits;
    AccountSyncEntryPoints sync;
};
