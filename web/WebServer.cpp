#include "WebServer.h"

#include "FrameAtlas.h"
#include "HttpGate.h"
#include "KeptPicture.h"
#include "UnsentFrames.h"
#include "ViewerCredit.h"
#include "ViewerFrameMeter.h"

#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Requests are a few bytes: "next 2.4375", "scale 2.4375".
constexpr qint64 MaxViewerMessage = 64;

} // namespace

struct WebServer::Viewer {
    quint64 id = 0;
    QWebSocket* socket = nullptr;
    QPointer<QTcpSocket> connection; // under socket: where pongs are written
    // Its picture, shared with the viewers at the same scale; none until
    // its first frame.
    std::shared_ptr<KeptPicture> picture;
    ViewerCredit credit; // its credit and the scale it wants
    QRegion changed; // device pixels of the picture, since its previous frame
    // Its frame while it is encoded; the encoder holds only a weak
    // reference, so viewers that leave take it along.
    std::shared_ptr<const SharedFrame> awaiting;
    QElapsedTimer pictureChosen;
    bool choiceQueued = false;
    QElapsedTimer heard; // since its last pong that answered our ping
    QByteArray pingPayload; // of the ping not answered yet
    ViewerFrameMeter frames;
    // Of its connection's read buffer: the bytes at the front already
    // counted, and the buffer's size when last seen.
    qint64 counted = 0;
    qint64 buffered = 0;
    UnsentFrames unsent;
};

// An open TCP connection, from its accept to its end: while its head
// comes, while its answer goes, and under a viewer's WebSocket.
struct WebServer::Connection {
    QTcpSocket* socket = nullptr;
    // Its head, read so far; none once read.
    std::optional<HttpRequestHead> head;
    // Input after the answer is not read.
    bool answered = false;
    // One limit for the head to come and the answer to be taken; a child
    // of the socket, gone once a viewer's WebSocket takes it.
    QTimer* deadline = nullptr;
};

WebServer::WebServer(QWidget* dashboard, QObject* parent)
    : QObject(parent), dashboard_(dashboard), server_(new QTcpServer(this)),
      webSockets_(new QWebSocketServer(QStringLiteral("tachyboard"), QWebSocketServer::NonSecureMode, this)) {
    server_->setMaxPendingConnections(MaxConnections);
    connect(server_, &QTcpServer::newConnection, this, &WebServer::acceptConnections);
    webSockets_->setHandshakeTimeout(RequestTimeoutMs);
    connect(webSockets_, &QWebSocketServer::newConnection, this, &WebServer::acceptViewers);
    viewerCheck_.setInterval(UnsentFrames::FrameWaitMs / 4);
    connect(&viewerCheck_, &QTimer::timeout, this, &WebServer::checkViewers);
    connect(&encoders_, &FrameEncoders::encoded, this, &WebServer::frameEncoded);
    clock_.start();
}

WebServer::~WebServer() {
    for (auto& [id, viewer] : viewers_) viewer->socket->disconnect(this);
}

bool WebServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    if (server_->listen(address, port)) return true;
    if (error) {
        const QString where = address.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(port)
                                  : QStringLiteral("%1:%2").arg(address.toString()).arg(port);
        *error = QStringLiteral("cannot serve the dashboard on %1: %2").arg(where, server_->errorString());
    }
    return false;
}

QList<QUrl> WebServer::urls() const {
    const auto urlOf = [this](const QHostAddress& address) {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(address.toString());
        url.setPort(server_->serverPort());
        url.setPath(QStringLiteral("/"));
        return url;
    };
    const QHostAddress bound = server_->serverAddress();
    if (bound != QHostAddress::AnyIPv4 && bound != QHostAddress::Any) return {urlOf(bound)};
    // One address per interface that is up, the network ones before loopback.
    QList<QUrl> network, loopback;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            (entry.ip().isLoopback() ? loopback : network).append(urlOf(entry.ip()));
            break;
        }
    }
    return network + loopback;
}

void WebServer::acceptConnections() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        const int open = connectionCount();
        if (open >= 2 * MaxConnections) {
            // A flood: not even an answer, so refusals cannot pile up either.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const QHostAddress peer = socket->peerAddress();
        const auto heads = std::count_if(connections_.begin(), connections_.end(), [&peer](const auto& c) {
            return c.second->head && c.second->socket->peerAddress() == peer;
        });
        if (heads >= MaxHeadsPerAddress) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto& made = connections_[socket];
        made = std::make_unique<Connection>();
        Connection& connection = *made;
        connection.socket = socket;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { endConnection(socket); });
        connect(socket, &QObject::destroyed, this, [this, socket] { endConnection(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // One limit for the head to come and the answer to be taken: a
        // connection that dawdles is closed.
        connection.deadline = new QTimer(socket);
        connection.deadline->setSingleShot(true);
        connect(connection.deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connection.deadline->start(RequestTimeoutMs);
        if (open >= MaxConnections) {
            socket->setReadBufferSize(1);
            answer(connection, HttpGate::refusal(503, "Too many connections to the dashboard; try again later.\n").toBytes());
            continue;
        }
        // A head is at most this long: more is not buffered, whatever a client sends.
        socket->setReadBufferSize(HttpRequestHead::MaxLength + 1);
        connection.head.emplace();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const auto found = connections_.find(socket);
            if (found != connections_.end()) readRequest(*found->second);
        });
        readRequest(connection);
    }
}

