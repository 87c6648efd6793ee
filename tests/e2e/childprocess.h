#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A process whose output is collected as it arrives; killed when it goes out of scope.
class ChildProcess {
public:
    // `mergeErrors` false: standard error is dropped and only standard output is collected.
    ChildProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                 bool mergeErrors = true);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until the output holds `text`; false when the bound passed or the process ended first.
    bool WaitOutput(const QString& text, int timeoutMs = 30000);
    // Waits until the output holds `text` at least `count` times.
    bool WaitOutputCount(const QString& text, int count, int timeoutMs = 20000);
    // One line to standard input.
    void WriteLine(const QString& line);

    QProcess& Process() { return process_; }
    const QString& Output() const { return output_; }

private:
    QProcess process_;
    QString output_;
};
