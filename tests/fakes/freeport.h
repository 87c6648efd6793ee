#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <cstdint>

// A loopback port nobody listens on: taken from the system, then released.
inline std::uint16_t UnusedLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const auto port = static_cast<std::uint16_t>(probe.serverPort());
    probe.close();
    return port;
}
