/*
 * Tests how a translation catalogue is chosen: from the UI languages and the system locale to
 * priority codes, from those to locale candidates, and from candidates and search folders to the
 * file that gets installed. The table-driven cases check the lists and the loaded file for the
 * same input, so a row describes one user's whole path. The fixture cases place real files in a
 * temporary application folder to check the order of folders. Installed translators belong to the
 * shared application object, so they are removed after each fixture test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>

#include "fakes/qstringprinter.h"
#include "logcapture.h"
#include "translationselection.h"

using tavero::orv::InstallTranslation;
using tavero::orv::TranslationFileName;
using tavero::orv::TranslationLocaleCandidates;
using tavero::orv::TranslationPriorityCodes;
using tavero::orv::TranslationSearchFolders;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// Skipping empty parts makes "" an empty list instead of a list with one empty string, which the
// case without UI languages depends on.
QStringList Split(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Removes the translators a test installed, so that cases do not see each other's catalogues.
void RemoveInstalledTranslators() {
    // Finds only translators whose parent is the application itself. Deleting a QTranslator also
    // uninstalls it, and findChildren() returns a list of its own, so deleting inside the loop
    // does not disturb the iteration.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        delete translator;
    }
}

// An application folder laid out like an installed program: <root>/bin is appDir, so that the
// "../Resources" folders stay inside the temporary tree.
class AppDirFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // Only bin is created; a test that needs another folder gets it through CopyCatalogue().
        ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("bin")));
        appDir_ = root_.filePath(QStringLiteral("bin"));
    }
    void TearDown() override { RemoveInstalledTranslators(); }

    // The target is relative to appDir_ and may climb out of it with "..", as long as it stays
    // below root_. A failed assertion leaves only this helper: the test is marked as failed but
    // continues.
    void CopyCatalogue(const QString& resource, const QString& relativeTarget) {
        const QString target = QDir(appDir_).absoluteFilePath(relativeTarget);
        // QFile::copy() does not create folders, so the target's parent has to exist first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
        ASSERT_TRUE(QFile::copy(resource, target)) << target.toStdString();
    }

    QTemporaryDir root_;
    QString appDir_;
};

TEST(TranslationSearchFoldersTest, FileSystemAndResourceFoldersInSearchOrder) {
    // The bundled folders stand in the middle: files beside the executable override them, while
    // ../Resources is only a fallback. The ".." parts are expected unresolved in this list.
    EXPECT_THAT(
        TranslationSearchFolders(QStringLiteral("/opt/app/MacOS")),
        ElementsAre("/opt/app/MacOS", "/opt/app/MacOS/Translations", "/opt/app/MacOS/translations", ":/i18n",
                    ":/Translations", "/opt/app/MacOS/../Resources",
                    "/opt/app/MacOS/../Resources/Translations", "/opt/app/MacOS/../Resources/translations"));
}

TEST(TranslationFileNameTest, PrefixUnderscoreCandidateAndExtension) {
    EXPECT_EQ(TranslationFileName(QStringLiteral("es_MX")), QStringLiteral("tavero_es_MX.qm"));
    EXPECT_EQ(TranslationFileName(QStringLiteral("en")), QStringLiteral("tavero_en.qm"));
}

// One user's preferences with the expected result of each stage; the lists are comma-separated and
// their order counts.
struct SelectionCase {
    const char* name;
    const char* uiLanguages;  // comma-separated
    const char* systemLocale;
    const char* priorityCodes;
    const char* candidates;
    const char* loadedFromResources;  // what loads when only the bundled catalogues exist; "" = none
};

// Uses WithParamInterface because AppDirFixture already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class TranslationSelectionTest : public AppDirFixture, public testing::WithParamInterface<SelectionCase> {};

TEST_P(TranslationSelectionTest, BuildsPriorityCodesAndCandidates) {
    const SelectionCase& c = GetParam();
    const QLocale locale(QString::fromUtf8(c.systemLocale));
    // The order of codes is not the user's order: en-US,es-ES gives es,en.
    const QStringList codes = TranslationPriorityCodes(Split(c.uiLanguages), locale);
    EXPECT_THAT(codes, ElementsAreArray(Split(c.priorityCodes)));
    // Candidates put the regional names of a code before the bare code, and a name appears once
    // even if the locale repeats it: es-ES,es-MX,pt-PT,en with locale es_ES gives
    // es_ES,es_MX,es,pt_PT,pt,en.
    EXPECT_THAT(TranslationLocaleCandidates(codes, Split(c.uiLanguages), locale),
                ElementsAreArray(Split(c.candidates)));
}

TEST_P(TranslationSelectionTest, LoadsTheFirstBundledCatalogueThatMatches) {
    const SelectionCase& c = GetParam();
    // Has to exist before InstallTranslation() runs, since the log lines checked below are written
    // during that call.
    LogCapture log;
    // appDir_ holds no catalogue here, so only bundled files can match. For es-MX the expected
    // result is the general tavero_es.qm.
    const QString loaded =
        InstallTranslation(*qApp, appDir_, Split(c.uiLanguages), QLocale(QString::fromUtf8(c.systemLocale)));
    EXPECT_EQ(loaded, QString::fromUtf8(c.loadedFromResources));

    const auto lines = log.Lines();
    // One line for the locale and one for the outcome. The assertion also protects the two index
    // accesses that follow.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr(std::string("info System locale: '") +
                                    QLocale(c.systemLocale).name().toStdString()));
    if (loaded.isEmpty()) {
        EXPECT_EQ(lines[1], std::string("warning No translation found for locale '") +
                                QLocale(c.systemLocale).name().toStdString() + "'");
    } else {
        EXPECT_EQ(lines[1], "info Loaded translation from '" + loaded.toStdString() + "'");
    }
}

// The name of each row becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Preferences, TranslationSelectionTest,
    testing::Values(
        SelectionCase{"MexicanSpanishThenEnglish", "es-MX,en-US", "es_MX", "es,en", "es_MX,es,en_US,en,es_ES",
                      ":/i18n/tavero_es.qm"},
        SelectionCase{"EnglishFirstStillLosesToSpanish", "en-US,es-ES", "en_US", "es,en", "es_ES,es,en_US,en",
                      ":/i18n/tavero_es.qm"},
        SelectionCase{"BrazilianPortuguese", "pt-BR,en-GB", "pt_BR", "pt,en", "pt_BR,pt,en_GB,en",
                      ":/i18n/tavero_pt.qm"},
        SelectionCase{"UnsupportedLanguageFallsBackToPlainCode", "fr-FR", "fr_FR", "fr", "fr_FR,fr", ""},
        SelectionCase{"UnsupportedLocaleWithEnglishPreference", "de-DE,en-US", "de_DE", "en",
                      "en_US,en,de_DE,de", ":/i18n/tavero_en.qm"},
        SelectionCase{"NoUiLanguagesUsesTheLocale", "", "es_ES", "es", "es,es_ES", ":/i18n/tavero_es.qm"},
        SelectionCase{"CaseOfUiLanguageKeptInCandidates", "ES-mx", "es_MX", "es,en",
                      "ES_mx,es,en,es_MX,es_ES", ":/i18n/tavero_es.qm"},
        SelectionCase{"SeveralVariantsOfOneLanguage", "es-ES,es-MX,pt-PT,en", "es_ES", "es,pt,en",
                      "es_ES,es_MX,es,pt_PT,pt,en", ":/i18n/tavero_es.qm"},
        SelectionCase{"LeadingUnderscoreKeptWhole", "_x", "fr_FR", "_x", "_x,fr_FR,fr", ""}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST_F(AppDirFixture, SpanishUserGetsSpanishTexts) {
    const QString loaded = InstallTranslation(
        *qApp, appDir_, {QStringLiteral("es-MX"), QStringLiteral("en-US")}, QLocale("es_MX"));
    EXPECT_EQ(loaded, QStringLiteral(":/i18n/tavero_es.qm"));
    // Looks up a text through the application, which shows that the catalogue was installed and
    // not just found.
    EXPECT_EQ(QCoreApplication::translate("HeaderWidget", "OnlineState"), QStringLiteral("EN LÍNEA"));
}

TEST_F(AppDirFixture, CatalogueNextToTheExecutableWinsOverBundledOnes) {
    // Folders are the outer loop: an English file in appDir beats the Spanish resource catalogue.
    CopyCatalogue(QStringLiteral(":/i18n/tavero_en.qm"), QStringLiteral("tavero_en.qm"));
    // All candidates are tried in appDir_ before the next folder: es_MX and es find nothing there,
    // en does, and the search ends before :/i18n is reached.
    const QString loaded = InstallTranslation(
        *qApp, appDir_, {QStringLiteral("es-MX"), QStringLiteral("en-US")}, QLocale("es_MX"));
    EXPECT_EQ(loaded, QDir(appDir_).absoluteFilePath(QStringLiteral("tavero_en.qm")));
    EXPECT_EQ(QCoreApplication::translate("HeaderWidget", "OnlineState"), QStringLiteral("ONLINE"));
}

TEST_F(AppDirFixture, FoldersBehindTheBundleAreOnlyReachedWhenTheBundleHasNothing) {
    // The Portuguese catalogue serves as valid content under a French name, because no bundled
    // file matches fr. The file is chosen by its name, whatever language it holds.
    CopyCatalogue(QStringLiteral(":/i18n/tavero_pt.qm"), QStringLiteral("../Resources/tavero_fr.qm"));
    // The folder is searched as bin/../Resources, but the returned path is expected with the ".."
    // resolved.
    EXPECT_EQ(InstallTranslation(*qApp, appDir_, {QStringLiteral("fr-FR")}, QLocale("fr_FR")),
              root_.filePath(QStringLiteral("Resources/tavero_fr.qm")));
}

TEST_F(AppDirFixture, FileThatIsNoCatalogueIsSkipped) {
    // es_MX is the first candidate and appDir_ the first folder, so the broken file is met before
    // any good one; the search must go on to the bundled Spanish catalogue.
    QFile broken(QDir(appDir_).absoluteFilePath(QStringLiteral("tavero_es_MX.qm")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a catalogue");
    // Closing writes out the buffered bytes, so the loader meets the bad content and not an empty
    // file.
    broken.close();
    EXPECT_EQ(InstallTranslation(*qApp, appDir_, {QStringLiteral("es-MX")}, QLocale("es_MX")),
              QStringLiteral(":/i18n/tavero_es.qm"));
}

TEST_F(AppDirFixture, NothingInstalledWhenNothingMatches) {
    EXPECT_TRUE(InstallTranslation(*qApp, appDir_, {QStringLiteral("fr-FR")}, QLocale("fr_FR")).isEmpty());
    // Without a matching translator Qt returns the source text. This would also fail if a
    // catalogue from an earlier test were still installed.
    EXPECT_EQ(QCoreApplication::translate("QObject", "ApplicationFailed"),
              QStringLiteral("ApplicationFailed"));
}

}  // namespace
