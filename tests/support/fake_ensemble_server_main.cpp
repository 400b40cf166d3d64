// fake_ensemble_server [--port N] [--seed NAME]: the tests' fake ensemble
// server as a program, for trying a development build by hand and for
// end-to-end tests. Prints one JSON line with its base URL, the authority
// that signs its certificate and the seeded users, then serves until stopped.
// Each e-mail it would send (a registration's or a password reset's code) is
// printed on standard error, so a registration can be finished by hand.
#include "support/fake_ensemble_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port of the API host (default: a free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("What to serve: demo (default) or empty."),
                                        QStringLiteral("NAME"), QStringLiteral("demo"));
    parser.addOption(portOption);
    parser.addOption(seedOption);
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const QString seed = parser.value(seedOption);
    if (!portOk || port > 65535 || (seed != QLatin1String("demo") && seed != QLatin1String("empty"))) {
        std::fprintf(stderr, "usage: fake_ensemble_server [--port N] [--seed demo|empty]\n");
        return 2;
    }

    // The authority stays the same from one start to the next, so that a
    // development build keeps trusting it.
    const QString dir = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                            .filePath(QStringLiteral("tambrel-fake-ensemble-server"));
    QString authorityPath;
    const TestTls tls = TestTls::persistent(dir, &authorityPath);

    FakeEnsembleServer server;
    if (!server.start(quint16(port), tls)) {
        std::fprintf(stderr, "fake_ensemble_server: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    QObject::connect(&server, &FakeEnsembleServer::mailSent, &app,
                     [](const QString &email, const QString &purpose, const QString &code) {
                         std::fprintf(stderr, "mail to %s: %s code %s\n", qUtf8Printable(email),
                                      qUtf8Printable(purpose), qUtf8Printable(code));
                         std::fflush(stderr);
                     });
    QJsonArray users;
    if (seed == QLatin1String("demo")) {
        for (const auto &user : server.seedDemo())
            users.append(QJsonObject{{QStringLiteral("email"), user.email},
                                     {QStringLiteral("password"), user.password},
                                     {QStringLiteral("role"), user.role}});
    }
    const QJsonObject line{{QStringLiteral("base_url"), server.baseUrl()},
                           {QStringLiteral("ca_cert"), authorityPath},
                           {QStringLiteral("users"), users}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return app.exec();
}
