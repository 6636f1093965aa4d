#pragma once

#include "RelaySocket.h"

#include <QObject>
#include <QTcpSocket>

namespace zalvo {

// The relay link's socket on a QTcpSocket: no line mode, and a close resets the connection
// (linger on with time-out 0), so nothing queued goes out after the user disconnected.
class TcpRelaySocket final : public QObject, public RelaySocket {
    Q_OBJECT
public:
    explicit TcpRelaySocket(QObject* parent = nullptr);

    void setEvents(Events events) override { events_ = std::move(events); }
    void connectToHost(const QString& address, quint16 port) override;
    void close() override;
    void send(const QByteArray& bytes) override;
    qint64 unsentBytes() const override { return socket_.bytesToWrite(); }
    void flush(int withinMs) override;

private:
    QTcpSocket socket_;
    Events events_;
    bool connecting_ = false; // connectToHost ran and the session is not up yet
};

} // namespace zalvo
