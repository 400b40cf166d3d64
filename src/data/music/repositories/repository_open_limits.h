// How long a repository of an account context may take to come up. The
// database services get the first limit; the first read, which is what opens
// and migrates the file, gets the second. Tests pass short limits.
#pragma once

#include <chrono>

struct RepositoryOpenLimits {
    std::chrono::milliseconds services{10000};
    std::chrono::milliseconds firstRead{5000};
};
