#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QPair>
#include <QString>
#include <QTranslator>

// A message catalogue held in memory: tests install it to see which context and source text
// the code under test looks up. Removes itself from the application when destroyed.
class FakeTranslator : public QTranslator {
public:
    FakeTranslator() { QCoreApplication::installTranslator(this); }
    ~FakeTranslator() override { QCoreApplication::removeTranslator(this); }

    FakeTranslator(const FakeTranslator&) = delete;
    FakeTranslator& operator=(const FakeTranslator&) = delete;

    void Add(const char* context, const char* source, const QString& text) {
        entries_.insert({QString::fromUtf8(context), QString::fromUtf8(source)}, text);
        // Widgets re-read their texts on LanguageChange; nothing here relies on that.
    }

    bool isEmpty() const override { return entries_.isEmpty(); }

    QString translate(const char* context, const char* sourceText, const char* = nullptr,
                      int = -1) const override {
        return entries_.value({QString::fromUtf8(context), QString::fromUtf8(sourceText)});
    }

private:
    QHash<QPair<QString, QString>, QString> entries_;
};
