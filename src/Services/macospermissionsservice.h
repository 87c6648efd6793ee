#pragma once

#include <QString>

class QApplication;

namespace tavero::orv::services {

// Quit blocking and the guidance through the privacy permissions.
class MacOsPermissionsService {
public:
    static void ConfigureApplication(QApplication& application, const QString& applicationName);
};

}  // namespace tavero::orv::services
