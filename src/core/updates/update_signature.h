// Ed25519 checks of downloaded updates: nothing downloaded is run unless its
// signature verifies against the public key the application was built with.
#pragma once

#include <QByteArray>
#include <QString>

// `publicKeyBase64`: the raw 32-byte key; `signatureBase64`: the 64-byte signature.
bool verifyUpdateSignature(const QByteArray &data, const QString &signatureBase64, const QString &publicKeyBase64);

// Whether `signatureBase64` is an Ed25519 signature at all (64 bytes of strict
// base64); whether it verifies is known only once the file is downloaded.
bool isWellFormedUpdateSignature(const QString &signatureBase64);
