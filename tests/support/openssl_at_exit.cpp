// OpenSSL keeps each thread's error queue and random generators in state of
// that thread, which a thread frees as it ends, through a thread key. Its
// clean-up at process exit deletes that key, so a thread still ending then
// never frees its state and LeakSanitizer reports it as leaked: Qt's network
// threads are detached, and QThread::wait() returns before the thread's own
// destructors have run, so the thread of a server client deleted just before
// a test program returns can still be ending when the exit clean-up runs.
// Test programs leave OpenSSL's state to the end of the process instead:
// every thread frees its own as it ends, and what the process still holds at
// exit stays reachable from OpenSSL's globals.
#include <openssl/crypto.h>

namespace {
// Must come before anything else starts OpenSSL (Qt loads it at the first
// TLS connection, after main has started).
[[maybe_unused]] const bool kOpenSslKeptToTheEnd = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
} // namespace
