/*
 * Builds one child label per catalogue entry, named by the entry's id, so a text is found by
 * object name and read as the label holds it now.
 */
#include "TTextContainer.h"

#include <QLabel>

namespace zalvo {

TTextContainer::TTextContainer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TextContainer"));
    setWindowTitle(QStringLiteral("Zalvo3Texts"));
    for (const CatalogueEntry& entry : kTextCatalogue) {
        auto* label = new QLabel(QString::fromUtf8(entry.hungarian), this);
        label->setObjectName(QString::fromLatin1(entry.id));
    }
}

QLabel* TTextContainer::label(const char* id) const {
    return findChild<QLabel*>(QString::fromLatin1(id), Qt::FindDirectChildrenOnly);
}

QString TTextContainer::text(const char* id) const {
    const QLabel* l = label(id);
    // An id without a label gives an empty string.
    return l ? l->text() : QString();
}

} // namespace zalvo
