// A copy of the program for the restart test: it claims the single-instance key and, in its first
// generation, answers the permissions guidance with "Restart now" on the host platform.
//   restarthelper <key> <journal> <lynvnc>
// Each start appends "<pid> primary" or "<pid> secondary" to the journal (secondary: the claim
// was held by someone else; it then exits with 3). The first generation keeps running after the
// restart until the journal shows the next generation's line, as a slow exit would, so a claim it
// still held would be found. Later generations run until a later start asks them to come forward
// ("<pid> activated", exit 0), or give up after a while (exit 5).
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "Services/rfbdaemonservice.h"
#include "Services/singleinstanceguard.h"
#include "Views/macospermissionsservice.h"
#include "fakes/messageboxscript.h"

using tavero::orv::services::MacOsPermissionsService;
using tavero::orv::services::RfbDaemonService;
using tavero::orv::services::SingleInstanceGuard;

namespace {

constexpr int kGiveUpMs = 20000;

QStringList JournalLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void Append(const QString& path, const char* word) {
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' + word + '\n');
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <key> <journal> <lynvnc>\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    const QString key = QString::fromUtf8(argv[1]);
    const QString journal = QString::fromUtf8(argv[2]);
    const QString folder = QFileInfo(journal).absolutePath();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    QCoreApplication::setOrganizationName(QStringLiteral("TaveroTest"));
    QCoreApplication::setApplicationName(QStringLiteral("RestartHelper"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    RfbDaemonService::SetDaemonExecutablePath(QString::fromUtf8(argv[3]));

    const bool firstGeneration = JournalLines(journal).isEmpty();
    SingleInstanceGuard guard(key);
    if (!guard.TryBecomePrimary()) {
        Append(journal, "secondary");
        return 3;
    }
    Append(journal, "primary");

    if (!firstGeneration) {
        QObject::connect(&guard, &SingleInstanceGuard::ActivationRequested, [&journal] {
            Append(journal, "activated");
            QCoreApplication::exit(0);
        });
        QTimer::singleShot(kGiveUpMs, [] { QCoreApplication::exit(5); });
        return QApplication::exec();
    }

    // The installed remote-control component makes the guidance show; the host platform grants
    // everything else and relaunches this program for real.
    MessageBoxScript script({QStringLiteral("Restart now")});
    QTimer::singleShot(0,
                       [] { MacOsPermissionsService::CheckPermissions(QStringLiteral("Restart helper")); });
    QTimer::singleShot(kGiveUpMs, [] { QCoreApplication::exit(5); });
    const int status = QApplication::exec();
    QDeadlineTimer deadline(kGiveUpMs);
    while (JournalLines(journal).size() < 2 && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    return status;
}
