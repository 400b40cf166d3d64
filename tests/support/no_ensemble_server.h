#pragma once

// For tests that put the account in an ensemble without running the fake
// server: a root built with these account options talks to a closed port on
// this machine, so its requests fail at once instead of looking up the real
// host (a lookup that can outlast the test, and leave its request behind at exit).
#include "data/account/repositories/account_options.h"

namespace testsupport {

inline AccountOptions noEnsembleServer()
{
    return AccountOptions{.endpoint = ApiEndpoint{QStringLiteral("https://127.0.0.1:1/v1"), std::nullopt}};
}

} // namespace testsupport
