#include "TcpRelaySocket.h"

#include <QNetworkProxy>

#include <sys/socket.h>

namespace zalvo {

TcpRelaySocket::TcpRelaySocket(QObject* parent) : QObject(parent) {
    // The relay is reached directly; a system proxy would see the session's traffic.
    socket_.setProxy(QNetworkProxy::NoProxy);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        connecting_ = false;
        const linger reset{1, 0};
        ::setsockopt(static_cast<int>(socket_.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                     sizeof reset);
        socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        // Small packets leave at once: the goodbye's second ping must not wait for the
        // acknowledgement of the first when the reset follows right after it.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (events_.sessionConnected)
            events_.sessionConnected();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        if (events_.sessionClosed)
            events_.sessionClosed();
    });
    connect(&socket_, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState && events_.closedState)
            events_.closedState();
    });
    // Qt reports a failed connect as a closed state first and the error after it; only the error
    // says why.
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
        if (!connecting_)
            return;
        connecting_ = false;
        if (events_.connectFailed)
            events_.connectFailed(socket_.errorString());
    });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = socket_.readAll();
        if (!bytes.isEmpty() && events_.dataAvailable)
            events_.dataAvailable(bytes);
    });
}

void TcpRelaySocket::connectToHost(const QString& address, quint16 port) {
    connecting_ = true;
    socket_.connectToHost(address, port);
}

void TcpRelaySocket::close() {
    connecting_ = false;
    socket_.abort();
}

void TcpRelaySocket::flush(int withinMs) {
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return;
    socket_.flush();
    // Only a peer that stopped reading leaves anything behind; it gets a bounded wait, not an
    // event loop, because this runs while the program closes.
    if (socket_.bytesToWrite() > 0)
        socket_.waitForBytesWritten(withinMs);
}

void TcpRelaySocket::send(const QByteArray& bytes) {
    if (socket_.state() == QAbstractSocket::ConnectedState)
        socket_.write(bytes);
}

} // namespace zalvo
