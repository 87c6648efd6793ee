/*
 * Runs a child process for a test and gathers its output in one growing string that the wait
 * methods search. The string is filled by a readyRead handler, so it grows only while Qt handles
 * events or one of QProcess's own waits runs. It is never cleared, so a wait also matches text
 * that arrived before the call.
 */
#include "childprocess.h"

#include <QObject>

#include "fakes/waitfor.h"

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& environment, bool mergeErrors) {
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.setProcessEnvironment(environment);
    if (mergeErrors) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
    } else {
        process_.setStandardErrorFile(QProcess::nullDevice());
    }
    // Connected before the start so that no output can arrive unhandled.
    QObject::connect(&process_, &QProcess::readyRead,
                     [this] { output_ += QString::fromUtf8(process_.readAll()); });
    process_.start();
}

ChildProcess::~ChildProcess() {
    if (process_.state() != QProcess::NotRunning) {
        // A clean end first, as when the session ends: windows and connections go down in order.
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

bool ChildProcess::WaitOutput(const QString& text, int timeoutMs) {
    // The process ending also stops the wait, so the text is looked for once more to tell success
    // from an early exit.
    return WaitFor([&] { return output_.contains(text) || process_.state() == QProcess::NotRunning; },
                   timeoutMs) &&
           output_.contains(text);
}

bool ChildProcess::WaitOutputCount(const QString& text, int count, int timeoutMs) {
    // Counts from the start of the output: to wait for a new occurrence, pass the number already
    // seen plus one.
    return WaitFor([&] { return output_.count(text) >= count || process_.state() == QProcess::NotRunning; },
                   timeoutMs) &&
           output_.count(text) >= count;
}

void ChildProcess::WriteLine(const QString& line) {
    process_.write((line + QLatin1Char('\n')).toUtf8());
    // Pushes the line out here, without relying on the caller to return to an event loop.
    process_.waitForBytesWritten(5000);
}
