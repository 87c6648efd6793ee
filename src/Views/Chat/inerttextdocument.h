#pragma once

#include <QTextDocument>

// A text document for text that comes from outside (chat messages): its markup is rendered, but
// nothing it references is ever loaded, so an image, style sheet or link inside a message can
// neither read a local file nor reach a network resource. Images take no space and draw nothing.
class InertTextDocument : public QTextDocument {
    Q_OBJECT

public:
    explicit InertTextDocument(QObject* parent = nullptr);
    ~InertTextDocument() override;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
