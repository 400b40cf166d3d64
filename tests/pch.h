// Headers nearly every test includes (QtTest alone pulls in all of QtCore),
// parsed once for all test executables.
#pragma once

#include "../src/pch.h"

#include <QAbstractItemModelTester>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
