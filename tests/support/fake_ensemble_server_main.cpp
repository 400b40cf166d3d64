// fake_ensemble_server [--port N] [--seed NAME]: the tests' fake ensemble
// server as a program, for trying a development build by hand and for
// end-to-end tests. Prints one JSON line with its base URL, the authority
// that signs its certificate and the seeded users, then serves until stopped.
// Each e-mail it would send (a registration's or a password reset's code) is
// printed on standard error, so a registration can be finished by hand.
// Lines on standard input change its answers while it runs:
//   reply METHOD PATH STATUS [BODY]   answers that route so from now on
//                                     (the path as the client sends it, without "/v1")
//   clear                             answers every route as usual again
//   expire                            ends every session issued so far (its
//                                     tokens are refused; signing in again works)
// each acknowledged by a line on standard error.
#include "support/fake_ensemble_server.h"

#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cstdio>

namespace {
// The seeded names as a careless or hostile server would send them.
void makeNamesHostile(fake::State &state)
{
    const QString tail = QStringLiteral(" and the name goes on").repeated(12);
    auto hostile = [&tail](const QString &name) {
        const qsizetype space = name.indexOf(QLatin1Char(' '));
        return name.left(space) + QStringLiteral("\n\x1b[2J\u202E") + name.mid(space + 1) + QStringLiteral("\r\n") + tail;
    };
    for (fake::User &user : state.users)
        user.displayName = hostile(user.displayName);
    for (fake::Ensemble &ensemble : state.ensembles) {
        ensemble.name = hostile(ensemble.name);
        for (fake::Member &member : ensemble.members)
            member.displayName = state.user(member.userId)->displayName;
    }
}

// One line of standard input; returns the acknowledgement.
QString runCommand(FakeEnsembleServer &server, const QString &command)
{
    if (command == QLatin1String("clear")) {
        server.clearFaults();
        return QStringLiteral("cleared");
    }
    if (command == QLatin1String("expire")) {
        return QStringLiteral("sessions ended: %1").arg(server.endSessions());
    }
    // reply METHOD PATH STATUS [BODY]: the body is the rest of the line.
    static const QRegularExpression reply(QStringLiteral("^reply\\s+(\\S+)\\s+(\\S+)\\s+(\\d{3})(?:\\s+(.*))?$"));
    const QRegularExpressionMatch match = reply.match(command);
    if (!match.hasMatch())
        return QStringLiteral("unknown command: ") + command;
    fake::Fault fault;
    fault.status = match.captured(3).toInt();
    fault.body = match.captured(4).toUtf8();
    server.inject(match.captured(1).toUtf8(), match.captured(2), fault);
    return QStringLiteral("replying to %1 %2 with %3 and %4 bytes")
        .arg(match.captured(1), match.captured(2))
        .arg(fault.status)
        .arg(fault.body.size());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port of the API host (default: a free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("What to serve: demo (default), hostile (the demo with names "
                                                       "holding line breaks, control characters, a right-to-left "
                                                       "override and no end) or empty."),
                                        QStringLiteral("NAME"), QStringLiteral("demo"));
    parser.addOption(portOption);
    parser.addOption(seedOption);
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const QString seed = parser.value(seedOption);
    const QStringList seeds{QStringLiteral("demo"), QStringLiteral("hostile"), QStringLiteral("empty")};
    if (!portOk || port > 65535 || !seeds.contains(seed)) {
        std::fprintf(stderr, "usage: fake_ensemble_server [--port N] [--seed demo|hostile|empty]\n");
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
    if (seed != QLatin1String("empty")) {
        const QList<FakeEnsembleServer::SeededUser> seeded = server.seedDemo();
        if (seed == QLatin1String("hostile"))
            makeNamesHostile(server.state());
        for (const auto &user : seeded)
            users.append(QJsonObject{{QStringLiteral("email"), user.email},
                                     {QStringLiteral("password"), user.password},
                                     {QStringLiteral("role"), user.role}});
    }
    const QJsonObject line{{QStringLiteral("base_url"), server.baseUrl()},
                           {QStringLiteral("ca_cert"), authorityPath},
                           {QStringLiteral("users"), users}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&server, &input] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false); // the end of the input; the server goes on
            return;
        }
        static QByteArray pending;
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!command.isEmpty())
                std::fprintf(stderr, "%s\n", qUtf8Printable(runCommand(server, command)));
        }
        std::fflush(stderr);
    });
    return app.exec();
}
