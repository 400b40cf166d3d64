// For what follows a reader's core from QML (the optimisation menu and the
// badge): the core held, and its changes heard by the follower.
#pragma once

#include "features/home/pdf/reader_core.h"

#include <QPointer>

// Makes `held` name `reader`, with the reader's changes reaching `receiver`'s
// `onChanged` in place of the previous reader's. False when it named it already.
template <typename Receiver>
bool followReaderCore(QPointer<ReaderCore> &held, ReaderCore *reader, Receiver *receiver, void (Receiver::*onChanged)())
{
    if (held == reader)
        return false;
    if (held)
        QObject::disconnect(held, &ReaderCore::changed, receiver, onChanged);
    held = reader;
    if (reader)
        QObject::connect(reader, &ReaderCore::changed, receiver, onChanged);
    return true;
}