void WebServer::endConnection(const QTcpSocket* socket) { connections_.erase(socket); }

void WebServer::readRequest(Connection& connection) {
    QTcpSocket* socket = connection.socket;
    if (connection.answered) {
        // Input after the answer is not read: the connection is closing.
        socket->skip(socket->bytesAvailable());
        return;
    }
    if (!connection.head) return;
    // Peeked, not read: a WebSocket handshake goes on to Qt WebSockets whole.
    connection.head->readMore(socket->peek(HttpRequestHead::MaxLength + 1));
    if (connection.head->state == HttpRequestHead::State::Incomplete) return;
    const HttpGate::Answer reply = HttpGate::answerTo(*connection.head, viewerCount());
    connection.head.reset();
    if (reply.opensWebSocket()) openWebSocket(connection);
    else answer(connection, reply.toBytes());
}

void WebServer::openWebSocket(Connection& connection) {
    QTcpSocket* socket = connection.socket;
    // Qt WebSockets reads the handshake from the socket itself.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    connection.deadline->deleteLater();
    connection.deadline = nullptr;
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->setReadBufferSize(ViewerReadBuffer);
    // Before Qt WebSockets connects its own parsing, so that this
    // counts the frames before it takes them from the buffer.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        for (auto& [id, viewer] : viewers_)
            if (viewer->connection == socket) return countFrames(*viewer);
    });
    // Nagle's algorithm would hold a frame's last, partial segment
    // until the viewer acknowledges the ones before: a delayed ACK,
    // up to 40 ms on Linux, in every frame.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    webSockets_->handleConnection(socket);
}

