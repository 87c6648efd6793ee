/*
 * Picks one translation catalogue at start-up and installs it in the application.
 * InstallTranslation drives the rest: the UI languages and the system locale become ranked
 * language codes, the codes become ranked locale names, and each name becomes a file name tried in
 * one folder after another. The first file that exists and loads ends the search. The functions
 * before it keep no state and touch no files, so their results depend on their arguments alone.
 */
#include "translationselection.h"

#include <spdlog/spdlog.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

namespace tavero::orv {

namespace {

const QLatin1String kResourcePrefix(":/");

bool IsResourceFolder(const QString& folder) {
    return folder.startsWith(kResourcePrefix);
}

// For comparing only: "pt-BR" becomes "pt_br". File names are built from the original case
// instead, since a file system may tell the two apart.
QString Normalised(const QString& language) {
    return language.toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

QString SupportedCode(QLocale::Language language) {
    switch (language) {
        case QLocale::English:
            return QStringLiteral("en");
        case QLocale::Portuguese:
            return QStringLiteral("pt");
        case QLocale::Spanish:
            return QStringLiteral("es");
        default:
            return {};
    }
}

std::string Joined(const QStringList& list) {
    return list.join(QStringLiteral(", ")).toStdString();
}

}  // namespace

// Both spellings of the translations folder are listed because a case-sensitive file system treats
// them as different folders. The Resources entries fit a macOS bundle, where that folder sits
// beside the one holding the executable.
QStringList TranslationSearchFolders(const QString& appDir) {
    return {
        appDir,
        appDir + QStringLiteral("/Translations"),
        appDir + QStringLiteral("/translations"),
        QStringLiteral(":/i18n"),
        QStringLiteral(":/Translations"),
        appDir + QStringLiteral("/../Resources"),
        appDir + QStringLiteral("/../Resources/Translations"),
        appDir + QStringLiteral("/../Resources/translations"),
    };
}

QStringList TranslationPriorityCodes(const QStringList& uiLanguages, const QLocale& systemLocale) {
    QStringList codes;
    for (const QString& language : uiLanguages) {
        const QString normalised = Normalised(language);
        for (const char* code : {"es", "pt", "en"}) {
            if (normalised.startsWith(QLatin1String(code))) {
                codes << QLatin1String(code);
                // One code per UI language at most; the order of the UI languages decides the
                // rank.
                break;
            }
        }
    }
    codes.removeDuplicates();

    const QString english = QStringLiteral("en");
    // English is appended even when the user never listed it, as a last resort: "es-MX" alone
    // gives es, en, and "en-US", "pt-BR" gives pt, en.
    if (codes.contains(QStringLiteral("es")) || codes.contains(QStringLiteral("pt"))) {
        codes.removeAll(english);
        codes << english;
    }

    const QString localeCode = SupportedCode(systemLocale.language());
    // Appended last, and removeDuplicates keeps the first occurrence, so the system locale can add
    // a code but never moves one that the UI languages already ranked.
    if (!localeCode.isEmpty()) {
        codes << localeCode;
    }

    if (codes.isEmpty()) {
        for (const QString& language : uiLanguages) {
            const QString normalised = Normalised(language);
            const qsizetype separator = normalised.indexOf(QLatin1Char('_'));
            // "de-DE" gives "de"; a name without a separator is taken whole.
            codes << (separator > 0 ? normalised.left(separator) : normalised);
        }
    }
    codes.removeDuplicates();
    return codes;
}

QStringList TranslationLocaleCandidates(const QStringList& priorityCodes, const QStringList& uiLanguages,
                                        const QLocale& systemLocale) {
    QStringList candidates;
    for (const QString& code : priorityCodes) {
        const QString codePrefix = code + QLatin1Char('_');
        for (const QString& language : uiLanguages) {
            const QString name = QString(language).replace(QLatin1Char('-'), QLatin1Char('_'));
            const QString lowered = name.toLower();
            // The underscore in the prefix keeps a two-letter code from matching a longer language
            // code that merely begins with it.
            if (lowered == code || lowered.startsWith(codePrefix)) {
                candidates << name;
            }
        }
        // The plain code follows its regional names: codes pt, en with UI languages "pt-BR",
        // "en-US" give pt_BR, pt, en_US, en.
        candidates << code;
    }
    candidates << systemLocale.name();
    candidates << systemLocale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_'));
    candidates << QLocale(systemLocale.language()).name();
    candidates.removeDuplicates();
    return candidates;
}

QString TranslationFileName(const QString& localeCandidate) {
    return QStringLiteral("%1%2%3.qm").arg(QStringLiteral("tavero"), QStringLiteral("_"), localeCandidate);
}

QString InstallTranslation(QCoreApplication& app, const QString& appDir, const QStringList& uiLanguages,
                           const QLocale& systemLocale) {
    auto* translator = new QTranslator(&app);

    const QStringList folders = TranslationSearchFolders(appDir);
    const QStringList codes = TranslationPriorityCodes(uiLanguages, systemLocale);
    const QStringList candidates = TranslationLocaleCandidates(codes, uiLanguages, systemLocale);
    spdlog::info("System locale: '{}', UI languages: [{}], priority codes: [{}], locale candidates: [{}]",
                 systemLocale.name().toStdString(), Joined(uiLanguages), Joined(codes), Joined(candidates));

    // Folder order outweighs language order: an English catalogue in appDir wins over a Portuguese
    // one in ":/i18n", even when pt ranks first.
    for (const QString& folder : folders) {
        const bool resource = IsResourceFolder(folder);
        if (!resource && !QDir(folder).exists()) {
            continue;
        }
        for (const QString& candidate : candidates) {
            const QString fileName = TranslationFileName(candidate);
            const QString path = resource ? QString(folder + QLatin1Char('/') + fileName)
                                          : QDir(folder).absoluteFilePath(fileName);
            // QTranslator::load tries shortened names when the exact file is missing, so the
            // existence check comes first; otherwise the logged and returned path might not be the
            // file loaded. A file that fails to load just passes the turn to the next candidate.
            if (QFileInfo::exists(path) && translator->load(path)) {
                QCoreApplication::installTranslator(translator);
                spdlog::info("Loaded translation from '{}'", path.toStdString());
                return path;
            }
        }
    }

    spdlog::warn("No translation found for locale '{}'", systemLocale.name().toStdString());
    return {};
}

}  // namespace tavero::orv
