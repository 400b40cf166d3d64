// The fake_ensemble_server program as a developer or an end-to-end test uses
// it: started, its JSON line read, and its seeded ensemble reached over HTTPS
// with the authority it names; the codes it would e-mail read from its
// standard error finish a registration and a password reset; lines on its
// standard input change a route's answer; the hostile seed's names.
#include "data/api/api_exception.h"
#include "data/api/auth_api.h"
#include "data/api/ensemble_api.h"
#include "data/api/json_reader.h"
#include "data/api/sync_api.h"
#include "support/api_test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace testsupport;

// Each case runs the server as a child process and checks it from outside, over HTTPS and through
// its three standard streams. startProgram hands back the JSON line, endpointOf turns that into an
// address with its trusted authority, and mailedCode picks codes out of what errorLine reads. The
// cases that sign in pass the tokens through an in-memory store shared with the client. Output and
// commands run beside the requests, so a command's acknowledgement is awaited before the request
// that depends on it. Clients live in an inner block that ends before the process is killed.
class TestFakeEnsembleServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void servesTheSeededEnsemble();
    void printsTheCodesItWouldMail();
    void answersAsItsInputSays();
    void refusesBadArguments();
};

namespace {
// The server is looked for beside the test's own executable, so both have to be built into the
// same folder.
QString programPath()
{
    return QCoreApplication::applicationDirPath() + u"/fake_ensemble_server"_s;
}

// Starts the program over an empty cache folder and returns its JSON line.
QJsonObject startProgram(QProcess &program, const QTemporaryDir &cache, const QString &seed)
{
    // setProcessEnvironment replaces the child's whole environment, so the test's own is copied
    // and a single variable changed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CACHE_HOME"_s, cache.path());
    program.setProcessEnvironment(environment);
    program.start(programPath(), {u"--seed"_s, seed});
    // A helper that returns a value cannot use QVERIFY, so a failed start comes back as an empty
    // object and the caller's check on the line fails.
    if (!program.waitForStarted())
        return {};
    // One deadline covers all the waits. Output may arrive in pieces, so the loop goes on until a
    // whole line is there; if the first piece takes 5 seconds, the next wait lasts at most 15.
    QDeadlineTimer deadline(20000);
    while (!program.canReadLine() && !deadline.hasExpired())
        program.waitForReadyRead(int(deadline.remainingTime()));
    // After a timeout this reads a cut-off line or nothing, which does not parse and gives an
    // empty object.
    return QJsonDocument::fromJson(program.readLine()).object();
}

ApiEndpoint endpointOf(const QJsonObject &line)
{
    QFile authorityFile(line.value(u"ca_cert"_s).toString());
    // Without a readable certificate the endpoint carries no trust of its own, like the stranger's
    // in servesTheSeededEnsemble, so the first request fails rather than this helper.
    if (!authorityFile.open(QIODevice::ReadOnly))
        return ApiEndpoint{line.value(u"base_url"_s).toString(), std::nullopt};
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    // Replaces the default list instead of adding to it, so only the named authority is accepted.
    trust.setCaCertificates(QSslCertificate::fromData(authorityFile.readAll()));
    return ApiEndpoint{line.value(u"base_url"_s).toString(), trust};
}

// The next line on the program's standard error that starts with `prefix`.
QString errorLine(QProcess &program, const QString &prefix)
{
    // Waiting on the spy runs the event loop, where QProcess takes in new output; each new piece
    // starts another 20 seconds.
    QSignalSpy more(&program, &QProcess::readyReadStandardError);
    QString seen;
    do {
        // Pieces are joined because a line can be split between two reads. Everything read here is
        // used up, including lines after the match, so callers must ask for lines in the order
        // they are printed.
        seen += QString::fromUtf8(program.readAllStandardError());
        for (const QString &line : seen.split(u'\n')) {
            if (line.startsWith(prefix))
                return line;
        }
    } while (more.wait(20000));
    qInfo("standard error: %s", qPrintable(seen));
    return {};
}

// The code of the next "mail to <address>: <purpose> code <digits>" line on
// the program's standard error.
QString mailedCode(QProcess &program, const QString &email, const QString &purpose)
{
    const QString prefix = u"mail to %1: %2 code "_s.arg(email, purpose);
    const QString line = errorLine(program, prefix);
    // Exactly six characters must follow the prefix. The empty line errorLine returns on a timeout
    // fails this too and gives an empty code.
    return line.size() == prefix.size() + 6 ? line.mid(prefix.size()) : QString();
}
} // namespace

