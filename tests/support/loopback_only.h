// Every test program stays on this machine: a request for a host other than
// loopback fails the running test and is refused (see loopback_only.cpp,
// installed in every program that loads the test runtime).
#pragma once

#include <QString>

namespace testsupport {

// 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const QString &host);

} // namespace testsupport
