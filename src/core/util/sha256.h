// The SHA-256 of a buffer, through OpenSSL's digest (several times faster
// than Qt's own): every downloaded chart and every opened chart passes here.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The 32 raw bytes of the digest; none when OpenSSL could not take it.
std::optional<QByteArray> sha256Digest(const QByteArray &bytes);
// The same digest as 64 lower-case hex digits, as the files' and the server's
// "sha" columns hold it.
std::optional<QString> sha256Hex(const QByteArray &bytes);