void TestFakeEnsembleServer::servesTheSeededEnsemble()
{
    // Declared before the process so that it is destroyed after it: the folder must not go while
    // the server still runs.
    QTemporaryDir cache;
    QProcess program;
    const QJsonObject line = startProgram(program, cache, u"demo"_s);

    const QString baseUrl = line.value(u"base_url"_s).toString();
    QVERIFY2(baseUrl.startsWith(u"https://127.0.0.1:"_s) && baseUrl.endsWith(u"/v1"_s), qPrintable(baseUrl));
    QFile authorityFile(line.value(u"ca_cert"_s).toString());
    QVERIFY(authorityFile.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> authority = QSslCertificate::fromData(authorityFile.readAll());
    QCOMPARE(authority.size(), 1);
    const QJsonArray users = line.value(u"users"_s).toArray();
    QCOMPARE(users.size(), 2);
    // The order matters below: the sign-in takes users[1] and expects the ensemble to show the
    // role "user".
    QCOMPARE(users[0].toObject().value(u"role"_s).toString(), u"admin"_s);
    QCOMPARE(users[1].toObject().value(u"role"_s).toString(), u"user"_s);

    auto tokens = std::make_shared<TokenStore>(SecureStorage(std::make_shared<MemorySecureStoreBackend>()));
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates(authority);
    {
        ApiClient client(ApiEndpoint{baseUrl, trust}, tokens);
        QVERIFY(await(client.healthCheck()));
        const QJsonObject member = users[1].toObject();
        const LoginResult login = await(AuthApi(&client).login(member.value(u"email"_s).toString(),
                                                               member.value(u"password"_s).toString(), u"d1"_s));
        // The client was built on this store, so the tokens have to be in it before the first call
        // that needs a session.
        await(tokens->save(login.accessToken, login.refreshToken));
        const QList<RemoteEnsemble> ensembles = await(EnsembleApi(&client).list());
        QCOMPARE(ensembles.size(), 1);
        QCOMPARE(ensembles[0].role, u"user"_s);
        const SyncSnapshot snapshot = await(SyncApi(&client).snapshot(ensembles[0].id));
        QVERIFY(snapshot.titles.size() >= 2);
        QVERIFY(snapshot.setlists.size() >= 1);
        QCOMPARE(snapshot.myParts.size(), 1);
        const QByteArray pdf = await(client.downloadFileBytes(snapshot.files.constFirst().id));
        QVERIFY(pdf.startsWith("%PDF-"));
        // Hashing the download again ties the served bytes to the hash the snapshot lists for that
        // file.
        QCOMPARE(FakeEnsembleServer::sha256Hex(pdf), snapshot.files.constFirst().blobSha);

        // A client that trusts only the system's authorities refuses the server.
        ApiClient stranger(ApiEndpoint{baseUrl, std::nullopt}, tokens);
        const std::optional<ApiException> refused = apiFailure(EnsembleApi(&stranger).list());
        QVERIFY(refused);
        // The refusal happens in the TLS handshake, before any HTTP answer, so it shows as a code
        // and not as a status.
        QCOMPARE(refused->code(), u"network"_s);
    }
    // The server does not end by itself; waiting after the kill makes sure it is gone before its
    // folder is removed.
    program.kill();
    program.waitForFinished();
}

void TestFakeEnsembleServer::printsTheCodesItWouldMail()
{
    QTemporaryDir cache;
    QProcess program;
    const QJsonObject line = startProgram(program, cache, u"empty"_s);
    QVERIFY(!line.isEmpty());
    auto tokens = std::make_shared<TokenStore>(SecureStorage(std::make_shared<MemorySecureStoreBackend>()));
    {
        ApiClient client(endpointOf(line), tokens);
        AuthApi auth(&client);
        await(auth.registerBegin(u"Lena"_s, u"lena@example.test"_s, u"long-password"_s));
        // Asked for only after registerBegin has been answered, since that request makes the
        // server print the code.
        const QString registration = mailedCode(program, u"lena@example.test"_s, u"registration"_s);
        QVERIFY(!registration.isEmpty());
        QVERIFY(!await(auth.registerComplete(u"lena@example.test"_s, registration, u"d1"_s)).accessToken.isEmpty());

        await(auth.passwordForgot(u"lena@example.test"_s));
        const QString reset = mailedCode(program, u"lena@example.test"_s, u"password reset"_s);
        QVERIFY(!reset.isEmpty());
        await(auth.passwordReset(u"lena@example.test"_s, reset, u"another-password"_s, u"d1"_s));
        // Signing in with the new password shows that the reset took effect, beyond its having
        // been accepted.
        QVERIFY(!await(auth.login(u"lena@example.test"_s, u"another-password"_s, u"d1"_s)).accessToken.isEmpty());
    }
    program.kill();
    program.waitForFinished();
}

void TestFakeEnsembleServer::answersAsItsInputSays()
{
    QTemporaryDir cache;
    QProcess program;
    const QJsonObject line = startProgram(program, cache, u"hostile"_s);
    QVERIFY(!line.isEmpty());
    auto tokens = std::make_shared<TokenStore>(SecureStorage(std::make_shared<MemorySecureStoreBackend>()));
    {
        ApiClient client(endpointOf(line), tokens);
        const QJsonObject member = line.value(u"users"_s).toArray().at(1).toObject();
        const LoginResult login = await(AuthApi(&client).login(member.value(u"email"_s).toString(),
                                                               member.value(u"password"_s).toString(), u"d1"_s));
        await(tokens->save(login.accessToken, login.refreshToken));
        const QList<RemoteEnsemble> ensembles = await(EnsembleApi(&client).list());
        QCOMPARE(ensembles.size(), 1);
        const QString name = ensembles[0].name;
        // The name must come through JSON and the client unaltered: a line break, an escape
        // character, a right-to-left override and more than 200 UTF-16 units.
        QVERIFY2(name.contains(u'\n') && name.contains(u'\x1b') && name.contains(u'\u202e') && name.size() > 200,
                 qPrintable(name));
        const QString id = ensembles[0].id;
        QVERIFY(!await(SyncApi(&client).snapshot(id)).titles.isEmpty());

        // The path leaves out the "/v1" that ends the base URL. The rest of the line is the status
        // and the body, here the two bytes the acknowledgement counts.
        program.write("reply GET /ensembles/" + id.toUtf8() + "/sync 200 {}\n");
        // Without waiting for this line the next request could overtake the command and still get
        // the old answer.
        QCOMPARE(errorLine(program, u"replying"_s), u"replying to GET /ensembles/%1/sync with 200 and 2 bytes"_s.arg(id));
        // The body is valid JSON but lacks the snapshot's fields, so it must end in a type error
        // and not in an empty snapshot.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, await(SyncApi(&client).snapshot(id)));
        program.write("clear\n");
        QCOMPARE(errorLine(program, u"cleared"_s), u"cleared"_s);
        QVERIFY(!await(SyncApi(&client).snapshot(id)).titles.isEmpty());

        // The server ends the session: neither the access token nor a
        // refresh gets through any more, and a new sign-in does.
        program.write("expire\n");
        // One sign-in so far, hence one session.
        QCOMPARE(errorLine(program, u"sessions ended"_s), u"sessions ended: 1"_s);
        try {
            await(EnsembleApi(&client).list());
            QFAIL("an ended session still reached the ensembles");
        } catch (const ApiException &e) {
            // The status is what matters here, so the exception is caught by hand; QFAIL leaves
            // the function without throwing and cannot land in this handler.
            QCOMPARE(e.statusCode(), 401);
        }
        const LoginResult again = await(AuthApi(&client).login(member.value(u"email"_s).toString(),
                                                               member.value(u"password"_s).toString(), u"d1"_s));
        await(tokens->save(again.accessToken, again.refreshToken));
        QCOMPARE(await(EnsembleApi(&client).list()).size(), 1);
    }
    program.kill();
    program.waitForFinished();
}

void TestFakeEnsembleServer::refusesBadArguments()
{
    QProcess program;
    // Started without startProgram, which would wait for a JSON line that must not come.
    program.start(programPath(), {u"--seed"_s, u"nonsense"_s});
    QVERIFY(program.waitForFinished(20000));
    // The exit code means something only once the process has finished, which the line above
    // ensures.
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestFakeEnsembleServer)
#include "tst_fake_ensemble_server.moc"
