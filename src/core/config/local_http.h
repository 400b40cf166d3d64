// Where the app may talk to a server of its own choosing (the crash report
// endpoint, the update feed): https anywhere, plain http only to this machine,
// where the tests' local servers run.
#pragma once

#include <QUrl>

bool isHttpsOrLocalHttp(const QUrl &url);
