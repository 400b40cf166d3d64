// A file picker whose "dialog" answers at once with the files a test queued.
#pragma once

#include "core/platform/file_picker.h"

#include <QQueue>

class FakeFilePicker : public FilePicker {
public:
    using FilePicker::FilePicker;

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
