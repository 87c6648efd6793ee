#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace tavero::orv {

// Folders searched for "tavero_<locale>.qm", in order; entries starting with ":/" are resource
// folders.
QStringList TranslationSearchFolders(const QString& appDir);

// Supported language codes ("es", "pt", "en") in order of preference. English goes behind
// Spanish and Portuguese; when no supported language shows up, the plain language parts of the
// UI languages are used instead so that a catalogue placed next to the program can still match.
QStringList TranslationPriorityCodes(const QStringList& uiLanguages, const QLocale& systemLocale);

// Locale names to try, in order, without duplicates.
QStringList TranslationLocaleCandidates(const QStringList& priorityCodes, const QStringList& uiLanguages,
                                        const QLocale& systemLocale);

// "tavero_<candidate>.qm".
QString TranslationFileName(const QString& localeCandidate);

// Chooses, loads and installs one catalogue for the given preferences: folders are tried in order,
// and inside each folder the candidates in order. The translator is owned by the application.
// Logs the choice. Returns the path loaded, or an empty string when nothing was found.
QString InstallTranslation(QCoreApplication& app, const QString& appDir, const QStringList& uiLanguages,
                           const QLocale& systemLocale);

}  // namespace tavero::orv
