#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QResource>
#include <QTranslator>
#include <QXmlStreamReader>
#include <utility>
#include <vector>

#include "fakes/qstringprinter.h"

namespace {

struct Entry {
    QString context;
    QString source;
    QString translation;
    bool unfinished = false;
};

// Reads a translation source as bundled with the program.
std::vector<Entry> ReadSource(const QString& language) {
    QFile file(QStringLiteral(":/Translations/Resources/Translations/tavero_%1.ts").arg(language));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << file.fileName().toStdString();
        return {};
    }
    std::vector<Entry> entries;
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            entries.push_back({context, {}, {}, false});
        } else if (xml.name() == QLatin1String("source")) {
            entries.back().source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            entries.back().unfinished =
                xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            entries.back().translation = xml.readElementText();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return entries;
}

std::vector<std::pair<QString, QString>> Keys(const std::vector<Entry>& entries) {
    std::vector<std::pair<QString, QString>> keys;
    for (const Entry& entry : entries) {
        keys.emplace_back(entry.context, entry.source);
    }
    return keys;
}

class TranslatedCatalogueTest : public testing::TestWithParam<const char*> {};

TEST(CatalogueTest, EnglishSourceCarriesTheWholeCatalogue) {
    const auto english = ReadSource(QStringLiteral("en"));
    // The catalogue's 98 entries, the three keys the program shows that it lacked, the message for
    // requests made while the agent connection is lost and its twin for an agent never reached
    // yet, the 22 accessible names and descriptions of icon-only controls, lists and the state
    // badge, the refusal of a chat message too long for the agent, the six texts of the chat's rows
    // and messages ("Show more", "Show less", "You" for the messages, and what a screen reader reads
    // of rows and messages), the count of repeats a notice shows, the six texts that say which
    // settings a failed save did not keep, and the notice of a confirmation request that expired
    // with its connection.
    EXPECT_EQ(english.size(), 140u);
    // The window title is the only text English leaves to its source.
    for (const Entry& entry : english) {
        EXPECT_EQ(entry.unfinished, entry.context == QLatin1String("windowTitle"))
            << entry.context.toStdString() << " / " << entry.source.toStdString();
    }
}

TEST_P(TranslatedCatalogueTest, EveryEntryIsTranslatedInTheCompiledCatalogue) {
    const QString language = QString::fromLatin1(GetParam());
    const auto english = ReadSource(QStringLiteral("en"));
    const auto translated = ReadSource(language);
    EXPECT_EQ(Keys(translated), Keys(english)) << "same contexts and source texts as English";

    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/i18n/tavero_%1.qm").arg(language)));
    for (const Entry& entry : translated) {
        const QString text =
            translator.translate(entry.context.toUtf8().constData(), entry.source.toUtf8().constData());
        EXPECT_FALSE(entry.unfinished) << entry.source.toStdString();
        EXPECT_FALSE(text.isEmpty()) << entry.context.toStdString() << " / " << entry.source.toStdString();
        EXPECT_EQ(text, entry.translation);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedCatalogueTest, testing::Values("es", "pt"));

TEST(CatalogueTest, SourcesAreKeptCompressedInTheBundle) {
    for (const char* language : {"en", "es", "pt"}) {
        const QResource source(
            QStringLiteral(":/Translations/Resources/Translations/tavero_%1.ts").arg(language));
        ASSERT_TRUE(source.isValid()) << language;
        EXPECT_NE(source.compressionAlgorithm(), QResource::NoCompression) << language;
    }
}

struct Lookup {
    const char* context;
    const char* source;
    const char* english;
};

class EnglishLookupTest : public testing::TestWithParam<Lookup> {
protected:
    static void SetUpTestSuite() {
        translator_ = new QTranslator;
        ASSERT_TRUE(translator_->load(QStringLiteral(":/i18n/tavero_en.qm")));
        QCoreApplication::installTranslator(translator_);
    }
    static void TearDownTestSuite() {
        delete translator_;
        translator_ = nullptr;
    }
    static inline QTranslator* translator_ = nullptr;
};

TEST_P(EnglishLookupTest, KeyShowsItsEnglishText) {
    const Lookup& l = GetParam();
    EXPECT_EQ(QCoreApplication::translate(l.context, l.source), QString::fromUtf8(l.english));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EnglishLookupTest,
    testing::Values(
        Lookup{"QObject", "ApplicationFailed", "An error has occurred please contact the administrator"},
        Lookup{"QCoreApplication", "ErrorChatConnection",
               "An error has occurred please contact the administrator"},
        Lookup{"QCoreApplication", "InvalidWindowType", "Invalid window type"},
        Lookup{"QObject", "PasswordLength",
               "Password requires a minimum of 12 characters and a maximum of 50 characters"},
        Lookup{"QObject", "END_REMOTE_CONTROL_SESSION", "Remote control session ended"},
        Lookup{
            "QObject",
            "macOS does not allow apps to auto-grant all permissions.\n\nPlease enable these permissions "
            "for:\n1) %1\n2) %2\n\nPermissions to enable:\n- Accessibility\n- Screen Recording\n- Full Disk "
            "Access\n- Notifications",
            "macOS does not allow apps to auto-grant all permissions.\n\nPlease enable these permissions "
            "for:\n1) %1\n2) %2\n\nPermissions to enable:\n- Accessibility\n- Screen Recording\n- Full Disk "
            "Access\n- Notifications"},
        Lookup{"OrvMainWindow", "Full Quit", "Full exit"},
        Lookup{"QObject", "PasswordNotSpaceAround", "The password may not start or end with a space"},
        Lookup{"QObject", "ErrorInvalidConfirmationMessage", "The support session request could not be read"},
        Lookup{"QObject", "ErrorUpdatesConnection", "An error has occurred please contact the administrator"},
        Lookup{"QObject", "NoticeRepeated", "and %1 more"},
        Lookup{"QObject", "ErrorAgentConnectionLost",
               "The connection to the agent service was lost. Please try again in a moment."},
        Lookup{"QObject", "ErrorConfirmationRequestExpired",
               "The request expired: the connection to the agent service ended before it was answered."},
        Lookup{"QObject", "SettingsNotSaved", "These settings were not saved:"},
        Lookup{"QObject", "SettingHostUrl", "Host URL"},
        Lookup{"QObject", "ErrorAgentNotReachableYet",
               "The agent service cannot be reached yet. Please try again in a moment."},
        Lookup{"HeaderWidget", "NoSupportGroupState", "NO SUPPORT GROUP"},
        Lookup{"SettingsWidget", "UrlHostLabel", "HOST (API or URL)"},
        Lookup{"ConfirmUpdateWindow", "UpdatePart2", "the update now?"},
        // Left untranslated in English: the source text shows.
        Lookup{"windowTitle", "Tavero Orvian Workstation", "Tavero Orvian Workstation"},
        // A key the agent sends that no catalogue holds is shown as it is.
        Lookup{"QObject", "SOME_NEW_AGENT_KEY", "SOME_NEW_AGENT_KEY"},
        // Keys belong to their context.
        Lookup{"SettingsWidget", "ApplicationFailed", "ApplicationFailed"}));

}  // namespace
