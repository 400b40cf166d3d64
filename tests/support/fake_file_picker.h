// A file picker whose "dialog" answers at once with the files a test queued,
// and a fixture that installs one over a real database environment with a
// folder to pick from.
#pragma once

#include "app/app_services.h"
#include "core/platform/file_picker.h"
#include "support/db_test_env.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QQueue>
#include <QTemporaryDir>

class FakeFilePicker : public FilePicker {
public:
    FakeFilePicker() : FilePicker(nullptr) {}

    // Each pick takes the next answer; an empty list means the user cancelled.
    QQueue<QList<QUrl>> answers;
    QList<Request> requests;

protected:
    QCoro::Task<QList<QUrl>> choose(Request request) override
    {
        requests.append(request);
        co_return answers.isEmpty() ? QList<QUrl>{} : answers.dequeue();
    }
};

namespace testsupport {

// The bytes of a one-colour picture file in `format` ("PNG", "JPG", ...).
inline QByteArray pictureBytes(const char *format, QColor colour = Qt::gray, QSize size = {40, 30})
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return out;
}

// Made in a test's init() and dropped in its cleanup(), after whatever still
// uses the database: its composition root has the fake for its picker and an
// in-memory protected store (hand
// `services` to the test's window, or serve a view model made in C++ with it).
class PickerFixture {
public:
    // `account`: what the root's own account repository is built with;
    // `openLimits`: how long its account scope's openings may take.
    explicit PickerFixture(AccountOptions account = {}, RepositoryOpenLimits openLimits = {})
        : services(AppServices::Options{
              .filePicker = &picker,
              .secureStore = store,
              .databases = env.databases(),
              .accountOptions = std::move(account),
              .openLimits = openLimits})
    {
    }
    explicit PickerFixture(RepositoryOpenLimits openLimits) : PickerFixture(AccountOptions{}, openLimits) {}

    // Writes a file into the folder to pick from; its location for an answer.
    QUrl file(const QString &name, const QByteArray &bytes) const
    {
        QFile f(folder.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return QUrl::fromLocalFile(f.fileName());
    }
    // A location in that folder where no file is.
    QUrl missing(const QString &name) const { return QUrl::fromLocalFile(folder.filePath(name)); }

    DbTestEnv env;
    QTemporaryDir folder;
    FakeFilePicker picker;
    // The root's protected store.
    std::shared_ptr<MemorySecureStoreBackend> store = std::make_shared<MemorySecureStoreBackend>();
    AppServices services;
};

} // namespace testsupport
