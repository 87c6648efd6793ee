// The build's project version reaches the application object, the start-up log and the per-version
// memory of the permissions guidance.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "Services/rfbdaemonservice.h"
#include "Views/macospermissionsservice.h"
#include "applicationidentity.h"
#include "fakes/fakeplatformintegration.h"
#include "fakes/logcapture.h"
#include "fakes/messageboxscript.h"

using tavero::orv::ConfigureApplicationVersion;
using tavero::orv::services::MacOsPermissionsService;
using tavero::orv::services::RfbDaemonService;
using tavero::orv::testing::LogCapture;

namespace {

// Given by CMake from project(VERSION), independently of the header the program is built with.
const QString kProjectVersion = QStringLiteral(ORV_PROJECT_VERSION);

// Both folders are new for each test, because gtest builds a new fixture object every time. A
// version stored by one test therefore cannot suppress the guidance in the next.
class ApplicationVersionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsFolder_.isValid());
        ASSERT_TRUE(folder_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder_.path());
        QCoreApplication::setOrganizationName(QStringLiteral("TaveroTest"));
        QCoreApplication::setApplicationName(QStringLiteral("VersionTest"));
        // Cleared so that the tests see what ConfigureApplicationVersion() sets and not a value
        // left over in the process.
        QCoreApplication::setApplicationVersion(QString());
        // With the remote-control executable present the guidance is due once per version.
        const QString lynvnc = folder_.filePath(QStringLiteral("lynvnc"));
        // Opening for writing creates the file, empty and without execute permission; the
        // destructor closes it.
        QFile file(lynvnc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        RfbDaemonService::SetDaemonExecutablePath(lynvnc);
    }
    void TearDown() override {
        // The path is static and points into folder_, which is deleted together with the fixture,
        // so it must not stay set for later tests.
        RfbDaemonService::SetDaemonExecutablePath(QString());
        QCoreApplication::setApplicationVersion(QString());
    }

    // A default-constructed QSettings finds its store through the organization and application
    // names given in SetUp(). The result is an empty string when nothing has been stored, which
    // cannot equal the project version.
    static QString StoredVersion() {
        QSettings settings;
        return settings
            .value(QStringLiteral("%1/%2").arg(QLatin1String(MacOsPermissionsService::kSettingsGroup),
                                               QLatin1String(MacOsPermissionsService::kShownVersionKey)))
            .toString();
    }

    QTemporaryDir settingsFolder_;
    QTemporaryDir folder_;
    FakePlatformIntegration platform_;
    LogCapture log_;
};

TEST_F(ApplicationVersionTest, IsTheProjectVersionAndLoggedOnce) {
    ASSERT_FALSE(kProjectVersion.isEmpty());
    ConfigureApplicationVersion();
    EXPECT_EQ(QCoreApplication::applicationVersion(), kProjectVersion);
    EXPECT_EQ(log_.Count("info Application version " + kProjectVersion.toStdString()), 1);
}

TEST_F(ApplicationVersionTest, PermissionsGuidanceStoresItAndDoesNotShowAgainForIt) {
    ConfigureApplicationVersion();
    {
        // The block ends this script before the second one is created, so the box counts of the
        // two checks stay separate.
        MessageBoxScript script({QStringLiteral("Continue without restart")});
        MacOsPermissionsService::CheckPermissions(QStringLiteral("Tavero Orvian Workstation"));
        EXPECT_EQ(script.SeenBoxes().size(), 1u);
    }
    // Not "unknown": the version that was compared and stored is the build's.
    EXPECT_EQ(StoredVersion(), kProjectVersion);

    // No answer is prepared, because the version stored by the first check must keep the second
    // one silent.
    MessageBoxScript script({});
    MacOsPermissionsService::CheckPermissions(QStringLiteral("Tavero Orvian Workstation"));
    EXPECT_TRUE(script.SeenBoxes().empty());
    EXPECT_EQ(log_.Count("info macOS permissions request status:"), 2);
    const std::vector<std::string> lines = log_.Lines();
    // Two status lines are expected: the first check reports false, as nothing was stored yet, and
    // the second reports true. A count of 2 would mean that the first check already believed the
    // guidance had been shown.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("manualPromptAlreadyShown=true ") != std::string::npos;
                            }),
              1);
}

}  // namespace
