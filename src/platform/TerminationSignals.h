#pragma once

#include <QObject>

class QSocketNotifier;

namespace zalvo {

// SIGTERM and SIGINT (a desktop session's logout, Ctrl+C) as a Qt signal on the event loop,
// so the program closes through its normal close sequence.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested();

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace zalvo
