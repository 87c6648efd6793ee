/*
 * Checks that configuring the Qt environment from argv removes search path variables and, when the
 * program lies in Contents/MacOS of a bundle, points the two plugin variables at that bundle's
 * PlugIns folder. The tests save the listed variables first, call Configure and then read the
 * process environment back. The programs are mere paths: their folders are made where a layout
 * needs them, but no program file is.
 */
#include "Services/macosqtruntimeenvironmentservice.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <map>
#include <optional>
#include <string>

using tavero::orv::services::MacOsQtRuntimeEnvironmentService;

namespace {

// Keeps the process environment of the test runner as it was.
class EnvironmentRestorer {
public:
    // An unset variable is stored as nullopt, since an empty QByteArray would bring it back as set
    // but empty.
    EnvironmentRestorer() {
        for (const char* name : MacOsQtRuntimeEnvironmentService::kRemovedVariables) {
            if (qEnvironmentVariableIsSet(name)) {
                saved_[name] = qgetenv(name);
            } else {
                saved_[name] = std::nullopt;
            }
        }
    }
    ~EnvironmentRestorer() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name.c_str(), *value);
            } else {
                qunsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<QByteArray>> saved_;
};

// The contents path is null for layouts outside a bundle, and the test reads it only when
// fromBundle is true.
struct LayoutCase {
    const char* name;
    const char* executable;  // relative to the temporary folder
    bool fromBundle;
    const char* contents;  // relative to the temporary folder, for a bundle
};

class RuntimeEnvironmentTest : public testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // Planting values makes a removal visible; otherwise the checks could pass just because
        // the runner had the variables unset.
        for (const char* name : MacOsQtRuntimeEnvironmentService::kRemovedVariables) {
            qputenv(name, QByteArray("/caller/set/") + name);
        }
    }

    // Constructed with the fixture, before SetUp plants its values, so it holds the runner's own
    // ones and puts them back when the fixture is destroyed.
    EnvironmentRestorer restorer_;
    QTemporaryDir root_;
};

TEST_P(RuntimeEnvironmentTest, RemovesSearchPathsAndPointsABundleAtItsOwnPlugIns) {
    const LayoutCase& layout = GetParam();
    const QString executable = root_.filePath(QString::fromUtf8(layout.executable));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(executable).absolutePath()));
    // argv needs a writable char*, so the encoded path lives in a local that outlasts the call.
    QByteArray argv0 = QFile::encodeName(executable);
    char* argv[] = {argv0.data(), nullptr};

    MacOsQtRuntimeEnvironmentService::Configure(argv);

    for (const char* name :
         {"DYLD_FRAMEWORK_PATH", "DYLD_LIBRARY_PATH", "QML_IMPORT_PATH", "QML2_IMPORT_PATH"}) {
        EXPECT_FALSE(qEnvironmentVariableIsSet(name)) << name;
    }
    if (layout.fromBundle) {
        const QString contents = root_.filePath(QString::fromUtf8(layout.contents));
        EXPECT_EQ(qgetenv("QT_PLUGIN_PATH"), QFile::encodeName(contents + QStringLiteral("/PlugIns")));
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH"),
                  QFile::encodeName(contents + QStringLiteral("/PlugIns/platforms")));
    } else {
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_PLUGIN_PATH"));
        EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH"));
    }
}

// Besides the bundle, the rows hold near misses: "macos" differs in case and "NotMacOS" merely
// ends in the right letters, so the folder name has to match exactly.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RuntimeEnvironmentTest,
    testing::Values(LayoutCase{"Bundle", "Applications/X.app/Contents/MacOS/x", true,
                               "Applications/X.app/Contents"},
                    LayoutCase{"BuildFolder", "build/dev/src/x", false, nullptr},
                    LayoutCase{"LowerCaseMacos", "X.app/Contents/macos/x", false, nullptr},
                    LayoutCase{"FolderEndingInMacOS", "X.app/Contents/NotMacOS/x", false, nullptr}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(RuntimeEnvironmentRelativeTest, RelativeProgramPathIsTakenFromTheCurrentFolder) {
    EnvironmentRestorer restorer;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("Y.app/Contents/MacOS"))));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    QByteArray argv0("Y.app/Contents/MacOS/y");
    char* argv[] = {argv0.data(), nullptr};

    MacOsQtRuntimeEnvironmentService::Configure(argv);
    // Restored here so that the process is not left inside the temporary folder when root deletes
    // it.
    QDir::setCurrent(previous);

    const QString contents = QDir(root.path()).absoluteFilePath(QStringLiteral("Y.app/Contents"));
    EXPECT_EQ(qgetenv("QT_PLUGIN_PATH"), QFile::encodeName(contents + QStringLiteral("/PlugIns")));
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH"),
              QFile::encodeName(contents + QStringLiteral("/PlugIns/platforms")));
}

TEST(RuntimeEnvironmentRelativeTest, MissingProgramPathStillCleansTheEnvironment) {
    EnvironmentRestorer restorer;
    qputenv("QT_PLUGIN_PATH", "/caller/set");
    qputenv("DYLD_LIBRARY_PATH", "/caller/set");
    // With a null first entry there is no path to derive a bundle from, yet the removal must still
    // happen.
    char* argv[] = {nullptr};

    MacOsQtRuntimeEnvironmentService::Configure(argv);

    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_PLUGIN_PATH"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("DYLD_LIBRARY_PATH"));
}

}  // namespace
