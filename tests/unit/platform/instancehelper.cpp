// A second process for the single-instance tests.
//   instancehelper try <key>    exit 0 when it became primary, 3 when another instance runs
//   instancehelper crash <key>  holds the lock segment and dies without releasing it
#include <unistd.h>
#include <QCoreApplication>
#include <QSharedMemory>
#include <QString>
#include <cstdio>
#include <cstring>

#include "Services/singleinstanceguard.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s try|crash <key>\n", argv[0]);
        return 2;
    }
    QCoreApplication application(argc, argv);
    const QString key = QString::fromUtf8(argv[2]);
    if (std::strcmp(argv[1], "try") == 0) {
        tavero::orv::services::SingleInstanceGuard guard(key);
        return guard.TryBecomePrimary() ? 0 : 3;
    }
    if (std::strcmp(argv[1], "crash") == 0) {
        auto* segment = new QSharedMemory(key + QLatin1String(".lock"));
        if (!segment->create(1)) {
            return 4;
        }
        // No destructor runs: the segment stays behind as after a crash.
        ::_exit(0);
    }
    return 2;
}
