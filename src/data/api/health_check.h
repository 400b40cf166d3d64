// Reachability of the ensemble server: GET <base>/health must answer 200 in time.
#pragma once

#include <QCoro/QCoroTask>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <optional>

// True only for status 200 within `limit`; false on any other status, any
// failure or the time limit. Redirects are not followed. Never throws.
// `ssl` sets the trusted authorities (the system's when absent).
QCoro::Task<bool> serverHealthCheck(QString baseUrl, std::chrono::milliseconds limit = std::chrono::seconds(5),
                                    std::optional<QSslConfiguration> ssl = std::nullopt);
