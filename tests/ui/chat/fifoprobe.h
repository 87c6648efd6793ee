#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

// A named pipe that tells whether anything in the process opened it to read: markup that names a
// local file would make the toolkit read it. The probe's thread keeps trying to open the pipe's
// write end without blocking, which succeeds only while a reader holds the other end; it then
// closes at once, so that the reader sees an empty file instead of waiting for ever.
class FifoReadProbe {
public:
    explicit FifoReadProbe(const QString& path) : path_(path.toLocal8Bit()) {
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        watcher_ = std::thread([this] {
            while (!stop_.load()) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened_.store(true);
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~FifoReadProbe() {
        stop_.store(true);
        watcher_.join();
        ::unlink(path_.constData());
    }
    FifoReadProbe(const FifoReadProbe&) = delete;
    FifoReadProbe& operator=(const FifoReadProbe&) = delete;

    bool Made() const { return made_; }
    // Whether anything opened the pipe to read since the probe was made.
    bool Opened() const { return opened_.load(); }
    QString Path() const { return QString::fromLocal8Bit(path_); }

private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread watcher_;
};
