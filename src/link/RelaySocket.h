#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace zalvo {

// The TCP client socket of the relay link, with its events on the user-interface thread. The
// program binds it to a QTcpSocket; tests bind it to a socket of their own in virtual time.
class RelaySocket {
public:
    struct Events {
        std::function<void()> sessionConnected;
        std::function<void()> sessionClosed; // the peer or the network ended the session
        std::function<void()> closedState;   // the socket is closed now, for whatever reason
        std::function<void(const QByteArray& bytes)> dataAvailable;
        // A connect that never came up (refused, no such host, no route), with the reason.
        std::function<void(const QString& why)> connectFailed;
    };

    virtual ~RelaySocket() = default;
    virtual void setEvents(Events events) = 0;
    // Starts connecting; the outcome comes as an event.
    virtual void connectToHost(const QString& address, quint16 port) = 0;
    // Closes with a reset: nothing queued is sent any more.
    virtual void close() = 0;
    virtual void send(const QByteArray& bytes) = 0;
    // Bytes written but not yet taken by the network: what a peer that stops reading makes
    // pile up.
    virtual qint64 unsentBytes() const = 0;
    // Hands everything queued to the network before a close, waiting at most `withinMs` for a
    // peer that does not take it.
    virtual void flush(int withinMs) = 0;
};

} // namespace zalvo
