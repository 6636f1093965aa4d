#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace zalvo::test {

// A small HTTP server on loopback with canned answers, for the updater. Unknown paths get 404.
class UpdateServer final : public QObject {
public:
    enum class Mode {
        Normal,       // the answer in full, then the connection closes
        Stall,        // reads the request and never answers
        Halfway,      // announces the whole length, sends half and closes
        StallHalfway, // announces the whole length, sends half and then nothing, left open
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
    };

    UpdateServer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    QString base() const {
        return QStringLiteral("http://127.0.0.1:%1/download/updates/").arg(server_.serverPort());
    }
    void set(const QByteArray& file, Answer answer) {
        answers_.insert("/download/updates/" + file, std::move(answer));
    }
    void set(const QByteArray& file, const QByteArray& body) {
        set(file, Answer{200, body, {}, {}});
    }
    const std::vector<Request>& requests() const { return requests_; }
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
        requests_.push_back({path, head});
        const Answer answer = answers_.value(path, Answer{404, "not here", {}, {}});
        if (answer.mode == Mode::Stall)
            return;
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

    QTcpServer server_;
    QHash<QByteArray, Answer> answers_;
    QHash<QTcpSocket*, QByteArray> pending_;
    std::vector<Request> requests_;
};

} // namespace zalvo::test
