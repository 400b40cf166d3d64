// Reachability of the ensemble server: GET <base>/health must answer 200 in time.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

// True only for status 200 within `limit`; false on any other status, any
// failure or the time limit. Redirects are not followed. Never throws.
QCoro::Task<bool> serverHealthCheck(QString baseUrl, std::chrono::milliseconds limit = std::chrono::seconds(5));
