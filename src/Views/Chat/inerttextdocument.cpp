#include "Views/Chat/inerttextdocument.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextObjectInterface>

namespace {

// Stands in for the toolkit's image handler, which reads a plain file path named in the markup
// straight from disk when the resource lookup gives nothing.
class InertImageHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit InertImageHandler(QObject* parent) : QObject(parent) {}

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return {0, 0}; }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}
};

}  // namespace

InertTextDocument::InertTextDocument(QObject* parent) : QTextDocument(parent) {
    QAbstractTextDocumentLayout* layout = documentLayout();
    layout->registerHandler(QTextFormat::ImageObject, new InertImageHandler(layout));
}

InertTextDocument::~InertTextDocument() = default;

QVariant InertTextDocument::loadResource(int, const QUrl&) {
    return {};
}

#include "inerttextdocument.moc"
