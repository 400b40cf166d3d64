#pragma once

// For tests that put the account in an ensemble without running the fake
// server: every client made while this lives talks to a closed port on this
// machine, so its requests fail at once instead of looking up the real host
// (a lookup that can outlast the test, and leave its request behind at exit).
#include "data/api/api_endpoint.h"

struct NoEnsembleServer {
    NoEnsembleServer() { ApiEndpoint::setForTests(ApiEndpoint{QStringLiteral("https://127.0.0.1:1/v1"), std::nullopt}); }
    ~NoEnsembleServer() { ApiEndpoint::setForTests(std::nullopt); }
    NoEnsembleServer(const NoEnsembleServer &) = delete;
    NoEnsembleServer &operator=(const NoEnsembleServer &) = delete;
};
