#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class TMessageForm;
}

namespace zalvo {

// The system message window: one line or a few, an OK button; not modal, but it keeps the
// focus until it is closed.
class TMessageForm final : public QWidget {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget* parent = nullptr);
    ~TMessageForm() override;

    // ShowSystemMessage: a second message while open replaces the text and lays out again.
    void showMessage(const QString& text);
    void setMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }
    QString messageText() const;
    bool closeInProgress() const { return closeInProgress_; }
    // The layout's sizes are those of the whole window, frame and title bar included, as on
    // the system the design was made on; the controls' positions are in the client area. So
    // the client area is the layout's size less that frame, whatever frame (or none) the
    // window manager here draws around it.
    static constexpr QMargins kDesignFrame{3, 26, 3, 3};
    Ui::TMessageForm& ui() { return *ui_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layOut();
    void setOuterSize(int width, int height);
    std::unique_ptr<Ui::TMessageForm> ui_;
    QPointer<QWidget> mainWindow_;
    bool closeInProgress_ = false;
};

} // namespace zalvo
