#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <vector>

namespace zalvo::test {

// A small HTTP server on loopback with canned answers, for the updater. Unknown paths get 404.
class UpdateServer final : public QObject {
public:
    enum class Mode {
        Normal,         // the answer in full, then the connection closes
        Stall,          // reads the request and never answers
        Halfway,        // announces the whole length, sends half and closes
        StallHalfway,   // announces the whole length, sends half and then nothing, left open
        Endless,        // chunked, no length, chunk after chunk for as long as the client reads
        ChunkedHalfway, // chunked, no length: half the body, then nothing, left open
        Drip,           // announces the whole length, then one byte every `dripMs`
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        Mode mode = Mode::Normal;
        QByteArray location; // for 3xx
    };
    struct Request {
        QByteArray path;
        QByteArray head;
        int order = 0; // across every server of the test
    };

    UpdateServer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                if (firstConnection_ == 0)
                    firstConnection_ = ++sequence();
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    QString base() const {
        return QStringLiteral("http://127.0.0.1:%1/download/updates/").arg(server_.serverPort());
    }
    // The same server named as a secure one: a client connects, and gets no answer it can use.
    QString secureBase() const {
        return QStringLiteral("https://127.0.0.1:%1/download/updates/").arg(server_.serverPort());
    }
    // When the first client connected, on the scale of Request::order; 0 when none did.
    int firstConnection() const { return firstConnection_; }
    void set(const QByteArray& file, Answer answer) {
        answers_.insert("/download/updates/" + file, std::move(answer));
    }
    void set(const QByteArray& file, const QByteArray& body) {
        set(file, Answer{200, body, {}, {}});
    }
    const std::vector<Request>& requests() const { return requests_; }
    // Body bytes handed to the sockets in Endless or Drip mode, and whether the client has
    // gone away from every one of those answers.
    qint64 streamed() const { return streamed_; }
    bool streamsClosed() const { return openStreams_ == 0; }
    int dripMs = 200;
    int requestsFor(const QByteArray& file) const {
        int n = 0;
        for (const Request& r : requests_)
            n += r.path == "/download/updates/" + file ? 1 : 0;
        return n;
    }

private:
    void serve(QTcpSocket* socket) {
        QByteArray& pending = pending_[socket];
        pending += socket->readAll();
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = pending.left(end);
        pending.clear();
        const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray path = first.size() > 1 ? first[1] : QByteArray();
        requests_.push_back({path, head, ++sequence()});
        const Answer answer = answers_.value(path, Answer{404, "not here", {}, {}});
        if (answer.mode == Mode::Stall)
            return;
        if (answer.mode == Mode::Endless || answer.mode == Mode::ChunkedHalfway) {
            socket->write("HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\n\r\n");
            if (answer.mode == Mode::ChunkedHalfway) {
                const QByteArray half = answer.body.left(answer.body.size() / 2);
                socket->write(QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n");
                return;
            }
            ++openStreams_;
            connect(socket, &QTcpSocket::disconnected, this, [this] { --openStreams_; });
            const auto more = [this, socket] {
                // Keep a little in flight; the client's reading pulls the rest.
                if (socket->state() != QAbstractSocket::ConnectedState ||
                    socket->bytesToWrite() > 64 * 1024)
                    return;
                const QByteArray chunk(16 * 1024, 'x');
                socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
                streamed_ += chunk.size();
            };
            connect(socket, &QTcpSocket::bytesWritten, this, more);
            more();
            return;
        }
        if (answer.mode == Mode::Drip) {
            socket->write("HTTP/1.1 200 X\r\nContent-Length: " +
                          QByteArray::number(answer.body.size()) + "\r\n\r\n");
            ++openStreams_;
            connect(socket, &QTcpSocket::disconnected, this, [this] { --openStreams_; });
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [this, socket, body = answer.body] {
                const qint64 at = socket->property("dripped").toLongLong();
                if (at >= body.size())
                    return;
                socket->write(body.mid(at, 1));
                socket->setProperty("dripped", at + 1);
                ++streamed_;
            });
            timer->start(dripMs);
            return;
        }
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        if (!answer.location.isEmpty())
            reply += "Location: " + answer.location + "\r\n";
        reply += "Content-Length: " + QByteArray::number(answer.body.size()) +
                 "\r\nConnection: close\r\n\r\n";
        const bool half = answer.mode == Mode::Halfway || answer.mode == Mode::StallHalfway;
        reply += half ? answer.body.left(answer.body.size() / 2) : answer.body;
        socket->write(reply);
        if (answer.mode != Mode::StallHalfway)
            socket->disconnectFromHost();
    }

    static int& sequence() {
        static int n = 0;
        return n;
    }

    QTcpServer server_;
    qint64 streamed_ = 0;
    int firstConnection_ = 0;
    int openStreams_ = 0;
    QHash<QByteArray, Answer> answers_;
    QHash<QTcpSocket*, QByteArray> pending_;
    std::vector<Request> requests_;
};

} // namespace zalvo::test
