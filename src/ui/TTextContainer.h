#pragma once

#include <TextCatalogue.h>

#include <QWidget>

class QLabel;

namespace zalvo {

// The text catalogue as a hidden window of labels, so that messages are translated by the
// same localizer as every caption. A message is read from its label when it is shown.
class TTextContainer final : public QWidget, public Texts {
    Q_OBJECT
public:
    explicit TTextContainer(QWidget* parent = nullptr);
    QString text(const char* id) const override;
    QLabel* label(const char* id) const;
};

} // namespace zalvo
