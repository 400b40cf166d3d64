// How a benchmark answers an argument it does not know: it names it, prints
// its usage and stops, rather than take it for an input and run.
#pragma once

#include <QString>

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void refuseArgument(const QString &arg, const char *usage)
{
    std::fprintf(stderr, "unknown argument: %s\nusage: %s\n", qPrintable(arg), usage);
    std::exit(2);
}

// An input named on the command line: never one that looks like an option,
// and at most one.
inline void takeInput(QString &input, const QString &arg, const char *usage)
{
    if (arg.startsWith(QLatin1Char('-')) || !input.isEmpty())
        refuseArgument(arg, usage);
    input = arg;
}