void WebServer::answer(Connection& connection, const QByteArray& reply) {
    QTcpSocket* socket = connection.socket;
    connection.answered = true;
    socket->write(reply);
    // Closes once the answer is written, within the connection's deadline;
    // the request's remaining bytes are never read as another request. The
    // connection may end here.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

void WebServer::acceptViewers() {
    while (QWebSocket* socket = webSockets_->nextPendingConnection()) {
        if (viewerCount() >= HttpGate::MaxViewers) {
            socket->close(QWebSocketProtocol::CloseCode(1013) /* try again later */, QStringLiteral("too many viewers"));
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(MaxViewerMessage);
        socket->setMaxAllowedIncomingFrameSize(MaxViewerMessage);
        const quint64 id = ++lastViewerId_;
        auto made = std::make_unique<Viewer>();
        Viewer& viewer = *made;
        viewers_.emplace(id, std::move(made));
        viewer.id = id;
        viewer.socket = socket;
        for (const auto& [key, connection] : connections_)
            if (connection->socket->peerPort() == socket->peerPort() && connection->socket->peerAddress() == socket->peerAddress())
                viewer.connection = connection->socket;
        viewer.heard.start();
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString& message) {
            if (Viewer* v = this->viewer(id)) readViewerRequest(*v, message);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, id] {
            if (Viewer* v = this->viewer(id))
                closeViewer(*v, QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text requests only"));
        });
        connect(socket, &QWebSocket::pong, this, [this, id](quint64, const QByteArray& payload) {
            Viewer* v = this->viewer(id);
            if (v && !v->pingPayload.isEmpty() && payload == v->pingPayload) {
                v->heard.restart();
                v->pingPayload.clear();
            }
        });
        connect(socket, &QWebSocket::bytesWritten, this, [this, id](qint64 bytes) {
            Viewer* v = this->viewer(id);
            if (!v) return;
            v->unsent.written(bytes);
            sendFrame(*v);
        });
        if (QTcpSocket* connection = viewer.connection) {
            // Qt WebSockets parses as bytes arrive, after the frames are
            // counted (openWebSocket() connects that first); then this.
            connect(connection, &QTcpSocket::readyRead, this, [this, id] {
                if (Viewer* v = this->viewer(id)) framesParsed(*v);
            });
        }
        connect(socket, &QWebSocket::disconnected, this, [this, id] { dropViewer(id); });
        // Bytes after the handshake may wait already.
        if (viewer.connection) countFrames(viewer);
        if (!viewerCheck_.isActive()) viewerCheck_.start();
    }
}

WebServer::Viewer* WebServer::viewer(quint64 id) {
    const auto found = viewers_.find(id);
    return found == viewers_.end() ? nullptr : found->second.get();
}

void WebServer::closeViewer(Viewer& viewer, QWebSocketProtocol::CloseCode code, const QString& reason) {
    QWebSocket* socket = viewer.socket;
    // Nothing it sends after this is read: Qt would still parse every
    // message of a flood on the GUI thread, and the kernel's buffers push
    // back on the sender.
    if (viewer.connection) {
        viewer.connection->setReadBufferSize(MaxViewerMessage);
        QObject::disconnect(viewer.connection, &QIODevice::readyRead, socket, nullptr);
    }
    // A viewer that does not read does not answer the close either.
    QTimer::singleShot(RequestTimeoutMs, socket, &QWebSocket::abort);
    socket->close(code, reason); // may drop viewer at once
}

void WebServer::countFrames(Viewer& viewer) {
    QWebSocket* socket = viewer.socket;
    if (!viewer.connection || socket->state() != QAbstractSocket::ConnectedState) return;
    // Qt answers each ping by itself: a client that sends pings and never
    // reads would have the answers pile up without end.
    if (viewer.unsent.overflowing(socket->bytesToWrite())) {
        QMetaObject::invokeMethod(socket, &QWebSocket::abort, Qt::QueuedConnection);
        return;
    }
    const qint64 available = viewer.connection->bytesAvailable();
    if (available > viewer.counted) {
        const QByteArray buffered = viewer.connection->peek(available);
        viewer.frames.read(QByteArrayView(buffered).sliced(std::min<qint64>(viewer.counted, buffered.size())), clock_.elapsed());
    }
    viewer.counted = viewer.buffered = available;
    switch (viewer.frames.verdict()) {
    case ViewerFrameMeter::Verdict::Within: return;
    case ViewerFrameMeter::Verdict::TooManyFrames:
        closeViewer(viewer, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many frames"));
        return;
    case ViewerFrameMeter::Verdict::TooManyFragments:
        closeViewer(viewer, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many fragments"));
        return;
    }
}

void WebServer::framesParsed(Viewer& viewer) {
    if (!viewer.connection) return;
    const qint64 available = viewer.connection->bytesAvailable();
    viewer.counted = std::max<qint64>(0, viewer.counted - (viewer.buffered - available));
    viewer.buffered = available;
}

void WebServer::readViewerRequest(Viewer& viewer, const QString& message) {
    if (viewer.socket->state() != QAbstractSocket::ConnectedState) return;
    switch (viewer.credit.read(message, clock_.elapsed())) {
    case ViewerCredit::Verdict::Taken: sendFrame(viewer); return;
    case ViewerCredit::Verdict::Malformed:
        closeViewer(viewer, QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("unexpected request"));
        return;
    case ViewerCredit::Verdict::TooManyFrames:
        closeViewer(viewer, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many frames asked for"));
        return;
    case ViewerCredit::Verdict::TooManyRequests:
        closeViewer(viewer, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many requests"));
        return;
    }
}

void WebServer::choosePicture(Viewer& viewer) {
    if (viewer.choiceQueued) return;
    if (viewer.pictureChosen.isValid() && !viewer.pictureChosen.hasExpired(PictureChoice::ChoiceMs)) {
        // Meanwhile it keeps its picture, which the page stretches.
        viewer.choiceQueued = true;
        QTimer::singleShot(PictureChoice::ChoiceMs - viewer.pictureChosen.elapsed(), viewer.socket, [this, id = viewer.id] {
            if (Viewer* v = this->viewer(id)) {
                v->choiceQueued = false;
                sendFrame(*v);
            }
        });
        return;
    }
    viewer.pictureChosen.start();
    // The pictures the other viewers hold: this one's own goes if it moves.
    std::vector<std::shared_ptr<KeptPicture>> kept;
    std::vector<double> keptScales;
    for (auto& [id, other] : viewers_)
        if (other.get() != &viewer && other->picture && std::find(kept.begin(), kept.end(), other->picture) == kept.end()) {
            kept.push_back(other->picture);
            keptScales.push_back(other->picture->scale());
        }
    const double scale = viewer.credit.scale();
    const PictureChoice::Choice choice =
        pictureChoice_.choose(viewer.id, scale, keptScales, clock_.elapsed(), [this](quint64 id) {
            const Viewer* v = this->viewer(id);
            return v && v->credit.credit() > 0;
        });
    std::shared_ptr<KeptPicture> picture;
    switch (choice.kind) {
    case PictureChoice::Choice::Kind::Kept: picture = kept[choice.kept]; break;
    case PictureChoice::Choice::Kind::New: picture = std::make_shared<KeptPicture>(dashboard_, scale); break;
    case PictureChoice::Choice::Kind::Own: return;
    }
    if (picture != viewer.picture) {
        viewer.picture = std::move(picture);
        viewer.changed = viewer.picture->image().rect(); // a new size is sent whole
    }
}

void WebServer::dashboardPainted(const QRegion& area) {
    const QRegion picture = area & QRect(QPoint(0, 0), KeptPicture::LogicalSize);
    if (picture.isEmpty() || !dashboard_) return;
    // Each scale's picture is drawn once, from the values the window has
    // just painted, and its changed pixels go to each of its viewers.
    std::vector<std::pair<KeptPicture*, QRegion>> drawn;
    for (auto& entry : viewers_) {
        Viewer& viewer = *entry.second;
        if (!viewer.picture) continue;
        auto found = std::find_if(drawn.begin(), drawn.end(), [&](const auto& d) { return d.first == viewer.picture.get(); });
        if (found == drawn.end()) found = drawn.insert(drawn.end(), {viewer.picture.get(), viewer.picture->update(picture)});
        if (found->second.isEmpty()) continue;
        viewer.changed = FrameAtlas::simplified(viewer.changed + found->second);
    }
    frames_.prune(); // cut before these changes: nobody is owed them any more
    sendFrames();
}

void WebServer::sendFrames() {
    for (auto& [id, viewer] : viewers_) sendFrame(*viewer);
}

void WebServer::sendFrame(Viewer& viewer) {
    // A frame goes out only on credit and while the connection keeps up: a
    // viewer that does not take its frames gets nothing more, and later
    // changes join its next frame.
    if (viewer.credit.credit() == 0 || viewer.awaiting || !dashboard_ ||
        !UnsentFrames::roomForFrame(viewer.socket->bytesToWrite()) || viewer.socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (!viewer.picture || viewer.picture->scale() != viewer.credit.scale()) choosePicture(viewer);
    if (!viewer.picture || viewer.changed.isEmpty()) return;
    // Viewers in step are owed the same pixels: the first cuts the frame
    // (copied here, where the picture is drawn; encoded on a worker), the
    // others take it. One that fell behind is owed more, a frame of its own.
    std::shared_ptr<SharedFrame> frame = frames_.find(viewer.picture, viewer.changed);
    if (!frame) {
        if (encoders_.full()) return;
        frame = frames_.cut(viewer.picture, viewer.changed);
        encoders_.encode(frame);
    }
    viewer.changed = QRegion();
    viewer.credit.takeCredit();
    if (frame->message.isEmpty()) viewer.awaiting = std::move(frame);
    else deliver(viewer, frame->message);
}

void WebServer::deliver(Viewer& viewer, const QByteArray& message) {
    viewer.socket->sendBinaryMessage(message);
    viewer.unsent.sent(message.size(), viewer.socket->bytesToWrite(), clock_.elapsed());
}

void WebServer::frameEncoded(const std::shared_ptr<SharedFrame>& frame) {
    if (frame) {
        for (auto& [id, viewer] : viewers_) {
            if (viewer->awaiting != frame) continue;
            viewer->awaiting.reset();
            if (viewer->socket->state() == QAbstractSocket::ConnectedState) deliver(*viewer, frame->message);
        }
    }
    // An encoder is free: the viewers waiting for one, in turn.
    sendFrames();
}

void WebServer::dropViewer(quint64 id) {
    const auto found = viewers_.find(id);
    if (found == viewers_.end()) return;
    found->second->socket->deleteLater();
    viewers_.erase(found);
    frames_.prune(); // its picture may have gone with it
    if (viewers_.empty()) {
        viewerCheck_.stop();
#ifdef __GLIBC__
        // The pictures and the encoders' buffers were freed, but glibc keeps
        // freed memory in its arenas, one per encoder thread: some 100 MB
        // after a viewer at a large scale. Given back once the encoders
        // are done.
        QTimer::singleShot(RequestTimeoutMs, this, [this] {
            if (viewers_.empty() && encoders_.idle()) malloc_trim(0);
        });
#endif
    }
}

void WebServer::checkViewers() {
    // A viewer that vanished without closing (a phone asleep, a cut network),
    // that stopped reading or whose frame does not go out is dropped: only
    // a pong shows that it reads what it is sent.
    QList<QPointer<QWebSocket>> dropped;
    const qint64 now = clock_.elapsed();
    for (auto& [id, viewer] : viewers_) {
        if (viewer->unsent.stuck(now) || viewer->heard.hasExpired(ViewerSilenceMs)) dropped.append(viewer->socket);
        else {
            // A fresh payload each time: only a viewer that reads it can answer.
            viewer->pingPayload = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
            viewer->socket->ping(viewer->pingPayload);
        }
    }
    for (const auto& socket : dropped)
        if (socket) socket->abort(); // drops it from viewers_
}
