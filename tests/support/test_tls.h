// Certificates for the tests' HTTPS servers: a certificate authority made at
// run time and a server certificate for 127.0.0.1 signed by it. Only clients
// that are handed this authority trust these servers.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

struct TestTls {
    QSslCertificate authority;
    QSslKey authorityKey;
    QSslCertificate server;
    QSslKey serverKey;

    // One authority per process, made on first use.
    static const TestTls &shared();
    // The authority kept in `dir` (made there on first use, the key readable
    // by the owner only), with a new server certificate signed by it; so a
    // development build keeps trusting a server that is started again.
    static TestTls persistent(const QString &dir, QString *authorityPemPath);

    // What a server presents.
    QSslConfiguration serverConfiguration() const;
    // A client configuration that trusts this authority and nothing else.
    QSslConfiguration clientConfiguration() const;
};
